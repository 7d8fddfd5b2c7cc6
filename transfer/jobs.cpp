#include "transfer/jobs.h"

#include "board/boardexchange.h"
#include "line/porterror.h"
#include "transfer/boardfiles.h"
#include "transfer/jobreport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>

namespace {

// Failures of a transfer also go to standard output, as they always have.
void printFailure(const QString& what) {
    std::fprintf(stdout, "%s\n", what.toUtf8().constData());
    std::fflush(stdout);
}

QString failureLine(const QString& prefix, const QString& path, const QString& reason,
                    bool oneFile) {
    const QString what = oneFile ? reason : reason.isEmpty() ? path : path + ": " + reason;
    return what.isEmpty() ? prefix : prefix + QLatin1Char(' ') + what;
}

std::optional<QByteArray> localSha256(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return std::nullopt;
    return hash.result();
}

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

} // namespace

QString summaryLine(const TransferCounts& counts, const QString& doneWord) {
    QString line = QStringLiteral("Fertig: %1 %2").arg(counts.done).arg(doneWord);
    if (doneWord == QLatin1String("hochgeladen"))
        line += QStringLiteral(", %1 unverändert").arg(counts.unchanged);
    line += QStringLiteral(", %1 Fehler").arg(counts.failed);
    if (counts.notDone > 0)
        line += QStringLiteral(", %1 nicht bearbeitet").arg(counts.notDone);
    return line;
}

void runUpload(BoardFiles& board, JobReport& report, const UploadPlan& plan, JobLog log,
               TransferCounts& counts) {
    const bool oneFile = log == JobLog::OneFile;
    const bool quiet = log == JobLog::Quiet;
    board.setLog([&report, quiet](const QString& line) {
        if (!quiet)
            report.log(line);
    });
    const QString failed = QStringLiteral("Fehler beim übertragen!");
    for (const QString& skipped : plan.skipped)
        report.log(QStringLiteral("übersprungen: ") + skipped);
    qint64 total = 0;
    for (const FileCopy& file : plan.files)
        total += QFileInfo(file.local).size();
    qint64 finished = 0; // bytes of the files done with
    int next = 0;        // the file in flight
    auto fail = [&](const QString& path, const QString& reason) {
        ++counts.failed;
        printFailure(reason);
        report.log(failureLine(failed, path, reason, oneFile));
    };
    try {
        if (!quiet)
            report.log(QStringLiteral("Alles unterbrechen..."));
        board.interrupt();
        if (!quiet)
            report.log(QStringLiteral("vorbereiten..."));
        board.prepare();
        if (oneFile)
            report.log(QStringLiteral("übertragen..."));

        QStringList missingFolders;
        for (const QString& folder : plan.folders) {
            try {
                board.makeFolder(folder);
                counts.settled << folder;
            } catch (const BoardError& error) {
                missingFolders << folder;
                fail(folder, QString::fromUtf8(error.what()));
            }
        }
        QStringList paths;
        for (const FileCopy& file : plan.files)
            paths << file.board;
        QList<BoardFileState> states;
        try {
            states = board.states(paths);
        } catch (const BoardError&) {
            // Nothing is known about the board's copies: every file is written.
            states.clear();
            for (int i = 0; i < paths.size(); ++i)
                states.append(BoardFileState());
        }

        for (; next < plan.files.size(); ++next) {
            board.throwIfStopped();
            const FileCopy& file = plan.files[next];
            const qint64 size = QFileInfo(file.local).size();
            const BoardFileState& state = states[next];
            if (insideAny(file.board, missingFolders)) {
                fail(file.board, QStringLiteral("Ordner fehlt auf dem Board"));
                finished += size;
                continue;
            }
            if (state.kind == BoardFileState::Folder) {
                fail(file.board, QStringLiteral("Auf dem Board ist das ein Ordner"));
                finished += size;
                continue;
            }
            const std::optional<QByteArray> sha256 = localSha256(file.local);
            if (state.kind == BoardFileState::File && !state.sha256.isEmpty() && sha256 &&
                state.size == size && state.sha256 == *sha256) {
                ++counts.unchanged;
                counts.settled << file.board;
                finished += size;
                if (!quiet)
                    report.log(QStringLiteral("unverändert: ") + file.board);
                report.reportProgress(finished, total);
                continue;
            }
            if (log == JobLog::Tree)
                report.log(QStringLiteral("übertragen: ") + file.board);
            try {
                board.upload(file.local, file.board,
                             [&](qint64 sent) { report.reportProgress(finished + sent, total); });
                ++counts.done;
                counts.settled << file.board;
                if (quiet)
                    report.log(QStringLiteral("hochgeladen: ") + file.board);
            } catch (const BoardError& error) {
                fail(file.board, QString::fromUtf8(error.what()));
                // The bar of a single file stays where the board stopped taking it.
                if (oneFile)
                    continue;
                // A soft reset may have taken w() and the helpers with it.
                if (next + 1 < plan.files.size()) {
                    board.interrupt();
                    board.prepare();
                }
            }
            finished += size;
            report.reportProgress(finished, total);
        }
    } catch (const TransferStopped&) {
        stopped(report, counts, int(plan.files.size()) - next);
    } catch (const std::exception& error) {
        // The port failed or the board can't be prepared: the file in flight failed, the rest
        // is left.
        const QString path = next < plan.files.size() ? plan.files[next].board : QString();
        fail(path, QString::fromUtf8(error.what()));
        counts.notDone = std::max(0, int(plan.files.size()) - next - 1);
    }
    if (oneFile) {
        if (counts.failed == 0 && !counts.stopped) {
            report.reportProgress(total, total);
            report.log(QStringLiteral("Erfolg!"));
        }
    } else if (!quiet) {
        report.log(summaryLine(counts, QStringLiteral("hochgeladen")));
    }
}

void runDownload(BoardFiles& board, JobReport& report, const QStringList& folders,
                 const QList<FileCopy>& files, bool oneFile, TransferCounts& counts) {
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
                if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() ||
                    !out.commit())
                    throw BoardError(QStringLiteral("%1 kann nicht geschrieben werden (%2)")
                                         .arg(file.local, out.errorString()));
                finished += content.size();
                ++counts.done;
                if (oneFile) {
                    report.reportProgress(total, total);
                    report.log(QStringLiteral("Gespeichert: ") + file.local);
                }
            } catch (const BoardError& error) {
                fail(file.board, QString::fromUtf8(error.what()));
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
}

void runWalk(BoardFiles& board, JobReport& report, const QStringList& paths,
             QList<BoardEntry>& entries, bool& ok) {
    ok = false;
    try {
        board.interrupt();
        board.prepare(true);
        entries = board.walk(paths);
        ok = true;
    } catch (const TransferStopped&) {
        report.log(QStringLiteral("Abgebrochen"));
    } catch (const std::exception& error) {
        report.log(QStringLiteral("Fehler beim Lesen der Ordner! ") +
                   QString::fromUtf8(error.what()));
    }
}

void runDelete(BoardFiles& board, JobReport& report, const QStringList& paths,
               TransferCounts& counts, JobLog log) {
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
                report.log(QStringLiteral("Fehler beim Löschen! %1: %2")
                               .arg(paths[next], QString::fromUtf8(error.what())));
            }
        }
    } catch (const TransferStopped&) {
        stopped(report, counts, int(paths.size()) - next);
    } catch (const std::exception& error) {
        ++counts.failed;
        counts.notDone = std::max(0, int(paths.size()) - next - 1);
        report.log(QStringLiteral("Fehler beim Löschen! ") + QString::fromUtf8(error.what()));
    }
    if (log != JobLog::Quiet)
        report.log(summaryLine(counts, QStringLiteral("gelöscht")));
}
