#pragma once

#include "line/line.h"
#include "transfer/transferengine.h"

#include <QObject>
#include <QString>
#include <memory>

class BoardSession;
class Console;

// One command's work on one board, once its line is open. It submits operations to the
// session's engine and ends with BoardSession::succeed() or fail().
class BoardTask {
public:
    virtual ~BoardTask() = default;
    virtual void start(BoardSession& session) = 0;
    // Ctrl-C in the shell: by default the running operation stops after the board's current
    // line, and what waits is not started.
    virtual void interrupt(BoardSession& session);
    // Whether the engine's progress shows as a bar.
    virtual bool showsProgress() const { return true; }
};

// One board of a command: its own line and its own engine (whose thread makes each board a line
// of work of its own), opened, worked on by a task, and closed again. Everything here lives in
// the main thread; a board that fails or is slow holds no other back.
class BoardSession : public QObject {
    Q_OBJECT
public:
    BoardSession(const QString& port, qint32 baud, Console& console, QObject* parent = nullptr);
    ~BoardSession() override;

    QString port() const { return m_port; }
    Line& line() { return m_line; }
    TransferEngine& engine() { return m_engine; }
    Console& console() { return m_console; }

    // Opens the port and hands it to `task`.
    void start(std::unique_ptr<BoardTask> task);
    // Ctrl-C in the shell.
    void interrupt();
    bool interrupted() const { return m_interrupted; }

    // For the task: a line of the board's on standard output, a note on standard error.
    void result(const QString& text);
    void note(const QString& text);
    // The last line the engine logged (a board that didn't answer says why there).
    QString lastMessage() const { return m_lastMessage; }
    // In an operation's `done`: whether it ran on a board that answered and a line that stayed.
    // Otherwise the session has failed already, with the reason, and the task stops.
    bool ran();
    bool lost() const { return m_lost; }

    // The board's work is over: `what` tells what was done ("3 hochgeladen, …", may be empty),
    // or why it failed. The line is closed and finished() follows.
    void succeed(const QString& what = QString());
    void fail(const QString& why);
    bool isFinished() const { return m_finished; }
    bool succeeded() const { return m_ok; }
    // The closing line without the port: "OK: …" or "FEHLER: …"; empty for a success that has
    // nothing to tell.
    QString summary() const;

signals:
    void finished();

private:
    void opened();
    void end(bool ok, const QString& text);

    QString m_port;
    qint32 m_baud;
    Console& m_console;
    Line m_line;
    TransferEngine m_engine; // after the line: it goes first
    std::unique_ptr<BoardTask> m_task;
    QString m_lastMessage;
    QString m_text;
    bool m_started = false;
    bool m_lost = false;
    bool m_interrupted = false;
    bool m_finished = false;
    bool m_ok = false;
};
