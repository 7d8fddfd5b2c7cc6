/*
 * Writes the command line's lines to the standard streams and keeps progress bars below them.
 * Result, note and output lines go through write(), which erases the bars first; progress() only
 * stores numbers and marks them dirty, and a timer does the redrawing. m_drawn, the number of bar
 * lines on the screen, tells eraseBars() how far to go up, so text that reaches the terminal by
 * another way while bars stand would make it clear the wrong lines. plain() is such a way and
 * belongs where no bars are shown.
 */
#include "cli/console.h"

#include "cli/consoleio.h"

#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

// A bar is redrawn at most this often.
constexpr int redrawMs = 100;
// A transfer shorter than this shows no bar at all.
constexpr qint64 barDelayMs = 500;
constexpr int barWidth = 24;

} // namespace

Console::Console(bool prefixed, QObject* parent)
    : QObject(parent), m_prefixed(prefixed), m_bars(isTerminal(StdStream::Err)),
      m_redraw(new QTimer(this)) {
    m_redraw->setInterval(redrawMs);
    connect(m_redraw, &QTimer::timeout, this, [this] {
        if (m_dirty)
            drawBars();
    });
}

Console::~Console() {
    // Bars can still stand here when a run is broken off; left alone, they would stay in the
    // terminal after the program ends.
    eraseBars();
}

QByteArray Console::prefixOf(const QString& port) const {
    return m_prefixed ? "[" + port.toUtf8() + "] " : QByteArray();
}

void Console::write(FILE* stream, const QByteArray& bytes) {
    // The bars stand below the lines: they go while a line is written and come back with the
    // next redraw.
    eraseBars();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void Console::plain(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void Console::result(const QString& port, const QString& text) {
    write(stdout, prefixOf(port) + text.toUtf8() + '\n');
}

void Console::note(const QString& port, const QString& text) {
    write(stderr, prefixOf(port) + text.toUtf8() + '\n');
}

void Console::output(const QString& port, const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    // With one board nothing is held back, so a prompt without a line end shows at once.
    if (!m_prefixed) {
        write(stdout, bytes);
        return;
    }
    QByteArray& partial = m_partial[port];
    partial += bytes;
    // Everything up to the last line end goes out and the rest waits. With "ab" held and "c\nde"
    // arriving, "abc" is printed behind its port and "de" stays. left(end) leaves out that last
    // '\n', which would otherwise add an empty line to the split.
    const int end = int(partial.lastIndexOf('\n'));
    if (end < 0)
        return;
    QByteArray lines;
    for (const QByteArray& line : partial.left(end).split('\n'))
        lines += prefixOf(port) + line + '\n';
    partial.remove(0, end + 1);
    write(stdout, lines);
}

void Console::endOutput(const QString& port) {
    if (!m_prefixed)
        return;
    // take() also removes the entry, so a second call finds nothing to print.
    const QByteArray rest = m_partial.take(port);
    if (!rest.isEmpty())
        write(stdout, prefixOf(port) + rest + '\n');
}

void Console::progress(const QString& port, qint64 done, qint64 total) {
    // A total of zero must not get through, as barLine() divides by it.
    if (!m_bars || total <= 0)
        return;
    auto it = m_progress.find(port);
    // The first report starts the clock that barDelayMs is measured against; later ones only
    // update the numbers.
    if (it == m_progress.end()) {
        it = m_progress.insert(port, Bar());
        it->since.start();
        m_order << port;
    }
    // Capped because a value above the total would give barLine() more than barWidth marks and a
    // negative rest.
    it->done = std::min(done, total);
    it->total = total;
    m_dirty = true;
    if (!m_redraw->isActive())
        m_redraw->start();
}

void Console::progressOver(const QString& port) {
    if (!m_progress.remove(port))
        return;
    m_order.removeAll(port);
    eraseBars();
    // Set here as well because eraseBars() returns early when nothing is drawn. The bars of the
    // other boards come back with the next tick.
    m_dirty = true;
    if (m_progress.isEmpty())
        m_redraw->stop();
}

void Console::eraseBars() {
    // Has to return here: terminals commonly take a count of 0 in the cursor-up sequence as 1,
    // which would clear a line of real output.
    if (m_drawn == 0)
        return;
    // Up to the first bar, and everything from there on cleared.
    const QByteArray erase = "\x1b[" + QByteArray::number(m_drawn) + "A\r\x1b[J";
    std::fwrite(erase.constData(), 1, size_t(erase.size()), stderr);
    std::fflush(stderr);
    m_drawn = 0;
    m_dirty = true;
}

QByteArray Console::barLine(const QString& port, const Bar& bar, int columns) const {
    // Whole-number division rounds down, so the bar is full only at the very end: 512 of 2048
    // bytes give 6 '#', 18 '-' and 25 %.
    const int filled = int(bar.done * barWidth / bar.total);
    const QLocale german(QLocale::German, QLocale::Germany);
    const QString text =
        QStringLiteral("[%1%2] %3 %  %4 von %5 Bytes")
            .arg(QString(filled, QLatin1Char('#')), QString(barWidth - filled, QLatin1Char('-')))
            .arg(int(bar.done * 100 / bar.total), 3)
            .arg(german.toString(bar.done), german.toString(bar.total));
    // The port's prefix counts towards the width: with 80 columns, a line of 80 bytes or more is
    // cut to 79.
    QByteArray line = prefixOf(port) + text.toUtf8();
    // A bar wider than the terminal would wrap, and the next redraw would miss its lines.
    if (line.size() >= columns)
        line.truncate(std::max(0, columns - 1));
    return line + '\n';
}

void Console::drawBars() {
    m_dirty = false;
    eraseBars();
    // eraseBars() sets the flag again when it removed bars; left set, it would cause a redraw at
    // every tick without new numbers.
    m_dirty = false;
    const int columns = terminalColumns();
    QByteArray bars;
    int lines = 0;
    for (const QString& port : m_order) {
        const Bar& bar = m_progress[port];
        if (bar.since.elapsed() < barDelayMs) {
            m_dirty = true; // shown once it has run long enough
            continue;
        }
        bars += barLine(port, bar, columns);
        ++lines;
    }
    if (lines == 0)
        return;
    // Buffered output has to reach the terminal before the bars do, or it would appear below them
    // and spoil the count of lines to go up.
    std::fflush(stdout);
    std::fwrite(bars.constData(), 1, size_t(bars.size()), stderr);
    std::fflush(stderr);
    m_drawn = lines;
}
