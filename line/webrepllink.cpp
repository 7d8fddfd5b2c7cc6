/*
 * Runs a WebREPL connection over TCP as a state machine: connect, WebSocket upgrade, login, then
 * an open byte stream. Socket bytes pass through takeBytes(), the frame decoder and takeFrame(),
 * which feeds either the login or the input buffer. These steps emit no signals: they change the
 * state or note an ending, and report() afterwards emits opened(), readyRead() and the ending in
 * that order. A generation counter, raised by open(), close() and finish(), tells code that
 * resumes after a signal or from the event queue whether its connection is still the current one.
 */
#include "line/webrepllink.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QtGlobal>
#include <utility>

// A board writes each frame as two TCP writes, header then payload, with Nagle's algorithm on:
// the payload waits until the header is acknowledged. Acknowledging at once spares every frame
// the receiver's delayed acknowledgement (40 ms on Linux, 200 ms on Windows).
#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif
#ifdef Q_OS_WIN
#include <winsock2.h>

// After winsock2.h, which it builds on.
#include <mstcpip.h>
#ifndef SIO_TCP_SET_ACK_FREQUENCY
#define SIO_TCP_SET_ACK_FREQUENCY _WSAIOW(IOC_VENDOR, 23)
#endif
#endif

namespace {

// The board's login conversation (MicroPython's modwebrepl.c).
const QByteArray passwordPrompt("Password: ");
const QByteArray connectedLine("WebREPL connected\r\n");
const QByteArray deniedLine("Access denied");
const QByteArray promptText(">>> ");

// More than this before the prompt is no board's login.
constexpr int loginMax = 4096;

// close() sends its close frame and leaves the socket this long to get it out.
constexpr int closeGraceMs = 500;

const char* const busyBoard =
    "WebREPL: das Board hat die Verbindung geschlossen – wahrscheinlich ist schon ein anderer "
    "Client verbunden (ein Board nimmt nur einen zur Zeit an)";

constexpr quint16 closeNormal = 1000;
constexpr quint16 closeProtocolError = 1002;

// Set and read on the window's thread only, where the links live.
bool immediateAcks = true;

QString socketReason(QAbstractSocket::SocketError error, const QString& fallback) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("Verbindung abgelehnt");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("Host nicht gefunden");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("Zeitüberschreitung");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("Netzwerk oder Host nicht erreichbar");
    default:
        return fallback;
    }
}

} // namespace

WebReplLink::WebReplLink(const WebReplAddress& address, const QString& password, QObject* parent)
    : Link(parent), m_address(address), m_password(password.toUtf8()),
      m_connectBound(new QTimer(this)), m_openBound(new QTimer(this)) {
    m_connectBound->setSingleShot(true);
    m_openBound->setSingleShot(true);
    connect(m_connectBound, &QTimer::timeout, this, [this] { onBound(true); });
    connect(m_openBound, &QTimer::timeout, this, [this] { onBound(false); });
}

void WebReplLink::setImmediateAcks(bool on) {
    immediateAcks = on;
}

WebReplLink::~WebReplLink() {
    close();
    m_password.fill('\0');
}

QString WebReplLink::noConnection(const QString& why) const {
    return QStringLiteral("WebREPL: keine Verbindung zu %1 (%2)").arg(m_address.hostAndPort(), why);
}

// Starts from nothing, whatever went before: close() drops an earlier socket, and the buffers,
// decoder and ending are reset so that no byte or verdict of the old connection reaches the new
// one. The outcome comes later by signal.
void WebReplLink::open() {
    close();
    ++m_generation;
    m_state = State::Connecting;
    m_key = newWebSocketKey();
    m_head.clear();
    m_login.clear();
    m_input.clear();
    m_decoder.reset();
    m_ending.reset();
    m_dropNext = false;

    m_socket = new QTcpSocket(this);
    // Connected before connectToHost(), so that no early signal is missed.
    connect(m_socket, &QTcpSocket::connected, this, &WebReplLink::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &WebReplLink::onReadyRead);
    // Bytes of the upgrade and the login are the link's own and are not reported to the user of
    // the link.
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_state == State::Open)
            emit bytesWritten();
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, &WebReplLink::onSocketGone);
    // A peer that closes can raise both errorOccurred and disconnected. Whichever comes first ends
    // the link; the other finds no socket and does nothing.
    connect(m_socket, &QTcpSocket::disconnected, this,
            [this] { onSocketGone(QAbstractSocket::RemoteHostClosedError); });
    // Both bounds start together: the first covers reaching the host, the second the whole way to
    // an open link, so it keeps running through upgrade and login.
    m_connectBound->start(m_bounds.connectMs);
    m_openBound->start(m_bounds.openMs);
    m_socket->connectToHost(m_address.host, m_address.port);
}

// Ends the link without emitting lost() or failed(). Raising the generation first makes a queued
// finish() or a report() still on the stack stand down.
void WebReplLink::close() {
    ++m_generation;
    m_connectBound->stop();
    m_openBound->stop();
    // Only a peer that has accepted the upgrade reads frames. Before that the socket is aborted
    // without a close frame.
    const bool upgraded =
        m_state == State::LoggingIn || m_state == State::PasswordSent || m_state == State::Open;
    if (upgraded && m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        sendFrame(WebSocketOpcode::Close, closePayload(closeNormal));
    dropSocket(upgraded);
    m_state = State::Closed;
    m_ending.reset();
    m_input.clear();
    m_login.clear();
    m_head.clear();
}

QByteArray WebReplLink::readAll() {
    QByteArray bytes;
    // The swap hands the buffer over and leaves an empty one, so each byte is read once.
    bytes.swap(m_input);
    return bytes;
}

bool WebReplLink::write(const QByteArray& bytes) {
    if (m_state != State::Open || !m_socket)
        return false;
    // Splits the bytes into frames of at most maxFramePayload, each with its own mask. Empty input
    // sends nothing and succeeds. After a false, earlier pieces may already be with the socket.
    for (int offset = 0; offset < bytes.size(); offset += maxFramePayload) {
        // Header and payload in one write, so that they leave together.
        const QByteArray frame = encodeClientFrame(
            WebSocketOpcode::Text, bytes.mid(offset, maxFramePayload), randomMask());
        if (m_socket->write(frame) != frame.size())
            return false;
    }
    m_socket->flush();
    return true;
}

qint64 WebReplLink::bytesToWrite() const {
    return m_socket ? m_socket->bytesToWrite() : 0;
}

void WebReplLink::discardInput() {
    m_input.clear();
    if (m_state != State::Open || !m_socket)
        return;
    // What the socket holds is still framed: it goes through the decoder, which answers pings
    // and notes a close, and only the data is dropped.
    m_discarding = true;
    takeBytes(readSocket());
    m_discarding = false;
    // Also drops what had been received but not yet read.
    m_input.clear();
    // The rest of a frame begun before now belongs to what is dropped.
    m_dropNext = m_decoder.midFrame();
    if (m_ending) {
        // The caller doesn't expect a signal from here.
        const quint64 generation = m_generation;
        // The generation is captured now: if the caller closes or reopens the link before the
        // event loop gets here, this ending belongs to a connection already gone and is skipped.
        // Until then m_ending keeps onReadyRead() from taking more.
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == m_generation)
                    finish();
            },
            Qt::QueuedConnection);
    }
}

void WebReplLink::onConnected() {
    // The host is reached, so only the overall bound still runs.
    m_connectBound->stop();
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
#ifdef Q_OS_WIN
    // Windows keeps this for the socket; Linux forgets TCP_QUICKACK and needs it after each read.
    DWORD frequency = 1;
    DWORD returned = 0;
    if (immediateAcks)
        WSAIoctl(SOCKET(m_socket->socketDescriptor()), SIO_TCP_SET_ACK_FREQUENCY, &frequency,
                 sizeof frequency, nullptr, 0, &returned, nullptr, nullptr);
#endif
    acknowledgeAtOnce();
    m_state = State::Upgrading;
    // The key sent here is kept in m_key, because the board's answer is checked against it.
    m_socket->write(webSocketUpgradeRequest(m_address.hostAndPort(), m_key));
    m_socket->flush();
}

QByteArray WebReplLink::readSocket() {
    const QByteArray bytes = m_socket->readAll();
    acknowledgeAtOnce();
    return bytes;
}

void WebReplLink::acknowledgeAtOnce() {
#ifdef Q_OS_LINUX
    if (!immediateAcks)
        return;
    const qintptr descriptor = m_socket->socketDescriptor();
    if (descriptor == -1)
        return;
    const int on = 1;
    ::setsockopt(int(descriptor), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
}

void WebReplLink::onReadyRead() {
    if (!m_socket || m_ending)
        return;
    // Taken before the bytes are, so that report() can tell what they changed. Input left unread
    // from earlier doesn't count as new.
    const State before = m_state;
    const int inputBefore = m_input.size();
    takeBytes(readSocket());
    report(before, inputBefore);
}

void WebReplLink::onSocketGone(QAbstractSocket::SocketError error) {
    if (!m_socket || m_state == State::Closed)
        return;
    const State before = m_state;
    const int inputBefore = m_input.size();
    // What came before the end counts first: the board's "Access denied" comes right before it
    // closes.
    if (!m_ending && m_socket->bytesAvailable() > 0)
        takeBytes(readSocket());
    // Those last bytes may have ended the link with a more exact reason, which then stands. They
    // may also have moved the state on, so the switch looks at the state after them.
    if (!m_ending) {
        const bool closedByPeer = error == QAbstractSocket::RemoteHostClosedError;
        switch (m_state) {
        case State::Closed:
            break;
        case State::Connecting:
            endWith(false, noConnection(socketReason(error, m_socket->errorString())));
            break;
        case State::Upgrading: {
            QString why = socketReason(error, m_socket->errorString());
            if (closedByPeer)
                why = m_head.isEmpty() ? QStringLiteral("Verbindung ohne Antwort geschlossen")
                                       : QStringLiteral("Verbindung mitten in der Antwort "
                                                        "geschlossen");
            endWith(false, noConnection(why));
            break;
        }
        case State::LoggingIn:
        case State::PasswordSent:
            // Being closed on during the login is read as the board already serving another
            // client; other socket errors keep their own reason.
            endWith(false, closedByPeer
                               ? QString::fromUtf8(busyBoard)
                               : noConnection(socketReason(error, m_socket->errorString())));
            break;
        case State::Open:
            endWith(true, closedByPeer ? QStringLiteral("Verbindung vom Board getrennt")
                                       : socketReason(error, m_socket->errorString()));
            break;
        }
    }
    report(before, inputBefore);
}

void WebReplLink::onBound(bool connectBound) {
    if (m_state == State::Closed || m_state == State::Open || m_ending)
        return;
    // While connecting, either bound ends the attempt. Later only the overall one does: a connect
    // bound that fires during the upgrade or login changes nothing.
    if (m_state == State::Connecting)
        endWith(false, noConnection(QStringLiteral("Zeitüberschreitung")));
    else if (!connectBound)
        endWith(false, noConnection(QStringLiteral("keine Antwort auf den Verbindungsaufbau")));
    // With the present values passed as the earlier ones, neither opened() nor readyRead() can
    // come of this, only the ending.
    report(m_state, m_input.size());
}

// The first reason wins. A close frame followed by the socket's own disconnect is reported once,
// as the close frame described it.
void WebReplLink::endWith(bool lost, const QString& line, bool answerClose) {
    if (!m_ending)
        m_ending = Ending{lost, line, answerClose};
}

void WebReplLink::takeBytes(const QByteArray& bytes) {
    if (bytes.isEmpty() || m_ending)
        return;
    if (m_state == State::Upgrading) {
        // The answer may arrive in pieces, so it is collected and read again from its start each
        // time.
        m_head += bytes;
        const UpgradeAnswer answer = readUpgradeAnswer(m_head, m_key);
        if (answer.status == UpgradeAnswer::Status::Incomplete)
            return;
        if (answer.status == UpgradeAnswer::Status::Refused) {
            endWith(false, noConnection(QStringLiteral("kein WebREPL: ") + answer.what));
            return;
        }
        m_state = State::LoggingIn;
        // Frames may follow the answer in the same read. With 150 bytes collected and a head of
        // 129, the last 21 go to the decoder.
        m_decoder.feed(m_head.mid(answer.headSize));
        m_head.clear();
    } else {
        m_decoder.feed(bytes);
    }
    // Stops as soon as an ending is noted, so frames behind a close or a refused password are not
    // taken.
    while (!m_ending) {
        const std::optional<WebSocketFrame> frame = m_decoder.next();
        if (!frame)
            break;
        takeFrame(*frame);
    }
    // Whole frames ahead of the broken one have been taken by now, so their data still reaches the
    // reader before lost().
    if (m_decoder.failed() && !m_ending) {
        const QString what = QStringLiteral("Protokollfehler: ") + m_decoder.error();
        if (m_state == State::Open)
            endWith(true, what);
        else
            endWith(false, noConnection(QStringLiteral("kein WebREPL: ") + what));
    }
}

void WebReplLink::takeFrame(const WebSocketFrame& frame) {
    // Only the frame that was coming in at discardInput() is dropped.
    const bool dropThis = std::exchange(m_dropNext, false);
    switch (frame.opcode) {
    case WebSocketOpcode::Ping:
        // Answered during the login and while discarding too, with the ping's own payload.
        sendFrame(WebSocketOpcode::Pong, frame.payload);
        return;
    case WebSocketOpcode::Pong:
        return;
    case WebSocketOpcode::Close:
        // The last argument asks finish() to answer with a close frame. A close before the link is
        // open is treated like a dropped connection during the login: the board is taken.
        if (m_state == State::Open)
            endWith(true, QStringLiteral("das Board hat die Verbindung beendet"), true);
        else
            endWith(false, QString::fromUtf8(busyBoard), true);
        return;
    case WebSocketOpcode::Text:
    case WebSocketOpcode::Binary:
    case WebSocketOpcode::Continuation:
        // The three data kinds are treated alike: payloads are joined as plain bytes, so a
        // fragmented message or a UTF-8 character split between frames comes out whole.
        if (m_state == State::Open) {
            if (!m_discarding && !dropThis)
                m_input += frame.payload;
        } else {
            takeLogin(frame.payload);
        }
        return;
    }
}

// Searches the collected text rather than the single payload, because a prompt may be split:
// "Pass" in one frame, "word: " in the next.
void WebReplLink::takeLogin(const QByteArray& payload) {
    m_login += payload;
    if (m_state == State::LoggingIn) {
        const int asked = m_login.indexOf(passwordPrompt);
        if (asked >= 0) {
            sendFrame(WebSocketOpcode::Text, m_password + '\r');
            // Keeps only what follows the prompt. The state change lets the next block look at
            // that remainder in the same call.
            m_login = m_login.mid(asked + passwordPrompt.size());
            m_state = State::PasswordSent;
        } else if (m_login.contains(promptText)) {
            // No password asked for: all the board said is its own.
            m_input = m_login;
            m_login.clear();
            m_state = State::Open;
            return;
        }
    }
    if (m_state == State::PasswordSent) {
        if (m_login.contains(deniedLine)) {
            endWith(false, QStringLiteral("WebREPL: Passwort abgelehnt"));
            return;
        }
        const int connected = m_login.indexOf(connectedLine);
        if (connected >= 0) {
            // What follows the line is already the board's output: "WebREPL connected\r\n>>> "
            // leaves ">>> " as the first input.
            m_input = m_login.mid(connected + connectedLine.size());
            m_login.clear();
            m_state = State::Open;
            return;
        }
    }
    // Reached only while the login is undecided; a successful one has returned above, however much
    // text came with it.
    if (m_login.size() > loginMax)
        endWith(false, noConnection(QStringLiteral("kein WebREPL: keine Anmeldung und keine Eingabe"
                                                   "aufforderung nach dem Verbindungsaufbau")));
}

// A slot may delete the link, close it or open it again, so after each signal nothing of the link
// is touched unless it still exists in the same generation. If one read completes the login and
// brings ">>> ", inputBefore is 0 and the size 4: opened() comes first, then readyRead(), unless
// the slot of opened() has already read the input.
void WebReplLink::report(State before, int inputBefore) {
    QPointer<WebReplLink> self(this);
    const quint64 generation = m_generation;
    auto stillHere = [&] { return self && generation == m_generation; };
    // A board that closes right after its prompt was open all the same: opened(), then lost().
    if (m_state == State::Open && before != State::Open) {
        m_connectBound->stop();
        m_openBound->stop();
        emit opened();
        if (!stillHere())
            return;
    }
    if (m_state == State::Open && m_input.size() > inputBefore) {
        emit readyRead();
        if (!stillHere())
            return;
    }
    finish();
}

// Carries out a noted ending, and does nothing without one. The signal comes last, when the link
// is already closed and reset, so that a slot may call open() again or delete the link.
void WebReplLink::finish() {
    if (!m_ending)
        return;
    // A copy, since m_ending is reset before its line is emitted.
    const Ending ending = *m_ending;
    const bool wasOpen = m_state == State::Open;
    m_connectBound->stop();
    m_openBound->stop();
    // A close frame makes sense only once frames are spoken, so an unfinished connect or upgrade
    // gets none.
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState &&
        m_state != State::Connecting && m_state != State::Upgrading) {
        if (ending.answerClose)
            sendFrame(WebSocketOpcode::Close, closePayload(closeNormal));
        else if (m_decoder.failed())
            sendFrame(WebSocketOpcode::Close, closePayload(closeProtocolError));
    }
    dropSocket(true);
    m_state = State::Closed;
    m_ending.reset();
    m_login.clear();
    m_head.clear();
    ++m_generation;
    // Input not yet read is left in place, so a slot of lost() can still fetch the board's last
    // words with readAll().
    if (ending.lost && wasOpen)
        emit lost(ending.line);
    else
        emit failed(ending.line);
}

void WebReplLink::sendFrame(WebSocketOpcode opcode, const QByteArray& payload) {
    if (!m_socket)
        return;
    // A failed write isn't reported here; a broken socket shows itself through its own signals.
    m_socket->write(encodeClientFrame(opcode, payload, randomMask()));
    m_socket->flush();
}

void WebReplLink::dropSocket(bool politely) {
    if (!m_socket)
        return;
    QTcpSocket* socket = m_socket;
    // The link lets go before the socket is shut down: with the pointer cleared and the signals
    // cut, disconnectFromHost() or abort() can't lead back into onSocketGone(). The socket remains
    // a child of the link and is deleted with it at the latest.
    m_socket = nullptr;
    socket->disconnect(this);
    if (politely && socket->state() == QAbstractSocket::ConnectedState) {
        socket->disconnectFromHost();
        // With nothing left to send, the socket may be unconnected already; it then goes straight
        // to deleteLater() below.
        if (socket->state() != QAbstractSocket::UnconnectedState) {
            // It goes once what was written has left, or after a short grace anyway.
            connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            // The socket is the timer's context, so the call lapses if the socket has been deleted
            // before the grace ends.
            QTimer::singleShot(closeGraceMs, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
            return;
        }
    } else {
        socket->abort();
    }
    socket->deleteLater();
}
