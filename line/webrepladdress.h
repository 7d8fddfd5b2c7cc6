#pragma once

#include <QString>
#include <optional>

// Where a network board's WebREPL listens.
constexpr quint16 defaultWebReplPort = 8266;

struct WebReplAddress {
    QString host; // a name, an IPv4 address, or an IPv6 address without its brackets
    quint16 port = defaultWebReplPort;

    // "HOST:PORT" as the user reads it, an IPv6 address in brackets.
    QString hostAndPort() const;
};

// Reads `ws://HOST` or `ws://HOST:PORT` (a single "/" after it is the board's one page and is
// taken too): HOST a name, an IPv4 address or an [IPv6] address, PORT 1 to 65535 (8266 when
// left out). Anything else (a path, a query, another scheme, wss:// which a board doesn't
// offer) gives nothing, and `error` when given gets a line for the user saying what is
// accepted.
std::optional<WebReplAddress> parseWebReplAddress(const QString& text, QString* error = nullptr);
