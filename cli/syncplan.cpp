/*
 * Plans what a copy or mirror uploads to the board and what a mirror deletes there. Uploads come
 * from the transfer's planners and are then adjusted to the destination; extraEntries() compares
 * such a plan with the board's listing by exact path, so both must write paths the same way.
 */
#include "cli/syncplan.h"

#include <QSet>

namespace {

bool leftOutByTheMirror(const QString& relative) {
    for (const QString& part : relative.split(QLatin1Char('/')))
        if (part.startsWith(QLatin1Char('.')) || part == QLatin1String("__pycache__"))
            return true;
    return false;
}

// The transfer's plans join a folder and a name with '/'; the root is joined here.
UploadPlan withFolder(UploadPlan plan, const QString& destination) {
    // For the root the plan was made with an empty destination, so "main.py" becomes "/main.py"
    // here. Any other named folder goes first in the list, ahead of the folders inside it.
    if (destination == QLatin1String("/")) {
        for (FileCopy& file : plan.files)
            file.board.prepend(QLatin1Char('/'));
        for (QString& folder : plan.folders)
            folder.prepend(QLatin1Char('/'));
    } else if (!destination.isEmpty()) {
        plan.folders.prepend(destination);
    }
    return plan;
}

} // namespace

UploadPlan pathsInto(const QStringList& localPaths, const QString& destination) {
    const bool root = destination == QLatin1String("/");
    return withFolder(planUpload(localPaths, root ? QString() : destination), destination);
}

UploadPlan contentsInto(const QString& folder, const QString& destination) {
    const bool root = destination == QLatin1String("/");
    return withFolder(planContents(folder, root ? QString() : destination), destination);
}

QStringList extraEntries(const QList<BoardEntry>& onBoard, const QString& destination,
                         const UploadPlan& plan) {
    // The closing slash keeps neighbours out: for "lib" the prefix is "lib/", which "library/a.py"
    // doesn't match.
    const QString prefix = destination.isEmpty() || destination.endsWith(QLatin1Char('/'))
                               ? destination
                               : destination + '/';
    const QSet<QString> folders(plan.folders.begin(), plan.folders.end());
    QSet<QString> files;
    for (const FileCopy& file : plan.files)
        files.insert(file.board);
    QStringList removed;
    for (const BoardEntry& entry : onBoard) {
        if (!entry.path.startsWith(prefix) || entry.path == destination)
            continue;
        const QString relative = entry.path.mid(prefix.size());
        if (!staysInside(relative) || leftOutByTheMirror(relative))
            continue;
        // Relies on the listing naming a folder before its contents. Once "lib/old" is removed,
        // "lib/old/x.py" is skipped, but "lib/older.py" is still judged by itself.
        bool underRemoved = false;
        for (const QString& gone : removed)
            underRemoved = underRemoved || entry.path.startsWith(gone + QLatin1Char('/'));
        if (underRemoved)
            continue;
        const bool wanted =
            entry.folder ? folders.contains(entry.path) : files.contains(entry.path);
        if (!wanted)
            removed << entry.path;
    }
    return removed;
}
