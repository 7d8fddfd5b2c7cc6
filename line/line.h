#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class LineChannel;
class Link;
class ModemLines;
class QTimer;

// The one owner of the line to the board: a serial port, or a network board's WebREPL socket
// ("ws://HOST[:PORT]" as the port's name). It lives in the window's thread and is driven by the
// link's signals: whatever has arrived is read in one call and handed on, either to the terminal
// (received()) or, while a board operation holds the line, to that operation's LineChannel.
// Writes never block: the link writes out as the device or socket takes the bytes. It moves
// bytes and knows nothing of what they mean.
//
// A device that vanishes under the open line (a pulled cable, a board that resets its USB or
// its network) is watched for: a port of the same name that comes back is reopened at the same
// rate, a network board reconnected with the same password.
class Line : public QObject {
    Q_OBJECT
public:
    // Bytes written that haven't left for this long are reported (writeStalled()).
    static constexpr int stallBoundMs = 2000;
    // A network board takes its input into a ring that silently drops what doesn't fit (256
    // bytes on an ESP8266): the user's bytes go at most this many ahead of their echo.
    static constexpr int userWindow = 255;
    // Without an answer for this long, the board has taken what went ahead (a program that
    // reads without echoing, bytes its line editor drops).
    static constexpr int userCreditMs = 500;

    explicit Line(QObject* parent = nullptr);
    ~Line() override;

    // Opens `name`: a serial port at `baud` with 8 data bits, no parity, 1 stop bit, at once;
    // or a network board, whose `password` is kept for reconnecting (in memory only), once its
    // connection is through. opened() or openFailed() tells.
    void open(const QString& name, qint32 baud, const QString& password = QString());
    // Closes the line and ends any watching; harmless when it is closed.
    void close();
    // Closed until the user opens it; Opening while a network board connects; Open; Lost while
    // the device is gone under the open line (the user still closes it as usual, and it is
    // reopened when the device comes back).
    enum class State { Closed, Opening, Open, Lost };
    State state() const { return m_state; }
    // Open or Lost: the user's connection stands.
    bool isOpen() const { return m_state == State::Open || m_state == State::Lost; }
    bool isLost() const { return m_state == State::Lost; }
    bool isOpening() const { return m_state == State::Opening; }
    bool watchingForReturn() const;
    QString portName() const { return m_name; }
    qint32 baud() const { return m_baud; }
    // The name is an address ("ws://…", or any other "scheme://"): a network board's, where
    // it reads as one.
    static bool isNetworkName(const QString& name);

    // What makes the modem lines of serial ports go up and down (a test watches it).
    void setModemLines(std::shared_ptr<ModemLines> modemLines);

    enum class Sent { Now, Later, NotOpen, Lost, Failed };
    // Sends the user's bytes. While a board operation holds the line they wait (Later) and go
    // out right after it, so they never mix with the operation's lines. To a network board
    // they go as fast as it echoes them: never more than userWindow bytes ahead.
    Sent send(const QByteArray& bytes);
    // Reads whatever the link holds now and hands it on; the link's readyRead does this itself.
    void drain();

    // For a board operation: from now on what arrives goes to the returned channel. A line
    // that isn't open gives a channel that is cut already.
    std::shared_ptr<LineChannel> hold();
    // Gives the line back. What the operation left unread is shown in the terminal, or dropped
    // together with whatever the link still holds. The user's bytes sent meanwhile go out.
    enum class Leftover { Show, Drop };
    void release(const std::shared_ptr<LineChannel>& channel, Leftover leftover);
    bool held() const { return bool(m_holder); }
    // The end of what the board sent since anything was last sent to it (since the line was
    // opened at most).
    QByteArray lastReceived() const { return m_lastReceived; }

signals:
    // The line was opened, by the user or after its device came back.
    void opened();
    // Opening failed; `reason` says why where the link knows: a network board's answer, for a
    // serial port what the system said ("Port nicht gefunden", portBusyReason, or its own
    // words).
    void openFailed(const QString& reason);
    // Bytes from the board for the terminal, in order, exactly as received.
    void received(const QByteArray& bytes);
    // The line was closed by the user (or for another open).
    void closed();
    // The device went away under the open line.
    void lost();
    // The vanished device is back and open again.
    void restored();
    // The link refused the user's bytes.
    void sendFailed();
    // Bytes written have not left for stallBoundMs: the device takes nothing (a board held in
    // reset, flow control that never clears).
    void writeStalled();

private:
    // A new link for the line's name, owned by the line.
    Link* makeLink();
    void route(const QByteArray& bytes);
    bool writeNow(const QByteArray& bytes);
    void onOpened();
    void onFailed(const QString& reason);
    void onLost();
    void tryReopen();
    void cutHolder(const QString& reason);
    void noteReceived(const QByteArray& bytes);
    void dropLink();
    // Writes what of the user's bytes the network board's window has room for.
    void pumpUser();
    // Matches what came with the echo the user's bytes are waiting for.
    void userEcho(const QByteArray& bytes);

    Link* m_link = nullptr;
    std::shared_ptr<ModemLines> m_modemLines;
    std::shared_ptr<LineChannel> m_holder;
    QByteArray m_waiting;   // the user's bytes while an operation holds the line
    QByteArray m_userQueue; // the user's bytes waiting for room in a network board's ring
    QByteArray m_userAhead; // the user's bytes written whose echo hasn't come
    QTimer* m_userCredit;
    QByteArray m_lastReceived;
    QTimer* m_reopen;
    QTimer* m_drained; // runs while written bytes wait to leave
    QString m_name;
    QString m_password;
    qint32 m_baud = 0;
    State m_state = State::Closed;
    bool m_reopening = false; // an attempt to reopen the lost line is under way
};
