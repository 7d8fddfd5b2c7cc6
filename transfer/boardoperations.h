#pragma once

#include "board/board.h"

#include <QByteArray>
#include <QString>

class JobReport;

// The board operations that aren't transfers of files: each composes the board's verbs and
// tells the window what it needs to know, through the report or the value it returns; the
// window applies the value once the operation has ended. Each runs in the engine's thread on
// the line the engine holds.

// The listing of the board's current folder, with its entries' details.
FolderListing listFolder(Board& board, JobReport& report);
// The board's current folder; empty when the board doesn't say.
QString currentFolder(Board& board, JobReport& report);
// Makes `path` the board's current folder (".." its parent).
void enterFolder(Board& board, JobReport& report, const QString& path);
// Makes the folder `name` in the current folder.
void makeFolder(Board& board, JobReport& report, const QString& name);
// Renames the entry `from` of the current folder to `to`, refusing (with a log line) a name
// that exists already.
void renameEntry(Board& board, JobReport& report, const QString& from, const QString& to);
// Deletes one file; the echo and the board's answer show as they come.
void removeFile(Board& board, JobReport& report, const QString& name);
// Runs the board file `name`; its output shows in the terminal.
void runFile(Board& board, JobReport& report, const QString& name);
// Interrupts whatever runs, then soft-resets the board; its banner shows in the terminal.
void softReset(Board& board, JobReport& report);
// Runs `bytes` (from pasteBytes()) in paste mode. With `echoShown` the echo shows in the
// terminal as it comes (code pasted by the user); without, only what the code prints shows
// (a local script). Progress counts the bytes the board took.
void runPasted(Board& board, JobReport& report, const QByteArray& bytes, bool echoShown);
