#pragma once

#include "cli/boardsession.h"

#include <QString>
#include <QStringList>

// cp LOCAL… :DEST: files (and with -r folders) up, through the window's upload: a temporary
// name, size and SHA-256 checked, then renamed; packed where it pays; unchanged files skipped.
class UploadTask : public BoardTask {
public:
    // `destination` as written, with its colon (whether it names a folder shows there).
    UploadTask(const QStringList& localPaths, const QString& destination);
    void start(BoardSession& session) override;

private:
    QStringList m_local;
    QString m_destination;
};

// cp :SRC… LOCAL: board files (and with -r folders) down, each checked and written whole or not
// at all.
class DownloadTask : public BoardTask {
public:
    DownloadTask(const QStringList& sources, const QString& localPath, bool recursive);
    void start(BoardSession& session) override;

private:
    QStringList m_sources;
    QString m_local;
    bool m_recursive;
};

// Ends a transfer's board: OK with `text` (its counts), or failed with why (the line lost, a
// stop, `why`, the first file that failed) and the counts.
struct TransferCounts;
void finishTransfer(BoardSession& session, const TransferCounts& counts, const QString& text,
                    const QString& why, const QString& firstFailure);
