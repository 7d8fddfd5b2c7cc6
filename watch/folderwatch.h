#pragma once

#include "watch/foldersnapshot.h"

#include <QObject>
#include <QSet>
#include <QString>

class QFileSystemWatcher;
class QTimer;
class Line;
class TransferEngine;

// Mirrors a local folder's content into a board folder and keeps it so: one pass at the start
// (files the board holds unchanged are skipped), then every change by itself once the folder
// has been quiet for a moment: saved and new files go up, files and folders deleted or renamed
// here are removed there. Only what lies under the board folder and came from the local one is
// ever written or removed.
//
// The rounds are board work like any other: they wait for a running job, and run one at a time.
// A closed or lost line pauses the watch; the next connection catches up with one full pass.
class FolderWatch : public QObject {
    Q_OBJECT
public:
    // Editors save in bursts (a temporary file, a rename, several times a second); a round
    // starts this long after the last change.
    static constexpr int quietMs = 300;

    FolderWatch(Line& line, TransferEngine& engine, QObject* parent = nullptr);
    ~FolderWatch() override;

    // Starts mirroring `localRoot` into the board folder `boardRoot` (absolute).
    void start(const QString& localRoot, const QString& boardRoot);
    void stop();
    bool watching() const { return !m_localRoot.isEmpty(); }
    QString localRoot() const { return m_localRoot; }
    // After each round that changed the board, restart it (its main.py runs).
    void setRestartAfterChange(bool restart) { m_restart = restart; }

signals:
    void log(const QString& line);
    // The watch ended by itself (its folder is gone).
    void ended();
    // A round ended (for those who wait for the board to follow).
    void roundDone();
    // A round changed what these board folders hold (full paths).
    void boardFoldersChanged(const QStringList& folders);

private:
    void changed();
    void round();
    void roundEnded(const Snapshot& now, const Changes& changes, const QStringList& settled,
                    bool changedBoard);
    // Watches the root, every folder and every file of `snapshot`.
    void follow(const Snapshot& snapshot);
    QString boardPathOf(const QString& relative) const;

    Line& m_line;
    TransferEngine& m_engine;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_quiet;
    QString m_localRoot;
    QString m_boardRoot;
    Snapshot m_synced;       // what the board holds from here, as far as known
    QSet<QString> m_touched; // files the system said changed since the last round
    bool m_restart = false;
    bool m_roundRunning = false;
    bool m_changedMeanwhile = false;
    bool m_fullPass = false; // the next round compares everything (start, a new connection)
};
