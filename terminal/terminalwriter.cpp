#include "terminal/terminalwriter.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>

namespace {
// Queued output shows at once when this much waits. The view lays out a run of another style some
// twenty times slower than a plain character, so a flood that changes colour with every character
// comes in smaller batches, each quick enough for the window to stay responsive.
constexpr int maxQueueChars = 128 * 1024;
constexpr size_t maxQueueRuns = 3000;

// Characters that QTextCursor::insertText would turn into a line break of the view's own, which
// the line kept here wouldn't know of: U+2029 breaks the line as LF does, the other two (which
// mark frames in a QTextDocument) show as U+FFFD.
bool breaksBlock(QChar c) {
    return c.unicode() >= 0x2029 &&
           (c == QChar::ParagraphSeparator || c.unicode() == 0xfdd0 || c.unicode() == 0xfdd1);
}
} // namespace

void TerminalWriter::write(const QString& text) {
    if (!m_line.isEmpty())
        newLine();
    // A parser and a style of its own: the board may be in the middle of a sequence or a colour.
    VtParser parser;
    TextStyle plain;
    m_style = &plain;
    parser.feed(text, *this);
    m_style = &m_boardStyle;
    if (!m_line.isEmpty())
        newLine();
    show(true);
}

void TerminalWriter::queue(const QString& text) {
    if (text.isEmpty())
        return;
    // Read at once, so that the work waiting to be shown is known; shown at the next flush.
    m_queuedChars += text.size();
    m_parser.feed(text, *this);
}

bool TerminalWriter::queueTooLarge() const {
    return m_queuedChars >= maxQueueChars ||
           m_doneRuns.size() + m_line.runs().size() >= maxQueueRuns;
}

void TerminalWriter::flushIfDue() {
    if (m_queuedChars > 0 && queueTooLarge())
        flush();
}

void TerminalWriter::flush() {
    if (m_queuedChars > 0)
        show(false);
}

void TerminalWriter::clear() {
    m_queuedChars = 0;
    eraseAll();
    m_erased = false;
    m_view->clear();
    m_shownLength = 0;
    m_shownCursor = 0;
}

void TerminalWriter::startOver() {
    flush();
    m_parser.reset();
    m_boardStyle = TextStyle();
}

QTextCursor TerminalWriter::boardCursor() const {
    QTextCursor cursor(m_view->document());
    cursor.setPosition(boardPosition());
    return cursor;
}

int TerminalWriter::boardPosition() const {
    const QTextBlock last = m_view->document()->lastBlock();
    return last.position() + std::min(m_shownCursor, last.length() - 1);
}

void TerminalWriter::text(const QChar* chars, int length) {
    for (;;) {
        int plain = 0;
        while (plain < length && !breaksBlock(chars[plain]))
            ++plain;
        put(chars, plain);
        if (plain == length)
            return;
        if (chars[plain] == QChar::ParagraphSeparator) {
            newLine();
        } else {
            const QChar replacement(QChar::ReplacementCharacter);
            put(&replacement, 1);
        }
        chars += plain + 1;
        length -= plain + 1;
    }
}

void TerminalWriter::put(const QChar* chars, int length) {
    while (length > 0) {
        const int taken = m_line.write(chars, length, *m_style);
        if (taken == 0)
            newLine(); // the line is full
        chars += taken;
        length -= taken;
    }
}

void TerminalWriter::control(QChar c) {
    switch (c.unicode()) {
    case '\r':
        m_line.carriageReturn();
        break;
    case '\n':
    case '\v':
    case '\f':
        newLine();
        break;
    case '\b':
        m_line.left(1);
        break;
    case '\t':
        put(&c, 1);
        break;
    default:
        break; // BEL and the rest show nothing
    }
}

void TerminalWriter::csi(const VtCsi& sequence) {
    if (!sequence.privateMarker.isNull() || sequence.intermediateCount > 0)
        return;
    switch (sequence.final) {
    case 'C':
        m_line.right(std::max(1, sequence.param(0, 1)));
        break;
    case 'D':
        m_line.left(std::max(1, sequence.param(0, 1)));
        break;
    case 'J':
        // The board's line is the last one: below it there is nothing, above it the scroll-back,
        // which only a whole erase takes away.
        if (sequence.param(0, 0) == 0)
            m_line.eraseToEnd();
        else if (sequence.param(0, 0) >= 2)
            eraseAll();
        break;
    case 'K':
        switch (sequence.param(0, 0)) {
        case 0:
            m_line.eraseToEnd();
            break;
        case 1:
            m_line.eraseToCursor();
            break;
        case 2:
            m_line.erase();
            break;
        default:
            break;
        }
        break;
    case 'm':
        applySgr(*m_style, sequence);
        break;
    default:
        break; // there is no screen to address in a scroll-back view
    }
}

void TerminalWriter::escape(const VtEscape& sequence) {
    if (sequence.intermediateCount == 0 && sequence.final == 'c') {
        eraseAll();
        *m_style = TextStyle();
    }
}

void TerminalWriter::newLine() {
    if (m_lineInView)
        m_kept = std::min(m_kept, m_line.unchanged());
    m_lineInView = false;
    m_done += m_line.text();
    m_done += QLatin1Char('\n');
    for (const StyleRun& run : m_line.runs())
        addDoneRun(run.length, run.style);
    // The line break goes with the run before it.
    if (m_doneRuns.empty())
        m_doneRuns.push_back({1, TextStyle()});
    else
        ++m_doneRuns.back().length;
    ++m_doneLines;
    m_line.clear();
}

void TerminalWriter::addDoneRun(int length, const TextStyle& style) {
    if (!m_doneRuns.empty() && m_doneRuns.back().style == style)
        m_doneRuns.back().length += length;
    else
        m_doneRuns.push_back({length, style});
}

void TerminalWriter::eraseAll() {
    m_done.clear();
    m_doneRuns.clear();
    m_doneLines = 0;
    m_lineInView = true;
    m_kept = 0;
    m_line.clear();
    m_erased = true;
}

void TerminalWriter::show(bool scrollToEnd) {
    m_queuedChars = 0;
    QTextDocument* doc = m_view->document();
    QScrollBar* bar = m_view->verticalScrollBar();
    const bool toEnd = scrollToEnd || bar->value() >= bar->maximum();
    if (m_erased) {
        m_view->clear();
        m_erased = false;
        m_shownLength = 0;
    }
    // The view's last line was changed behind the writer's back (emptied): it is written anew.
    if (doc->lastBlock().length() - 1 != m_shownLength)
        m_kept = 0;
    const int lineLength = int(m_line.text().size());
    int kept = m_lineInView ? std::min(m_kept, m_line.unchanged()) : m_kept;
    if (m_doneLines == 0 && kept == lineLength && m_shownLength == lineLength) {
        m_shownCursor = m_line.cursor();
        if (scrollToEnd)
            bar->setValue(bar->maximum());
        return;
    }
    const QPalette palette = m_view->palette();
    m_formats.setViewColours(palette.color(QPalette::Text), palette.color(QPalette::Base));

    const int limit = m_view->maximumBlockCount();
    bool replaceAll = false;
    int removedLines = 0;
    if (limit > 0 && m_doneLines >= limit) {
        // More finished lines than the view keeps: the oldest of them are never shown.
        dropDoneLines(m_doneLines - limit + 1);
        replaceAll = true;
        kept = 0;
    } else {
        removedLines = makeRoom(!toEnd);
    }

    QTextCursor cursor(doc);
    // Within the edit block a cursor that is placed lays out no line; moving it would lay out
    // the last line only to replace it.
    cursor.beginEditBlock();
    if (!replaceAll)
        cursor.setPosition(doc->lastBlock().position() + kept);
    cursor.setPosition(doc->characterCount() - 1, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // The first finished line is the view's last line, of which `kept` characters are there.
    insertRuns(cursor, m_done, m_doneRuns, m_lineInView ? 0 : kept);
    insertRuns(cursor, m_line.text(), m_line.runs(), m_lineInView ? kept : 0);
    cursor.endEditBlock();

    m_done.truncate(0); // keeps the memory for the next batch
    m_doneRuns.clear();
    m_doneLines = 0;
    m_lineInView = true;
    m_line.markShown();
    m_kept = m_shownLength = lineLength;
    m_shownCursor = m_line.cursor();
    if (toEnd)
        bar->setValue(bar->maximum());
    else if (removedLines > 0)
        bar->setValue(std::max(0, bar->value() - removedLines));
}

void TerminalWriter::insertRuns(QTextCursor& cursor, const QString& text,
                                const std::vector<StyleRun>& runs, int skip) {
    int at = 0;
    for (const StyleRun& run : runs) {
        const int from = std::max(at, skip);
        // The document copies what it is given: the run is passed where it stands.
        if (from < at + run.length)
            cursor.insertText(QString::fromRawData(text.constData() + from, at + run.length - from),
                              m_formats.format(run.style));
        at += run.length;
    }
}

int TerminalWriter::makeRoom(bool countLayoutLines) {
    const int limit = m_view->maximumBlockCount();
    QTextDocument* doc = m_view->document();
    if (limit <= 0)
        return 0;
    const int excess = std::min(doc->blockCount() + m_doneLines - limit, doc->blockCount() - 1);
    if (excess <= 0)
        return 0;
    int layoutLines = 0;
    const QTextBlock keep = doc->findBlockByNumber(excess);
    if (countLayoutLines)
        for (QTextBlock block = doc->begin(); block != keep; block = block.next())
            layoutLines += block.lineCount();
    // In an edit block, so that placing the cursor doesn't lay out the oldest line that stays.
    QTextCursor cut(doc);
    cut.beginEditBlock();
    cut.setPosition(keep.position(), QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    cut.endEditBlock();
    return layoutLines;
}

void TerminalWriter::dropDoneLines(int count) {
    int end = 0;
    for (int i = 0; i < count; ++i)
        end = int(m_done.indexOf(QLatin1Char('\n'), end)) + 1;
    m_done.remove(0, end);
    m_doneLines -= count;
    auto run = m_doneRuns.begin();
    for (int left = end; left > 0;) {
        if (run->length <= left) {
            left -= run->length;
            ++run;
        } else {
            run->length -= left;
            left = 0;
        }
    }
    m_doneRuns.erase(m_doneRuns.begin(), run);
}
