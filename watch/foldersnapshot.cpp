#include "watch/foldersnapshot.h"

#include "transfer/localtree.h"

#include <QDateTime>
#include <QFileInfo>

Snapshot snapshotOf(const QString& root) {
    Snapshot snapshot;
    const UploadPlan plan = planContents(root, QString());
    for (const QString& folder : plan.folders)
        snapshot.insert(folder, LocalState{true, 0, 0});
    for (const FileCopy& file : plan.files) {
        const QFileInfo info(file.local);
        snapshot.insert(file.board,
                        LocalState{false, info.size(), info.lastModified().toMSecsSinceEpoch()});
    }
    return snapshot;
}

Changes changesBetween(const Snapshot& before, const Snapshot& now) {
    Changes changes;
    for (auto it = now.begin(); it != now.end(); ++it) {
        const auto old = before.find(it.key());
        const bool existed = old != before.end();
        if (existed && old->folder != it->folder)
            changes.removed << it.key(); // a file became a folder or the other way round
        if (it->folder) {
            if (!existed || !old->folder)
                changes.folders << it.key();
        } else if (!existed || !(*old == *it)) {
            changes.files << it.key();
        }
    }
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (now.contains(it.key()))
            continue;
        // Only the highest path gone: removing it takes what is inside with it. A parent that
        // is no folder any more is removed as a whole too.
        const int slash = int(it.key().lastIndexOf(QLatin1Char('/')));
        const QString parent = it.key().left(slash);
        if (slash > 0 && before.contains(parent) && !now.value(parent).folder)
            continue;
        changes.removed << it.key();
    }
    return changes;
}
