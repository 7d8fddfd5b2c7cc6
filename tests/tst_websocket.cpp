// The WebSocket framing, the opening handshake and the WebREPL address, checked against RFC
// 6455's own examples and against the bytes a MicroPython board sends.
#include "line/webrepladdress.h"
#include "line/websocketframe.h"

#include <QTest>

using Frames = QList<WebSocketFrame>;
// QTest::addColumn and QFETCH carry values through Qt's meta-type system, so the opcode has to be
// known there before encodes_data() can use it as a column.
Q_DECLARE_METATYPE(WebSocketOpcode)

namespace {

// fromHex skips characters that aren't hex digits instead of failing, so a typo in a literal gives
// shorter or shifted bytes, not an error.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// The bytes run 3, 10, 17 and so on. As 7 is odd, 256 of them in a row hold each byte value once,
// so a lost, shifted or wrongly unmasked byte shows up in a comparison.
QByteArray pattern(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + 3) & 0xFF);
    return bytes;
}

// Builds an expected frame with its payload in the clear. `masked` keeps its default here, and
// compareFrames() doesn't look at it.
WebSocketFrame frame(WebSocketOpcode opcode, const QByteArray& payload, bool fin = true) {
    WebSocketFrame f;
    f.opcode = opcode;
    f.payload = payload;
    f.fin = fin;
    return f;
}

// Stops at the first empty next(). That happens both when more bytes are needed and when the
// decoder has failed, so a caller who cares has to ask failed().
Frames drain(WebSocketDecoder& decoder) {
    Frames frames;
    while (const std::optional<WebSocketFrame> f = decoder.next())
        frames << *f;
    return frames;
}

// Feeds `pieces` one after another, taking the frames after each.
Frames decode(const QList<QByteArray>& pieces, WebSocketDecoder* used = nullptr) {
    // One decoder serves all the pieces, so a header or payload cut in two has to survive from one
    // feed() to the next.
    WebSocketDecoder decoder;
    Frames frames;
    for (const QByteArray& piece : pieces) {
        decoder.feed(piece);
        frames << drain(decoder);
    }
    // Hands the decoder out in its final state, so refuses() can read the error and go on feeding
    // it.
    if (used)
        *used = decoder;
    return frames;
}

// A failing QVERIFY2 returns from this helper only, not from the test that called it. Callers that
// go on afterwards check QTest::currentTestFailed() first. `how` says which way of feeding went
// wrong.
void compareFrames(const Frames& actual, const Frames& expected, const QByteArray& how) {
    // Has to come before the loop, which indexes both lists by the size of `actual`.
    QVERIFY2(actual.size() == expected.size(),
             (how + ": " + QByteArray::number(actual.size()) + " frames").constData());
    for (int i = 0; i < actual.size(); ++i) {
        QVERIFY2(actual[i].opcode == expected[i].opcode, how.constData());
        QVERIFY2(actual[i].fin == expected[i].fin, how.constData());
        QVERIFY2(actual[i].payload == expected[i].payload, how.constData());
    }
}

} // namespace

// The macro specializes a Qt template, so it can't stand inside the unnamed namespace above.
Q_DECLARE_METATYPE(Frames)

class TestWebSocket : public QObject {
    Q_OBJECT
private slots:
    // RFC 6455, 5.7, and a message whose fragments have a ping between them (5.4).
    void decodesExamples_data() {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<Frames>("frames");
        const QByteArray hello("Hello");
        // 81 is the final-fragment bit plus opcode 1; 05 is the length with the mask bit clear.
        QTest::newRow("unmasked text")
            << hex("810548656c6c6f") << Frames{frame(WebSocketOpcode::Text, hello)};
        // 85 is the mask bit plus length 5, and the next four bytes are the mask. The payload is
        // XORed with it: 7f ^ 37 = 48, which is 'H'.
        QTest::newRow("masked text")
            << hex("818537fa213d7f9f4d5158") << Frames{frame(WebSocketOpcode::Text, hello)};
        // 01 lacks the final bit, and 80 is a final frame with opcode 0. The decoder passes on
        // each fragment as a frame of its own and doesn't join them.
        QTest::newRow("fragmented text") << hex("010348656c"
                                                "80026c6f")
                                         << Frames{frame(WebSocketOpcode::Text, "Hel", false),
                                                   frame(WebSocketOpcode::Continuation, "lo")};
        QTest::newRow("unmasked ping")
            << hex("890548656c6c6f") << Frames{frame(WebSocketOpcode::Ping, hello)};
        QTest::newRow("masked pong")
            << hex("8a8537fa213d7f9f4d5158") << Frames{frame(WebSocketOpcode::Pong, hello)};
        // 7E (126) isn't a length but says that the next two bytes hold it: 0100 is 256.
        QTest::newRow("256 bytes, 16-bit length")
            << hex("827E0100") + pattern(256)
            << Frames{frame(WebSocketOpcode::Binary, pattern(256))};
        // 7F (127) announces an eight-byte length. 65536 is the first size that no longer fits
        // into 16 bits.
        QTest::newRow("65536 bytes, 64-bit length")
            << hex("827F0000000000010000") + pattern(65536)
            << Frames{frame(WebSocketOpcode::Binary, pattern(65536))};
        // The ping must not end the open text message, or the continuation after it would be
        // refused as one without a message.
        QTest::newRow("ping between fragments")
            << hex("010348656c"
                   "8900"
                   "80026c6f")
            << Frames{frame(WebSocketOpcode::Text, "Hel", false), frame(WebSocketOpcode::Ping, {}),
                      frame(WebSocketOpcode::Continuation, "lo")};
        // 03e8 is close code 1000. It stays in the payload as two raw bytes.
        QTest::newRow("empty text, close with a code")
            << hex("8100"
                   "880203e8")
            << Frames{frame(WebSocketOpcode::Text, {}), frame(WebSocketOpcode::Close, hex("03e8"))};
        // Two frames in one piece: 0a counts the 10 bytes of the prompt, 19 the 25 bytes of the
        // output.
        QTest::newRow("board's prompt, then output")
            << hex("810a") + "Password: " + hex("8119") + "\r\nWebREPL connected\r\n>>> "
            << Frames{frame(WebSocketOpcode::Text, "Password: "),
                      frame(WebSocketOpcode::Text, "\r\nWebREPL connected\r\n>>> ")};
    }
    // Each row is decoded whole, byte by byte and cut in two. The frames must be the same each
    // time, since a socket may split the stream anywhere.
    void decodesExamples() {
        QFETCH(QByteArray, wire);
        QFETCH(Frames, frames);
        compareFrames(decode({wire}), frames, "whole");
        if (QTest::currentTestFailed())
            return;
        QList<QByteArray> bytes;
        for (int i = 0; i < wire.size(); ++i)
            bytes << wire.mid(i, 1);
        compareFrames(decode(bytes), frames, "byte by byte");
        if (QTest::currentTestFailed())
            return;
        // Every cut of the small ones; of the long ones the cuts in and around the header.
        for (int cut = 1; cut < wire.size(); ++cut) {
            // The 256-byte row is 260 bytes on the wire and still gets every cut. The 65536-byte
            // row gets cuts 1 to 20 and the last two, as each cut decodes the whole frame again.
            if (wire.size() > 300 && cut > 20 && cut < wire.size() - 2)
                continue;
            compareFrames(decode({wire.left(cut), wire.mid(cut)}), frames,
                          "cut at " + QByteArray::number(cut));
            if (QTest::currentTestFailed())
                return;
        }
    }

    void encodes_data() {
        QTest::addColumn<WebSocketOpcode>("opcode");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("masked");
        QTest::addColumn<bool>("fin");
        QTest::addColumn<QByteArray>("header"); // with the mask when masked
        const QByteArray hello("Hello");
        const auto text = WebSocketOpcode::Text;
        const auto binary = WebSocketOpcode::Binary;
        QTest::newRow("unmasked text") << text << hello << false << true << hex("8105");
        QTest::newRow("masked text") << text << hello << true << true << hex("818537fa213d");
        QTest::newRow("unmasked ping")
            << WebSocketOpcode::Ping << hello << false << true << hex("8905");
        QTest::newRow("masked pong")
            << WebSocketOpcode::Pong << hello << true << true << hex("8a8537fa213d");
        QTest::newRow("first fragment")
            << text << QByteArray("Hel") << false << false << hex("0103");
        // 125 is the largest length that fits into the second byte itself; 126 and 127 are taken
        // as markers, so the next row needs the 16-bit form.
        QTest::newRow("125 bytes, 7-bit length")
            << binary << pattern(125) << false << true << hex("827D");
        QTest::newRow("126 bytes, 16-bit length")
            << binary << pattern(126) << false << true << hex("827E007E");
        QTest::newRow("256 bytes") << binary << pattern(256) << false << true << hex("827E0100");
        // FE is the mask bit plus 126, and FFFF is the largest 16-bit length. One byte more moves
        // to the 64-bit form.
        QTest::newRow("65535 bytes masked")
            << text << pattern(65535) << true << true << hex("81FEFFFF37fa213d");
        QTest::newRow("65536 bytes")
            << binary << pattern(65536) << false << true << hex("827F0000000000010000");
        QTest::newRow("65536 bytes masked")
            << binary << pattern(65536) << true << true << hex("82FF000000000001000037fa213d");
    }
    void encodes() {
        QFETCH(WebSocketOpcode, opcode);
        QFETCH(QByteArray, payload);
        QFETCH(bool, masked);
        QFETCH(bool, fin);
        QFETCH(QByteArray, header);
        // A fixed mask makes the masked bytes predictable. It is the one in RFC 6455's examples,
        // so "Hello" can be compared with the published result.
        const WebSocketMask mask{0x37, 0xfa, 0x21, 0x3d};
        const QByteArray wire = masked ? encodeClientFrame(opcode, payload, mask, fin)
                                       : encodeServerFrame(opcode, payload, fin);
        QCOMPARE(wire.left(header.size()).toHex(), header.toHex());
        // With the header checked above, this shows that nothing stands between header and payload
        // or after them.
        QCOMPARE(wire.size(), header.size() + payload.size());
        if (masked) {
            QVERIFY(wire.mid(header.size()) != payload || payload.isEmpty());
            if (payload == "Hello") // RFC 6455's masked "Hello"
                QCOMPARE(wire.mid(header.size()).toHex(), QByteArray("7f9f4d5158"));
        } else {
            QCOMPARE(wire.mid(header.size()), payload);
        }
        // And back.
        const Frames decoded = decode({wire});
        compareFrames(decoded, Frames{frame(opcode, payload, fin)}, "decoded");
        // compareFrames() leaves `masked` out, so it is checked here. If the comparison failed,
        // the test still gets to this line, and isEmpty() keeps first() off an empty list.
        QVERIFY(decoded.isEmpty() || decoded.first().masked == masked);
    }

    // What the decoder can't take, refused as soon as the header shows it; the frames before
    // it still come out.
    void refuses_data() {
        QTest::addColumn<QByteArray>("wire");
        // How many frames come out before the one that is refused.
        QTest::addColumn<int>("good");
        // C1 is 81 with the bit 40 set, the first of the three reserved bits.
        QTest::newRow("reserved bit") << hex("C100") << 0;
        QTest::newRow("unknown data opcode") << hex("8300") << 0;
        QTest::newRow("unknown control opcode") << hex("8B00") << 0;
        QTest::newRow("continuation without a message") << hex("800161") << 0;
        // The first frame opens a message without ending it, so only a continuation or a control
        // frame may follow. That first frame still counts as good.
        QTest::newRow("new message inside a fragmented one") << hex("010161"
                                                                    "810162")
                                                             << 1;
        QTest::newRow("fragmented ping") << hex("0900") << 0;
        // Control frames carry at most 125 bytes. None of the 126 is here, so the refusal has to
        // come from the header alone.
        QTest::newRow("ping of 126 bytes") << hex("897E007E") << 0;
        // A close payload is either empty or starts with a two-byte code, so a single byte can't
        // be valid.
        QTest::newRow("close with one byte") << hex("880103") << 0;
        QTest::newRow("64-bit length with its top bit") << hex("827F8000000000000000") << 0;
        // The length is 2^32. A decoder that waited for the payload would give no frame either,
        // but failed() would stay false.
        QTest::newRow("4 GiB frame, header only") << hex("827F0000000100000000") << 0;
        QTest::newRow("after good frames") << hex("810161"
                                                  "8900"
                                                  "C100")
                                           << 2;
    }
    void refuses() {
        QFETCH(QByteArray, wire);
        QFETCH(int, good);
        WebSocketDecoder decoder;
        const Frames frames = decode({wire}, &decoder);
        QCOMPARE(frames.size(), good);
        QVERIFY(decoder.failed());
        QVERIFY(!decoder.error().isEmpty());
        // And stays so.
        decoder.feed(hex("810161"));
        // The bytes just fed are a valid text frame. After a failure the frame boundaries are
        // lost, so not even that may come out.
        QVERIFY(!decoder.next());
        QVERIFY(decoder.failed());
    }

    void acceptKey() {
        QCOMPARE(webSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="),
                 QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
    }

    // A board finds the upgrade's headers only by their exact names.
    void upgradeRequest() {
        const QByteArray key = newWebSocketKey();
        QCOMPARE(QByteArray::fromBase64(key).size(), 16);
        // Each connection needs a fresh key; a constant one would pass the size check above.
        QVERIFY(key != newWebSocketKey());
        const QByteArray request = webSocketUpgradeRequest(QStringLiteral("[fe80::1]:8266"), key);
        QVERIFY(request.startsWith("GET / HTTP/1.1\r\n"));
        QVERIFY(request.endsWith("\r\n\r\n"));
        // Splitting at '\n' leaves the '\r' on each line, so the checks below cover the exact
        // spelling, the whole line and its CRLF ending.
        const QList<QByteArray> lines = request.split('\n');
        QVERIFY(lines.contains("Host: [fe80::1]:8266\r"));
        QVERIFY(lines.contains("Upgrade: websocket\r"));
        QVERIFY(lines.contains("Connection: Upgrade\r"));
        QVERIFY(lines.contains("Sec-WebSocket-Key: " + key + "\r"));
        QVERIFY(lines.contains("Sec-WebSocket-Version: 13\r"));
    }

    void upgradeAnswer_data() {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("what"); // Refused: what it says; Upgraded: the frames after
        const QByteArray key("dGhlIHNhbXBsZSBub25jZQ==");
        // As webrepl.py writes it.
        const QByteArray board = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                 "Connection: Upgrade\r\nSec-WebSocket-Accept: "
                                 "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
        // The status travels as an int, which spares the enum a meta-type declaration.
        const int upgraded = int(UpgradeAnswer::Status::Upgraded);
        const int refused = int(UpgradeAnswer::Status::Refused);
        const int incomplete = int(UpgradeAnswer::Status::Incomplete);
        QTest::newRow("board") << board << upgraded << QString();
        // The text is the frame after the head, read as Latin-1: 81 becomes U+0081, and the length
        // byte 0a becomes '\n'.
        QTest::newRow("board, its first frame along")
            << board + hex("810a") + "Password: " << upgraded << QStringLiteral("\x81\nPassword: ");
        // Only the last CRLF is missing. All headers are there, yet the answer must not count
        // before the empty line.
        QTest::newRow("board, head not ended")
            << board.left(board.size() - 2) << incomplete << QString();
        // Header names and the upgrade value match in any case, and "Upgrade" may be one item in a
        // list.
        QTest::newRow("other spellings")
            << QByteArray("HTTP/1.1 101 Switching Protocols\r\nupgrade: WebSocket\r\n"
                          "connection: keep-alive, Upgrade\r\nsec-websocket-accept: "
                          "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n")
            << upgraded << QString();
        QTest::newRow("wrong accept")
            << QByteArray(board).replace("s3pPL", "s3pPX") << refused
            << QStringLiteral("falsche Antwort auf den WebSocket-Schlüssel");
        QTest::newRow("101 without the upgrade")
            << QByteArray("HTTP/1.1 101 Switching Protocols\r\n\r\n") << refused
            << QStringLiteral("Antwort 101 ohne WebSocket-Upgrade");
        // webrepl.py's page for a request that isn't an upgrade; its first write ends so.
        QTest::newRow("board's HTML page")
            << QByteArray("HTTP/1.0 200 OK\r\n\r\n<base href=\"") << refused
            << QStringLiteral("Antwort „HTTP/1.0 200 OK“, eine HTML-Seite");
        QTest::newRow("HTML by its type")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n") << refused
            << QStringLiteral("Antwort „HTTP/1.1 200 OK“, eine HTML-Seite");
        QTest::newRow("not found") << QByteArray("HTTP/1.1 404 Not Found\r\n\r\n") << refused
                                   << QStringLiteral("Antwort „HTTP/1.1 404 Not Found“");
        // No HTTP answer can start like this, so it is refused at once, without waiting for an
        // empty line that may never come.
        QTest::newRow("SSH") << QByteArray("SSH-2.0-OpenSSH_9.2p1\r\n") << refused
                             << QStringLiteral("Antwort „SSH-2.0-OpenSSH_9.2p1“");
        // Each of the three unprintable bytes is shown as one '?'.
        QTest::newRow("binary") << hex("0001ff") << refused << QStringLiteral("Antwort „???“");
        // Could still become "HTTP/", so it is too early to refuse.
        QTest::newRow("start of HTTP") << QByteArray("HTT") << incomplete << QString();
        // 9020 bytes without an empty line. The reader has to give up by then instead of asking
        // for more forever.
        QTest::newRow("head without end") << "HTTP/1.1 200 OK\r\nX: " + QByteArray(9000, 'x')
                                          << refused << QStringLiteral("Antwortkopf ohne Ende");
    }
    void upgradeAnswer() {
        QFETCH(QByteArray, received);
        QFETCH(int, status);
        QFETCH(QString, what);
        const UpgradeAnswer answer = readUpgradeAnswer(received, "dGhlIHNhbXBsZSBub25jZQ==");
        QCOMPARE(int(answer.status), status);
        if (answer.status == UpgradeAnswer::Status::Refused)
            QCOMPARE(answer.what, what);
        // headSize is where the bytes after the head begin. They already belong to the WebSocket
        // stream and have to go to the decoder.
        if (answer.status == UpgradeAnswer::Status::Upgraded)
            QCOMPARE(QString::fromLatin1(received.mid(answer.headSize)), what);
    }

    void address_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("shown");
        // The address itself serves as the row's name, so each accepted text should appear once.
        auto accept = [](const char* text, const char* host, int port, const char* shown) {
            QTest::newRow(text) << QString::fromUtf8(text) << true << QString::fromUtf8(host)
                                << port << QString::fromUtf8(shown);
        };
        // Host, port and shown are fillers; address() doesn't fetch them for a refused row.
        auto refuse = [](const char* name, const char* text) {
            QTest::newRow(name) << QString::fromUtf8(text) << false << QString() << 0 << QString();
        };
        // Without a port, 8266 is filled in, and hostAndPort() shows it even then.
        accept("ws://192.168.4.1", "192.168.4.1", 8266, "192.168.4.1:8266");
        accept("ws://192.168.4.1:8266", "192.168.4.1", 8266, "192.168.4.1:8266");
        accept("ws://esp32-c3.local:1234", "esp32-c3.local", 1234, "esp32-c3.local:1234");
        // The scheme matches in any case, while the host keeps its spelling.
        accept("WS://Board_1", "Board_1", 8266, "Board_1:8266");
        // The host is stored without brackets; hostAndPort() puts them back, so the port stays
        // distinct from the address.
        accept("ws://[fe80::1]:8266", "fe80::1", 8266, "[fe80::1]:8266");
        accept("ws://[::1]", "::1", 8266, "[::1]:8266");
        accept("ws://h:1", "h", 1, "h:1");
        accept("ws://h:65535", "h", 65535, "h:65535");
        accept("ws://192.168.4.1:8266/", "192.168.4.1", 8266, "192.168.4.1:8266");
        accept("  ws://board  ", "board", 8266, "board:8266");
        refuse("wss", "wss://board");
        refuse("http", "http://board:8266");
        refuse("no scheme", "192.168.4.1");
        refuse("no host", "ws://");
        refuse("only a port", "ws://:8266");
        refuse("path", "ws://board/repl");
        refuse("path after a port", "ws://board:8266/x");
        refuse("two slashes", "ws://board//");
        refuse("query", "ws://board?x=1");
        refuse("fragment", "ws://board#x");
        refuse("port 0", "ws://board:0");
        // One above the limit. Cut to 16 bits it would turn into 0, and 99999 into 34463, a port
        // that looks valid.
        refuse("port 65536", "ws://board:65536");
        refuse("port 99999", "ws://board:99999");
        refuse("empty port", "ws://board:");
        refuse("port with letters", "ws://board:82a");
        refuse("negative port", "ws://board:-1");
        refuse("IPv4 out of range", "ws://256.1.1.1");
        // A name of digits and dots has to be a complete IPv4 address; it doesn't pass as a host
        // name.
        refuse("IPv4 short", "ws://10.1.1");
        // Without brackets the last ":1" could be read as a port.
        refuse("IPv6 without brackets", "ws://fe80::1");
        refuse("IPv6 unclosed", "ws://[fe80::1");
        refuse("IPv4 in brackets", "ws://[192.168.4.1]");
        refuse("garbage in brackets", "ws://[board]");
        refuse("user", "ws://user@board");
        refuse("blank in the name", "ws://bo ard");
        refuse("hyphen first", "ws://-board");
        refuse("empty label", "ws://board..local");
    }
    void address() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QString error;
        const std::optional<WebReplAddress> address = parseWebReplAddress(text, &error);
        // QCOMPARE leaves the test on a mismatch, so in the accepted branch below `address` holds
        // a value.
        QCOMPARE(bool(address), accepted);
        if (accepted) {
            QFETCH(QString, host);
            QFETCH(int, port);
            QFETCH(QString, shown);
            QCOMPARE(address->host, host);
            QCOMPARE(int(address->port), port);
            QCOMPARE(address->hostAndPort(), shown);
            QVERIFY(error.isEmpty());
        } else {
            // Whatever the reason for the refusal, the message must name both accepted forms and
            // the highest port.
            QVERIFY2(error.contains(QStringLiteral("ws://HOST oder ws://HOST:PORT")),
                     qPrintable(error));
            QVERIFY(error.contains(QStringLiteral("65535")));
        }
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestWebSocket)
#include "tst_websocket.moc"
