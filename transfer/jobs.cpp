/*
 * Runs the long jobs on the board: upload, download, walk and delete. Each interrupts and prepares
 * the board first; all but the walk then go through a list with an index that stays on the item in
 * flight, so an early end can tell how much is left. A BoardError on one item is counted and the
 * loop goes on, while TransferStopped or another standard exception ends the job. The outcome is
 * returned in TransferCounts and told in the log rather than thrown to the caller.
 */
#include "transfer/jobs.h"

#include "board/board.h"
#include "transfer/jobreport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <atomic>
#include <cstdio>

namespace {

// Shared by the whole process, and atomic since uploads read it in the engine's thread while
// another thread may set it.
std::atomic<bool> failuresPrinted{true};

// Failures of a transfer also go to standard output, as they always have.
void printFailure(const QString& what) {
    if (!failuresPrinted)
        return;
    // The text is an argument, not the format, so a percent sign in it prints as it is. The flush
    // gets the line out at once even when standard output is a pipe.
    std::fprintf(stdout, "%s\n", what.toUtf8().constData());
    std::fflush(stdout);
}

// "Fehler beim übertragen! lib/x.py: why"; a single file's line names no path.
QString failureLine(const QString& prefix, const QString& path, const QString& reason,
                    bool oneFile) {
    // Without a reason the path stands alone; a single file without a reason leaves just the
    // prefix.
    const QString what = oneFile ? reason : reason.isEmpty() ? path : path + ": " + reason;
    return what.isEmpty() ? prefix : prefix + QLatin1Char(' ') + what;
}

// Hashes the file as a stream, without loading it whole. Nothing comes back when it can't be
// opened or read; uploadFile() then can't take it for unchanged and goes on to Board::upload().
std::optional<QByteArray> localSha256(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return std::nullopt;
    return hash.result();
}

// The added slash makes only whole folder names match: with "lib" in `folders`, "lib/x.py" and
// "lib/a/b.py" are inside, but "library/x.py" is not.
bool insideAny(const QString& path, const QStringList& folders) {
    for (const QString& folder : folders)
        if (path.startsWith(folder + QLatin1Char('/')))
            return true;
    return false;
}

// The user stopped the job with `left` items not done.
void stopped(JobReport& report, TransferCounts& counts, int left) {
    counts.stopped = true;
    counts.notDone = left;
    report.log(QStringLiteral("Abgebrochen"));
}

// One upload job: its steps share what it tells and counts.
class Upload {
public:
    Upload(Board& board, JobReport& report, const UploadPlan& plan, JobLog log)
        : m_board(board), m_report(report), m_plan(plan), m_log(log) {
        // Sizes are summed up front so that progress has a fixed total; a file that doesn't exist
        // adds 0.
        for (const FileCopy& file : plan.files)
            m_total += QFileInfo(file.local).size();
    }

    // Folders are made before the files that go into them, and the board's states are asked for in
    // one call before the first write. m_next is a member so that the handlers see where the loop
    // ended: an error in prepare() finds it at 0, and the first file counts as the failed one.
    TransferCounts run() {
        m_board.setLog([this](const QString& line) {
            if (!quiet())
                m_report.log(line);
        });
        for (const QString& skipped : m_plan.skipped)
            m_report.log(QStringLiteral("übersprungen: ") + skipped);
        try {
            prepare();
            makeFolders();
            const QList<BoardFileState> states = boardStates();
            for (; m_next < m_plan.files.size(); ++m_next)
                uploadFile(m_plan.files[m_next], states[m_next]);
        } catch (const TransferStopped&) {
            // The file in flight counts as not done here: a stop at index 2 of 5 files leaves 3.
            // In the next handler that file counts as failed instead, which leaves 2.
            stopped(m_report, m_counts, int(m_plan.files.size()) - m_next);
        } catch (const std::exception& error) {
            // The port failed or the board can't be prepared: the file in flight failed, the
            // rest is left.
            const QString path =
                m_next < m_plan.files.size() ? m_plan.files[m_next].board : QString();
            fail(path, reason(error));
            m_counts.notDone = std::max(0, int(m_plan.files.size()) - m_next - 1);
        }
        close();
        return m_counts;
    }

private:
    bool quiet() const { return m_log == JobLog::Quiet; }
    bool oneFile() const { return m_log == JobLog::OneFile; }

    // A BoardError carries a reason meant for the log; other exceptions offer only what().
    static QString reason(const std::exception& error) {
        if (const auto* board = dynamic_cast<const BoardError*>(&error))
            return board->reason();
        return QString::fromUtf8(error.what());
    }

    // Counts and tells one failure. Standard output gets the reason alone; the log line adds the
    // path unless the job is a single file.
    void fail(const QString& path, const QString& why) {
        ++m_counts.failed;
        printFailure(why);
        m_report.log(failureLine(QStringLiteral("Fehler beim übertragen!"), path, why, oneFile()));
    }

    void prepare() {
        if (!quiet())
            m_report.log(QStringLiteral("Alles unterbrechen..."));
        m_board.interrupt();
        if (!quiet())
            m_report.log(QStringLiteral("vorbereiten..."));
        m_board.prepare();
        if (oneFile())
            m_report.log(QStringLiteral("übertragen..."));
    }

    // A folder that can't be made doesn't end the job. It is remembered in m_missingFolders, so
    // uploadFile() fails the files under it without sending them, and it counts as a failure of
    // its own.
    void makeFolders() {
        for (const QString& folder : m_plan.folders) {
            try {
                m_board.makeFolder(folder);
                m_counts.settled << folder;
            } catch (const BoardError& error) {
                m_missingFolders << folder;
                fail(folder, error.reason());
            }
        }
    }

    // What the board holds under each file's path; nothing known means every file is written.
    QList<BoardFileState> boardStates() {
        QStringList paths;
        for (const FileCopy& file : m_plan.files)
            paths << file.board;
        try {
            return m_board.states(paths);
        } catch (const BoardError&) {
            // run() pairs states and files by index, so the fallback needs one entry for each
            // path, in the same number as the files.
            QList<BoardFileState> unknown;
            for (int i = 0; i < paths.size(); ++i)
                unknown.append(BoardFileState());
            return unknown;
        }
    }

    // Each normal way out adds the file's size to m_finished, written or not, because m_total
    // counts the file too. The one exception is a failed single file, whose bar stays where it is.
    void uploadFile(const FileCopy& file, const BoardFileState& state) {
        m_board.throwIfStopped();
        const qint64 size = QFileInfo(file.local).size();
        if (insideAny(file.board, m_missingFolders)) {
            fail(file.board, QStringLiteral("Ordner fehlt auf dem Board"));
            m_finished += size;
            return;
        }
        if (state.kind == BoardFileState::Folder) {
            fail(file.board, QStringLiteral("Auf dem Board ist das ein Ordner"));
            m_finished += size;
            return;
        }
        const std::optional<QByteArray> sha256 = localSha256(file.local);
        // A file is skipped only when the board gave a hash, the local file could be read, and
        // both size and hash agree. If one of these is missing, the file is written again.
        if (state.kind == BoardFileState::File && !state.sha256.isEmpty() && sha256 &&
            state.size == size && state.sha256 == *sha256) {
            ++m_counts.unchanged;
            m_counts.settled << file.board;
            m_finished += size;
            if (!quiet())
                m_report.log(QStringLiteral("unverändert: ") + file.board);
            m_report.reportProgress(m_finished, m_total);
            return;
        }
        if (m_log == JobLog::Tree)
            m_report.log(QStringLiteral("übertragen: ") + file.board);
        try {
            // `sent` counts within this file: with 300 bytes finished before it and 100 sent, the
            // bar shows 400.
            m_board.upload(file.local, file.board, [&](qint64 sent) {
                m_report.reportProgress(m_finished + sent, m_total);
            });
            ++m_counts.done;
            m_counts.settled << file.board;
            if (quiet())
                m_report.log(QStringLiteral("hochgeladen: ") + file.board);
        } catch (const BoardError& error) {
            fail(file.board, error.reason());
            // The bar of a single file stays where the board stopped taking it.
            if (oneFile())
                return;
            // A soft reset may have taken w() and the helpers with it.
            if (m_next + 1 < m_plan.files.size()) {
                m_board.interrupt();
                m_board.prepare();
            }
        }
        m_finished += size;
        m_report.reportProgress(m_finished, m_total);
    }

    // A failed or stopped single file gets no closing line, as its failure or stop is in the log
    // already. On success the bar is set to full here, which also covers a file skipped as
    // unchanged. Quiet closes without a word.
    void close() {
        if (oneFile()) {
            if (m_counts.failed == 0 && !m_counts.stopped) {
                m_report.reportProgress(m_total, m_total);
                m_report.log(QStringLiteral("Erfolg!"));
            }
        } else if (!quiet()) {
            m_report.log(summaryLine(m_counts, QStringLiteral("hochgeladen")));
        }
    }

    Board& m_board;
    JobReport& m_report;
    // Held by reference, so the plan must outlive the job; runUpload() sees to that by running the
    // job within its own call.
    const UploadPlan& m_plan;
    const JobLog m_log;
    TransferCounts m_counts;
    QStringList m_missingFolders;
    qint64 m_total = 0;
    qint64 m_finished = 0; // bytes of the files done with
    int m_next = 0;        // the file in flight
};

} // namespace

void setFailuresPrinted(bool printed) {
    failuresPrinted = printed;
}

// The unchanged count shows only for the exact word "hochgeladen", so that text is a key as well
// as output. With 3 done, 2 unchanged, 0 failed and 1 left, the line is "Fertig: 3 hochgeladen, 2
// unverändert, 0 Fehler, 1 nicht bearbeitet".
QString summaryLine(const TransferCounts& counts, const QString& doneWord) {
    QString line = QStringLiteral("Fertig: %1 %2").arg(counts.done).arg(doneWord);
    if (doneWord == QLatin1String("hochgeladen"))
        line += QStringLiteral(", %1 unverändert").arg(counts.unchanged);
    line += QStringLiteral(", %1 Fehler").arg(counts.failed);
    if (counts.notDone > 0)
        line += QStringLiteral(", %1 nicht bearbeitet").arg(counts.notDone);
    return line;
}

TransferCounts runUpload(Board& board, JobReport& report, const UploadPlan& plan, JobLog log) {
    return Upload(board, report, plan, log).run();
}

TransferCounts runDownload(Board& board, JobReport& report, const QStringList& folders,
                           const QList<FileCopy>& files, bool oneFile) {
    TransferCounts counts;
    board.setLog([&report](const QString& line) { report.log(line); });
    const QString failed = QStringLiteral("Fehler beim herunterladen!");
    qint64 total = 0;
    for (const FileCopy& file : files)
        total += file.size;
    int next = 0;
    qint64 finished = 0;
    auto fail = [&](const QString& path, const QString& reason) {
        ++counts.failed;
        report.log(failureLine(failed, path, reason, oneFile));
    };
    // A folder that can't be made is only logged, not counted; a file meant for it then fails by
    // itself when it is opened for writing.
    for (const QString& folder : folders)
        if (!QDir().mkpath(folder))
            report.log(failed +
                       QStringLiteral(" Ordner %1 kann nicht angelegt werden").arg(folder));
    try {
        report.log(oneFile ? QStringLiteral("herunterladen...")
                           : QStringLiteral("Alles unterbrechen..."));
        board.interrupt();
        board.prepare();
        for (; next < files.size(); ++next) {
            board.throwIfStopped();
            const FileCopy& file = files[next];
            if (!oneFile)
                report.log(QStringLiteral("herunterladen: ") + file.board);
            try {
                const QByteArray content =
                    board.download(file.board, [&](qint64 received, qint64 size) {
                        if (oneFile)
                            total = size; // known once the board has told it
                        report.reportProgress(finished + received, total);
                    });
                // Written in full or not at all: an existing file of that name stays as it
                // was until the new content is complete.
                QSaveFile out(file.local);
                // Whichever step fails, the BoardError sends a local failure the same way as one
                // from the board: counted below, then on to the next file. Without commit() the
                // temporary file is dropped at the end of the scope.
                if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() ||
                    !out.commit())
                    throw BoardError(BoardError::Kind::LocalUnwritable, out.errorString(),
                                     file.local);
                // Failed files add nothing here, so after a failure the bar can end short of the
                // total.
                finished += content.size();
                ++counts.done;
                if (oneFile) {
                    report.reportProgress(total, total);
                    report.log(QStringLiteral("Gespeichert: ") + file.local);
                }
            } catch (const BoardError& error) {
                fail(file.board, error.kind() == BoardError::Kind::LocalUnwritable
                                     ? error.withPath()
                                     : error.reason());
                if (next + 1 < files.size()) {
                    board.interrupt();
                    board.prepare();
                }
            }
        }
    } catch (const TransferStopped&) {
        stopped(report, counts, int(files.size()) - next);
    } catch (const std::exception& error) {
        const QString path = next < files.size() ? files[next].board : QString();
        fail(path, QString::fromUtf8(error.what()));
        counts.notDone = std::max(0, int(files.size()) - next - 1);
    }
    if (!oneFile)
        report.log(summaryLine(counts, QStringLiteral("heruntergeladen")));
    return counts;
}

std::optional<QList<BoardEntry>> runWalk(Board& board, JobReport& report,
                                         const QStringList& paths) {
    // The caller can tell a failed walk from an empty one: no value means stopped or failed, an
    // empty list means the walk found no entries.
    try {
        board.interrupt();
        board.prepare(true);
        return board.walk(paths);
    } catch (const TransferStopped&) {
        report.log(QStringLiteral("Abgebrochen"));
    } catch (const std::exception& error) {
        report.log(QStringLiteral("Fehler beim Lesen der Ordner! ") +
                   QString::fromUtf8(error.what()));
    }
    return std::nullopt;
}

// A path that fails with a BoardError is counted and the next one is tried. Quiet drops only the
// closing summary; each deleted path is logged either way.
TransferCounts runDelete(Board& board, JobReport& report, const QStringList& paths, JobLog log) {
    TransferCounts counts;
    int next = 0;
    try {
        board.interrupt();
        board.prepare(true);
        for (; next < paths.size(); ++next) {
            board.throwIfStopped();
            try {
                board.removeTree(paths[next]);
                ++counts.done;
                counts.settled << paths[next];
                report.log(QStringLiteral("gelöscht: ") + paths[next]);
            } catch (const BoardError& error) {
                ++counts.failed;
                report.log(QStringLiteral("Fehler beim Löschen! ") + error.withPath());
            }
        }
    } catch (const TransferStopped&) {
        stopped(report, counts, int(paths.size()) - next);
    } catch (const std::exception& error) {
        ++counts.failed;
        // The path in flight is the failed one: an error at index 1 of 4 leaves 2. With an empty
        // list the difference is -1, which max() turns into 0.
        counts.notDone = std::max(0, int(paths.size()) - next - 1);
        report.log(QStringLiteral("Fehler beim Löschen! ") + QString::fromUtf8(error.what()));
    }
    if (log != JobLog::Quiet)
        report.log(summaryLine(counts, QStringLiteral("gelöscht")));
    return counts;
}
