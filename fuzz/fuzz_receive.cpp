// The receive path: bytes from the board, split anywhere, go through the decoder, the escape
// sequence reader and the terminal writer into a real view. Whatever the splits, the view shows
// what the whole would show, in the same styles and with the board's cursor in the same place,
// and the writer makes up no U+FFFD of its own.
//
// The first input byte chooses the splits; the rest is what the board sends.
//
// What an input costs is the view's work: each time the writer brings it up to date, the view
// lays out its last line anew, and emptying it sets up a new document. So the two views live as
// long as the process, the split feed shows a long input a few times rather than after every
// other read, and each input empties the views before it ends, with the events they posted
// delivered: libFuzzer runs an input again, and then searches the whole heap for leaks, whenever
// it made more allocations than it freed. The views are emptied as documents, not as editors:
// the editor's clear() also lays out the empty line for its text cursor, which nothing here
// shows; and a document emptied only of its text would keep every format it was ever given, so
// an input that brings a new colour would keep memory and be run twice.
#include "terminal/terminalwriter.h"
#include "text/utf8decoder.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

QPlainTextEdit* newView() {
    auto* view = new QPlainTextEdit;
    view->setReadOnly(true);
    view->setUndoRedoEnabled(false);
    // Few lines, so that inputs of a few kilobytes reach the limit and old lines go.
    view->setMaximumBlockCount(40);
    // The terminal's font, which also spares the view a search for a font of its own. Glyphs
    // are shaped only where the script needs it: shaping is much of laying out a line, and
    // nothing checked here (text, formats, positions) depends on it.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleStrategy(QFont::PreferNoShaping);
    view->setFont(font);
    // A window of its own, as the terminal has: without one the view asks for the screen it is
    // on by its position, for every line it lays out.
    view->winId();
    return view;
}

// A run of the view's text in one format: where it is, its colours (-1: the view's own) and
// its weight.
struct Run {
    int position;
    int length;
    qint64 foreground;
    qint64 background;
    int weight;
    bool operator==(const Run& o) const {
        return position == o.position && length == o.length && foreground == o.foreground &&
               background == o.background && weight == o.weight;
    }
};

// What a view shows: its text, the runs of each format, and the board's cursor.
struct Shown {
    QString text;
    std::vector<Run> runs;
    int cursor;
    bool operator==(const Shown& o) const {
        return text == o.text && runs == o.runs && cursor == o.cursor;
    }
};

Shown shown(const QPlainTextEdit& view, const TerminalWriter& writer) {
    Shown out{view.toPlainText(), {}, writer.boardPosition()};
    auto colour = [](const QTextCharFormat& format, QTextFormat::Property p) {
        return format.hasProperty(p) ? qint64(format.brushProperty(p).color().rgba()) : -1;
    };
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            out.runs.push_back({fragment.position(), fragment.length(),
                                colour(format, QTextFormat::ForegroundBrush),
                                colour(format, QTextFormat::BackgroundBrush), format.fontWeight()});
        }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own event loop instead of GLib's, which writes to a wake-up descriptor for every event
    // a view posts; nothing here runs a loop, the posted events are delivered by hand.
    qputenv("QT_NO_GLIB", "1");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const unsigned seed = data[0];
    // Read where libFuzzer put them: a read past their end is one past its buffer.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data) + 1, int(size) - 1);

    static QPlainTextEdit* splitView = newView();
    static QPlainTextEdit* wholeView = newView();
    TerminalWriter split(splitView);
    {
        Utf8Decoder decoder;
        QString read; // one buffer for every read, as a reader of the line would keep it
        // Reads of 1 to 8 bytes, in a pattern the seed picks, each queued. The view is brought
        // up to date after some of them: in a short input after every other read, in a long one
        // some three times over its length.
        const int every = 1 + int(bytes.size()) / 24;
        int chances = 0;
        int at = 0;
        for (unsigned step = seed; at < bytes.size(); step = step * 37 + 11) {
            const int length = std::min(int(step % 8) + 1, int(bytes.size()) - at);
            decoder.decode(QByteArray::fromRawData(bytes.constData() + at, length), read);
            split.queue(read);
            if (step & 0x10)
                split.flushIfDue();
            if ((step & 0x20) && ++chances % every == 0)
                split.flush();
            at += length;
        }
        split.flush();
    }
    TerminalWriter whole(wholeView);
    const QString text = Utf8Decoder().decode(bytes);
    whole.queue(text);
    whole.flush();

    const Shown shownSplit = shown(*splitView, split);
    if (!(shownSplit == shown(*wholeView, whole)))
        std::abort();
    // U+FFFD only for bytes that aren't UTF-8 (or sent as such), and for the two characters
    // that would break the view's lines of their own accord.
    const int marks =
        int(text.count(QChar(0xfffd)) + text.count(QChar(0xfdd0)) + text.count(QChar(0xfdd1)));
    if (shownSplit.text.count(QChar(0xfffd)) > marks)
        std::abort();

    // Every input leaves the views alike: empty, the empty line laid out (which the view does
    // only when something asks), so that none keeps memory the next one frees.
    for (QPlainTextEdit* view : {splitView, wholeView}) {
        view->document()->clear();
        view->document()->documentLayout()->blockBoundingRect(view->document()->firstBlock());
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
