#pragma once

#include "line/link.h"
#include "line/webrepladdress.h"
#include "line/websocketframe.h"

#include <QAbstractSocket>
#include <optional>

class QTcpSocket;
class QTimer;

// A network board's REPL through its WebREPL: a WebSocket on TCP, opened with the board's
// password. open() connects, upgrades, answers the board's "Password: " and reports opened()
// at the board's prompt; from then on the payloads of the board's data frames are the bytes
// read, exactly as they came (REPL output is sent in text frames that need not be whole UTF-8),
// and what is written goes out in text frames, which is where a board takes REPL input.
//
// The login conversation is the link's own: "Password: " and "WebREPL connected" are not
// handed on; readAll() begins with the board's prompt ">>> ". A board that shows its prompt
// without asking for a password hands on all it said.
//
// The password lives in this object only: it goes to the board and nowhere else.
class WebReplLink : public Link {
    Q_OBJECT
public:
    // How long opening may take: the TCP connection (with the name's lookup), and the whole
    // way from open() to the board's prompt, which catches a server that takes the connection
    // and never answers.
    struct Bounds {
        int connectMs = 5000;
        int openMs = 10000;
    };

    // What one frame written carries at most: a board's frame length has 16 bits.
    static constexpr int maxFramePayload = 65535;

    WebReplLink(const WebReplAddress& address, const QString& password, QObject* parent = nullptr);
    ~WebReplLink() override;

    // Whether every link acknowledges what it reads at once (the default; see webrepllink.cpp).
    // A benchmark switches it off to show what the delayed acknowledgement costs.
    static void setImmediateAcks(bool on);

    // Takes effect at the next open().
    void setBounds(const Bounds& bounds) { m_bounds = bounds; }
    WebReplAddress address() const { return m_address; }

    void open() override;
    void close() override;
    bool isOpen() const override { return m_state == State::Open; }
    QByteArray readAll() override;
    bool write(const QByteArray& bytes) override;
    // Counts the frames' headers as well: what matters is whether anything still waits.
    qint64 bytesToWrite() const override;
    void discardInput() override;

private:
    enum class State { Closed, Connecting, Upgrading, LoggingIn, PasswordSent, Open };
    // How opening or the open link ended, decided while taking bytes and acted on after.
    struct Ending {
        bool lost = false; // lost() when open, failed() before
        QString line;
        bool answerClose = false; // the board sent a close frame: answer it
    };

    void onConnected();
    void onReadyRead();
    void onSocketGone(QAbstractSocket::SocketError error);
    void onBound(bool connectBound);

    QByteArray readSocket();
    void takeBytes(const QByteArray& bytes);
    void takeFrame(const WebSocketFrame& frame);
    void takeLogin(const QByteArray& payload);
    void endWith(bool lost, const QString& line, bool answerClose = false);
    // Signals what taking bytes brought: opened(), readyRead(), then the end if there is one.
    void report(State before, int inputBefore);
    void finish();
    void sendFrame(WebSocketOpcode opcode, const QByteArray& payload);
    void dropSocket(bool politely);
    void acknowledgeAtOnce();
    QString noConnection(const QString& why) const;

    WebReplAddress m_address;
    QByteArray m_password;
    Bounds m_bounds;
    State m_state = State::Closed;
    QTcpSocket* m_socket = nullptr;
    QTimer* m_connectBound;
    QTimer* m_openBound;
    QByteArray m_key;
    QByteArray m_head;  // the upgrade answer so far
    QByteArray m_login; // the board's words before its prompt
    WebSocketDecoder m_decoder;
    QByteArray m_input;
    std::optional<Ending> m_ending;
    bool m_discarding = false;
    bool m_dropNext = false;  // the data frame under way at discardInput() is dropped
    quint64 m_generation = 0; // counts open() and close(): a signal's receiver may call either
};
