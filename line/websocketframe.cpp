/*
 * Turns WebSocket frames into bytes and back, and builds and checks the HTTP upgrade that comes
 * before them. A connection starts with a new key, which goes into the request and again into the
 * reading of the answer, where the accept value is computed from it. Once the answer reports an
 * upgrade, the bytes after its head go to the decoder: feed() appends pieces, and next() is called
 * until it yields nothing. The decoder alone keeps state between calls; it stops for good at the
 * first error until reset().
 */
#include "line/websocketframe.h"

#include <QCryptographicHash>
#include <QList>
#include <QRandomGenerator>

namespace {

// Picks the shortest of the three length forms. 5 bytes fit the second byte itself; 300 (0x012C)
// becomes 126 followed by 01 2C; 70000 becomes 127 followed by 00 00 00 00 00 01 11 70. Only the
// mask bit is set here: the four mask bytes are the caller's to append.
QByteArray frameHeader(WebSocketOpcode opcode, qint64 size, bool fin, bool masked) {
    QByteArray header;
    // The longest head: 2 bytes, 8 of extended length and 4 of mask, which encodeClientFrame()
    // appends to this same array.
    header.reserve(14);
    header.append(char((fin ? 0x80 : 0x00) | quint8(opcode)));
    const char maskBit = masked ? char(0x80) : char(0x00);
    if (size < 126) {
        header.append(char(maskBit | char(size)));
    } else if (size <= 0xFFFF) {
        header.append(char(maskBit | 126));
        header.append(char(size >> 8));
        header.append(char(size & 0xFF));
    } else {
        header.append(char(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            header.append(char((quint64(size) >> shift) & 0xFF));
    }
    return header;
}

// Casting any byte is allowed because the enum has a fixed underlying type; a value without an
// enumerator matches no case and falls through to false.
bool knownOpcode(quint8 opcode) {
    switch (WebSocketOpcode(opcode)) {
    case WebSocketOpcode::Continuation:
    case WebSocketOpcode::Text:
    case WebSocketOpcode::Binary:
    case WebSocketOpcode::Close:
    case WebSocketOpcode::Ping:
    case WebSocketOpcode::Pong:
        return true;
    }
    return false;
}

// A line of what came, fit to be shown between quotes: printable ASCII, shortened.
QString shownLine(const QByteArray& bytes) {
    constexpr int shownMax = 60;
    QByteArray line = bytes.left(bytes.indexOf('\n') < 0 ? bytes.size() : bytes.indexOf('\n'));
    if (line.endsWith('\r'))
        line.chop(1);
    // Has to be asked before the line is shortened, or the ellipsis would never appear.
    const bool cut = line.size() > shownMax;
    line = line.left(shownMax);
    // Bytes from 0x80 up become '?' whether char is signed or not: as negative values they are
    // below 0x20, as positive ones above 0x7E.
    for (char& c : line)
        if (c < 0x20 || c > 0x7E)
            c = '?';
    return QStringLiteral("„") + QString::fromLatin1(line) +
           (cut ? QStringLiteral("…") : QString()) + QStringLiteral("“");
}

// Bytes of a head past which an answer that hasn't ended it isn't an HTTP answer worth waiting
// for.
constexpr int headMax = 8192;

} // namespace

QByteArray encodeClientFrame(WebSocketOpcode opcode, const QByteArray& payload,
                             const WebSocketMask& mask, bool fin) {
    QByteArray frame = frameHeader(opcode, payload.size(), fin, true);
    // Taken before the mask is appended, so the payload starts at headerSize + 4.
    const int headerSize = frame.size();
    frame.reserve(headerSize + 4 + payload.size());
    for (const quint8 m : mask)
        frame.append(char(m));
    frame.append(payload);
    // Masks the copy inside the frame; the caller's payload stays as it was. The mask repeats
    // every four bytes, so payload byte 5 is XORed with mask[1].
    char* data = frame.data() + headerSize + 4;
    for (int i = 0; i < payload.size(); ++i)
        data[i] = char(data[i] ^ char(mask[i & 3]));
    return frame;
}

QByteArray encodeServerFrame(WebSocketOpcode opcode, const QByteArray& payload, bool fin) {
    return frameHeader(opcode, payload.size(), fin, false) + payload;
}

WebSocketMask randomMask() {
    const quint32 bits = QRandomGenerator::system()->generate();
    return {quint8(bits >> 24), quint8(bits >> 16), quint8(bits >> 8), quint8(bits)};
}

// Code 1000 (0x03E8) gives the bytes 03 E8.
QByteArray closePayload(quint16 code) {
    QByteArray payload;
    payload.append(char(code >> 8));
    payload.append(char(code & 0xFF));
    return payload;
}

void WebSocketDecoder::feed(const QByteArray& bytes) {
    if (failed())
        return;
    // Frames taken are dropped here, once for every piece fed rather than once a frame.
    m_buffer.remove(0, m_taken);
    // Goes with the removal above: m_taken counts from the front of m_buffer, so one can't change
    // without the other.
    m_taken = 0;
    m_buffer.append(bytes);
}

void WebSocketDecoder::reset() {
    m_buffer.clear();
    m_taken = 0;
    m_inMessage = false;
    m_error.clear();
}

// Ends decoding: m_error makes feed() and next() return at once from now on. With the buffer
// emptied, midFrame() is false as well. `what` must not be empty, since failed() tells an error by
// its text.
std::optional<WebSocketFrame> WebSocketDecoder::fail(const QString& what) {
    m_error = what;
    m_buffer.clear();
    m_taken = 0;
    return std::nullopt;
}

// Nothing is consumed until a frame is whole. Each early return without an error leaves m_taken
// alone, so the next call reads the same header again from its first byte.
std::optional<WebSocketFrame> WebSocketDecoder::next() {
    if (failed())
        return std::nullopt;
    const qint64 available = m_buffer.size() - m_taken;
    if (available < 2)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const quint8*>(m_buffer.constData() + m_taken);
    const quint8 first = bytes[0];
    const quint8 second = bytes[1];
    // No extension was agreed on, so no reserved bit may be set.
    if (first & 0x70)
        return fail(QStringLiteral("reservierte Bits im Frame gesetzt"));
    const quint8 code = first & 0x0F;
    if (!knownOpcode(code))
        return fail(QStringLiteral("unbekannter Frame-Typ %1").arg(code));
    const auto opcode = WebSocketOpcode(code);
    const bool fin = first & 0x80;
    const bool masked = second & 0x80;

    qint64 size = second & 0x7F;
    qint64 position = 2;
    if (size == 126) {
        // The length bytes may themselves be split between two pieces, so they are waited for
        // before they are read.
        if (available < 4)
            return std::nullopt;
        size = (qint64(bytes[2]) << 8) | bytes[3];
        position = 4;
    } else if (size == 127) {
        if (available < 10)
            return std::nullopt;
        if (bytes[2] & 0x80)
            return fail(QStringLiteral("ungültige Frame-Länge"));
        quint64 length = 0;
        for (int i = 2; i < 10; ++i)
            length = (length << 8) | bytes[i];
        // Compared while still unsigned and before anything waits for the payload; a huge
        // announced length ends here instead of filling the buffer.
        if (length > quint64(maxPayload))
            return fail(QStringLiteral("Frame zu lang (%1 Bytes)").arg(length));
        size = qint64(length);
        position = 10;
    }
    if (size > maxPayload)
        return fail(QStringLiteral("Frame zu lang (%1 Bytes)").arg(size));

    // These checks need the header only, so a frame that breaks them is refused before its payload
    // has arrived. A close frame carries either no payload or at least the two bytes of its status
    // code.
    if (isControl(opcode)) {
        if (!fin)
            return fail(QStringLiteral("zerteiltes Steuer-Frame"));
        if (size > 125)
            return fail(QStringLiteral("Steuer-Frame zu lang (%1 Bytes)").arg(size));
        if (opcode == WebSocketOpcode::Close && size == 1)
            return fail(QStringLiteral("Close-Frame mit einem einzelnen Byte"));
    } else if (opcode == WebSocketOpcode::Continuation && !m_inMessage) {
        return fail(QStringLiteral("Fortsetzungs-Frame ohne begonnene Nachricht"));
    } else if (opcode != WebSocketOpcode::Continuation && m_inMessage) {
        return fail(QStringLiteral("neue Nachricht vor dem Ende der zerteilten"));
    }

    WebSocketMask mask{};
    if (masked) {
        if (available < position + 4)
            return std::nullopt;
        for (int i = 0; i < 4; ++i)
            mask[i] = bytes[position + i];
        position += 4;
    }
    // An empty payload passes as soon as the header is there and gives a frame with no bytes.
    if (available < position + size)
        return std::nullopt;

    WebSocketFrame frame;
    frame.opcode = opcode;
    frame.fin = fin;
    frame.masked = masked;
    frame.payload = m_buffer.mid(int(m_taken + position), int(size));
    if (masked) {
        char* data = frame.payload.data();
        for (qint64 i = 0; i < size; ++i)
            data[i] = char(data[i] ^ char(mask[i & 3]));
    }
    // Moves past header, mask and payload together; the bytes themselves stay until the next
    // feed().
    m_taken += int(position + size);
    // Text without fin sets m_inMessage, a ping in between leaves it, and the continuation with
    // fin clears it.
    if (!isControl(opcode))
        m_inMessage = !fin;
    return frame;
}

QByteArray newWebSocketKey() {
    // 16 bytes are filled as four 32-bit numbers; base64 makes 24 characters of them.
    QByteArray nonce(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(nonce.data()), 4);
    return nonce.toBase64();
}

QByteArray webSocketUpgradeRequest(const QString& hostAndPort, const QByteArray& key) {
    return "GET / HTTP/1.1\r\n"
           "Host: " +
           hostAndPort.toUtf8() +
           "\r\n"
           "Upgrade: websocket\r\n"
           "Connection: Upgrade\r\n"
           "Sec-WebSocket-Key: " +
           key +
           "\r\n"
           "Sec-WebSocket-Version: 13\r\n"
           "\r\n";
}

// Hashes the key in its base64 text form, not the 16 bytes behind it, and encodes the raw digest
// rather than its hex form.
QByteArray webSocketAccept(const QByteArray& key) {
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                    QCryptographicHash::Sha1)
        .toBase64();
}

// Keeps nothing between calls: it is given everything received so far each time and starts from
// the first byte. The key must be the one sent in the request.
UpgradeAnswer readUpgradeAnswer(const QByteArray& received, const QByteArray& key) {
    UpgradeAnswer answer;
    auto refuse = [&answer](const QString& what) {
        answer.status = UpgradeAnswer::Status::Refused;
        answer.what = what;
        return answer;
    };
    // Whatever isn't HTTP shows itself in its first bytes; a server that speaks first (SSH, a
    // mail server) would never end a head.
    static const QByteArray http("HTTP/");
    // Compares only as much as has come: "HT" may still become HTTP and stays Incomplete, as does
    // an empty answer, while "SSH" is refused.
    const int known = std::min(int(received.size()), int(http.size()));
    if (received.left(known) != http.left(known))
        return refuse(QStringLiteral("Antwort ") + shownLine(received));

    const int end = received.indexOf("\r\n\r\n");
    if (end < 0) {
        if (received.size() > headMax)
            return refuse(QStringLiteral("Antwortkopf ohne Ende"));
        return answer;
    }
    // Splitting at '\n' leaves a '\r' on the lines, which trimmed() takes off. When a header comes
    // twice, the later value counts.
    const QList<QByteArray> lines = received.left(end).split('\n');
    const QByteArray statusLine = lines.first().trimmed();
    QByteArray upgrade, connection, accept, contentType;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "upgrade")
            upgrade = value;
        else if (name == "connection")
            connection = value;
        else if (name == "sec-websocket-accept")
            accept = value;
        else if (name == "content-type")
            contentType = value;
    }

    // value(1) is empty when the status line has no second word, so such a line is refused too
    // rather than read out of range.
    if (statusLine.split(' ').value(1) != "101") {
        // Only as much of the body as arrived with the head; a content type naming HTML is enough
        // without it.
        const QByteArray body = received.mid(end + 4).trimmed();
        const bool html = contentType.toLower().contains("html") || body.startsWith('<');
        return refuse(QStringLiteral("Antwort ") + shownLine(statusLine) +
                      (html ? QStringLiteral(", eine HTML-Seite") : QString()));
    }
    // Connection may list several words, such as "keep-alive, Upgrade", so it is searched, whereas
    // Upgrade must match whole. Case doesn't matter in either.
    if (upgrade.toLower() != "websocket" || !connection.toLower().contains("upgrade"))
        return refuse(QStringLiteral("Antwort 101 ohne WebSocket-Upgrade"));
    // Compared exactly, since upper and lower case differ in base64.
    if (accept != webSocketAccept(key))
        return refuse(QStringLiteral("falsche Antwort auf den WebSocket-Schlüssel"));
    answer.status = UpgradeAnswer::Status::Upgraded;
    // Includes the four bytes of the blank line's ending; what follows may already be the first
    // frames.
    answer.headSize = end + 4;
    return answer;
}
