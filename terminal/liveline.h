#pragma once

#include "terminal/textstyle.h"

#include <QString>
#include <algorithm>
#include <vector>

// Characters of one style, one after the other.
struct StyleRun {
    int length;
    TextStyle style;
};

// The line the board is writing, held as a terminal holds it: its characters, their styles as
// runs, and the board's cursor in it. Text overwrites what is under the cursor and goes on past
// the end; the cursor moves by characters (a surrogate pair is one), never before the start.
//
// The line remembers how much of its start is unchanged since it was last shown, so that
// showing it again replaces only the rest: a line that only grows, or whose end is rewritten
// after a CR, costs the view little.
class LiveLine {
public:
    // Longest line: the view lays out a line as a whole each time it changes, so a board that
    // prints a megabyte without a line break would freeze it. Text that finds no room goes on a
    // new line. A surrogate pair at the limit stays whole, so a line may hold one more.
    static constexpr int maxChars = 4096;

    const QString& text() const { return m_text; }
    // They cover the text; neighbours may have the same style.
    const std::vector<StyleRun>& runs() const { return m_runs; }
    int cursor() const { return m_cursor; }
    bool isEmpty() const { return m_text.isEmpty(); }
    // How many characters at the start are as they were at the last markShown().
    int unchanged() const { return m_unchanged; }
    void markShown() { m_unchanged = int(m_text.size()); }

    // Writes `chars` at the cursor as far as the line has room, and returns how many it took:
    // fewer than `length` only when the line is full, none when it has no room left.
    int write(const QChar* chars, int length, const TextStyle& style);
    void carriageReturn() { m_cursor = 0; }
    void left(int cells);
    // Past the end of the text, the line is filled with blanks, as far as the limit.
    void right(int cells);
    void eraseToEnd();
    // Blanks from the start up to and with the character under the cursor.
    void eraseToCursor();
    // Blanks the line; the cursor stays in its column.
    void erase();
    void clear();

private:
    void append(const QChar* chars, int length, const TextStyle& style);
    // Returns how many of `chars` it took, as write() does.
    int overwrite(const QChar* chars, int length, const TextStyle& style);
    // Replaces text[from, to) with `chars` in `style`.
    void replace(int from, int to, const QChar* chars, int length, const TextStyle& style);
    // Splits the run around `at`; returns the index of the run that starts there.
    size_t splitAt(int at);
    // The characters (code points) in text[0, end).
    int cellsBefore(int end) const;
    int cellLength(int at) const;
    void changedFrom(int at) { m_unchanged = std::min(m_unchanged, at); }

    QString m_text;
    std::vector<StyleRun> m_runs;
    int m_cursor = 0;
    int m_unchanged = 0;
};
