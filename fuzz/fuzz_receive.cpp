// The receive path: bytes from the board, split anywhere, go through the decoder and the
// terminal writer into a real view. Whatever the splits, the view shows what the whole would
// show (no character lost or doubled), and U+FFFD appears only for bytes that aren't UTF-8.
//
// The first input byte chooses the splits; the rest is what the board sends.
#include "terminal/terminalwriter.h"
#include "terminal/utf8decoder.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <cstdint>
#include <cstdlib>

namespace {

QPlainTextEdit* newView() {
    auto* view = new QPlainTextEdit;
    view->setMaximumBlockCount(20000);
    return view;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const unsigned seed = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, int(size) - 1);

    static QPlainTextEdit* split = newView();
    static QPlainTextEdit* whole = newView();
    split->clear();
    whole->clear();
    {
        Utf8Decoder decoder;
        TerminalWriter writer(split);
        // Chunks of 1 to 8 bytes, in a pattern the seed picks; some are queued, some shown.
        int at = 0;
        for (unsigned step = seed; at < bytes.size(); step = step * 37 + 11) {
            const int length = int(step % 8) + 1;
            writer.queue(decoder.decode(bytes.mid(at, length)));
            if (step & 0x10)
                writer.flushIfDue();
            if (step & 0x20)
                writer.flush();
            at += length;
        }
        writer.flush();
    }
    {
        Utf8Decoder decoder;
        TerminalWriter writer(whole);
        writer.write(decoder.decode(bytes));
    }
    const QString shown = split->toPlainText();
    if (shown != whole->toPlainText())
        std::abort();
    if (std::optional<QString> text = Utf8Decoder::strict(bytes);
        text && shown.count(QChar(0xfffd)) != text->count(QChar(0xfffd)))
        std::abort();
    return 0;
}
