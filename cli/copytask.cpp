/*
 * Copies files between the computer and a board, in both directions. Each start() hands the
 * session's engine an operation of two parts: the first works with the board, plans the copy, runs
 * it and returns a Copied; the second takes that result and ends the session through
 * finishTransfer. Failures inside the first part are thrown, and reasonOfFailure turns them into
 * the text `why`, so an empty `why` means that nothing was thrown. The upload asks the board what
 * the destination is before it plans, the download walks the sources on the board before it can
 * name local targets.
 */
#include "cli/copytask.h"

#include "board/board.h"
#include "cli/boardpath.h"
#include "cli/commandreport.h"
#include "cli/syncplan.h"
#include "transfer/jobs.h"
#include "transfer/localtree.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

using Operation = TransferEngine::Operation;

namespace {

// The current folder or the root, which a walk can't name as one path.
bool isRoot(const QString& source) {
    return source.isEmpty() || source == QLatin1String("/");
}

// What the board part hands to the closing part: `why` is the failure that ended the whole copy,
// firstFailure comes from the report and can be set while the copy as a whole went on.
struct Copied {
    TransferCounts counts;
    QString why;
    QString firstFailure;
};

// Where the upload goes: into the folder `into`, or (one file, or one folder's content) under
// the new name `as`.
UploadPlan planFor(const QStringList& local, const QString& destination,
                   BoardFileState::Kind destinationKind, QString* why) {
    const QString dest = boardPathOf(destination);
    // Several sources can't share one new name, so they always go into a folder. One source does
    // so when the destination is written as a folder or the board says it is one; otherwise `dest`
    // is the new name.
    const bool intoFolder =
        namesFolder(destination) || local.size() > 1 || destinationKind == BoardFileState::Folder;
    UploadPlan plan;
    // ":lib/" that isn't there yet is made, with every folder on the way.
    if (intoFolder)
        return pathsInto(local, dest);
    // A folder's content can't go under the name of an existing file. The reason goes out through
    // `why` and the plan returned is empty, so the caller has to look at `why` before it uses the
    // plan.
    if (destinationKind == BoardFileState::File && QFileInfo(local.first()).isDir()) {
        *why = QStringLiteral("%1 ist auf dem Board eine Datei").arg(dest);
        return plan;
    }
    if (QFileInfo(local.first()).isDir()) {
        // The folder's content becomes the new folder `dest`.
        return contentsInto(local.first(), dest);
    }
    // FileCopy takes the local path first and the board path second, in this direction and in the
    // download.
    plan.files << FileCopy{local.first(), dest};
    return plan;
}

} // namespace

void finishTransfer(BoardSession& session, const TransferCounts& counts, const QString& text,
                    const QString& why, const QString& firstFailure) {
    const auto with = [&](const QString& reason) {
        return reason + QStringLiteral(" (") + text + QLatin1Char(')');
    };
    // The order sets which reason is shown when several hold: a lost line comes before the failure
    // text, that before a stop, and a stop before single files that failed. The counts follow in
    // brackets, so the user also learns how much was done before the end.
    if (session.lost())
        session.fail(with(QStringLiteral("Gerät nicht mehr erreichbar")));
    else if (!why.isEmpty())
        session.fail(with(why));
    else if (counts.stopped)
        session.fail(with(QStringLiteral("abgebrochen")));
    else if (!counts.complete())
        session.fail(firstFailure.isEmpty() ? text : with(firstFailure));
    else
        session.succeed(text);
}

UploadTask::UploadTask(const QStringList& localPaths, const QString& destination)
    : m_local(localPaths), m_destination(destination) {}

void UploadTask::start(BoardSession& session) {
    // The operation gets copies of the fields and not `this`, so its two parts don't depend on the
    // task object.
    const QStringList local = m_local;
    const QString destination = m_destination;
    session.engine().submit(Operation::returning(
        &Operation::transfer,
        [local, destination](Board& board, JobReport& engineReport) {
            CommandReport report(engineReport);
            Copied copied;
            copied.why = reasonOfFailure([&] {
                // Missing also stands for "not asked": with a destination written as a folder, or
                // several sources, planFor goes into the folder whatever the kind is.
                BoardFileState::Kind kind = BoardFileState::Missing;
                // Whether the destination is a folder to go into is the board's to say.
                if (!namesFolder(destination) && local.size() == 1) {
                    board.prepare();
                    kind = board.states({boardPathOf(destination)}).first().kind;
                }
                QString why;
                const UploadPlan plan = planFor(local, destination, kind, &why);
                if (!why.isEmpty())
                    throw BoardError(BoardError::Kind::Refused, why);
                // Reached only with an empty `why`, since the throw above leaves the lambda; a
                // refused plan copies nothing.
                copied.counts = runUpload(board, report, plan, JobLog::Quiet);
            });
            copied.firstFailure = report.firstFailure();
            return copied;
        },
        [&session](const Copied& copied) {
            if (session.lost() || session.ran())
                finishTransfer(session, copied.counts,
                               countsText(copied.counts, QStringLiteral("hochgeladen")), copied.why,
                               copied.firstFailure);
        }));
}

DownloadTask::DownloadTask(const QStringList& sources, const QString& localPath, bool recursive)
    : m_sources(sources), m_local(localPath), m_recursive(recursive) {}

void DownloadTask::start(BoardSession& session) {
    QStringList sources;
    for (const QString& source : m_sources)
        sources << boardPathOf(source);
    const QString local = m_local;
    const bool recursive = m_recursive;
    // Into the local folder when it is one (or is meant as one); else the one file's new name.
    const bool intoFolder =
        QFileInfo(local).isDir() || local.endsWith(QLatin1Char('/')) || sources.size() > 1;
    session.engine().submit(Operation::returning(
        &Operation::transfer,
        [sources, local, recursive, intoFolder](Board& board, JobReport& engineReport) {
            CommandReport report(engineReport);
            Copied copied;
            copied.why = reasonOfFailure([&] {
                QStringList walked;
                for (const QString& source : sources) {
                    // A root is replaced by its direct entries, each of which the walk can name.
                    // For "/" an entry "lib" becomes "/lib", for the current folder it stays
                    // "lib".
                    if (!isRoot(source)) {
                        walked << source;
                        continue;
                    }
                    // The current folder or the root: what it holds.
                    for (const FolderEntry& entry : board.pathEntries(source).entries)
                        walked << source + entry.name;
                }
                // An empty root leaves nothing to walk and gives an empty list, which is a
                // success; a missing value means that the walk failed.
                const std::optional<QList<BoardEntry>> entries =
                    walked.isEmpty() ? QList<BoardEntry>() : runWalk(board, report, walked);
                if (!entries)
                    throw BoardError(BoardError::Kind::Refused,
                                     report.firstFailure().isEmpty()
                                         ? QStringLiteral("Ordner nicht lesbar")
                                         : report.firstFailure());
                QStringList folders;
                if (intoFolder)
                    folders << local;
                QList<FileCopy> files;
                for (const QString& source : sources) {
                    // The slash at the end keeps names apart that only begin alike: the prefix
                    // "lib/" takes "lib/a.py" but not "lib2/a.py". A root already is its own
                    // prefix, either empty or "/".
                    const QString prefix = isRoot(source) ? source : source + QLatin1Char('/');
                    const bool folder =
                        isRoot(source) ||
                        std::any_of(entries->begin(), entries->end(), [&](const BoardEntry& e) {
                            return e.path == source && e.folder;
                        });
                    // Thrown while the lists are still being built, before runDownload, so one
                    // folder without -r stops the command before any file of it is copied.
                    if (folder && !recursive)
                        throw BoardError(BoardError::Kind::Refused,
                                         QStringLiteral("ist ein Ordner (cp -r kopiert ihn mit "
                                                        "Inhalt)"),
                                         source.isEmpty() ? QStringLiteral(":") : source);
                    // With the local folder "backup" and the source "lib", whose base name is
                    // "lib", root is "backup/lib", and the entry "lib/net/a.py" goes to
                    // "backup/lib/net/a.py". A root has no base name, so its content goes straight
                    // into the local folder. Without intoFolder, root is the new name itself.
                    const QString root = intoFolder && !baseName(source).isEmpty()
                                             ? QDir(local).filePath(baseName(source))
                                             : local;
                    if (folder)
                        folders << root;
                    for (const BoardEntry& entry : *entries) {
                        // The source is itself a file, so root is already its full local path and
                        // nothing is added to it.
                        if (entry.path == source && !entry.folder) {
                            files << FileCopy{root, entry.path, entry.size};
                            continue;
                        }
                        if (!entry.path.startsWith(prefix))
                            continue;
                        const QString inside = entry.path.mid(prefix.size());
                        // The rest of the path comes from the board and is about to be joined to a
                        // local folder. A name that staysInside rejects is logged and left out,
                        // and the other entries go on.
                        if (!staysInside(inside)) {
                            report.log(QStringLiteral("übersprungen, unzulässiger Name: ") +
                                       entry.path);
                            continue;
                        }
                        const QString target = QDir(root).filePath(inside);
                        if (entry.folder)
                            folders << target;
                        else
                            files << FileCopy{target, entry.path, entry.size};
                    }
                }
                copied.counts = runDownload(board, report, folders, files, false);
            });
            copied.firstFailure = report.firstFailure();
            return copied;
        },
        [&session](const Copied& copied) {
            if (session.lost() || session.ran())
                finishTransfer(session, copied.counts,
                               countsText(copied.counts, QStringLiteral("heruntergeladen")),
                               copied.why, copied.firstFailure);
        }));
}
