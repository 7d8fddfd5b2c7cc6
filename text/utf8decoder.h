#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// UTF-8 from the board, decoded the same on every Qt.
//
// The decoder keeps state between calls: a character split between two calls comes out whole
// with the second. Every byte that isn't part of a valid character comes out as one U+FFFD, so
// nothing before or after it is lost, however the bytes are split. A byte-order mark is kept
// as a character.
//
// Qt's own stateful decoders (QTextDecoder, QStringDecoder) drop the byte after a character
// that was cut off at the end of one call and not continued in the next, so they can't serve.
class Utf8Decoder {
public:
    QString decode(const QByteArray& bytes) {
        QString text;
        decode(bytes, text);
        return text;
    }
    // Decodes into `text`, replacing what it held and keeping its memory: a reader that decodes
    // read after read into the same string allocates only when a read is longer than any before.
    void decode(const QByteArray& bytes, QString& text);

    // `bytes` whole as text, or nothing when they aren't valid UTF-8 or end inside a character.
    static std::optional<QString> strict(const QByteArray& bytes);

private:
    // The kept start of a character and `bytes` after it, in m_joined; m_pending is emptied.
    const QByteArray& joinedWithPending(const QByteArray& bytes);

    QByteArray m_pending; // the start of a character that continues in the next call
    QByteArray m_joined;  // that start and the next read
    int m_invalid = 0;
};
