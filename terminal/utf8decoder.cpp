/*
 * Turns UTF-8 bytes into text through QStringDecoder on Qt 6 and QTextDecoder on older Qt; both
 * branches define the same members. decode() goes through the decoder held in State, which lives
 * as long as the object, while strict() sets up its own for each call and so leaves a stream in
 * progress alone.
 */
#include "terminal/utf8decoder.h"

#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringDecoder>

struct Utf8Decoder::State {
    QStringDecoder decoder{QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom};
};

Utf8Decoder::Utf8Decoder() : m_state(std::make_unique<State>()) {}
Utf8Decoder::~Utf8Decoder() = default;

QString Utf8Decoder::decode(const QByteArray& bytes) {
    return m_state->decoder.decode(bytes);
}

std::optional<QString> Utf8Decoder::strict(const QByteArray& bytes) {
    // Stateless makes a character cut off at the end an error rather than something held for a
    // next call: E2 82 alone is refused.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                     QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

#else
#include <QTextCodec>
#include <QTextDecoder>

struct Utf8Decoder::State {
    // IgnoreHeader keeps a leading byte-order mark visible instead of swallowing it.
    std::unique_ptr<QTextDecoder> decoder{
        QTextCodec::codecForName("UTF-8")->makeDecoder(QTextCodec::IgnoreHeader)};
};

Utf8Decoder::Utf8Decoder() : m_state(std::make_unique<State>()) {}
Utf8Decoder::~Utf8Decoder() = default;

QString Utf8Decoder::decode(const QByteArray& bytes) {
    return m_state->decoder->toUnicode(bytes);
}

std::optional<QString> Utf8Decoder::strict(const QByteArray& bytes) {
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text =
        QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    // An unfinished character at the end isn't counted as invalid, just as remaining, so both
    // counts have to be zero.
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return std::nullopt;
    return text;
}
#endif
