// The receive path: bytes from the board, split anywhere, go through the decoder, the escape
// sequence reader and the terminal writer into a real view. Whatever the splits, the view shows
// what the whole would show, in the same styles and with the board's cursor in the same place,
// and the writer makes up no U+FFFD of its own.
//
// The first input byte chooses the splits; the rest is what the board sends.
#include "terminal/terminalwriter.h"
#include "text/utf8decoder.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <cstdint>
#include <cstdlib>

namespace {

QPlainTextEdit* newView() {
    auto* view = new QPlainTextEdit;
    view->setReadOnly(true);
    view->setUndoRedoEnabled(false);
    // Few lines, so that inputs of a few kilobytes reach the limit and old lines go.
    view->setMaximumBlockCount(40);
    return view;
}

// The view's text, each run's format and the board's cursor.
QString shown(const QPlainTextEdit& view, const TerminalWriter& writer) {
    QString out = view.toPlainText();
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            auto colour = [&](QTextFormat::Property p) {
                return format.hasProperty(p) ? qint64(format.brushProperty(p).color().rgba()) : -1;
            };
            out += QString("|%1+%2:%3/%4/%5")
                       .arg(it.fragment().position())
                       .arg(it.fragment().length())
                       .arg(colour(QTextFormat::ForegroundBrush))
                       .arg(colour(QTextFormat::BackgroundBrush))
                       .arg(format.fontWeight());
        }
    return out + QString("|cursor %1").arg(writer.boardCursor().position());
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

    static QPlainTextEdit* splitView = newView();
    static QPlainTextEdit* wholeView = newView();
    splitView->clear();
    wholeView->clear();
    TerminalWriter split(splitView);
    {
        Utf8Decoder decoder;
        // Chunks of 1 to 8 bytes, in a pattern the seed picks; some are queued, some shown.
        int at = 0;
        for (unsigned step = seed; at < bytes.size(); step = step * 37 + 11) {
            const int length = int(step % 8) + 1;
            split.queue(decoder.decode(bytes.mid(at, length)));
            if (step & 0x10)
                split.flushIfDue();
            if (step & 0x20)
                split.flush();
            at += length;
        }
        split.flush();
    }
    TerminalWriter whole(wholeView);
    const QString text = Utf8Decoder().decode(bytes);
    whole.queue(text);
    whole.flush();

    const QString shownSplit = shown(*splitView, split);
    if (shownSplit != shown(*wholeView, whole))
        std::abort();
    // U+FFFD only for bytes that aren't UTF-8 (or sent as such), and for the two characters
    // that would break the view's lines of their own accord.
    const int marks =
        int(text.count(QChar(0xfffd)) + text.count(QChar(0xfdd0)) + text.count(QChar(0xfdd1)));
    if (splitView->toPlainText().count(QChar(0xfffd)) > marks)
        std::abort();
    return 0;
}
