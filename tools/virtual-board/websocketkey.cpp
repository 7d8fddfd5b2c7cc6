/*
 * Turns a WebSocket handshake key into the server's answer with its own SHA-1 and base64, which
 * share no state. The digest passes between them as 20 raw bytes in a std::string, zero bytes
 * included, so the answer is always 28 characters, the last one '='.
 */
#include "websocketkey.h"

#include <cstdint>

namespace {

// `n` must stay within 1 to 31: at 0 the right shift would be by 32, which is undefined.
uint32_t rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// SHA-1 (FIPS 180-4): only the handshake needs it, and a key is a few dozen bytes.
std::string sha1(const std::string& message) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::string m = message;
    const uint64_t bits = uint64_t(message.size()) * 8;
    m += char(0x80);
    // Leaves 8 bytes of the last block for the bit length. A 24-character key with the GUID makes
    // 60 bytes, 61 with the 0x80, so the zeros run on to 120 and the message takes two blocks.
    while (m.size() % 64 != 56)
        m += char(0);
    for (int i = 7; i >= 0; --i)
        m += char(bits >> (i * 8));
    for (size_t block = 0; block < m.size(); block += 64) {
        uint32_t w[80];
        // Without the uint8_t casts, a negative char would sign-extend and overwrite the higher
        // bytes of the word.
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(uint8_t(m[block + 4 * i])) << 24 |
                   uint32_t(uint8_t(m[block + 4 * i + 1])) << 16 |
                   uint32_t(uint8_t(m[block + 4 * i + 2])) << 8 | uint8_t(m[block + 4 * i + 3]);
        for (int i = 16; i < 80; ++i)
            w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const uint32_t t = rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::string digest;
    for (uint32_t word : h)
        for (int i = 3; i >= 0; --i)
            digest += char(word >> (i * 8));
    return digest;
}

std::string base64(const std::string& data) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < data.size(); i += 3) {
        const size_t n = data.size() - i < 3 ? data.size() - i : 3;
        uint32_t v = uint32_t(uint8_t(data[i])) << 16;
        if (n > 1)
            v |= uint32_t(uint8_t(data[i + 1])) << 8;
        if (n > 2)
            v |= uint8_t(data[i + 2]);
        // `n` bytes fill n + 1 characters, '=' the rest: the single byte 0x4D gives indices 19 and
        // 16, hence "TQ==".
        for (size_t j = 0; j < 4; ++j)
            out += j <= n ? alphabet[(v >> (18 - 6 * j)) & 63] : '=';
    }
    return out;
}

} // namespace

std::string webSocketAccept(const std::string& key) {
    // The key is hashed as the text received, not base64-decoded, so a stray space or line end in
    // it changes the answer.
    return base64(sha1(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"));
}
