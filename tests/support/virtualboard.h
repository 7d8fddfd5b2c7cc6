#pragma once

#include <QProcess>
#include <QString>

// A running virtual board: MicroPython's own REPL behind a pseudo-terminal.
class VirtualBoard {
public:
    // Starts MicroPython `version` with the files of `filesDir` on the board (when not empty).
    // Board files are written into `exportDir` when the board stops. `options` go to the
    // board as they are (--baud, --rx-buffer, --webrepl with --password). With --webrepl the
    // board's standard error is kept for errorOutput() instead of passed on.
    VirtualBoard(const QString& version, const QString& filesDir, const QString& exportDir,
                 const QStringList& options = {});
    ~VirtualBoard();

    // Empty with `error()` set when the board could not be started.
    QString path() const { return m_path; }
    // The pseudo-terminal itself, as a board's device is named (behind the link of path()).
    QString device() const { return m_device; }
    QString error() const { return m_error; }
    // ws://127.0.0.1:PORT with --webrepl, else empty.
    QString webreplAddress() const { return m_webreplAddress; }
    // What the board has written to standard error so far (with --webrepl).
    QString errorOutput();
    // The device's process (MicroPython's Node.js process is its child).
    qint64 processId() const { return m_process.processId(); }
    // Stops the board; its files are then in exportDir.
    void stop();
    // Unplugs the board and plugs it in again under the same --link (its REPL keeps going).
    void replug();
    // Soft-resets the board, as its reset button would.
    void reset();
    // The board disappears at once, as a board whose power is cut (its device goes with it).
    void kill();

private:
    QProcess m_process;
    QString m_path;
    QString m_device;
    QString m_error;
    QString m_webreplAddress;
    QByteArray m_errorOutput;
    bool m_ownLink = false;
};
