#pragma once

#include "terminal/liveline.h"
#include "terminal/textstyle.h"
#include "terminal/vtparser.h"

#include <QElapsedTimer>
#include <QString>
#include <QTextCursor>
#include <vector>

class QPlainTextEdit;

// Shows what the board sends in the terminal view as a terminal does: a CR returns to the start
// of the line and what follows overwrites it, the cursor moves back and forth within the line,
// lines are erased, colours and bold show; every other escape sequence is read and dropped.
// The board's cursor is the writer's own, on the view's last line: the user's text cursor and
// selection stay where they are.
//
// The line the board writes into is kept here (LiveLine); the view gets finished lines and the
// changed end of that line in batches. Output of the board can be queued: while a flood
// arrives, the view is updated about once per frame instead of for every few bytes; queued text
// is put in as soon as the line goes quiet, and always before any other text, so nothing is
// reordered. A view scrolled up to read stays where it is; one at the end stays at the end.
class TerminalWriter : private VtParser::Handler {
public:
    explicit TerminalWriter(QPlainTextEdit* view) : m_view(view) {}

    // A line of the program's own, ending in CR LF: below the board's line if that is
    // unfinished, and the board goes on below it. Queued output comes first; scrolls to the end.
    void write(const QString& text);
    void queue(const QString& text);
    // What waits has grown too large to wait for the next frame (see FramePacer).
    bool queueTooLarge() const;
    // Puts queued text in when it has grown too large to wait.
    void flushIfDue();
    void flush();
    // Empties the view, and drops queued text with it.
    void clear();
    // Another board, or the same after a new connection: a sequence half read and the colours
    // set by what came before are forgotten; the view keeps what it shows.
    void startOver();
    // Where the board's cursor stands in the view (as shown: queued output aside).
    QTextCursor boardCursor() const;
    // The same as a position in the document, without laying out a cursor.
    int boardPosition() const;
    // The board's unfinished line, queued output included.
    const QString& lineText() const { return m_line.text(); }

private:
    void text(const QChar* chars, int length) override;
    void control(QChar c) override;
    void csi(const VtCsi& sequence) override;
    void escape(const VtEscape& sequence) override;
    void stringEnd(VtParser::StringKind, const QString&) override {}

    void put(const QChar* chars, int length);
    void newLine();
    void addDoneRun(int length, const TextStyle& style);
    // Erase in display (CSI 2J) and reset (ESC c): the view empties as by clear().
    void eraseAll();
    // Brings the view up to date with the lines and the line kept here.
    void show(bool scrollToEnd);
    // Puts text[skip...] into the view at the cursor, each run in its format.
    void insertRuns(QTextCursor& cursor, const QString& text, const std::vector<StyleRun>& runs,
                    int skip);
    // Removes the oldest lines, so that the finished ones fit within the view's line limit; the
    // view's own trimming would lay out each line it removes. Returns how many lines the layout
    // lost (for keeping a scrolled-up view on the text it shows).
    int makeRoom(bool countLayoutLines);
    void dropDoneLines(int count);

    QPlainTextEdit* m_view;
    qint64 m_queuedChars = 0; // read since the view was last brought up to date
    VtParser m_parser;
    TextStyle m_boardStyle;
    TextStyle* m_style = &m_boardStyle; // the board's, or a log line's
    LiveLine m_line;
    StyleFormats m_formats;

    // Lines finished since the view was last brought up to date, each ended by '\n', with the
    // style runs that cover them.
    QString m_done;
    std::vector<StyleRun> m_doneRuns;
    int m_doneLines = 0;
    // Whether m_line is the line the view shows last, or lines were finished after it.
    bool m_lineInView = true;
    // How many characters at the start of the view's last line are still right.
    int m_kept = 0;
    // The length of the view's last line and the board's cursor in it, as last shown.
    int m_shownLength = 0;
    int m_shownCursor = 0;
    bool m_erased = false; // the view is to be emptied before anything is shown
};
