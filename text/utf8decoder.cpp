#include "text/utf8decoder.h"

namespace {

// The length of the character that `lead` starts, and the range its second byte must be in
// (which rules out overlong forms, surrogates and code points above U+10FFFF); 0 for a byte
// that starts no character.
struct Lead {
    int length = 0;
    uchar low = 0x80;
    uchar high = 0xbf;
};

Lead leadOf(uchar b) {
    if (b >= 0xc2 && b <= 0xdf)
        return {2, 0x80, 0xbf};
    if (b == 0xe0)
        return {3, 0xa0, 0xbf};
    if (b == 0xed)
        return {3, 0x80, 0x9f};
    if (b >= 0xe1 && b <= 0xef)
        return {3, 0x80, 0xbf};
    if (b == 0xf0)
        return {4, 0x90, 0xbf};
    if (b >= 0xf1 && b <= 0xf3)
        return {4, 0x80, 0xbf};
    if (b == 0xf4)
        return {4, 0x80, 0x8f};
    return {};
}

// Empties `buffer` and makes room for `size` elements in the memory it has where that is enough.
template <typename Buffer> void emptyFor(Buffer& buffer, int size) {
    buffer.resize(0);
    if (buffer.capacity() < size)
        buffer.reserve(size);
}

} // namespace

void Utf8Decoder::decode(const QByteArray& bytes, QString& text) {
    // Most reads start on a character: then the bytes are read where they are, not copied.
    const QByteArray& input = m_pending.isEmpty() ? bytes : joinedWithPending(bytes);
    const auto* data = reinterpret_cast<const uchar*>(input.constData());
    const int size = int(input.size());
    emptyFor(text, size);
    int i = 0;
    while (i < size) {
        const uchar b = data[i];
        if (b < 0x80) {
            // Most of what a board prints is ASCII: take a whole run at once.
            int end = i + 1;
            while (end < size && data[end] < 0x80)
                ++end;
            text += QLatin1String(input.constData() + i, end - i);
            i = end;
            continue;
        }
        const Lead lead = leadOf(b);
        int k = 1;
        bool valid = lead.length > 0;
        for (; valid && k < lead.length && i + k < size; ++k) {
            const uchar c = data[i + k];
            valid = k == 1 ? c >= lead.low && c <= lead.high : (c & 0xc0) == 0x80;
        }
        if (valid && k < lead.length) {
            // Cut off at the end: the rest comes with the next call.
            emptyFor(m_pending, size - i);
            m_pending.append(input.constData() + i, size - i);
            break;
        }
        if (!valid) {
            text += QChar(QChar::ReplacementCharacter);
            ++m_invalid;
            ++i;
            continue;
        }
        char32_t code = b & (0xff >> (lead.length + 1));
        for (int j = 1; j < lead.length; ++j)
            code = (code << 6) | (data[i + j] & 0x3f);
        // Not QString::fromUcs4(), which would take U+FEFF for a byte-order mark and drop it.
        if (QChar::requiresSurrogates(code)) {
            text += QChar(QChar::highSurrogate(code));
            text += QChar(QChar::lowSurrogate(code));
        } else {
            text += QChar(char16_t(code));
        }
        i += lead.length;
    }
}

const QByteArray& Utf8Decoder::joinedWithPending(const QByteArray& bytes) {
    emptyFor(m_joined, int(m_pending.size() + bytes.size()));
    m_joined.append(m_pending.constData(), m_pending.size());
    m_joined.append(bytes.constData(), bytes.size());
    m_pending.resize(0);
    return m_joined;
}

std::optional<QString> Utf8Decoder::strict(const QByteArray& bytes) {
    Utf8Decoder decoder;
    QString text = decoder.decode(bytes);
    if (decoder.m_invalid > 0 || !decoder.m_pending.isEmpty())
        return std::nullopt;
    return text;
}
