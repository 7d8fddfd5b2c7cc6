#pragma once

#include "board/folderdetails.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

class BoardFiles;
class JobReport;

// The board operations that aren't transfers of files. Each runs in the engine's thread on the
// line it holds and reports through the engine (log lines, bytes for the terminal) or through
// the result it fills in; the window applies the result once the operation has ended.

// What a listing of the board's current folder found.
struct FolderListing {
    // The names in the listing's order; nothing when the list should stay as it is (the board
    // was busy printing, the reply wasn't UTF-8, the line failed).
    std::optional<QStringList> names;
    // What each listed entry is; asked only when the listing was a proper list.
    std::optional<FolderDetails> details;
    QString detailsProblem; // why a proper list came without details
};

// Types the listing (listingLines()), reads it, and asks for
// the entries' details. What the board sent around the listing shows in the terminal.
void listFolder(BoardFiles& board, JobReport& report, FolderListing& result);

// The board's current folder (os.getcwd()); empty when the board doesn't say.
void currentFolder(BoardFiles& board, JobReport& report, QString& folder);

// Makes `path` the board's current folder (".." its parent); the board's reply shows in the
// terminal only when it reports an error.
void enterFolder(BoardFiles& board, JobReport& report, const QString& path);
// Makes the folder `name` in the current folder; the reply shows as enterFolder()'s does.
void makeFolder(BoardFiles& board, JobReport& report, const QString& name);

// Renames the entry `from` of the current folder to `to`, refusing (with a log line) a name
// that exists already: the board checks and renames in one line, so nothing comes between.
void renameEntry(BoardFiles& board, JobReport& report, const QString& from, const QString& to);

// Deletes one file (removeFileLines()); the echo and the
// board's answer show in the terminal as they come.
void removeFile(BoardFiles& board, JobReport& report, const QString& name);

// Runs the board file `name` with execfile(); its output shows in the terminal.
void runFile(BoardFiles& board, JobReport& report, const QString& name);

// Interrupts whatever runs, then soft-resets the board at its fresh prompt; the board's banner
// shows in the terminal.
void softReset(BoardFiles& board, JobReport& report);

// Runs `bytes` (from pasteBytes()) in paste mode. With `echoShown` the echo shows in the
// terminal as it comes (code pasted by the user); without, only what the code prints shows
// (a local script). Progress counts the bytes the board took.
void runPasted(BoardFiles& board, JobReport& report, const QByteArray& bytes, bool echoShown);
