#pragma once

#include "app/mainform.h"
#include "fakeboard.h"
#include "transfer/transferengine.h"

#include <QString>
#include <QStringList>
#include <functional>

class FakeBoard;
class QAbstractButton;
class QAbstractItemView;
class QObject;

// A shown window connected to a fresh scripted board that has shown its prompt, with the
// terminal view emptied.
struct BoardSession {
    BoardSession();
    FakeBoard board;
    MainForm form;
};

// Runs the event loop until `done` holds or timeoutMs passes. A timer keeps waking the loop,
// so a `done` that no event of the program's signals is seen as soon as it holds.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 3000);
// Runs the event loop for `ms` milliseconds.
void pump(int ms);

void click(QAbstractButton* button);
// The question box the window shows, or none.
class QMessageBox;
QMessageBox* openQuestion();
// Runs the event loop until the window's transfer (upload, download, deletion) has ended.
bool transferEnds(MainForm& form, int timeoutMs = 60000);
// Runs the event loop until no board work runs or waits.
bool boardIdle(MainForm& form, int timeoutMs = 10000);
// Whether what the board sends now still reaches the terminal (nothing holds the line).
bool receivesAgain(MainForm& form, FakeBoard& board);
// Types `port` into the port field and clicks the connection button.
void connectTo(MainForm& form, const QString& port);
// Shows the window, connects it to `port` and waits (up to 5 s) for the board's prompt.
bool connectToPrompt(MainForm& form, const QString& port);
QString terminalText(const MainForm& form);
// The display texts of a list's rows, in order.
QStringList itemTexts(const QAbstractItemView* list);
// The file list's row named `name` (invalid when there is none, or several).
class QModelIndex;
QModelIndex entryIndex(MainForm& form, const QString& name);
// Makes the entry named `name` the list's current one, as a click would; false when missing.
bool selectEntry(MainForm& form, const QString& name);
// Whether the entry named `name` is a folder / its size as the list holds it (-1: none).
bool entryIsFolder(MainForm& form, const QString& name);
qint64 entrySize(MainForm& form, const QString& name);
// A double-click on the entry named `name`, as a user's.
void doubleClickEntry(MainForm& form, const QString& name);
// Clicks "Auflisten" and waits until the listing is in.
bool listFiles(MainForm& form);
// Answers the next text input dialog once it shows (within 5 s) with `text`, or cancels it
// when `text` is null.
void answerInputSoon(QObject* context, const QString& text);
bool writeFile(const QString& path, const QByteArray& content);
// Answers the file dialog once it shows (within 5 s): types `path` and presses Return, or
// cancels when `path` is empty. Puts the dialog's title and filters, as seen, into `seen`.
void answerDialogSoon(QObject* context, const QString& path, QString* seen = nullptr);
// Calls `act` once, as soon as the progress bar of `form` reaches `value` while the event loop
// runs (a transfer services the window as it goes).
void whenProgressReaches(MainForm& form, int value, std::function<void()> act);
