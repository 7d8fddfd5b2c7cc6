#pragma once

#include "cli/boardsession.h"

#include <QString>

// sync DIR [:DEST] [--delete]: one pass of the watched folder, without the watching: what DIR
// holds goes into DEST (unchanged files skipped by their SHA-256); with --delete, what DEST
// holds that DIR doesn't goes first (see extraEntries()).
class SyncTask : public BoardTask {
public:
    SyncTask(const QString& folder, const QString& destination, bool deleteExtra)
        : m_folder(folder), m_destination(destination), m_deleteExtra(deleteExtra) {}
    void start(BoardSession& session) override;

private:
    QString m_folder;
    QString m_destination;
    bool m_deleteExtra;
};
