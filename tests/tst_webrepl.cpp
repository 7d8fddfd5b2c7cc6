// The virtual board's WebREPL, as a network board serves it: the upgrade as webrepl.py answers
// it, the password, frames both ways, one client at a time, the input ring that overruns, the
// soft reset that closes the client, and the device beside it seeing and typing the same REPL.
// The client is the test's own, on a plain TCP socket, so every byte the board sends is seen.
#include "uitest.h"
#include "virtualboard.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

const QByteArray boardPassword = "zandrel42";
const QByteArray upgradeRequest = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\n"
                                  "Upgrade: websocket\r\nSec-WebSocket-Key: "
                                  "dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
// RFC 6455's own example key and answer.
const QByteArray upgradeAnswer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                 "Connection: Upgrade\r\n"
                                 "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
const QByteArray connected = "\r\nWebREPL connected\r\n>>> ";

struct Frame {
    quint8 first = 0; // FIN and opcode
    QByteArray payload;
};

// A WebSocket client that reads the board's frames byte by byte.
class Client {
public:
    explicit Client(quint16 port) {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        waitUntil([&] { return m_socket.state() != QAbstractSocket::ConnectingState; }, 5000);
    }
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool refused() const { return m_socket.error() == QAbstractSocket::ConnectionRefusedError; }
    // Whether the board has closed the connection (all it sent is read first).
    bool closedByBoard(int timeoutMs = 5000) {
        return waitUntil(
            [&] {
                take();
                return m_socket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
    }

    void write(const QByteArray& bytes) {
        m_socket.write(bytes);
        m_socket.flush();
    }
    // A frame as a browser sends it: masked (or not, as webrepl_cli.py does).
    void send(quint8 first, const QByteArray& payload, bool masked = true) {
        QByteArray frame(1, char(first));
        const char maskBit = masked ? char(0x80) : 0;
        if (payload.size() < 126) {
            frame += char(maskBit | char(payload.size()));
        } else {
            frame += char(maskBit | 126);
            frame += char(payload.size() >> 8);
            frame += char(payload.size() & 0xff);
        }
        const QByteArray mask = "\x37\xfa\x21\x3d";
        QByteArray body = payload;
        if (masked) {
            frame += mask;
            for (int i = 0; i < body.size(); ++i)
                body[i] = char(body[i] ^ mask[i % 4]);
        }
        write(frame + body);
    }
    void sendText(const QByteArray& text) { send(0x81, text); }

    // What arrived up to the end of the HTTP answer's headers (all of it for an answer the
    // board closes), or everything up to a close.
    QByteArray httpAnswer() {
        waitUntil(
            [&] {
                take();
                return m_in.contains("\r\n\r\n") || !isConnected();
            },
            5000);
        const int end = m_in.indexOf("\r\n\r\n");
        if (end < 0 || m_in.startsWith("HTTP/1.0"))
            return std::exchange(m_in, {});
        const QByteArray head = m_in.left(end + 4);
        m_in.remove(0, end + 4);
        return head;
    }
    bool upgrade() {
        write(upgradeRequest);
        return httpAnswer() == upgradeAnswer;
    }
    // The next whole frame from the board; false when none comes.
    bool next(Frame& frame, int timeoutMs = 5000) {
        waitUntil(
            [&] {
                take();
                return whole() > 0 || !isConnected();
            },
            timeoutMs);
        const int size = whole();
        if (size <= 0)
            return false;
        const int head = quint8(m_in[1]) == 126 ? 4 : 2;
        frame.first = quint8(m_in[0]);
        frame.payload = m_in.mid(head, size - head);
        m_in.remove(0, size);
        return true;
    }
    // The text of the board's frames up to and including `end`, or all there is when it
    // doesn't come (all of them text frames); what follows it is kept for the next call.
    QByteArray textUntil(const QByteArray& end, int timeoutMs = 10000) {
        Frame frame;
        while (!m_text.contains(end) && next(frame, timeoutMs)) {
            if (frame.first != 0x81)
                return std::exchange(m_text, {}) + "<frame " + QByteArray::number(frame.first, 16) +
                       ">";
            m_text += frame.payload;
        }
        const int at = m_text.indexOf(end);
        if (at < 0)
            return std::exchange(m_text, {});
        const QByteArray text = m_text.left(at + end.size());
        m_text.remove(0, at + end.size());
        return text;
    }
    bool login(const QByteArray& typed = boardPassword + "\r") {
        Frame prompt;
        if (!upgrade() || !next(prompt) || prompt.payload != "Password: ")
            return false;
        sendText(typed);
        return textUntil(connected) == connected;
    }

private:
    void take() { m_in += m_socket.readAll(); }
    // The size of the whole frame at the front, 0 while it is incomplete. The board never
    // masks and never needs more than a 16-bit length.
    int whole() const {
        if (m_in.size() < 2)
            return 0;
        const int length7 = quint8(m_in[1]);
        const int head = length7 == 126 ? 4 : 2;
        if (m_in.size() < head)
            return 0;
        const int length = length7 == 126 ? quint8(m_in[2]) << 8 | quint8(m_in[3]) : length7;
        return m_in.size() >= head + length ? head + length : 0;
    }

    QTcpSocket m_socket;
    QByteArray m_in;
    QByteArray m_text;
};

// The board's device, read and written as a serial terminal would.
class Device {
public:
    // What the device holds from before is not looked at.
    explicit Device(const QString& path)
        : m_fd(::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        char buffer[4096];
        while (m_fd >= 0 && ::read(m_fd, buffer, sizeof buffer) > 0) {
        }
    }
    ~Device() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    void type(const QByteArray& bytes) { QVERIFY(::write(m_fd, bytes.data(), bytes.size()) > 0); }
    // Whether the device has shown `text` since the last call (what came before it is read).
    bool shows(const QByteArray& text, int timeoutMs = 10000) {
        const bool shown = waitUntil(
            [&] {
                char buffer[4096];
                ssize_t n;
                while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0)
                    m_in.append(buffer, int(n));
                return m_in.contains(text);
            },
            timeoutMs);
        if (shown)
            m_in.remove(0, m_in.indexOf(text) + text.size());
        return shown;
    }

private:
    int m_fd;
    QByteArray m_in;
};

// Whether the board has come to its prompt: a line typed on its device runs.
bool atPrompt(const VirtualBoard& board) {
    Device device(board.device());
    device.type("print('bereit')\r");
    return device.shows("bereit\r\n>>> ");
}

} // namespace

class TestWebRepl : public QObject {
    Q_OBJECT

    std::unique_ptr<VirtualBoard> board;      // an ESP32's ring of 260 bytes
    std::unique_ptr<VirtualBoard> splitBoard; // --split-frames, the ring of 256 by default
    quint16 port = 0;

    std::unique_ptr<VirtualBoard> start(QStringList options) {
        options << "--webrepl"
                << "0"
                << "--password" << boardPassword;
        auto started = std::make_unique<VirtualBoard>("1.29", QString(), QString(), options);
        return started;
    }
    static quint16 portOf(const VirtualBoard& b) {
        return quint16(QUrl(b.webreplAddress()).port());
    }

private slots:
    // On an ESP32 the ring holds 260 bytes.
    void initTestCase() {
        board = start({"--rx-buffer", "260"});
        QVERIFY2(!board->path().isEmpty(), qPrintable(board->error()));
        QVERIFY2(board->webreplAddress().startsWith("ws://127.0.0.1:"),
                 qPrintable(board->webreplAddress()));
        port = portOf(*board);
        QVERIFY(atPrompt(*board));
        splitBoard = start({"--split-frames"});
        QVERIFY2(!splitBoard->path().isEmpty(), qPrintable(splitBoard->error()));
        QVERIFY(atPrompt(*splitBoard));
    }
    void cleanupTestCase() {
        board.reset();
        splitBoard.reset();
    }

    void refusesBadOptions_data() {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("password of 3") << QStringList{"--webrepl", "0", "--password", "abc"};
        QTest::newRow("password of 10")
            << QStringList{"--webrepl", "0", "--password", "abcdefghij"};
        QTest::newRow("no password") << QStringList{"--webrepl", "0"};
        QTest::newRow("password alone") << QStringList{"--password", "zandrel"};
        QTest::newRow("port not a number")
            << QStringList{"--webrepl", "x", "--password", "zandrel"};
    }
    void refusesBadOptions() {
        QFETCH(QStringList, options);
        QProcess process;
        process.start(ZANDREL_VIRTUAL_BOARD_EXE, options);
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(process.readAllStandardError().contains("usage: zandrel-virtual-board"));
        QVERIFY(process.readAllStandardOutput().isEmpty());
    }

    // webrepl.py's reading: names exactly as it spells them, "Upgrade" anywhere in Connection;
    // anything else gets its page and the connection closes.
    void handshake_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("upgrades");
        QTest::newRow("upgrade") << upgradeRequest << true;
        QTest::newRow("keep-alive, Upgrade")
            << QByteArray("GET / HTTP/1.1\r\nConnection: keep-alive, Upgrade\r\nUpgrade:websocket"
                          "\r\nSec-WebSocket-Key:   dGhlIHNhbXBsZSBub25jZQ==  \r\n\r\n")
            << true;
        QTest::newRow("plain GET") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n") << false;
        QTest::newRow("names in lower case")
            << QByteArray("GET / HTTP/1.1\r\nconnection: Upgrade\r\nupgrade: websocket\r\n"
                          "sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n")
            << false;
        QTest::newRow("no key") << QByteArray("GET / HTTP/1.1\r\nConnection: Upgrade\r\n"
                                              "Upgrade: websocket\r\n\r\n")
                                << false;
    }
    void handshake() {
        QFETCH(QByteArray, request);
        QFETCH(bool, upgrades);
        Client client(port);
        QVERIFY(client.isConnected());
        client.write(request);
        if (!upgrades) {
            QCOMPARE(client.httpAnswer(),
                     QByteArray("HTTP/1.0 200 OK\r\n\r\n<base "
                                "href=\"https://micropython.org/webrepl/\"></base>\r\n"
                                "<script src=\"webrepl_content.js\"></script>\r\n"));
            QVERIFY(client.closedByBoard());
            return;
        }
        QCOMPARE(client.httpAnswer(), upgradeAnswer);
        Frame frame;
        QVERIFY(client.next(frame));
        QCOMPARE(frame.first, quint8(0x81));
        QCOMPARE(frame.payload, QByteArray("Password: "));
    }

    // The line ends at CR or LF, in one frame or several; ten characters are kept, so that one
    // more than a nine-character password never passes for it.
    void password_data() {
        QTest::addColumn<QByteArrayList>("frames");
        QTest::addColumn<bool>("passes");
        QTest::newRow("right, CR") << QByteArrayList{boardPassword + "\r"} << true;
        QTest::newRow("right, LF") << QByteArrayList{boardPassword + "\n"} << true;
        QTest::newRow("in three frames")
            << QByteArrayList{boardPassword.left(3), boardPassword.mid(3), "\r"} << true;
        QTest::newRow("wrong") << QByteArrayList{"zandrel43\r"} << false;
        QTest::newRow("one character more") << QByteArrayList{boardPassword + "x\r"} << false;
        QTest::newRow("one character less")
            << QByteArrayList{boardPassword.chopped(1) + "\r"} << false;
        QTest::newRow("empty") << QByteArrayList{"\r"} << false;
    }
    void password() {
        QFETCH(QByteArrayList, frames);
        QFETCH(bool, passes);
        Client client(port);
        QVERIFY(client.upgrade());
        QCOMPARE(client.textUntil("Password: "), QByteArray("Password: "));
        for (const QByteArray& frame : frames)
            client.sendText(frame);
        if (passes) {
            QCOMPARE(client.textUntil(connected), connected);
            client.sendText("print(6*7)\r");
            QCOMPARE(client.textUntil("42\r\n>>> "), QByteArray("print(6*7)\r\n42\r\n>>> "));
        } else {
            QCOMPARE(client.textUntil("denied\r\n"), QByteArray("\r\nAccess denied\r\n"));
            QVERIFY(client.closedByBoard());
        }
    }

    // The device and the WebREPL are two consoles of one REPL: what either types runs, what
    // it prints reaches both; before its password the client gets none of it.
    void bothConsoles() {
        Device device(board->device());
        QVERIFY(device.isOpen());
        Client client(port);
        QVERIFY(client.upgrade());
        QVERIFY(device.shows("WebREPL connection from: ('127.0.0.1', "));
        device.type("print('vorher')\r");
        QVERIFY(device.shows("vorher\r\n>>> "));
        Frame frame;
        QVERIFY(client.next(frame));
        QCOMPARE(frame.payload, QByteArray("Password: "));
        client.sendText(boardPassword + "\r");
        QCOMPARE(client.textUntil(connected), connected);
        // The REPL takes only ASCII as typed; what it prints is UTF-8.
        device.type("print('vom Ger\\xe4t')\r");
        QCOMPARE(client.textUntil("Gerät\r\n>>> "),
                 QByteArray("print('vom Ger\\xe4t')\r\nvom Gerät\r\n>>> "));
        client.sendText("print('vom Netz')\r");
        QVERIFY(device.shows("print('vom Netz')\r\nvom Netz\r\n>>> "));
        QCOMPARE(client.textUntil("Netz\r\n>>> "),
                 QByteArray("print('vom Netz')\r\nvom Netz\r\n>>> "));
    }

    // With nobody reading the device a UART's bytes go nowhere, and the board goes on: a
    // WebREPL session prints far more than the device holds.
    void nobodyAtTheDevice() {
        Client client(port);
        QVERIFY(client.login());
        client.sendText("print('y' * 100000)\r");
        QCOMPARE(client.textUntil(">>> "),
                 "print('y' * 100000)\r\n" + QByteArray(100000, 'y') + "\r\n>>> ");
    }

    // As modwebsocket.c reads them: unmasked frames too, a message in a text frame and its
    // continuation, a ping skipped without an answer; a binary GET_VER record, in two frames,
    // answered with the version. (A ping inside a fragmented message would make its rest
    // binary, on a board as here: modwebsocket.c takes the ping's type for it.)
    void clientFrames() {
        Client client(port);
        QVERIFY(client.login());
        client.send(0x01, "print('ein", false);
        client.send(0x80, "s zwei')\r");
        QCOMPARE(client.textUntil("zwei\r\n>>> "),
                 QByteArray("print('eins zwei')\r\neins zwei\r\n>>> "));
        client.send(0x89, "ping");
        client.sendText("print(3)\r");
        QCOMPARE(client.textUntil("3\r\n>>> "), QByteArray("print(3)\r\n3\r\n>>> "));
        QByteArray record(82, '\0');
        record[0] = 'W';
        record[1] = 'A';
        record[2] = 3; // GET_VER
        client.send(0x82, record.left(10));
        client.send(0x82, record.mid(10), false);
        Frame frame;
        QVERIFY(client.next(frame));
        QCOMPARE(frame.first, quint8(0x82));
        QCOMPARE(frame.payload, QByteArray("\x01\x1d\x00", 3));
    }

    // A close frame is answered with an empty one; a 64-bit length modwebsocket.c can't
    // take. Either way the board closes the connection.
    void endsTheConnection_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("answered");
        QTest::newRow("close") << QByteArray("\x88\x82\x01\x02\x03\x04\x02\xea", 8) << true;
        QTest::newRow("64-bit length")
            << QByteArray("\x81\xff\x00\x00\x00\x00\x00\x00\x00\x05", 10) << false;
    }
    void endsTheConnection() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, answered);
        Client client(port);
        QVERIFY(client.login());
        client.write(bytes);
        QVERIFY(client.closedByBoard());
        Frame frame;
        QCOMPARE(client.next(frame, 0), answered);
        if (answered) {
            QCOMPARE(frame.first, quint8(0x88));
            QCOMPARE(frame.payload, QByteArray());
        }
    }

    // One client at a time: a second one's upgrade is answered, then it is closed; the first
    // sees the board's message and goes on.
    void secondClientClosed() {
        Client first(port);
        QVERIFY(first.login());
        Client second(port);
        QVERIFY(second.upgrade());
        QVERIFY(second.closedByBoard());
        Frame frame;
        QVERIFY(!second.next(frame, 0));
        const QByteArray message = first.textUntil(" rejected\r\n");
        QVERIFY2(message.startsWith("\r\nConcurrent WebREPL connection from ('127.0.0.1', "),
                 message.constData());
        first.sendText("print(1+1)\r");
        QVERIFY(first.textUntil("2\r\n>>> ").endsWith("print(1+1)\r\n2\r\n>>> "));
    }

    // While a program runs the board takes nothing from its ring: of 1000 bytes the ring's
    // size stay, the rest is lost and reported; Ctrl-C gets through the full ring. (The
    // device's own bytes before count in the ring too: the board typed at its prompt there.)
    void inputOverrun_data() {
        QTest::addColumn<bool>("esp32");
        QTest::addColumn<int>("ring");
        QTest::newRow("--rx-buffer 260") << true << 260;
        QTest::newRow("256 by default") << false << 256;
    }
    void inputOverrun() {
        QFETCH(bool, esp32);
        QFETCH(int, ring);
        VirtualBoard& b = esp32 ? *board : *splitBoard;
        Client client(portOf(b));
        QVERIFY(client.login());
        client.sendText("import time; time.sleep(60)\r");
        QVERIFY(client.textUntil("(60)\r\n").endsWith("(60)\r\n"));
        client.sendText(QByteArray(1000, 'x'));
        client.sendText("\x03");
        QVERIFY(client.textUntil("KeyboardInterrupt: \r\n>>> ").contains("KeyboardInterrupt"));
        const QString report = QString("webrepl input overrun, %1 bytes lost\n").arg(1000 - ring);
        QVERIFY2(waitUntil([&] { return b.errorOutput().contains(report); }, 5000),
                 qPrintable(b.errorOutput()));
        client.sendText("\r");
        QCOMPARE(client.textUntil("\r\n"), QByteArray(ring, 'x') + "\r\n");
        client.textUntil(">>> ");
    }

    // A soft reset, typed or from the board's reset, restarts the board's network: the
    // client is closed before "soft reboot", and the board listens again a second later.
    void softReset_data() {
        QTest::addColumn<bool>("typed");
        QTest::newRow("Ctrl-D at the prompt") << true;
        QTest::newRow("reset") << false;
    }
    void softReset() {
        QFETCH(bool, typed);
        Client client(port);
        QVERIFY(client.login());
        if (typed)
            client.sendText("\x04");
        else
            board->reset();
        QVERIFY(client.closedByBoard());
        QElapsedTimer sinceClose;
        sinceClose.start();
        QVERIFY(!client.textUntil("never", 0).contains("soft reboot"));
        {
            Client early(port);
            if (sinceClose.elapsed() < 900)
                QVERIFY(early.refused());
        }
        std::unique_ptr<Client> again;
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            again = std::make_unique<Client>(port);
            if (again->isConnected() || waited.elapsed() > 10000)
                break;
            pump(50);
        }
        QVERIFY(again->login());
        again->sendText("print(2+2)\r");
        QVERIFY(again->textUntil("4\r\n>>> ").endsWith("print(2+2)\r\n4\r\n>>> "));
    }

    // --split-frames: the REPL's output in frames of one to three bytes, cut anywhere, so
    // that a four-byte character is always split.
    void splitFrames() {
        Client client(portOf(*splitBoard));
        QVERIFY(client.login());
        client.sendText("print('\\u20ac\\U0001f600\\xe4')\r");
        QByteArray text;
        Frame frame;
        while (!text.endsWith(">>> ") && client.next(frame)) {
            QCOMPARE(frame.first, quint8(0x81));
            QVERIFY(frame.payload.size() >= 1 && frame.payload.size() <= 3);
            text += frame.payload;
        }
        QCOMPARE(text, QByteArray("print('\\u20ac\\U0001f600\\xe4')\r\n€😀ä\r\n>>> "));
    }
};

QTEST_MAIN(TestWebRepl)
#include "tst_webrepl.moc"
