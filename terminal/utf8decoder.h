#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

// UTF-8 from the board, the same on Qt 5 (QTextDecoder) and Qt 6 (QStringDecoder).
//
// The decoder keeps state between calls: a character split between two calls comes out whole
// with the second, and bytes that aren't UTF-8 come out as U+FFFD, one for each such byte, so
// nothing after them is lost. A byte-order mark is kept as a character.
class Utf8Decoder {
public:
    Utf8Decoder();
    ~Utf8Decoder();
    Utf8Decoder(const Utf8Decoder&) = delete;
    Utf8Decoder& operator=(const Utf8Decoder&) = delete;

    QString decode(const QByteArray& bytes);

    // `bytes` whole as text, or nothing when they aren't valid UTF-8 or end inside a character.
    static std::optional<QString> strict(const QByteArray& bytes);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
