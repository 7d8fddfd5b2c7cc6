#include "terminal/terminalwriter.h"

#include <QPlainTextEdit>
#include <QScrollBar>

namespace {
// Queued output waits at most this long, about one frame of the screen.
constexpr qint64 maxQueueMs = 12;
constexpr int maxQueueChars = 256 * 1024;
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

    QTextCursor cursor = m_view->textCursor();
    cursor.clearSelection();
    cursor.insertText(shown);
    QScrollBar* bar = m_view->verticalScrollBar();
    bar->setValue(bar->maximum());
}
