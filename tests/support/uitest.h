#pragma once

#include "app/mainform.h"
#include "fakeboard.h"

#include <QString>
#include <QStringList>
#include <functional>

class QAbstractButton;
class QObject;
class QListWidget;

// A shown window connected to a fresh scripted board, with the terminal view emptied.
struct BoardSession {
    BoardSession();
    FakeBoard board;
    MainForm form;
};

// Runs the event loop until `done` holds or timeoutMs passes. A timer keeps waking the loop,
// so this works while the receive poll sleeps waiting for events.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 3000);
// Runs the event loop for `ms` milliseconds.
void pump(int ms);

void click(QAbstractButton* button);
// The question box the window shows, or none.
class QMessageBox;
QMessageBox* openQuestion();
// Runs the event loop until the window's transfer (upload, download, deletion) has ended.
bool transferEnds(MainForm& form, int timeoutMs = 60000);
// Types `port` into the port field and clicks the connection button.
void connectTo(MainForm& form, const QString& port);
// Shows the window, connects it to `port` and waits (up to 5 s) for the board's prompt.
bool connectToPrompt(MainForm& form, const QString& port);
QString terminalText(const MainForm& form);
QStringList itemTexts(const QListWidget* list);
bool writeFile(const QString& path, const QByteArray& content);
// Answers the file dialog once it shows: types `path` and presses Return, or cancels when
// `path` is empty. Puts the dialog's title and filters, as seen, into `seen`.
// Calls `act` once, as soon as the progress bar of `form` reaches `value` while the event loop
// runs (a transfer services the window as it goes).
void whenProgressReaches(MainForm& form, int value, std::function<void()> act);
void answerDialogSoon(QObject* context, const QString& path, QString* seen = nullptr);
