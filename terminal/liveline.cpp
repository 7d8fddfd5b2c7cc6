/*
 * Edits one terminal line in place: text, style runs and cursor change together. Positions count
 * UTF-16 units while cursor moves count characters, so a surrogate pair takes two positions but
 * one step. write() appends at the end of the text or hands over to overwrite(); changes in the
 * middle go through replace(), which cuts the runs with splitAt(). The run lengths add up to the
 * text's length, and code that changes shown text lowers m_unchanged.
 */
#include "terminal/liveline.h"

namespace {
bool hasSurrogate(const QChar* chars, int length) {
    for (int i = 0; i < length; ++i)
        if (chars[i].isSurrogate())
            return true;
    return false;
}
} // namespace

int LiveLine::write(const QChar* chars, int length, const TextStyle& style) {
    const int room = maxChars - m_cursor;
    if (room <= 0 || length <= 0)
        return 0;
    int taken = std::min(length, room);
    // With one place left and a pair to write, both halves are taken: from 4095 the cursor goes to
    // 4097.
    if (taken < length && chars[taken - 1].isHighSurrogate() && chars[taken].isLowSurrogate())
        ++taken;
    if (m_cursor == m_text.size()) {
        append(chars, taken, style);
        m_cursor += taken;
        return taken;
    }
    return overwrite(chars, taken, style);
}

void LiveLine::append(const QChar* chars, int length, const TextStyle& style) {
    m_text.append(chars, length);
    if (!m_runs.empty() && m_runs.back().style == style)
        m_runs.back().length += length;
    else
        m_runs.push_back({length, style});
}

int LiveLine::overwrite(const QChar* chars, int length, const TextStyle& style) {
    const int size = int(m_text.size());
    const int covered = std::min(length, size - m_cursor);
    // A pair under the end of the new text would lose its first half: character by character.
    const int checked = std::min(covered + 1, size - m_cursor);
    if (hasSurrogate(chars, length) || hasSurrogate(m_text.constData() + m_cursor, checked)) {
        for (int i = 0; i < length;) {
            const int newLength =
                chars[i].isHighSurrogate() && i + 1 < length && chars[i + 1].isLowSurrogate() ? 2
                                                                                              : 1;
            const int oldLength = m_cursor < m_text.size() ? cellLength(m_cursor) : 0;
            // A pair over a single character makes the line longer than its cells: the line
            // stays within its limit all the same.
            if (newLength > oldLength && int(m_text.size()) + newLength - oldLength > maxChars + 1)
                return i;
            changedFrom(m_cursor);
            replace(m_cursor, m_cursor + oldLength, chars + i, newLength, style);
            m_cursor += newLength;
            i += newLength;
        }
        return length;
    }
    // Only what differs counts as changed: a line rewritten after a CR with the same start keeps
    // that start in the view.
    int same = 0;
    size_t run = 0;
    int runEnd = m_runs.empty() ? 0 : m_runs[0].length;
    const QChar* text = m_text.constData();
    for (; same < covered; ++same) {
        const int at = m_cursor + same;
        while (at >= runEnd)
            runEnd += m_runs[++run].length;
        if (text[at] != chars[same] || m_runs[run].style != style)
            break;
    }
    // "15%" over "10%" in the same style: same is 1, so only "5%" is replaced and the first
    // character stays unchanged.
    if (same < covered) {
        changedFrom(m_cursor + same);
        replace(m_cursor + same, m_cursor + covered, chars + same, covered - same, style);
    }
    // Growth past the old end needs no changedFrom(): m_unchanged is never more than the old
    // length.
    if (covered < length)
        append(chars + covered, length - covered, style);
    m_cursor += length;
    return length;
}

void LiveLine::replace(int from, int to, const QChar* chars, int length, const TextStyle& style) {
    if (length == 0)
        m_text.remove(from, to - from);
    else
        m_text.replace(from, to - from, chars, length);
    // splitAt() reads run lengths only, so the text may change first. As `to` is not before
    // `from`, the second split leaves the index `at` valid. Blue over [2, 4) of five red
    // characters gives runs of 2, 2 and 1.
    size_t at = splitAt(from);
    const size_t end = splitAt(to); // may grow the vector: no iterator into it before this
    m_runs.erase(m_runs.begin() + std::ptrdiff_t(at), m_runs.begin() + std::ptrdiff_t(end));
    if (length == 0)
        return;
    // Joined to a neighbour of the same style, so that the view gets as few runs as it can.
    if (at > 0 && m_runs[at - 1].style == style) {
        m_runs[--at].length += length;
    } else {
        m_runs.insert(m_runs.begin() + std::ptrdiff_t(at), {length, style});
    }
    if (at + 1 < m_runs.size() && m_runs[at + 1].style == style) {
        m_runs[at].length += m_runs[at + 1].length;
        m_runs.erase(m_runs.begin() + std::ptrdiff_t(at + 1));
    }
}

size_t LiveLine::splitAt(int at) {
    size_t i = 0;
    int start = 0;
    while (i < m_runs.size() && start + m_runs[i].length <= at)
        start += m_runs[i++].length;
    // With runs of 5 and 3, at 6 makes them 5, 1 and 2 and returns 2; at 5 splits nothing and
    // returns 1; the end of the text gives m_runs.size().
    if (i < m_runs.size() && start < at) {
        const StyleRun tail{start + m_runs[i].length - at, m_runs[i].style};
        m_runs[i].length = at - start;
        m_runs.insert(m_runs.begin() + std::ptrdiff_t(++i), tail);
    }
    return i;
}

void LiveLine::left(int cells) {
    for (; cells > 0 && m_cursor > 0; --cells) {
        --m_cursor;
        if (m_cursor > 0 && m_text.at(m_cursor).isLowSurrogate() &&
            m_text.at(m_cursor - 1).isHighSurrogate())
            --m_cursor;
    }
}

void LiveLine::right(int cells) {
    for (; cells > 0 && m_cursor < m_text.size(); --cells)
        m_cursor += cellLength(m_cursor);
    // From 2 in "abc", right(4) takes one step to the end and adds three blanks; the cursor is
    // then at 6.
    const int blanks = std::min(cells, maxChars - m_cursor);
    if (blanks > 0) {
        append(QString(blanks, QLatin1Char(' ')).constData(), blanks, TextStyle());
        m_cursor += blanks;
    }
}

void LiveLine::eraseToEnd() {
    if (m_cursor >= m_text.size())
        return;
    changedFrom(m_cursor);
    replace(m_cursor, int(m_text.size()), nullptr, 0, TextStyle());
}

void LiveLine::eraseToCursor() {
    const int end = m_cursor < m_text.size() ? m_cursor + cellLength(m_cursor) : m_cursor;
    // Counted before the text changes, because a pair becomes a single blank and positions shift:
    // with a pair, then "ab", and the cursor on a, two blanks replace three units and the cursor
    // moves from 2 to 1.
    const int cursorCells = cellsBefore(m_cursor);
    const int blanks = cellsBefore(end);
    changedFrom(0);
    replace(0, end, QString(blanks, QLatin1Char(' ')).constData(), blanks, TextStyle());
    m_cursor = cursorCells;
}

void LiveLine::erase() {
    // Only the part before the cursor is kept, as blanks; what follows goes.
    m_cursor = cellsBefore(m_cursor);
    changedFrom(0);
    m_text = QString(m_cursor, QLatin1Char(' '));
    m_runs.clear();
    if (m_cursor > 0)
        m_runs.push_back({m_cursor, TextStyle()});
}

void LiveLine::clear() {
    m_text.truncate(0); // keeps the memory for the next line
    m_runs.clear();
    m_cursor = 0;
    m_unchanged = 0;
}

// `end` has to be at a character boundary; inside a pair, the whole pair is counted.
int LiveLine::cellsBefore(int end) const {
    int cells = 0;
    for (int i = 0; i < end; i += cellLength(i))
        ++cells;
    return cells;
}

// An unpaired half counts as a character of its own.
int LiveLine::cellLength(int at) const {
    return m_text.at(at).isHighSurrogate() && at + 1 < m_text.size() &&
                   m_text.at(at + 1).isLowSurrogate()
               ? 2
               : 1;
}
