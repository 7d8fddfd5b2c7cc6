#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

// The WebSocket framing (RFC 6455) a network board's WebREPL speaks, as pure functions and a
// decoder that is fed bytes as the socket hands them over: the link owns the socket, this knows
// the bytes.

enum class WebSocketOpcode : quint8 {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

// Close, ping and pong: never fragmented, at most 125 bytes, and allowed between the fragments
// of a message.
inline bool isControl(WebSocketOpcode opcode) {
    return quint8(opcode) >= 0x8;
}

struct WebSocketFrame {
    WebSocketOpcode opcode = WebSocketOpcode::Text;
    QByteArray payload;  // unmasked
    bool fin = true;     // the last frame of its message
    bool masked = false; // as a client's frames must be
};

using WebSocketMask = std::array<quint8, 4>;

// A frame as a client sends it: masked with `mask`, the length in 7, 16 or 64 bits as it needs.
QByteArray encodeClientFrame(WebSocketOpcode opcode, const QByteArray& payload,
                             const WebSocketMask& mask, bool fin = true);
// A frame as a server sends it: unmasked.
QByteArray encodeServerFrame(WebSocketOpcode opcode, const QByteArray& payload, bool fin = true);
// A mask from the system's random source: a client must not let anything on the way predict it.
WebSocketMask randomMask();
// A close frame's payload: the status code, big-endian.
QByteArray closePayload(quint16 code);

// Takes the bytes of a connection in whatever pieces they come and yields its frames, unmasked,
// in order. Control frames between the fragments of a message come out where they stood; a
// continuation frame keeps the opcode Continuation (its message's opcode came with the first
// fragment). After a protocol error it takes nothing more.
class WebSocketDecoder {
public:
    // Frames longer than this are refused before their payload is waited for: a board sends at
    // most 65,535 bytes in one.
    static constexpr qint64 maxPayload = 16 * 1024 * 1024;

    void feed(const QByteArray& bytes);
    // The next complete frame, or nothing when the bytes so far don't finish one (or after an
    // error).
    std::optional<WebSocketFrame> next();
    // Bytes of a frame not yet complete wait: next() returned all there was.
    bool midFrame() const { return m_buffer.size() > m_taken; }
    bool failed() const { return !m_error.isEmpty(); }
    // What was wrong, for the user (German); empty while all is well.
    QString error() const { return m_error; }
    // Back to the start of a connection.
    void reset();

private:
    std::optional<WebSocketFrame> fail(const QString& what);

    QByteArray m_buffer;
    int m_taken = 0;          // bytes at the front of m_buffer that made frames already
    bool m_inMessage = false; // a fragmented message waits for its continuation
    QString m_error;
};

// The opening handshake.

// A fresh Sec-WebSocket-Key: 16 random bytes in base64.
QByteArray newWebSocketKey();
// The upgrade request for "/" on `hostAndPort` ("192.168.4.1:8266", "[fe80::1]:8266"). A board
// reads the header names case-sensitively, so they are spelled as it expects them.
QByteArray webSocketUpgradeRequest(const QString& hostAndPort, const QByteArray& key);
// The Sec-WebSocket-Accept a server answers `key` with.
QByteArray webSocketAccept(const QByteArray& key);

struct UpgradeAnswer {
    enum class Status {
        Incomplete, // the head hasn't ended yet
        Upgraded,   // 101 with the right accept: frames follow the head
        Refused,    // anything else: `what` says what came
    };
    Status status = Status::Incomplete;
    int headSize = 0; // Upgraded: the bytes of the head; the frames begin after them
    QString what;     // Refused: for the user (German), e.g. "HTTP/1.0 200 OK, eine HTML-Seite"
};

// Reads the server's answer to the upgrade request sent with `key` from what arrived so far.
// Something that isn't HTTP at all is refused on its first line, without waiting for a head
// that may never end.
UpgradeAnswer readUpgradeAnswer(const QByteArray& received, const QByteArray& key);
