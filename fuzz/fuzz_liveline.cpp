// The board's line without a view: bytes from the board, split anywhere, go through the decoder
// and the escape-sequence reader into the live line (its text, style runs and cursor), as the
// terminal writer drives it. Whatever the splits, the finished lines and the live line come out
// as from the whole; after every step the cursor, the runs and the unchanged start stay within
// the text; and a view kept up to date only from the unchanged start on always equals the line.
// Fast enough for thousands of inputs a second (fuzz_receive goes through a real view).
//
// The first input byte chooses the splits and the moments the line is shown; the rest is what
// the board sends.
#include "terminal/liveline.h"
#include "terminal/textstyle.h"
#include "terminal/vtparser.h"
#include "text/utf8decoder.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// A character as the view shows it: the character and its style.
struct Cell {
    QChar c;
    quint64 style;
    bool operator==(const Cell& o) const { return c == o.c && style == o.style; }
};

// A finished line, or the live one: its text and its runs (length and style).
struct Line {
    QString text;
    std::vector<std::pair<int, quint64>> runs;
    int cursor = 0;
    bool operator==(const Line& o) const {
        return text == o.text && runs == o.runs && cursor == o.cursor;
    }
};

Line copyOf(const LiveLine& line) {
    Line copy{line.text(), {}, line.cursor()};
    for (const StyleRun& run : line.runs())
        copy.runs.emplace_back(run.length, run.style.key());
    return copy;
}

void check(bool holds) {
    if (!holds)
        std::abort();
}

// The line's cells; its runs must cover its text exactly, none of them empty.
std::vector<Cell> cellsOf(const LiveLine& line) {
    std::vector<Cell> cells;
    cells.reserve(size_t(line.text().size()));
    const QChar* text = line.text().constData();
    int at = 0;
    for (const StyleRun& run : line.runs()) {
        check(run.length > 0 && at + run.length <= line.text().size());
        const quint64 style = run.style.key();
        for (int i = 0; i < run.length; ++i, ++at)
            cells.push_back({text[at], style});
    }
    check(at == line.text().size());
    return cells;
}

// What the terminal writer does with the reader's events, on the live line alone.
class Board : public VtParser::Handler {
public:
    std::vector<Line> done;
    LiveLine line;

    void text(const QChar* chars, int length) override {
        while (length > 0) {
            const int taken = line.write(chars, length, style);
            check(taken >= 0 && taken <= length + 1);
            if (taken == 0)
                newLine(); // the line is full
            chars += taken;
            length -= taken;
            checkBounds();
        }
    }
    void control(QChar c) override {
        switch (c.unicode()) {
        case '\r':
            line.carriageReturn();
            break;
        case '\n':
        case '\v':
        case '\f':
            newLine();
            break;
        case '\b':
            line.left(1);
            break;
        case '\t':
            text(&c, 1);
            break;
        default:
            break;
        }
        checkBounds();
    }
    void csi(const VtCsi& s) override {
        if (!s.privateMarker.isNull() || s.intermediateCount > 0)
            return;
        switch (s.final) {
        case 'C':
            line.right(std::max(1, s.param(0, 1)));
            break;
        case 'D':
            line.left(std::max(1, s.param(0, 1)));
            break;
        case 'J':
            if (s.param(0, 0) == 0)
                line.eraseToEnd();
            else if (s.param(0, 0) >= 2)
                line.clear();
            break;
        case 'K':
            if (s.param(0, 0) == 0)
                line.eraseToEnd();
            else if (s.param(0, 0) == 1)
                line.eraseToCursor();
            else if (s.param(0, 0) == 2)
                line.erase();
            break;
        case 'm':
            applySgr(style, s);
            break;
        default:
            break;
        }
        checkBounds();
    }
    void escape(const VtEscape& s) override {
        if (s.intermediateCount == 0 && s.final == 'c') {
            line.clear();
            style = TextStyle();
        }
    }
    void stringEnd(VtParser::StringKind, const QString&) override {}

    // Brings the view's copy of the line up to date as the writer does: only from the
    // unchanged start on. It must then be the line.
    void show() {
        const int kept = line.unchanged();
        check(kept >= 0 && size_t(kept) <= shown.size());
        const std::vector<Cell> now = cellsOf(line);
        shown.resize(size_t(kept));
        shown.insert(shown.end(), now.begin() + kept, now.end());
        line.markShown();
        check(shown == now);
    }

private:
    void newLine() {
        done.push_back(copyOf(line));
        line.clear();
        shown.clear();
    }
    // After every step; the runs are checked where the line is shown.
    void checkBounds() const {
        const int size = int(line.text().size());
        check(size <= LiveLine::maxChars + 1);
        check(line.cursor() >= 0 && line.cursor() <= size);
        check(line.unchanged() >= 0 && line.unchanged() <= size);
    }

    TextStyle style;
    std::vector<Cell> shown;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const unsigned seed = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, int(size) - 1);

    Board whole;
    VtParser().feed(Utf8Decoder().decode(bytes), whole);
    whole.show();

    // Chunks of 1 to 8 bytes, in a pattern the seed picks, decoded as they come; the line is
    // shown after one in eight or so.
    Board split;
    VtParser parser;
    Utf8Decoder decoder;
    int at = 0;
    for (unsigned step = seed; at < bytes.size(); step = step * 37 + 11) {
        const int length = int(step % 8) + 1;
        parser.feed(decoder.decode(bytes.mid(at, length)), split);
        if ((step & 0x70) == 0x10)
            split.show();
        at += length;
    }
    parser.feed(decoder.decode(QByteArray()), split);
    split.show();

    check(split.done == whole.done && copyOf(split.line) == copyOf(whole.line));
    return 0;
}
