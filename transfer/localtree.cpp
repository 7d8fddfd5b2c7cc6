/*
 * Turns local files and folders into an upload plan, reading the disk but copying nothing.
 * addFolder() walks a tree depth first and fills one shared plan, with boardPath() joining the
 * names on the way; the two planning functions differ in whether the chosen folder itself appears
 * on the board. staysInside() is a separate check on the text of a path.
 */
#include "transfer/localtree.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

// Names dropped here leave no line in `skipped`. planUpload() doesn't ask this about the chosen
// paths themselves, so a chosen ".config" folder goes up while one deeper in a tree doesn't.
bool leftOut(const QFileInfo& info) {
    return info.fileName().startsWith(QLatin1Char('.')) ||
           (info.isDir() && info.fileName() == QLatin1String("__pycache__"));
}

void addFolder(UploadPlan& plan, const QFileInfo& folder, const QString& board,
               QSet<QString>& onPath) {
    // `onPath` holds the folders from the start of the walk down to here, and each is removed on
    // the way out. A link back to a parent is therefore cut, while two links side by side to the
    // same folder are both followed.
    const QString canonical = folder.canonicalFilePath();
    if (canonical.isEmpty() || onPath.contains(canonical)) {
        plan.skipped << folder.filePath() + QStringLiteral(" (Verweisschleife)");
        return;
    }
    QDir dir(folder.filePath());
    if (!dir.isReadable()) {
        plan.skipped << folder.filePath() + QStringLiteral(" (nicht lesbar)");
        return;
    }
    onPath.insert(canonical);
    if (!board.isNull())
        plan.folders << board;
    // System also lists broken links and special files, which end up in `skipped` instead of
    // vanishing.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDir::Name | QDir::DirsLast);
    for (const QFileInfo& entry : entries) {
        if (leftOut(entry))
            continue;
        const QString inside = boardPath(board, entry.fileName());
        if (entry.isDir())
            addFolder(plan, entry, inside, onPath);
        else if (entry.isFile())
            plan.files << FileCopy{entry.filePath(), inside};
        else
            plan.skipped << entry.filePath() + QStringLiteral(" (keine Datei)");
    }
    onPath.remove(canonical);
}

} // namespace

QString boardPath(const QString& folder, const QString& name) {
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

UploadPlan planUpload(const QStringList& localPaths, const QString& into) {
    UploadPlan plan;
    for (const QString& path : localPaths) {
        const QFileInfo info(path);
        QSet<QString> onPath;
        if (info.isDir())
            addFolder(plan, info, boardPath(into, QDir(path).dirName()), onPath);
        else
            // A chosen file that can't be read fails as an upload, with its reason.
            plan.files << FileCopy{info.filePath(), boardPath(into, info.fileName())};
    }
    return plan;
}

UploadPlan planContents(const QString& folder, const QString& into) {
    UploadPlan plan;
    QSet<QString> onPath;
    // A null board path: the folder's entries go straight into `into`.
    addFolder(plan, QFileInfo(folder), QString(), onPath);
    // Up to here the paths are relative to `folder`: with `into` as "lib", "sub/b.py" becomes
    // "lib/sub/b.py".
    for (FileCopy& file : plan.files)
        file.board = boardPath(into, file.board);
    for (QString& made : plan.folders)
        made = boardPath(into, made);
    return plan;
}

bool staysInside(const QString& boardPath) {
    if (boardPath.startsWith(QLatin1Char('/')) || QDir::isAbsolutePath(boardPath))
        return false;
    // split() keeps empty parts, so "", "a//b" and "a/" are refused. So is "a/../b", although it
    // would end inside.
    const QStringList parts = boardPath.split(QLatin1Char('/'));
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
#ifdef Q_OS_WIN
    // There a backslash or a drive letter would lead elsewhere.
    if (boardPath.contains(QLatin1Char('\\')) || boardPath.contains(QLatin1Char(':')))
        return false;
#endif
    return true;
}
