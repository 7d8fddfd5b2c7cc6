#pragma once

#include <string>

// The Sec-WebSocket-Accept a server answers to a client's Sec-WebSocket-Key (RFC 6455 4.2.2):
// base64 of the SHA-1 of the key followed by the protocol's GUID.
std::string webSocketAccept(const std::string& key);
