// The WebREPL link against a board played on a local socket: MicroPython's handshake and login
// as webrepl.py and modwebrepl.c do them, each frame written as two writes as the board does.
#include "line/webrepllink.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#ifdef Q_OS_LINUX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

using Frames = QList<WebSocketFrame>;

// A board as the link meets it on the network.
class ScriptedBoard : public QObject {
public:
    enum class Mode {
        Board,      // asks for the password, then the REPL
        NoPassword, // shows its prompt at once
        Html,       // a web server: a page whatever is asked
        Silent,     // takes the connection and never answers
        Busy,       // has a client already: upgrades, then closes
        CloseFrame, // upgrades, then sends a close frame
        BadFrame,   // upgrades, then sends a frame with a reserved bit
    };

    explicit ScriptedBoard(Mode mode, const QByteArray& password = "secret")
        : m_mode(mode), m_password(password) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                m_client = socket;
                m_request.clear();
                m_upgraded = false;
                m_loggedIn = false;
                m_decoder.reset();
                passwordLine.clear();
                ++connections;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    if (socket == m_client)
                        take(socket->readAll());
                });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    if (socket == m_client)
                        clientGone = true;
                });
                clientGone = false;
            }
        });
    }

    ~ScriptedBoard() override {
        // Before the members its sockets' signals reach.
        for (QTcpSocket* socket : findChildren<QTcpSocket*>()) {
            socket->disconnect(this);
            delete socket;
        }
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }

    // What the board saw.
    QByteArray passwordLine; // up to the CR or LF that ended it
    QByteArray input;        // REPL input: the payloads of text messages after the login
    QByteArray binary;       // what would go to the board's file protocol
    Frames frames;           // every frame after the upgrade
    int connections = 0;
    bool clientGone = false;

    // As modwebsocket.c writes: the header, then the payload, each its own write.
    void send(WebSocketOpcode opcode, const QByteArray& payload) {
        const QByteArray frame = encodeServerFrame(opcode, payload);
        const int headerSize = frame.size() - payload.size();
        sendRaw(frame.left(headerSize));
        if (!payload.isEmpty())
            sendRaw(frame.mid(headerSize));
    }
    void sendText(const QByteArray& text) { send(WebSocketOpcode::Text, text); }
    void sendRaw(const QByteArray& bytes) {
        m_client->write(bytes);
        m_client->flush();
    }
    void drop() { m_client->disconnectFromHost(); }

private:
    void take(const QByteArray& bytes) {
        if (m_upgraded) {
            m_decoder.feed(bytes);
            while (const std::optional<WebSocketFrame> frame = m_decoder.next())
                takeFrame(*frame);
            return;
        }
        m_request += bytes;
        if (m_mode == Mode::Silent || !m_request.contains("\r\n\r\n"))
            return;
        if (m_mode == Mode::Html || !handshake())
            return sendHtml();
        m_upgraded = true;
        switch (m_mode) {
        case Mode::Board:
            sendText("Password: ");
            break;
        case Mode::NoPassword:
            sendText("MicroPython v1.23.0\r\n");
            sendText(">>> ");
            m_loggedIn = true;
            break;
        case Mode::Busy:
            drop();
            break;
        case Mode::CloseFrame:
            send(WebSocketOpcode::Close, {});
            break;
        case Mode::BadFrame:
            sendRaw(QByteArray::fromHex("C100"));
            break;
        case Mode::Html:
        case Mode::Silent:
            break;
        }
    }

    // webrepl.py's server_handshake: the header names exactly so, or no upgrade.
    bool handshake() {
        QByteArray key;
        bool upgrade = false, websocket = false;
        const QList<QByteArray> lines = m_request.left(m_request.indexOf("\r\n\r\n")).split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon < 0)
                return false; // the board's split would throw
            const QByteArray name = lines[i].left(colon).trimmed();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            if (name == "Sec-WebSocket-Key")
                key = value;
            else if (name == "Connection" && value.contains("Upgrade"))
                upgrade = true;
            else if (name == "Upgrade" && value == "websocket")
                websocket = true;
        }
        if (!(upgrade && websocket && !key.isEmpty()))
            return false;
        sendRaw("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                "Upgrade\r\nSec-WebSocket-Accept: ");
        sendRaw(webSocketAccept(key));
        sendRaw("\r\n\r\n");
        return true;
    }

    void sendHtml() {
        sendRaw("HTTP/1.0 200 OK\r\n\r\n<base href=\"");
        sendRaw("https://micropython.org/webrepl/");
        sendRaw("\"></base>\r\n<script src=\"webrepl_content.js\"></script>\r\n");
        drop();
    }

    void takeFrame(const WebSocketFrame& frame) {
        frames << frame;
        if (frame.opcode == WebSocketOpcode::Close) {
            sendRaw(QByteArray::fromHex("8800"));
            drop();
            return;
        }
        if (isControl(frame.opcode))
            return; // the board answers no ping
        if (frame.opcode != WebSocketOpcode::Continuation)
            m_message = frame.opcode;
        if (m_message == WebSocketOpcode::Binary) {
            binary += frame.payload;
            return;
        }
        if (m_loggedIn) {
            input += frame.payload;
            return;
        }
        for (const char c : frame.payload) {
            if (c != '\r' && c != '\n') {
                passwordLine += c;
                continue;
            }
            if (passwordLine == m_password) {
                m_loggedIn = true;
                sendText("\r\nWebREPL connected\r\n>>> ");
            } else {
                sendText("\r\nAccess denied\r\n");
                drop();
            }
            return;
        }
    }

    Mode m_mode;
    QByteArray m_password;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QByteArray m_request;
    bool m_upgraded = false;
    bool m_loggedIn = false;
    WebSocketOpcode m_message = WebSocketOpcode::Text;
    WebSocketDecoder m_decoder;
};

WebReplAddress local(quint16 port) {
    WebReplAddress address;
    address.host = QStringLiteral("127.0.0.1");
    address.port = port;
    return address;
}

QByteArray pattern(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(' ' + i % 90);
    return bytes;
}

// Reads from the link until `expected` came, or the bound ran out.
QByteArray readUntil(Link& link, const QByteArray& expected, int boundMs = 5000) {
    QByteArray bytes = link.readAll();
    QElapsedTimer waited;
    waited.start();
    while (bytes.size() < expected.size() && waited.elapsed() < boundMs) {
        QTest::qWait(10);
        bytes += link.readAll();
    }
    return bytes;
}

// A port where nothing listens.
quint16 closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

#ifdef Q_OS_LINUX
// A listening socket whose queue is full: the system drops further connection attempts
// unanswered, as an address where no machine answers does.
class FullBacklog {
public:
    FullBacklog() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(m_filler, reinterpret_cast<sockaddr*>(&address), size) != 0)
            m_port = 0;
    }
    ~FullBacklog() {
        ::close(m_filler);
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};
#endif

} // namespace

class TestWebReplLink : public QObject {
    Q_OBJECT
private slots:
    // Login, bytes both ways exactly as they are, close and open again.
    void goodPath() {
        ScriptedBoard board(ScriptedBoard::Mode::Board);
        QVERIFY(board.listen());
        WebReplLink link(local(board.port()), QStringLiteral("secret"));
        QSignalSpy opened(&link, &Link::opened);
        QSignalSpy failed(&link, &Link::failed);
        QSignalSpy lost(&link, &Link::lost);
        QVERIFY(!link.write("x"));
        link.open();
        QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, 5000);
        QVERIFY(link.isOpen());
        QCOMPARE(board.passwordLine, QByteArray("secret"));
        // The password went in one masked text frame, CR at its end.
        QCOMPARE(board.frames.size(), 1);
        QCOMPARE(board.frames[0].opcode, WebSocketOpcode::Text);
        QVERIFY(board.frames[0].masked);
        QCOMPARE(board.frames[0].payload, QByteArray("secret\r"));
        QCOMPARE(link.readAll(), QByteArray(">>> "));

        QVERIFY(link.write("print(1)\r"));
        QTRY_COMPARE(board.input, QByteArray("print(1)\r"));
        board.sendText("print(1)\r\n1\r\n>>> ");
        QCOMPARE(readUntil(link, "print(1)\r\n1\r\n>>> "), QByteArray("print(1)\r\n1\r\n>>> "));

        // REPL output isn't checked for UTF-8 by the board, and a character may be cut
        // between frames; a binary frame's bytes count as well.
        const QByteArray odd("\xff\xfe"
                             "\xc3"
                             "\xa4"
                             "\x00\x01z",
                             7);
        board.sendText(odd.left(2));
        board.sendText(odd.mid(2, 1));
        board.sendText(odd.mid(3, 1));
        board.send(WebSocketOpcode::Binary, odd.mid(4));
        QCOMPARE(readUntil(link, odd), odd);

        // 100 KB in text frames the board's 16-bit length holds, each one whole message.
        const QByteArray big = pattern(100 * 1024);
        const int before = board.frames.size();
        board.input.clear();
        QVERIFY(link.write(big));
        QTRY_COMPARE_WITH_TIMEOUT(board.input.size(), big.size(), 10000);
        QVERIFY(board.input == big);
        QVERIFY(board.binary.isEmpty());
        const Frames sent = board.frames.mid(before);
        QCOMPARE(sent.size(), 2);
        for (const WebSocketFrame& frame : sent) {
            QCOMPARE(frame.opcode, WebSocketOpcode::Text);
            QVERIFY(frame.fin);
            QVERIFY(frame.masked);
            QVERIFY(frame.payload.size() <= 65535);
        }
        QTRY_COMPARE(link.bytesToWrite(), qint64(0));

        // A ping is answered with its payload.
        board.send(WebSocketOpcode::Ping, "beat");
        QTRY_COMPARE(board.frames.last().opcode, WebSocketOpcode::Pong);
        QCOMPARE(board.frames.last().payload, QByteArray("beat"));

        // close() says goodbye with a close frame (1000), and nothing is signalled.
        link.close();
        QVERIFY(!link.isOpen());
        QTRY_VERIFY(board.clientGone);
        QCOMPARE(board.frames.last().opcode, WebSocketOpcode::Close);
        QCOMPARE(board.frames.last().payload, QByteArray::fromHex("03e8"));
        QCOMPARE(failed.count(), 0);
        QCOMPARE(lost.count(), 0);

        // Open again on the same link.
        link.open();
        QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 2, 5000);
        QCOMPARE(board.connections, 2);
        QCOMPARE(link.readAll(), QByteArray(">>> "));
        link.close();
        QTRY_VERIFY(board.clientGone);
        QCOMPARE(failed.count() + lost.count(), 0);
    }

    // A board that shows its prompt without asking: what it said is the first thing read.
    void noPasswordAsked() {
        ScriptedBoard board(ScriptedBoard::Mode::NoPassword);
        QVERIFY(board.listen());
        WebReplLink link(local(board.port()), QStringLiteral("secret"));
        QSignalSpy opened(&link, &Link::opened);
        link.open();
        QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, 5000);
        QCOMPARE(readUntil(link, "MicroPython v1.23.0\r\n>>> "),
                 QByteArray("MicroPython v1.23.0\r\n>>> "));
        QVERIFY(board.frames.isEmpty()); // no password went out
        QVERIFY(link.write("1\r"));
        QTRY_COMPARE(board.input, QByteArray("1\r"));
    }

    // Opening fails with one line for the user, and the password is in none of them.
    void openingFails_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("line"); // its beginning; %1 is HOST:PORT
        const QString password = QStringLiteral("secret");
        const QString noConnection = QStringLiteral("WebREPL: keine Verbindung zu %1 (");
        QTest::newRow("wrong password") << int(ScriptedBoard::Mode::Board)
                                        << QStringLiteral("Sesam") << "WebREPL: Passwort abgelehnt";
        QTest::newRow("HTML page")
            << int(ScriptedBoard::Mode::Html) << password
            << noConnection + QStringLiteral("kein WebREPL: Antwort „HTTP/1.0 200 OK“, eine "
                                             "HTML-Seite)");
        QTest::newRow("silent server")
            << int(ScriptedBoard::Mode::Silent) << password
            << noConnection + QStringLiteral("keine Antwort auf den Verbindungsaufbau)");
        QTest::newRow("board with a client already")
            << int(ScriptedBoard::Mode::Busy) << password
            << QStringLiteral("WebREPL: das Board hat die Verbindung geschlossen – "
                              "wahrscheinlich ist schon ein anderer Client verbunden");
        QTest::newRow("close frame before the prompt")
            << int(ScriptedBoard::Mode::CloseFrame) << password
            << QStringLiteral("WebREPL: das Board hat die Verbindung geschlossen");
        QTest::newRow("broken frame before the prompt")
            << int(ScriptedBoard::Mode::BadFrame) << password
            << noConnection + QStringLiteral("kein WebREPL: Protokollfehler");
    }
    void openingFails() {
        QFETCH(int, mode);
        QFETCH(QString, password);
        QFETCH(QString, line);
        ScriptedBoard board{ScriptedBoard::Mode(mode)};
        QVERIFY(board.listen());
        WebReplLink link(local(board.port()), password);
        link.setBounds({1000, 300}); // the silent server's wait, shortened
        QSignalSpy opened(&link, &Link::opened);
        QSignalSpy failed(&link, &Link::failed);
        link.open();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 5000);
        const QString reason = failed.first().first().toString();
        if (line.contains(QLatin1String("%1")))
            line = line.arg(link.address().hostAndPort());
        QVERIFY2(reason.startsWith(line), qPrintable(reason));
        QVERIFY(!reason.contains(password));
        QVERIFY(!link.isOpen());
        QTRY_VERIFY(board.clientGone);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(opened.count(), 0);
        if (ScriptedBoard::Mode(mode) == ScriptedBoard::Mode::Board)
            QCOMPARE(board.passwordLine, password.toUtf8());
    }

    // Where no board answers at all.
    void noConnection_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>(
            "port"); // 0: a port where nothing listens; -1: one that never answers
        QTest::addColumn<int>("connectMs");
        QTest::addColumn<QString>("why");
        QTest::newRow("nothing listens") << "127.0.0.1" << 0 << 5000 << "(Verbindung abgelehnt)";
        QTest::newRow("no answer") << "127.0.0.1" << -1 << 300 << "(Zeitüberschreitung)";
        // .invalid never resolves (RFC 6761); the bound is long so that a slow resolver still
        // answers before it.
        QTest::newRow("unknown host")
            << "board.invalid" << 8266 << 30000 << "(Host nicht gefunden)";
    }
    void noConnection() {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(int, connectMs);
        QFETCH(QString, why);
#ifdef Q_OS_LINUX
        FullBacklog backlog;
#endif
        if (port == 0) {
            port = closedPort();
        } else if (port == -1) {
#ifdef Q_OS_LINUX
            port = backlog.port();
            QVERIFY(port != 0);
#else
            QSKIP("a port that never answers is made on Linux only");
#endif
        }
        WebReplAddress address;
        address.host = host;
        address.port = quint16(port);
        WebReplLink link(address, QStringLiteral("secret"));
        link.setBounds({connectMs, 30000});
        QSignalSpy failed(&link, &Link::failed);
        link.open();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 35000);
        QCOMPARE(
            failed.first().first().toString(),
            QStringLiteral("WebREPL: keine Verbindung zu %1:%2 %3").arg(host).arg(port).arg(why));
        QVERIFY(!link.isOpen());
    }

    // The open link goes away under its user: lost(), after what the board sent before.
    void lostWhileOpen_data() {
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("connection dropped") << 0 << "Verbindung vom Board getrennt";
        QTest::newRow("close frame") << 1 << "das Board hat die Verbindung beendet";
        QTest::newRow("broken frame") << 2 << "Protokollfehler: ";
    }
    void lostWhileOpen() {
        QFETCH(int, how);
        QFETCH(QString, reason);
        ScriptedBoard board(ScriptedBoard::Mode::Board);
        QVERIFY(board.listen());
        WebReplLink link(local(board.port()), QStringLiteral("secret"));
        QSignalSpy opened(&link, &Link::opened);
        QSignalSpy lost(&link, &Link::lost);
        QSignalSpy failed(&link, &Link::failed);
        QByteArray read;
        connect(&link, &Link::readyRead, this, [&] { read += link.readAll(); });
        link.open();
        QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, 5000);
        board.sendText("last words");
        if (how == 0)
            board.drop();
        else if (how == 1)
            board.send(WebSocketOpcode::Close, QByteArray::fromHex("03e9"));
        else
            board.sendRaw(QByteArray::fromHex("8F00"));
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
        QVERIFY2(lost.first().first().toString().startsWith(reason),
                 qPrintable(lost.first().first().toString()));
        QCOMPARE(read, QByteArray(">>> last words"));
        QVERIFY(!link.isOpen());
        QTRY_VERIFY(board.clientGone);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(lost.count(), 1);
        if (how == 1) // the board's close frame was answered
            QCOMPARE(board.frames.last().opcode, WebSocketOpcode::Close);
    }

    // What arrived is dropped, also the rest of a frame that was under way.
    void discardInput() {
        ScriptedBoard board(ScriptedBoard::Mode::Board);
        QVERIFY(board.listen());
        WebReplLink link(local(board.port()), QStringLiteral("secret"));
        QSignalSpy opened(&link, &Link::opened);
        QSignalSpy ready(&link, &Link::readyRead);
        link.open();
        QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, 5000);
        const QByteArray stale = encodeServerFrame(WebSocketOpcode::Text, "stale output");
        ready.clear();
        // In one write, so that the link reads the whole frame and the begun one together.
        board.sendRaw(encodeServerFrame(WebSocketOpcode::Text, "old") + stale.left(6));
        QTRY_VERIFY(!ready.isEmpty());
        link.discardInput();
        QCOMPARE(link.readAll(), QByteArray());
        board.sendRaw(stale.mid(6));
        board.sendText("new");
        QCOMPARE(readUntil(link, "new"), QByteArray("new"));
    }
};

QTEST_GUILESS_MAIN(TestWebReplLink)
#include "tst_webrepllink.moc"
