#include "terminal/liveline.h"

#include <algorithm>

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
    if (taken < length && chars[taken - 1].isHighSurrogate() && chars[taken].isLowSurrogate())
        ++taken;
    if (m_cursor == m_text.size()) {
        m_text.append(chars, taken);
        m_styles.insert(m_styles.end(), size_t(taken), style);
        m_cursor += taken;
    } else {
        overwrite(chars, taken, style);
    }
    return taken;
}

void LiveLine::overwrite(const QChar* chars, int length, const TextStyle& style) {
    const int size = int(m_text.size());
    const int covered = std::min(length, size - m_cursor);
    // A pair under the end of the new text would lose its first half: character by character.
    const int checked = std::min(covered + 1, size - m_cursor);
    if (!hasSurrogate(chars, length) && !hasSurrogate(m_text.constData() + m_cursor, checked)) {
        // Only what differs counts as changed: a line rewritten after a CR with the same start
        // keeps that start in the view.
        QChar* text = m_text.data();
        for (int i = 0; i < covered; ++i) {
            const int at = m_cursor + i;
            if (text[at] != chars[i] || m_styles[size_t(at)] != style) {
                changedFrom(at);
                text[at] = chars[i];
                m_styles[size_t(at)] = style;
            }
        }
        if (covered < length) {
            m_text.append(chars + covered, length - covered);
            m_styles.insert(m_styles.end(), size_t(length - covered), style);
        }
        m_cursor += length;
        return;
    }
    for (int i = 0; i < length;) {
        const int newLength =
            chars[i].isHighSurrogate() && i + 1 < length && chars[i + 1].isLowSurrogate() ? 2 : 1;
        const int oldLength = m_cursor < m_text.size() ? cellLength(m_cursor) : 0;
        changedFrom(m_cursor);
        m_text.replace(m_cursor, oldLength, chars + i, newLength);
        m_styles.erase(m_styles.begin() + m_cursor, m_styles.begin() + m_cursor + oldLength);
        m_styles.insert(m_styles.begin() + m_cursor, size_t(newLength), style);
        m_cursor += newLength;
        i += newLength;
    }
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
    const int blanks = std::min(cells, maxChars - m_cursor);
    if (blanks > 0) {
        m_text.append(QString(blanks, QLatin1Char(' ')));
        m_styles.insert(m_styles.end(), size_t(blanks), TextStyle());
        m_cursor += blanks;
    }
}

void LiveLine::eraseToEnd() {
    if (m_cursor >= m_text.size())
        return;
    changedFrom(m_cursor);
    m_text.truncate(m_cursor);
    m_styles.resize(size_t(m_cursor));
}

void LiveLine::eraseToCursor() {
    const int end = m_cursor < m_text.size() ? m_cursor + cellLength(m_cursor) : m_cursor;
    const int cursorCells = cellsBefore(m_cursor);
    const int blanks = cellsBefore(end);
    changedFrom(0);
    m_text.replace(0, end, QString(blanks, QLatin1Char(' ')));
    m_styles.erase(m_styles.begin(), m_styles.begin() + end);
    m_styles.insert(m_styles.begin(), size_t(blanks), TextStyle());
    m_cursor = cursorCells;
}

void LiveLine::erase() {
    m_cursor = cellsBefore(m_cursor);
    changedFrom(0);
    m_text = QString(m_cursor, QLatin1Char(' '));
    m_styles.assign(size_t(m_cursor), TextStyle());
}

void LiveLine::clear() {
    m_text.clear();
    m_styles.clear();
    m_cursor = 0;
    m_unchanged = 0;
}

int LiveLine::cellsBefore(int end) const {
    int cells = 0;
    for (int i = 0; i < end; i += cellLength(i))
        ++cells;
    return cells;
}

int LiveLine::cellLength(int at) const {
    return m_text.at(at).isHighSurrogate() && at + 1 < m_text.size() &&
                   m_text.at(at + 1).isLowSurrogate()
               ? 2
               : 1;
}
