// The terminal writer: what a board's bytes show in the view, line by line and in colour, and
// that it shows the same however the bytes are cut into reads and flushes.
#include "terminal/terminalwriter.h"
#include "terminal/textstyle.h"
#include "text/utf8decoder.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <cmath>

namespace {

// A view as the window's form sets it up, on white, with a writer and a decoder.
struct Terminal {
    // The palette is fixed because the expected colours depend on it: fg() and bg() ask for the
    // light set, and inverse text without colours must come out white on black.
    Terminal() {
        view.setReadOnly(true);
        view.setUndoRedoEnabled(false);
        view.setMaximumBlockCount(20000);
        QPalette palette = view.palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        view.setPalette(palette);
    }
    // Each read decoded into the same string, as the fuzz target and a reader of the line keep it.
    void queue(const QByteArray& bytes) {
        // The decoder lives as long as the terminal, so a character cut between two reads is
        // completed by the next call. Nothing has to be visible in the view until the writer
        // flushes.
        decoder.decode(bytes, read);
        writer.queue(read);
    }
    void feed(const QByteArray& bytes) {
        queue(bytes);
        writer.flush();
    }
    // Output ending in a line break yields an empty last entry, so "zwei\r\n" counts as two lines
    // here. An empty view gives one empty string, not an empty list.
    QStringList lines() const { return view.toPlainText().split('\n'); }

    // The order matters: the writer is built with the address of the view, so the view has to be
    // constructed before it and destroyed after it.
    QPlainTextEdit view;
    TerminalWriter writer{&view};
    Utf8Decoder decoder;
    QString read;
};

// A property that isn't set must be told apart from one set to the view's colour, hence "-"
// instead of a name: text left alone follows the view, while black set by the writer stays black.
QString colourName(const QTextCharFormat& format, QTextFormat::Property property) {
    return format.hasProperty(property) ? format.brushProperty(property).color().name()
                                        : QStringLiteral("-");
}

// How the character at `column` of `line` looks: "foreground/background/weight", "-" for the
// view's own colour.
QString look(const QPlainTextEdit& view, int line, int column) {
    const QTextBlock block = view.document()->findBlockByNumber(line);
    // Fragments carry document positions, so the block's start is taken off to compare with a
    // column. Columns count UTF-16 units, an emoji taking two. An empty line, a column past the
    // end or a line that doesn't exist has no matching fragment and falls through to "no
    // character".
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int start = fragment.position() - block.position();
        if (column >= start && column < start + fragment.length()) {
            const QTextCharFormat format = fragment.charFormat();
            return colourName(format, QTextFormat::ForegroundBrush) + '/' +
                   colourName(format, QTextFormat::BackgroundBrush) + '/' +
                   (format.fontWeight() >= QFont::Bold ? "bold" : "normal");
        }
    }
    return QStringLiteral("no character");
}

// Everything the view shows, with each run's look, and where the board's cursor is.
QString snapshot(const Terminal& terminal) {
    QString shown = terminal.view.toPlainText() + "\n--";
    for (QTextBlock block = terminal.view.document()->begin(); block.isValid();
         block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            shown += QString("\n%1+%2 %3")
                         .arg(it.fragment().position())
                         .arg(it.fragment().length())
                         .arg(look(terminal.view, block.blockNumber(),
                                   it.fragment().position() - block.position()));
    return shown + QString("\ncursor %1").arg(terminal.writer.boardCursor().position());
}

// Basic colours on the white view, as text and as background.
QString fg(int index) {
    return StyleFormats::basicColour(index, true, true).name();
}
QString bg(int index) {
    return StyleFormats::basicColour(index, false, true).name();
}

} // namespace

// Each stream is one data row that is checked against literal lines and probes, then fed again in
// pieces and compared with the first result. The other tests cover what a single stream can't
// show: log lines, clearing, selection, scrolling, the line limit and contrast.
class TestTerminal : public QObject {
    Q_OBJECT

private slots:
    // Each stream shows `lines`, the board's cursor at `column` of the last line, and each
    // probe "line:column=look" as given.
    void streams_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("probes");
        const QStringList none;
        auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

        // Carriage return and line feed
        row("progress line rewritten after CR")
            << QByteArray("Fortschritt 10%\rFortschritt 55%\rFortschritt 100%\r\nfertig")
            << QStringList{"Fortschritt 100%", "fertig"} << 6 << none;
        row("print(i, end='\\r')") << QByteArray("0\r1\r2\r3\r") << QStringList{"3"} << 0 << none;
        // CR only moves the cursor to column 0. XY then replaces ab, and cdef stays because
        // nothing erased it.
        row("shorter text after CR keeps the rest")
            << QByteArray("abcdef\rXY") << QStringList{"XYcdef"} << 2 << none;
        row("CR LF is one line break")
            << QByteArray("eins\r\nzwei\r\n") << QStringList{"eins", "zwei", ""} << 0 << none;
        row("bare LF starts a line at column 0")
            << QByteArray("abc\ndef") << QStringList{"abc", "def"} << 3 << none;
        // A CR at column 0 has no effect, and two CRs before an LF still make one break, so both
        // pairs give three lines without an empty one between them.
        row("LF CR and CR CR LF") << QByteArray("a\n\rb\r\r\nc") << QStringList{"a", "b", "c"} << 1
                                  << none;
        // The cursor stands at column 3 when LF comes. The line must not be split there as
        // pressing Return in an editor would do.
        row("LF after moving back keeps the line whole")
            << QByteArray("abcdef\b\b\b\nX") << QStringList{"abcdef", "X"} << 1 << none;
        // The writer breaks a line after 4096 characters, leaving 4 of the 4100 on the next one.
        // CR goes back to the start of that continuation, not of the whole output line, so B
        // replaces the first of the four.
        row("CR in the continuation of a broken long line")
            << QByteArray(4100, 'a') + "\rB" << QStringList{QString(4096, 'a'), "Baaa"} << 1
            << none;

        // Moving the cursor
        row("BS moves left, text overwrites")
            << QByteArray("abc\bX") << QStringList{"abX"} << 3 << none;
        row("BS stops at column 0") << QByteArray("a\b\b\b\bX") << QStringList{"X"} << 1 << none;
        row("CSI 3D") << QByteArray("abcdef\x1b[3DX") << QStringList{"abcXef"} << 4 << none;
        // A missing count and a count of 0 both mean 1. X replaces d at column 3, the two moves
        // lead from 4 to 2, and Y replaces c, which leaves the cursor at 3.
        row("CSI D and CSI 0D move one")
            << QByteArray("abcd\x1b[DX\x1b[0D\x1b[DY") << QStringList{"abYX"} << 3 << none;
        row("CSI 999999999D stops at the start")
            << QByteArray("abc\x1b[999999999DX") << QStringList{"Xbc"} << 1 << none;
        row("CSI 2C over text") << QByteArray("abcdef\r\x1b[2CX") << QStringList{"abXdef"} << 3
                                << none;
        // The cursor goes from 2 to 5, so columns 2 to 4 have to be filled with real blanks before
        // X can stand at 5.
        row("CSI C past the end pads with blanks")
            << QByteArray("ab\x1b[3CX") << QStringList{"ab   X"} << 6 << none;
        row("CSI C alone") << QByteArray("\x1b[C\x1b[4C") << QStringList{"     "} << 5 << none;
        // The padding is capped at 4096, so a huge count can't fill the memory. The line is then
        // full and x starts the next one.
        row("CSI 999999999C stops at the longest line")
            << QByteArray("\x1b[999999999Cx") << QStringList{QString(4096, ' '), "x"} << 1 << none;
        // The emoji takes columns 1 and 2. The second BS must go from 3 to 1, as stopping at 2
        // would cut the surrogate pair. X then replaces both halves. The literal is split before b
        // because \x80b would be read as one hex escape.
        row("BS steps over an emoji") << QByteArray("a\xf0\x9f\x98\x80"
                                                    "b\b\bX")
                                      << QStringList{"aXb"} << 2 << none;
        // Overwriting counts characters, not UTF-16 units: the two units of the emoji replace only
        // the a, and the cursor lands on column 2.
        row("emoji written over a letter") << QByteArray("abc\r\xf0\x9f\x98\x80")
                                           << QStringList{QString::fromUtf8("😀bc")} << 2 << none;
        // The first emoji replaces one of 4096 blanks, so the line holds 2 + 4095 units. The other
        // two go to a line of their own, which puts the cursor at 4.
        row("emoji over the longest line")
            << QByteArray("\x1b[4096C\r") + QByteArray("\xf0\x9f\x98\x80").repeated(3)
            << QStringList{QString::fromUtf8("😀") + QString(4095, ' '), QString::fromUtf8("😀😀")}
            << 4 << none;

        // Erasing in the line
        row("CSI K erases to the end")
            << QByteArray("abcdef\x1b[3D\x1b[K") << QStringList{"abc"} << 3 << none;
        row("CSI 0K erases to the end")
            << QByteArray("abcdef\x1b[3D\x1b[0K") << QStringList{"abc"} << 3 << none;
        // The cursor is at column 3 and its own cell is erased too, so d goes with abc. X lands in
        // that cell, and ef keeps its place.
        row("CSI 1K blanks up to and with the cursor")
            << QByteArray("abcdef\x1b[3D\x1b[1KX") << QStringList{"   Xef"} << 4 << none;
        // The cursor keeps column 3 although the line is empty, so X needs three blanks before it.
        // In the next row CR comes first and no blanks may be left behind.
        row("CSI 2K blanks the line, the cursor stays")
            << QByteArray("abcdef\x1b[3D\x1b[2KX") << QStringList{"   X"} << 4 << none;
        row("CR, CSI 2K, new text")
            << QByteArray("alt und lang\r\x1b[2Kneu") << QStringList{"neu"} << 3 << none;
        row("CSI J erases the rest of the board's line")
            << QByteArray("abcdef\x1b[3D\x1b[J") << QStringList{"abc"} << 3 << none;

        // Erasing everything
        row("CSI 2J empties the view, CSI H after it harmless")
            << QByteArray("alt\r\nmehr\x1b[2J\x1b[Hneu\r\nzwei") << QStringList{"neu", "zwei"} << 4
            << none;
        row("ESC c empties the view and resets colours")
            << QByteArray("\x1b[31malt\r\n\x1b"
                          "cneu")
            << QStringList{"neu"} << 3 << QStringList{"0:0=-/-/normal"};

        // Colours and weight
        row("31 red, 0 resets") << QByteArray("\x1b[31mrot\x1b[0m normal")
                                << QStringList{"rot normal"} << 10
                                << QStringList{"0:0=" + fg(1) + "/-/normal", "0:4=-/-/normal"};
        row("empty SGR resets") << QByteArray("\x1b[32mA\x1b[mB") << QStringList{"AB"} << 2
                                << QStringList{"0:0=" + fg(2) + "/-/normal", "0:1=-/-/normal"};
        // 30 to 37 map to the colours 0 to 7, and 90 to 97 to 8 to 15.
        row("30-37 and 90-97") << QByteArray("\x1b[30mA\x1b[37mB\x1b[90mC\x1b[97mD")
                               << QStringList{"ABCD"} << 4
                               << QStringList{
                                      "0:0=" + fg(0) + "/-/normal", "0:1=" + fg(7) + "/-/normal",
                                      "0:2=" + fg(8) + "/-/normal", "0:3=" + fg(15) + "/-/normal"};
        // Text without a colour of its own gets an explicit one on a coloured background, here
        // white on 41 and black on 103 and 47. 49 takes both away again, so D has no colours set
        // at all.
        row("40-47, 100-107 and 49")
            << QByteArray("\x1b[41mA\x1b[103mB\x1b[47mC\x1b[49mD") << QStringList{"ABCD"} << 4
            << QStringList{"0:0=#ffffff/" + bg(1) + "/normal", "0:1=#000000/" + bg(11) + "/normal",
                           "0:2=#000000/" + bg(7) + "/normal", "0:3=-/-/normal"};
        // 39 drops only the red. With the background still set, the text falls back to black, not
        // to "-".
        row("39 keeps the background")
            << QByteArray("\x1b[31;42mA\x1b[39mB") << QStringList{"AB"} << 2
            << QStringList{"0:0=" + fg(1) + "/" + bg(2) + "/normal",
                           "0:1=#000000/" + bg(2) + "/normal"};
        row("bold and 22") << QByteArray("\x1b[1mA\x1b[22mB\x1b[1;34mC") << QStringList{"ABC"} << 3
                           << QStringList{"0:0=-/-/bold", "0:1=-/-/normal",
                                          "0:2=" + fg(4) + "/-/bold"};
        // The swap takes the colours as they are: the background shade for green becomes the text,
        // and the text shade for red the background.
        row("inverse swaps colours, 27 ends it")
            << QByteArray("\x1b[31;42;7mA\x1b[27mB") << QStringList{"AB"} << 2
            << QStringList{"0:0=" + bg(2) + "/" + fg(1) + "/normal",
                           "0:1=" + fg(1) + "/" + bg(2) + "/normal"};
        // With nothing set, inverse has to take the view's two colours and write them into the
        // format.
        row("inverse of the view's own colours") << QByteArray("\x1b[7mA") << QStringList{"A"} << 1
                                                 << QStringList{"0:0=#ffffff/#000000/normal"};
        // In the cube, 196 is 16 + 5 * 36, full red, and 21 is 16 + 5, full blue. 244 is the grey
        // 8 + 10 * (244 - 232) = 128, or 80 in hex. C keeps the text colour of B, and D the
        // background of C.
        row("256 colours: basic, cube, grey")
            << QByteArray("\x1b[38;5;3mA\x1b[38;5;196mB\x1b[48;5;21mC\x1b[38;5;244mD")
            << QStringList{"ABCD"} << 4
            << QStringList{"0:0=" + fg(3) + "/-/normal", "0:1=#ff0000/-/normal",
                           "0:2=#ff0000/#0000ff/normal", "0:3=#808080/#0000ff/normal"};
        row("true colour") << QByteArray("\x1b[38;2;10;20;30mA\x1b[48;2;200;100;0mB")
                           << QStringList{"AB"} << 2
                           << QStringList{"0:0=#0a141e/-/normal", "0:1=#0a141e/#c86400/normal"};
        // 208 is 16 + 5 * 36 + 2 * 6, red at full and green at step 2, 55 + 2 * 40 = 135 or 87 in
        // hex. The second sequence has an empty colour space field before its 1:2:3 and the third
        // has none; both forms must be read.
        row("colon forms") << QByteArray("\x1b[38:5:208mA\x1b[38:2::1:2:3mB\x1b[48:2:4:5:6mC")
                           << QStringList{"ABC"} << 3
                           << QStringList{"0:0=#ff8700/-/normal", "0:1=#010203/-/normal",
                                          "0:2=#010203/#040506/normal"};
        // A colour takes just its own parameters: 38;5;1 is red, the next 1 is bold, 48;2;1;2;3 is
        // the background, and the last 4 is an attribute that shows nothing. Reading one too many
        // or too few would change the look.
        row("attributes after a colour")
            << QByteArray("\x1b[38;5;1;1;48;2;1;2;3;4mA") << QStringList{"A"} << 1
            << QStringList{"0:0=" + fg(1) + "/#010203/bold"};
        // An index above 255, a missing component and a component above 255 each leave the red
        // from before; none of them resets it or yields a clipped colour.
        row("colours that can't be shown change nothing")
            << QByteArray("\x1b[31m\x1b[38;5;300mA\x1b[38;2;1;2mB\x1b[38;2;1;2;999mC")
            << QStringList{"ABC"} << 3
            << QStringList{"0:0=" + fg(1) + "/-/normal", "0:1=" + fg(1) + "/-/normal",
                           "0:2=" + fg(1) + "/-/normal"};
        // CCC replaces columns 2 to 4, two of the red and one of the green. Probes on both sides
        // of each edge catch a run that is off by one.
        row("colour over parts of two colours")
            << QByteArray("\x1b[31mAAAA\x1b[32mBBBB\r\x1b[2C\x1b[33mCCC") << QStringList{"AACCCBBB"}
            << 5
            << QStringList{"0:1=" + fg(1) + "/-/normal", "0:2=" + fg(3) + "/-/normal",
                           "0:4=" + fg(3) + "/-/normal", "0:5=" + fg(2) + "/-/normal"};
        // Writing the same letters again leaves the text unchanged but not its look, so equal text
        // must not be skipped.
        row("same text in another colour")
            << QByteArray("abc\r\x1b[31mab") << QStringList{"abc"} << 2
            << QStringList{"0:1=" + fg(1) + "/-/normal", "0:2=-/-/normal"};
        // The blanks take no colour, neither that of the text they replace nor the yellow in
        // force; the e next to them stays yellow.
        row("blanks of CSI 1K across colours")
            << QByteArray("\x1b[31mab\x1b[32mcd\x1b[33mef\x1b[3D\x1b[1K") << QStringList{"    ef"}
            << 3 << QStringList{"0:3=-/-/normal", "0:4=" + fg(3) + "/-/normal"};
        // The > marks a private sequence. Read as plain SGR, its second parameter would make C
        // bold.
        row("other attributes are passed over")
            << QByteArray("\x1b[3;4;5;9mA\x1b[4:3mB\x1b[>4;1mC") << QStringList{"ABC"} << 3
            << QStringList{"0:0=-/-/normal", "0:1=-/-/normal", "0:2=-/-/normal"};

        // Sequences and controls that show nothing
        row("other CSI swallowed") << QByteArray("a\x1b[?25lb\x1b[5;10Hc\x1b[6n\x1b[Hd\x1b[1 q")
                                   << QStringList{"abcd"} << 4 << none;
        row("OSC ended by BEL") << QByteArray("a\x1b]0;Titel\x07"
                                              "b")
                                << QStringList{"ab"} << 2 << none;
        row("OSC ended by ESC \\")
            << QByteArray("a\x1b]8;;http://x\x1b\\b") << QStringList{"ab"} << 2 << none;
        row("DCS, APC, PM, SOS") << QByteArray("a\x1bPq#0\x1b\\b\x1b_x\x1b\\c\x1b^y\x07"
                                               "d\x1bXz\x1b\\e")
                                 << QStringList{"abcde"} << 5 << none;
        // Intermediates such as ( and # put off the end by one more byte: in ESC ( B the B belongs
        // to the sequence, and only the b after it is text.
        row("ESC with one more byte, or with intermediates") << QByteArray("a\x1b(Bb\x1b"
                                                                           "7c\x1b"
                                                                           "8d\x1b=e\x1b#8f")
                                                             << QStringList{"abcdef"} << 6 << none;
        row("BEL, other C0 controls and DEL") << QByteArray("a\x07"
                                                            "b\x01\x02\x0e\x0f\x1c\x7f"
                                                            "c")
                                              << QStringList{"abc"} << 3 << none;
        row("TAB stays a character") << QByteArray("a\tb") << QStringList{"a\tb"} << 3 << none;
        // U+009B is the one-character form of CSI. It is dropped without starting a sequence, so
        // the 1m after it is shown as text.
        row("C1 controls dropped, no CSI") << QByteArray("a\xc2\x9b"
                                                         "1mb\xc2\x85"
                                                         "c")
                                           << QStringList{"a1mbc"} << 5 << none;
        // U+FDD0 is a character that Qt's text documents use inside to mark frames, so it can't go
        // into the view as it came. The replacement counts as one column.
        row("U+2029 breaks the line, frame marks show as U+FFFD")
            << QByteArray("a\xe2\x80\xa9"
                          "b\xef\xb7\x90"
                          "c")
            << QStringList{"a", QString::fromUtf8("b\xef\xbf\xbd"
                                                  "c")}
            << 3 << none;
        // The string is never ended. After 4096 characters the writer gives it up and shows what
        // follows, so a lost terminator can't swallow the output for good.
        row("OSC beyond 4 KiB dropped, the text after it shown")
            << QByteArray("\x1b]") + QByteArray(4096, 'o') + "Hallo" << QStringList{"Hallo"} << 5
            << none;
        row("OSC of 4 KiB ended") << QByteArray("\x1b]") + QByteArray(4096, 'o') + "\x07Hallo"
                                  << QStringList{"Hallo"} << 5 << none;
        // With exactly 4096 characters the BEL still ends the string. One more breaks it off: the
        // last o is shown and the BEL, now outside a string, shows nothing.
        row("OSC one over 4 KiB") << QByteArray("\x1b]") + QByteArray(4097, 'o') + "\x07"
                                  << QStringList{"o"} << 1 << none;

        // ESC followed by anything
        row("ESC ESC") << QByteArray("a\x1b\x1b"
                                     "bc")
                       << QStringList{"ac"} << 2 << none;
        row("ESC before a non-ASCII character")
            << QByteArray("a\x1b\xc3\xa4"
                          "b")
            << QStringList{QString::fromUtf8("aäb")} << 3 << none;
        // CR and LF act at once, and the sequence goes on behind them: the 2m is still part of it
        // and isn't shown.
        row("controls act inside a sequence")
            << QByteArray("a\x1b[1\r\n2mb") << QStringList{"a", "b"} << 1 << none;
        // After CAN the m is ordinary text, and the 31 read so far must not colour it.
        row("CAN ends a sequence") << QByteArray("a\x1b[31\x18mb") << QStringList{"amb"} << 3
                                   << QStringList{"0:1=-/-/normal"};
        row("SUB ends a string") << QByteArray("a\x1b]0;x\x1a"
                                               "b")
                                 << QStringList{"ab"} << 2 << none;
        // The ä is swallowed without ending the sequence, which runs on to the m.
        row("non-ASCII inside CSI: read to its end") << QByteArray("a\x1b[1\xc3\xa4"
                                                                   "2mb")
                                                     << QStringList{"ab"} << 2 << none;
        row("ESC at the end") << QByteArray("ab\x1b") << QStringList{"ab"} << 2 << none;

        // Sequences out of measure
        row("CSI with 1,000 parameters")
            << QByteArray("\x1b[") + QByteArray("1;").repeated(1000) + "31mA" << QStringList{"A"}
            << 1 << QStringList{"0:0=-/-/bold"};
        row("100-digit parameter") << QByteArray("abc\x1b[") + QByteArray(100, '9') + "DX"
                                   << QStringList{"Xbc"} << 1 << none;
        // What counts is the value, not the number of digits: a hundred nines match no attribute,
        // while a hundred zeros before 31 still give red.
        row("100-digit SGR parameter")
            << QByteArray("\x1b[") + QByteArray(100, '9') + "mA\x1b[" + QByteArray(100, '0') +
                   "31mB"
            << QStringList{"AB"} << 2
            << QStringList{"0:0=-/-/normal", "0:1=" + fg(1) + "/-/normal"};

        // MicroPython's line editor
        row("history recall, shorter line, CSI D")
            << QByteArray(">>> print(12345)\x1b[12D\x1b[Kx=1") << QStringList{">>> x=1"} << 7
            << none;
        row("history recall, shorter line, BS")
            << QByteArray(">>> abcd\b\b\b\b\x1b[Kx=1") << QStringList{">>> x=1"} << 7 << none;
        row("history recall, longer line") << QByteArray(">>> x=1\b\b\bprint(12345)")
                                           << QStringList{">>> print(12345)"} << 16 << none;
        // Four BS lead from column 15 to 11. The tail 34) is written one place further left, CSI K
        // removes the old bracket at 14, and three BS put the cursor behind the 1.
        row("backspace in the middle of the line")
            << QByteArray(">>> print(1234)\b\b\b\b34)\x1b[K\b\b\b") << QStringList{">>> print(134)"}
            << 11 << none;
        row("character typed in the middle of the line")
            << QByteArray(">>> print(14)\b\b34)\b\b") << QStringList{">>> print(134)"} << 12
            << none;
        row("coloured prompt redrawn")
            << QByteArray("\x1b[32m>>> \x1b[0mabc\b\b\b\x1b[Kx") << QStringList{">>> x"} << 5
            << QStringList{"0:0=" + fg(2) + "/-/normal", "0:4=-/-/normal"};
    }
    void streams() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QFETCH(int, column);
        QFETCH(QStringList, probes);

        Terminal whole;
        whole.feed(bytes);
        QCOMPARE(whole.lines(), lines);
        const QTextCursor cursor = whole.writer.boardCursor();
        // The board's cursor has to be in the last line, whatever the stream did before.
        QCOMPARE(cursor.blockNumber(), lines.size() - 1);
        QCOMPARE(cursor.positionInBlock(), column);
        for (const QString& probe : probes) {
            // A probe such as 0:4=look is taken apart at its first colon and first equals sign.
            // The found look is put back behind the same position, so a failed compare names the
            // place as well as both looks.
            const int colon = int(probe.indexOf(':'));
            const int equals = int(probe.indexOf('='));
            QCOMPARE(probe.left(equals) + "=" +
                         look(whole.view, probe.left(colon).toInt(),
                              probe.mid(colon + 1, equals - colon - 1).toInt()),
                     probe);
        }

        // Cut in two at each byte (near the ends of a long stream), the view brought up to date
        // in between: the same view.
        const QString expected = snapshot(whole);
        for (int cut = 1; cut < bytes.size(); ++cut) {
            // Each cut needs a new terminal and the whole stream again, so long streams are
            // sampled. For 4102 bytes that is cuts 1 to 64, the multiples of 97, and 4038 to 4101,
            // which covers both ends closely.
            if (bytes.size() > 300 && cut > 64 && cut < bytes.size() - 64 && cut % 97)
                continue;
            Terminal split;
            // A cut may fall inside a UTF-8 character, between CR and LF or within an escape
            // sequence. The flush in between must not show or lose the started part, which the
            // decoder or the writer has to carry over.
            split.feed(bytes.left(cut));
            split.feed(bytes.mid(cut));
            QVERIFY2(snapshot(split) == expected, qPrintable(QString("cut at %1").arg(cut)));
        }
        // A byte at a time, and in the mix of queueing and flushing that reading the line makes.
        Terminal bytewise;
        Terminal mixed;
        for (int i = 0; i < bytes.size(); ++i) {
            bytewise.feed(bytes.mid(i, 1));
            mixed.queue(bytes.mid(i, 1));
            // The periods 7 and 11 don't share a factor, so the two kinds of flush fall on
            // changing places in the stream: flushIfDue after bytes 3, 10 and 17, flush after 5,
            // 16 and 27.
            if (i % 7 == 3)
                mixed.writer.flushIfDue();
            if (i % 11 == 5)
                mixed.writer.flush();
        }
        // Bytes queued since the last flush would otherwise be missing from the snapshot.
        mixed.writer.flush();
        QCOMPARE(snapshot(bytewise), expected);
        QCOMPARE(snapshot(mixed), expected);
    }

    // A log line after an unfinished line of the board ("Connected" after its prompt) gets a
    // line of its own; the board goes on below it, in the colour it had set.
    void logLineAfterPrompt() {
        Terminal terminal;
        terminal.feed("\x1b[32m>>> ");
        terminal.writer.write("Meldung\r\n");
        terminal.feed("1+1\r\n2\r\n>>> ");
        QCOMPARE(terminal.lines(), (QStringList{">>> ", "Meldung", "1+1", "2", ">>> "}));
        // The log line doesn't take on the green that the board had set, yet the board's next text
        // must still have it.
        QCOMPARE(look(terminal.view, 1, 0), QString("-/-/normal"));
        QCOMPARE(look(terminal.view, 2, 0), fg(2) + "/-/normal");
        QCOMPARE(terminal.writer.boardCursor().positionInBlock(), 4);

        // After a finished line: no empty line between; queued output still comes first.
        Terminal queued;
        queued.queue("ok\r\nAusgabe ");
        // write() shows its line without a flush by the caller. It first has to bring out the
        // queued text, as the log line would otherwise stand above output that came earlier.
        queued.writer.write("Meldung\r\n");
        queued.writer.write("noch eine\r\n");
        QCOMPARE(queued.lines(), (QStringList{"ok", "Ausgabe ", "Meldung", "noch eine", ""}));

        // A log line while the board is in the middle of a sequence: both stay whole.
        Terminal cut;
        // Half a sequence shows nothing, so the board's line is still empty and the log line gets
        // no break before it. The 3 has to survive the write, so that 1m completes it to 31.
        cut.feed("\x1b[3");
        cut.writer.write("Meldung\r\n");
        cut.feed("1mrot");
        QCOMPARE(cut.lines(), (QStringList{"Meldung", "rot"}));
        QCOMPARE(look(cut.view, 1, 0), fg(1) + "/-/normal");
    }

    // "Terminal leeren" empties the view and what is queued; the board starts at column 0.
    void clearDropsQueuedOutput() {
        Terminal terminal;
        terminal.feed("alt\r\n>>> ");
        terminal.queue("ungezeigt");
        terminal.writer.clear();
        terminal.feed("neu");
        QCOMPARE(terminal.lines(), QStringList{"neu"});
        // A document position of 3 means that nothing is left before neu, neither the old prompt
        // nor an empty line.
        QCOMPARE(terminal.writer.boardCursor().position(), 3);
    }

    // Whatever the user selected stays selected, and their cursor stays where they put it, while
    // the board writes, rewrites and erases its line and scrolls old lines out.
    void selectionAndUserCursorSurviveOutput() {
        Terminal terminal;
        terminal.view.setMaximumBlockCount(100);
        terminal.feed("kopier mich\r\nzweite Zeile\r\n>>> ");
        QTextCursor selection = terminal.view.textCursor();
        // The first line takes 11 characters and its break, so the second starts at 12. Positions
        // 2 to 8 within it are "eite Z".
        selection.setPosition(12 + 2);
        selection.setPosition(12 + 8, QTextCursor::KeepAnchor);
        terminal.view.setTextCursor(selection);
        terminal.feed("abc\b\b\x1b[Kxyz\r\n50%\r100%\r\n\x1b[31mrot\x1b[0m\r\n>>> ");
        QCOMPARE(terminal.view.textCursor().selectedText(), QString("eite Z"));
        QCOMPARE(terminal.lines(),
                 (QStringList{"kopier mich", "zweite Zeile", ">>> axyz", "100%", "rot", ">>> "}));

        // Old lines scroll out: the selection moves with its text.
        QByteArray lines;
        // Six lines are in the view. The first of these ends the prompt line and each adds a line
        // after it, which makes 6 + 95 = 101, one more than the limit of 100.
        for (int i = 0; i < 95; ++i)
            lines += "Zeile " + QByteArray::number(i) + "\r\n";
        terminal.feed(lines);
        QCOMPARE(terminal.view.document()->blockCount(), 100);
        QCOMPARE(terminal.lines().first(), QString("zweite Zeile"));
        QCOMPARE(terminal.view.textCursor().selectedText(), QString("eite Z"));
    }

    // A view scrolled up to read stays on the text it shows while the board writes and old
    // lines are removed; a log line brings it to the end, and at the end it stays there.
    void scrolledUpViewStays() {
        Terminal terminal;
        terminal.view.setMaximumBlockCount(300);
        terminal.view.resize(400, 200);
        terminal.view.show();
        // The scroll bar's range and the line at the top depend on a real layout, so the window
        // has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&terminal.view));
        QByteArray lines;
        for (int i = 0; i < 250; ++i)
            lines += "Zeile " + QByteArray::number(i) + "\r\n";
        terminal.feed(lines);
        QScrollBar* bar = terminal.view.verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        // The line is compared by its text because the scroll bar's value has to change when lines
        // above it are removed.
        auto topLine = [&] { return terminal.view.cursorForPosition(QPoint(2, 2)).block().text(); };

        // The user's cursor at the end, where output lands, doesn't pull the view along either.
        QTextCursor atEnd = terminal.view.textCursor();
        atEnd.movePosition(QTextCursor::End);
        terminal.view.setTextCursor(atEnd);
        // setTextCursor scrolls to the cursor, so the view is moved up only after it. 150 lines up
        // is well away from the end, yet still below the 53 lines that are removed later.
        bar->setValue(bar->maximum() - 150);
        const QString reading = topLine();
        QVERIFY(reading.startsWith("Zeile "));
        terminal.feed("mehr\r\n50%\r100%\r\n");
        QCOMPARE(topLine(), reading);
        lines.clear();
        for (int i = 250; i < 350; ++i)
            lines += "Zeile " + QByteArray::number(i) + "\r\n";
        terminal.feed(lines); // 53 of the oldest lines go
        // 250 lines, the two above, these 100 and the empty last one make 353 against a limit of
        // 300.
        QCOMPARE(terminal.lines().first(), QString("Zeile 53"));
        QCOMPARE(topLine(), reading);
        QVERIFY(bar->value() < bar->maximum());

        // The log line has to bring the view down from where the user was reading; the feed after
        // it finds the view at the end and has to keep it there.
        terminal.writer.write("Meldung\r\n");
        QCOMPARE(bar->value(), bar->maximum());
        terminal.feed("noch mehr\r\nund mehr\r\n");
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(terminal.lines().last(), QString());
    }

    // More lines in one flush than the view keeps: the newest of them, the board's line last.
    void moreLinesThanTheViewKeeps() {
        Terminal terminal;
        terminal.view.setMaximumBlockCount(50);
        terminal.feed("\x1b[1malt\r\n");
        QByteArray lines;
        // The colours go round the eight basic ones without a reset, so the bold set before the
        // first line holds for all 400.
        for (int i = 0; i < 400; ++i)
            lines +=
                "\x1b[3" + QByteArray::number(i % 8) + "mZeile " + QByteArray::number(i) + "\r\n";
        terminal.feed(lines + "Ende");
        const QStringList shown = terminal.lines();
        QCOMPARE(shown.size(), 50);
        QCOMPARE(shown.first(), QString("Zeile 351"));
        QCOMPARE(shown.last(), QString("Ende"));
        // The bold comes from a line that is long gone. Text that never reaches the view must
        // still have its sequences carried out, or the kept lines would look wrong.
        QCOMPARE(look(terminal.view, 0, 0), fg(351 % 8) + "/-/bold");
        QCOMPARE(look(terminal.view, 1, 0), fg(352 % 8) + "/-/bold");
    }

    // The sixteen colours read on the view's background, light or dark, and the view's text on
    // the sixteen backgrounds; the palette follows the view's.
    void coloursRead() {
        // The measure itself, against the guidelines' own figures: black on white is 21:1, and
        // #767676 is the lightest grey that reaches 4.5:1 on white.
        QCOMPARE(contrast(Qt::black, Qt::white), 21.0);
        QCOMPARE(contrast(Qt::white, Qt::white), 1.0);
        QVERIFY(qAbs(contrast(QColor("#767676"), Qt::white) - 4.54) < 0.01);
        QVERIFY(contrast(QColor("#777777"), Qt::white) < 4.5);
        // There are only two sets of colours, one for light and one for dark views, so each has to
        // reach 3:1 on several backgrounds of its kind and not just on pure white or black.
        for (const QColor& base : {QColor(Qt::white), QColor("#f0f0f0"), QColor(Qt::black),
                                   QColor("#1e1e1e"), QColor("#2b2b2b")}) {
            const bool light = qGray(base.rgb()) >= 128;
            for (int i = 0; i < 16; ++i) {
                const QColor colour = StyleFormats::basicColour(i, true, light);
                QVERIFY2(contrast(colour, base) >= 3.0,
                         qPrintable(QString("colour %1 on %2").arg(i).arg(base.name())));
            }
        }
        for (const auto& [text, base] : {std::pair<QColor, QColor>{Qt::black, Qt::white},
                                         {QColor("#d4d4d4"), QColor("#1e1e1e")}}) {
            Terminal terminal;
            QPalette palette = terminal.view.palette();
            palette.setColor(QPalette::Base, base);
            palette.setColor(QPalette::Text, text);
            terminal.view.setPalette(palette);
            QByteArray backgrounds;
            // 40 to 47 for the first eight and 100 to 107 for the rest: 92 + 8 is 100. Each
            // background gets one X, so column i shows background i.
            for (int i = 0; i < 16; ++i)
                backgrounds += "\x1b[" + QByteArray::number(i < 8 ? 40 + i : 92 + i) + "mX";
            terminal.feed(backgrounds);
            for (int i = 0; i < 16; ++i) {
                // The stream sets no text colour, so the first part is the one the writer chose
                // for this background. It has to be readable for both pairs of view colours.
                const QStringList colours = look(terminal.view, 0, i).split('/');
                QVERIFY2(contrast(QColor(colours[0]), QColor(colours[1])) >= 3.0,
                         qPrintable(QString("background %1 on %2").arg(i).arg(base.name())));
            }
        }

        Terminal terminal;
        QPalette dark = terminal.view.palette();
        dark.setColor(QPalette::Base, QColor("#1e1e1e"));
        dark.setColor(QPalette::Text, QColor("#d4d4d4"));
        // The palette changes after the writer was built with the view, so the writer can't rely
        // on colours read in its constructor.
        terminal.view.setPalette(dark);
        terminal.feed("\x1b[33mgelb\x1b[7mX");
        QCOMPARE(look(terminal.view, 0, 0),
                 StyleFormats::basicColour(3, true, false).name() + "/-/normal");
        QCOMPARE(look(terminal.view, 0, 4),
                 "#1e1e1e/" + StyleFormats::basicColour(3, true, false).name() + "/normal");
        // If both sets had the same yellow, the checks above would pass even for a writer that
        // ignores the palette.
        QVERIFY(StyleFormats::basicColour(3, true, false) !=
                StyleFormats::basicColour(3, true, true));
    }
};

QTEST_MAIN(TestTerminal)
#include "tst_terminal.moc"
