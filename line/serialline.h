#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <memory>

class LineChannel;
class QSerialPort;
class QTimer;

// The one owner of the serial port. It lives in the window's thread and is driven by the
// port's readyRead: whatever has arrived is read in one call and handed on, either to the
// terminal (received()) or, while a board operation holds the line, to that operation's
// LineChannel. Writes never block: the port writes out its buffer as the device takes it.
//
// A device that vanishes under the open port (a pulled cable, a board that resets its USB) is
// watched for: a port of the same name that comes back is reopened at the same rate.
class SerialLine : public QObject {
    Q_OBJECT
public:
    explicit SerialLine(QObject* parent = nullptr);
    ~SerialLine() override;

    // Opens `name` at `baud` on a fresh port with 8 data bits, no parity, 1 stop bit. False
    // when the rate or the port is refused.
    bool open(const QString& name, qint32 baud);
    // Closes the port and ends any watching; harmless when it is closed.
    void close();
    // Closed until the user opens it; Open; Lost while the device is gone under the open port
    // (the user still closes it as usual, and it is reopened when the device comes back).
    enum class State { Closed, Open, Lost };
    State state() const { return m_state; }
    // Open or Lost.
    bool isOpen() const { return m_state != State::Closed; }
    bool isLost() const { return m_state == State::Lost; }
    bool watchingForReturn() const;
    QString portName() const { return m_name; }
    qint32 baud() const { return m_baud; }

    enum class Sent { Now, Later, NotOpen, Lost, Failed };
    // Sends the user's bytes. While a board operation holds the line they wait (Later) and go
    // out right after it, so they never mix with the operation's lines.
    Sent send(const QByteArray& bytes);
    // Reads whatever the port holds now and hands it on; readyRead does this by itself.
    void drain();

    // For a board operation: from now on what arrives goes to the returned channel. A line
    // that isn't open gives a channel that is cut already.
    std::shared_ptr<LineChannel> hold();
    // Gives the line back. What the operation left unread is shown in the terminal, or dropped
    // together with whatever the port still holds. The user's bytes sent meanwhile go out.
    enum class Leftover { Show, Drop };
    void release(const std::shared_ptr<LineChannel>& channel, Leftover leftover);
    bool held() const { return bool(m_holder); }
    // The end of what the board sent since anything was last sent to it (since the port was
    // opened at most): whether it ends with the board's prompt tells whether the board waits
    // there.
    QByteArray lastReceived() const { return m_lastReceived; }

signals:
    // The port was opened, by the user or after its device came back.
    void opened();
    // Bytes from the board for the terminal, in order, exactly as received.
    void received(const QByteArray& bytes);
    // What the board sent meanwhile that the work holding the line didn't read, when it let go;
    // and prompts, whole or in pieces, that follow soon after: the board's answer to the LF of
    // a CR LF the work typed.
    void receivedAfterWork(const QByteArray& bytes);
    // The port was closed by the user (or for another open).
    void closed();
    // The device went away under the open port.
    void lost();
    // The vanished device is back and open again.
    void restored();
    // The port refused the user's bytes.
    void sendFailed();
    // Bytes written have not left for this long: the device takes nothing (a board held in
    // reset, flow control that never clears).
    void writeStalled();

private:
    void makePort();
    void route(const QByteArray& bytes);
    bool writeNow(const QByteArray& bytes);
    void onError(int error);
    void tryReopen();
    void cutHolder(const QString& reason);
    void noteReceived(const QByteArray& bytes);

    QSerialPort* m_port = nullptr;
    std::shared_ptr<LineChannel> m_holder;
    QByteArray m_waiting; // the user's bytes while an operation holds the line
    QByteArray m_lastReceived;
    QElapsedTimer m_sinceWork; // since an operation gave the line back
    QTimer* m_reopen;
    QTimer* m_drained; // runs while written bytes wait to leave
    QString m_name;
    qint32 m_baud = 0;
    State m_state = State::Closed;
};
