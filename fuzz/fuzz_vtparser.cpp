// The escape-sequence reader alone, fast enough for millions of inputs: text cut anywhere gives
// the same events as the whole, and every event stays within the reader's bounds.
//
// The first input byte chooses the cuts; the rest is decoded as the board's bytes are.
#include "terminal/vtparser.h"
#include "text/utf8decoder.h"

#include <QStringList>
#include <cstdint>
#include <cstdlib>

namespace {

class Recorder : public VtParser::Handler {
public:
    QStringList events;

    void text(const QChar* chars, int length) override {
        if (length <= 0)
            std::abort();
        // Runs that follow each other are one, as cuts may part them.
        if (m_lastWasText)
            events.last() += QString(chars, length);
        else
            events << QString(chars, length);
        m_lastWasText = true;
    }
    void control(QChar c) override { add(QString("C%1").arg(c.unicode())); }
    void csi(const VtCsi& s) override {
        if (s.count < 0 || s.count > VtCsi::maxParams || s.intermediateCount < 0 ||
            s.intermediateCount > 2 || s.final < 0x40 || s.final > 0x7e)
            std::abort();
        QString e = QString("[%1%2").arg(s.privateMarker).arg(s.final);
        for (int i = 0; i < s.count; ++i) {
            if (s.params[size_t(i)] < -1 || s.params[size_t(i)] > VtCsi::maxValue)
                std::abort();
            e += QString(s.subParam[size_t(i)] ? ":%1" : ";%1").arg(s.params[size_t(i)]);
        }
        for (int i = 0; i < s.intermediateCount; ++i)
            e += s.intermediates[size_t(i)];
        add(e);
    }
    void escape(const VtEscape& s) override {
        if (s.intermediateCount < 0 || s.intermediateCount > 2 || s.final < 0x30 || s.final > 0x7e)
            std::abort();
        add(QString("E%1%2").arg(s.final).arg(
            QString::fromLatin1(s.intermediates.data(), s.intermediateCount)));
    }
    void stringEnd(VtParser::StringKind kind, const QString& content) override {
        if (content.size() > VtParser::maxStringChars)
            std::abort();
        add(QString("S%1:").arg(int(kind)) + content);
    }

private:
    void add(const QString& event) {
        events << event;
        m_lastWasText = false;
    }
    bool m_lastWasText = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const unsigned seed = data[0];
    const QString text =
        Utf8Decoder().decode(QByteArray(reinterpret_cast<const char*>(data) + 1, int(size) - 1));

    Recorder whole;
    VtParser().feed(text, whole);

    Recorder split;
    VtParser parser;
    int at = 0;
    for (unsigned step = seed; at < text.size(); step = step * 37 + 11) {
        const int length = int(step % 8) + 1;
        parser.feed(text.mid(at, length), split);
        at += length;
    }
    if (split.events != whole.events)
        std::abort();
    return 0;
}
