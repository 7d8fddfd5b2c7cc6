#include "terminal/terminalwriter.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>

namespace {
// Queued output waits at most this long, about one frame of the screen.
constexpr qint64 maxQueueMs = 12;
constexpr int maxQueueChars = 128 * 1024;
// Lines longer than this are broken in the view: the view lays out a line as a whole each time
// it grows, so a board that prints a megabyte without a line break would freeze it for
// minutes. A break every few thousand characters costs nothing and shows every character.
constexpr int maxLineChars = 4096;

// `text` with a line break after every maxLineChars characters without one, the first break
// after `room` characters (what the current line still takes). A surrogate pair stays whole.
QString withLongLinesBroken(const QString& text, int room) {
    QString out;
    int left = room;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator) {
            left = maxLineChars;
        } else if (left <= 0 && !c.isLowSurrogate()) {
            out += QLatin1Char('\n');
            left = maxLineChars;
        }
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QChar::ParagraphSeparator)
            --left;
        out += c;
    }
    return out;
}

// How many new blocks (lines) `text` starts in the view: it breaks at LF, at CR LF and at a
// lone CR.
int lineBreaks(const QString& text) {
    int breaks = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') || c == QChar::ParagraphSeparator)
            ++breaks;
        else if (c == QLatin1Char('\r') &&
                 (i + 1 == text.size() || text.at(i + 1) != QLatin1Char('\n')))
            ++breaks;
    }
    return breaks;
}

// Makes room for `incoming` new lines within the view's line limit by removing the oldest ones.
// The view would do the same after the insert, but its own trimming lays out every block it
// removes, which made it the slowest part of showing a flood.
void trimForIncoming(QPlainTextEdit* view, int incoming) {
    const int limit = view->maximumBlockCount();
    QTextDocument* doc = view->document();
    if (limit <= 0)
        return;
    const int excess = std::min(doc->blockCount() + incoming - limit, doc->blockCount() - 1);
    if (excess <= 0)
        return;
    QTextCursor cut(doc);
    cut.setPosition(doc->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
    cut.removeSelectedText();
}
} // namespace

void TerminalWriter::write(const QString& text) {
    flush();
    insert(text);
}

void TerminalWriter::queue(const QString& text) {
    if (m_queued.isEmpty())
        m_queuedSince.start();
    m_queued += text;
}

void TerminalWriter::flushIfDue() {
    if (!m_queued.isEmpty() &&
        (m_queuedSince.elapsed() >= maxQueueMs || m_queued.size() >= maxQueueChars))
        flush();
}

void TerminalWriter::flush() {
    if (m_queued.isEmpty())
        return;
    const QString text = m_queued;
    m_queued.clear();
    insert(text);
}

void TerminalWriter::clear() {
    m_queued.clear();
    m_lastInsertEndedInCr = false;
    m_view->clear();
}

void TerminalWriter::insert(const QString& text) {
    if (text.isEmpty())
        return;
    QString shown = text;
    // The view breaks the line at a CR and again at an LF that comes in a later insert; a CR LF
    // split between two inserts must give one line break, as it does when it comes whole.
    if (m_lastInsertEndedInCr && shown.startsWith(QLatin1Char('\n')))
        shown.remove(0, 1);
    m_lastInsertEndedInCr = text.endsWith(QLatin1Char('\r'));

    const int lineSoFar = m_view->textCursor().block().length() - 1;
    if (lineSoFar + shown.size() > maxLineChars)
        shown = withLongLinesBroken(shown, maxLineChars - lineSoFar);
    trimForIncoming(m_view, lineBreaks(shown));
    QTextCursor cursor = m_view->textCursor();
    cursor.clearSelection();
    cursor.insertText(shown);
    QScrollBar* bar = m_view->verticalScrollBar();
    bar->setValue(bar->maximum());
}
