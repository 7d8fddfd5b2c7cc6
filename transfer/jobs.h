#pragma once

#include "board/boardhelpers.h"
#include "transfer/localtree.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class Board;
class JobReport;

// How a job of many files went, for its closing line.
struct TransferCounts {
    int done = 0;      // written (up or down) or deleted
    int unchanged = 0; // uploads skipped since the board's copy is the same
    int failed = 0;
    int notDone = 0; // left when the job ended early
    bool stopped = false;
    QStringList settled; // the board paths that are as they should be: written, unchanged or
                         // deleted (folders made count too)
    bool complete() const { return !stopped && failed == 0 && notDone == 0; }
};

// What a job tells as it goes.
enum class JobLog {
    OneFile, // the single file's lines: "Alles unterbrechen...", …, "Erfolg!"
    Tree,    // each file as it starts, and a closing summary
    Quiet,   // only what changed on the board and what failed, one line each
};

// Uploads what `plan` names, telling it as `log` says. Board files whose SHA-256 equals the
// local file's are not written again.
TransferCounts runUpload(Board& board, JobReport& report, const UploadPlan& plan, JobLog log);

// Downloads each of `files` (board path → local path), each written in full or not at all.
// `folders` are made locally first. `oneFile` keeps the single download's log lines.
TransferCounts runDownload(Board& board, JobReport& report, const QStringList& folders,
                           const QList<FileCopy>& files, bool oneFile);

// Every entry under the board's `paths`, for planning a download or a deletion; nothing when
// they couldn't be read (the reason is logged).
std::optional<QList<BoardEntry>> runWalk(Board& board, JobReport& report, const QStringList& paths);

// Deletes each of `paths` with everything in it; a summary closes the job unless `log` is
// Quiet.
TransferCounts runDelete(Board& board, JobReport& report, const QStringList& paths,
                         JobLog log = JobLog::Tree);

// The window's uploads also print each failed file's reason on standard output, as they always
// have; the command line, whose standard output is its own, turns that off.
void setFailuresPrinted(bool printed);

// The closing line of a job of many files.
QString summaryLine(const TransferCounts& counts, const QString& doneWord);
