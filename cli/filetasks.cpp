/*
 * Carries out the short board commands: listing, making a folder, renaming, deleting and
 * resetting. Each start() submits one operation to the session's engine; its first part talks to
 * the board and its second part ends the session with success or a reason. For all but the reset,
 * a result travels between the two parts and a failure is carried in it as text, empty when
 * nothing failed. The reset has no such result: it waits for two events, the operation's end and
 * the board's answer, and keeps its state in the task's own fields.
 */
#include "cli/filetasks.h"

#include "board/board.h"
#include "board/filestatements.h"
#include "board/replytext.h"
#include "cli/commandreport.h"
#include "transfer/boardoperations.h"
#include "transfer/jobs.h"

#include <QCollator>
#include <QLocale>
#include <QTimer>
#include <algorithm>

using Operation = TransferEngine::Operation;

namespace {

// As the window's list: folders first, then files; case aside, umlauts with their letters,
// numbers by value.
void sortLikeTheWindow(QList<FolderEntry>& entries) {
    // The locale is fixed, so the order doesn't change with the computer's language settings.
    // Numeric mode puts "data2" before "data10", which a plain comparison would turn round.
    QCollator collator(QLocale(QLocale::German, QLocale::Germany));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const FolderEntry& a, const FolderEntry& b) {
                         if (a.folder != b.folder)
                             return a.folder;
                         const int order = collator.compare(a.name, b.name);
                         // Names that differ only in case are equal to the collator. The plain
                         // comparison then decides, so "A.py" comes before "a.py" on every run,
                         // whatever order the board sent.
                         return order != 0 ? order < 0 : a.name < b.name;
                     });
}

struct Listed {
    PathEntries entries;
    QString why;
};

// `why` is a failure that broke off the deletion; paths refused beforehand and files that failed
// singly show in counts and firstFailure instead.
struct Deleted {
    TransferCounts counts;
    QString why;
    QString firstFailure;
};

} // namespace

void ListTask::start(BoardSession& session) {
    const QString path = m_path;
    session.engine().submit(Operation::returning(
        &Operation::quick,
        [path](Board& board, JobReport&) {
            Listed listed;
            // If pathEntries throws, entries keeps its empty start value and only `why` has a
            // meaning, so the closing part tests `why` first.
            listed.why = reasonOfFailure([&] { listed.entries = board.pathEntries(path); });
            return listed;
        },
        [&session, path](Listed listed) {
            if (!session.ran())
                return;
            if (!listed.why.isEmpty()) {
                session.fail(listed.why);
                return;
            }
            // The path names a file: it gets one line in the same form as in a folder's list, but
            // with the path as it was asked for.
            if (!listed.entries.folder) {
                session.result(QStringLiteral("%1\t%2").arg(path).arg(listed.entries.size));
                session.succeed(QStringLiteral("1 Datei"));
                return;
            }
            sortLikeTheWindow(listed.entries.entries);
            for (const FolderEntry& entry : listed.entries.entries)
                session.result(entry.folder
                                   ? entry.name + QLatin1Char('/')
                                   : QStringLiteral("%1\t%2").arg(entry.name).arg(entry.size));
            session.succeed(QStringLiteral("%1 Einträge").arg(listed.entries.entries.size()));
        }));
}

void MakeFolderTask::start(BoardSession& session) {
    const QString path = m_path;
    session.engine().submit(Operation::returning(
        &Operation::quick,
        [path](Board& board, JobReport&) {
            return reasonOfFailure([&] {
                const QString reply =
                    BoardExchange::text(board.exchange().command(newFolderStatement(path)));
                // The board reports a failed statement as text in its reply, not as a failed
                // exchange. An error found there is thrown, so that both kinds of failure reach
                // the user through reasonOfFailure.
                if (const std::optional<QString> error = replyError(reply))
                    throw BoardError(BoardError::Kind::FolderNotMade, *error, path);
            });
        },
        [&session](const QString& why) {
            if (!session.ran())
                return;
            if (why.isEmpty())
                session.succeed(QStringLiteral("Ordner angelegt"));
            else
                session.fail(why);
        }));
}

void RenameTask::start(BoardSession& session) {
    const QString from = m_from;
    const QString to = m_to;
    session.engine().submit(Operation::returning(
        &Operation::quick,
        [from, to](Board& board, JobReport&) {
            bool free = true;
            // `free` keeps its true when renameIfFree throws, so `why` must be looked at first;
            // otherwise a failed exchange would count as a rename.
            const QString why = reasonOfFailure([&] { free = board.renameIfFree(from, to); });
            if (!why.isEmpty())
                return QStringLiteral("Nicht umbenannt: ") + why;
            return free ? QString() : QStringLiteral("Nicht umbenannt: „%1“ gibt es schon").arg(to);
        },
        [&session](const QString& why) {
            if (!session.ran())
                return;
            if (why.isEmpty())
                session.succeed(QStringLiteral("umbenannt"));
            else
                session.fail(why);
        }));
}

void RemoveTask::start(BoardSession& session) {
    const QStringList paths = m_paths;
    const bool recursive = m_recursive;
    session.engine().submit(Operation::returning(
        &Operation::transfer,
        [paths, recursive](Board& board, JobReport& engineReport) {
            CommandReport report(engineReport);
            Deleted deleted;
            int refused = 0;
            deleted.why = reasonOfFailure([&] {
                board.prepare(true);
                // The states are read by the same index as the paths, so states[i] has to belong
                // to paths[i]; dropping or reordering one list would delete by the wrong answer.
                const QList<BoardFileState> states = board.states(paths);
                QStringList removable;
                for (int i = 0; i < paths.size(); ++i) {
                    QString why;
                    if (states[i].kind == BoardFileState::Missing)
                        why = QStringLiteral("gibt es nicht");
                    else if (states[i].kind == BoardFileState::Folder && !recursive)
                        why = QStringLiteral("ist ein Ordner (rm -r löscht ihn mit Inhalt)");
                    // A refused path doesn't stop the others. Of three paths with one missing, two
                    // go to runDelete and one is logged and counted in `refused`.
                    if (why.isEmpty()) {
                        removable << paths[i];
                    } else {
                        ++refused;
                        report.log(
                            QStringLiteral("Fehler beim Löschen! %1: %2").arg(paths[i], why));
                    }
                }
                if (!removable.isEmpty())
                    deleted.counts = runDelete(board, report, removable, JobLog::Quiet);
            });
            // Added after the lambda because runDelete's result replaces the counts as a whole;
            // added earlier, the refusals would be overwritten. It also counts them when the
            // deletion broke off with an exception.
            deleted.counts.failed += refused;
            deleted.firstFailure = report.firstFailure();
            return deleted;
        },
        [&session](const Deleted& deleted) {
            if (!session.ran())
                return;
            const QString counts = countsText(deleted.counts, QStringLiteral("gelöscht"));
            // The first case that holds gives the message: a failure of the whole deletion, then a
            // stop, then single failures. The counts are part of every message, since some paths
            // may be gone already.
            if (!deleted.why.isEmpty())
                session.fail(deleted.why + QStringLiteral(" (") + counts + QLatin1Char(')'));
            else if (deleted.counts.stopped)
                session.fail(QStringLiteral("abgebrochen (") + counts + QLatin1Char(')'));
            else if (!deleted.counts.complete())
                session.fail(deleted.firstFailure.isEmpty()
                                 ? counts
                                 : deleted.firstFailure + QStringLiteral(" (") + counts +
                                       QLatin1Char(')'));
            else
                session.succeed(counts);
        }));
}

void ResetTask::start(BoardSession& session) {
    // The reset's answer (the board's "soft reboot") is what says it happened.
    QObject::connect(&session.line(), &Line::received, &session, [this, &session] {
        // The answer and the operation's end can come in either order. Each side sets its own flag
        // and looks at the other's, so success is reported by whichever comes second.
        m_answered = true;
        if (m_resetSent)
            session.succeed(QStringLiteral("neu gestartet"));
    });
    // The session is the timer's parent and deletes it. It is only set up here and starts once the
    // reset has been sent, so the time the operation itself takes doesn't use up the wait for the
    // answer.
    m_wait = new QTimer(&session);
    m_wait->setSingleShot(true);
    m_wait->setInterval(BoardExchange::interruptBoundMs);
    QObject::connect(m_wait, &QTimer::timeout, &session,
                     [&session] { session.fail(BoardError(BoardError::Kind::NoAnswer).reason()); });
    session.engine().submit(
        Operation::quick([](Board& board, JobReport& report) { softReset(board, report); },
                         [this, &session] {
                             // This callback and the one for received text use `this`, unlike the
                             // other tasks' callbacks, so the task must live as long as they can
                             // still be called.
                             if (!session.ran())
                                 return;
                             m_resetSent = true;
                             if (m_answered)
                                 session.succeed(QStringLiteral("neu gestartet"));
                             else
                                 m_wait->start();
                         }));
}
