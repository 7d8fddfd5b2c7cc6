/*
 * Carries out one sync as a single engine job whose result a second callback turns into the
 * session's outcome. The job first plans the folder's contents as an upload; with deletion asked
 * for, it then reads the board's tree, deletes what the plan doesn't account for, and uploads
 * last. Both steps share one report and fill one Synced. A stopped or failed deletion step keeps
 * the upload from starting.
 */
#include "cli/synctask.h"

#include "board/board.h"
#include "cli/commandreport.h"
#include "cli/copytask.h"
#include "cli/syncplan.h"
#include "transfer/jobs.h"

using Operation = TransferEngine::Operation;

namespace {

struct Synced {
    TransferCounts uploaded;
    TransferCounts deleted;
    QString why;
    QString firstFailure;
};

// What the board holds under `destination`, every entry; nothing where it isn't there yet.
QList<BoardEntry> boardTree(Board& board, CommandReport& report, const QString& destination) {
    QStringList paths;
    // Joining without a separator is right just for these two values: "/" and "lib" give "/lib",
    // an empty destination gives "lib".
    if (destination.isEmpty() || destination == QLatin1String("/")) {
        // A walk names each entry by a path of its own: the folder's entries are the start.
        for (const FolderEntry& entry : board.pathEntries(destination).entries)
            paths << destination + entry.name;
    } else {
        board.prepare(true);
        const BoardFileState::Kind kind = board.states({destination}).first().kind;
        // Thrown before the job has deleted or uploaded anything.
        if (kind == BoardFileState::File)
            throw BoardError(BoardError::Kind::Refused,
                             QStringLiteral("ist auf dem Board eine Datei"), destination);
        if (kind == BoardFileState::Folder)
            paths << destination;
    }
    if (paths.isEmpty())
        return {};
    const std::optional<QList<BoardEntry>> entries = runWalk(board, report, paths);
    // A walk without a result is either a stop or a failure; both leave by exception, so an unread
    // tree is never taken for an empty one.
    if (!entries && board.stopRequested())
        throw TransferStopped();
    if (!entries)
        throw BoardError(BoardError::Kind::Refused, report.firstFailure());
    return *entries;
}

} // namespace

void SyncTask::start(BoardSession& session) {
    // The job captures copies, not the task, so it doesn't rely on the task's lifetime; the
    // session is captured by reference and must outlive the job.
    const QString folder = m_folder;
    const QString destination = m_destination;
    const bool deleteExtra = m_deleteExtra;
    session.engine().submit(Operation::returning(
        &Operation::transfer,
        [folder, destination, deleteExtra](Board& board, JobReport& engineReport) {
            CommandReport report(engineReport);
            Synced synced;
            const UploadPlan plan = contentsInto(folder, destination);
            synced.why = reasonOfFailure([&] {
                if (deleteExtra) {
                    // Gone first, as in the watched folder: a file may take a folder's place.
                    const QStringList extra =
                        extraEntries(boardTree(board, report, destination), destination, plan);
                    if (!extra.isEmpty())
                        synced.deleted = runDelete(board, report, extra, JobLog::Quiet);
                    // Leaves just the inner lambda: the counts so far are still returned.
                    if (synced.deleted.stopped)
                        return;
                }
                synced.uploaded = runUpload(board, report, plan, JobLog::Quiet);
            });
            synced.firstFailure = report.firstFailure();
            return synced;
        },
        [&session, deleteExtra](const Synced& synced) {
            if (!session.lost() && !session.ran())
                return;
            // Deletions add their failures but not their successes: 3 uploaded, 2 deleted and 1
            // not deleted give 3 done and 1 more failed.
            TransferCounts counts = synced.uploaded;
            counts.failed += synced.deleted.failed;
            counts.notDone += synced.deleted.notDone;
            counts.stopped = counts.stopped || synced.deleted.stopped;
            QString text = countsText(synced.uploaded, QStringLiteral("hochgeladen"));
            if (deleteExtra)
                text += QStringLiteral(", %1 gelöscht").arg(synced.deleted.done);
            if (synced.deleted.failed > 0)
                text += QStringLiteral(", %1 nicht gelöscht").arg(synced.deleted.failed);
            finishTransfer(session, counts, text, synced.why, synced.firstFailure);
        }));
}
