// The escape-sequence reader: what it reports for a board's text, whole or cut anywhere, and
// that no input, however long or broken, gets it stuck or out of bounds.
#include "terminal/vtparser.h"

#include <QTest>

namespace {

// Writes down what the parser reports, one event a line; text runs that follow each other are
// one event, so that cutting the input doesn't change the record.
class Recorder : public VtParser::Handler {
public:
    // The record in order of arrival, one string per event, compared as a whole with the expected
    // list.
    QStringList events;

    // Cut input may deliver one run in several calls, so a run that directly follows another is
    // appended to it: "a" then "b" gives the single event "text ab". Another event in between
    // starts a new one.
    void text(const QChar* chars, int length) override {
        const QString run(chars, length);
        if (!events.isEmpty() && events.last().startsWith("text "))
            events.last() += run;
        else
            events << "text " + run;
    }
    void control(QChar c) override { events << QString("control %1").arg(c.unicode()); }
    // Writes the marker, the parameters, the bracketed intermediates and the final. The space
    // after "csi" is written even without parameters, so ESC [ K reads "csi  K" with two spaces.
    void csi(const VtCsi& s) override {
        QString e = "csi ";
        if (!s.privateMarker.isNull())
            e += s.privateMarker;
        // The flag of a parameter picks the separator in front of it, a colon for a sub-parameter.
        // A negative value stands for an empty one and prints as nothing: -1, 5, -1 becomes ";5;".
        for (int i = 0; i < s.count; ++i)
            e += (i == 0                  ? ""
                  : s.subParam[size_t(i)] ? ":"
                                          : ";") +
                 (s.params[size_t(i)] < 0 ? QString() : QString::number(s.params[size_t(i)]));
        // The brackets keep an intermediate that is itself a space visible, as in "csi 2 [ ] q".
        for (int i = 0; i < s.intermediateCount; ++i)
            e += QString(" [%1]").arg(s.intermediates[size_t(i)]);
        events << e + ' ' + s.final;
    }
    void escape(const VtEscape& s) override {
        QString e = "esc";
        for (int i = 0; i < s.intermediateCount; ++i)
            e += QString(" [%1]").arg(s.intermediates[size_t(i)]);
        events << e + ' ' + s.final;
    }
    void stringEnd(VtParser::StringKind kind, const QString& content) override {
        // Indexed by the enum's value, so the names must stay in the order of StringKind.
        static const char* names[] = {"osc", "dcs", "sos", "pm", "apc"};
        // Content over 20 characters is recorded as its length, which keeps the 4 KiB row
        // readable: "osc 4096".
        events << QString("%1 %2")
                      .arg(names[int(kind)])
                      .arg(content.size() > 20 ? QString::number(content.size()) : content);
    }
};

// A sequence still open when the text ends leaves no event, since nothing is fed after it.
QStringList parse(const QString& text) {
    VtParser parser;
    Recorder recorder;
    parser.feed(text, recorder);
    return recorder.events;
}

} // namespace

class TestVtParser : public QObject {
    Q_OBJECT

private slots:
    // Expected events use the notation of Recorder.
    void events_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("events");
        auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

        row("text and controls") << QString("ab\r\ncd\b\t\x07")
                                 << QStringList{"text ab",   "control 13", "control 10", "text cd",
                                                "control 8", "control 9",  "control 7"};
        // The C1 characters are added as QChar because QString reads a char literal as UTF-8,
        // where a lone 0x9b byte is invalid.
        row("DEL and C1 controls dropped")
            << QString("a\x7f") + QChar(0x9b) + "b" + QChar(0x85) + QString::fromUtf8("ä€")
            << QStringList{QString::fromUtf8("text abä€")};
        row("CSI with parameters") << QString("\x1b[1;31mX") << QStringList{"csi 1;31 m", "text X"};
        row("CSI without parameters") << QString("\x1b[K") << QStringList{"csi  K"};
        row("empty parameters kept as empty") << QString("\x1b[;5;H") << QStringList{"csi ;5; H"};
        row("private marker") << QString("\x1b[?25l\x1b[>4;1m")
                              << QStringList{"csi ?25 l", "csi >4;1 m"};
        row("intermediates") << QString("\x1b[2 q\x1b[!p")
                             << QStringList{"csi 2 [ ] q", "csi  [!] p"};
        row("sub-parameters") << QString("\x1b[38:2::1:2:3;4:3m")
                              << QStringList{"csi 38:2::1:2:3;4:3 m"};
        // Fifteen "7;" and a last 7 are the 16 kept. The 9 is read but not stored, and the final m
        // still takes effect.
        row("16 parameters kept, the rest read and dropped")
            << QString("\x1b[") + QString("7;").repeated(1000) + "9mX"
            << QStringList{"csi " + QString("7;").repeated(15) + "7 m", "text X"};
        // Leading zeros don't count towards the cap: a hundred of them before 12 still give 12.
        row("a 100-digit parameter is capped")
            << QString("\x1b[") + QString(100, '9') + ";" + QString(100, '0') + "12D"
            << QStringList{"csi 65535;12 D"};
        row("marker after a parameter: read to the end, dropped")
            << QString("\x1b[1?2hX") << QStringList{"text X"};
        row("parameter after an intermediate: dropped")
            << QString("\x1b[ 1qX") << QStringList{"text X"};
        row("non-ASCII in CSI: dropped at the final")
            << QString("\x1b[1") + QChar(0xe4) + "2mX" << QStringList{"text X"};
        // The carriage return is reported at once, ahead of the sequence around it, and the digits
        // on both sides still join to 12.
        row("controls act inside CSI")
            << QString("\x1b[1\r2m") << QStringList{"control 13", "csi 12 m"};
        // The sequence or string is abandoned without an event, while the ending control is
        // reported itself. The literal is split before "b" because C++ would otherwise read it as
        // another hex digit of \x1a.
        row("CAN and SUB end a sequence")
            << QString("\x1b[31\x18m\x1b]x\x1a"
                       "b")
            << QStringList{"control 24", "text m", "control 26", "text b"};
        row("ESC starts over") << QString("\x1b[12\x1b[3m\x1b\x1b"
                                          "7")
                               << QStringList{"csi 3 m", "esc 7"};
        // Three intermediates are too many, yet the sequence is still read through its final x, so
        // only Y is text.
        row("ESC with intermediates, too many dropped")
            << QString("\x1b(B\x1b#8\x1b (!xY") << QStringList{"esc [(] B", "esc [#] 8", "text Y"};
        row("ESC before a non-ASCII character")
            << QString("\x1b") + QChar(0xe4) << QStringList{"text " + QString(QChar(0xe4))};
        row("OSC ended by BEL or ESC \\")
            << QString("\x1b]0;Titel\x07"
                       "a\x1b]2;x\x1b\\b")
            << QStringList{"osc 0;Titel", "text a", "osc 2;x", "esc \\", "text b"};
        row("controls inside a string are dropped")
            << QString("\x1b]0;a\r\nb\x07") << QStringList{"osc 0;ab"};
        row("DCS, SOS, PM, APC") << QString("\x1bPq\x1b\\\x1bXs\x07\x1b^p\x07\x1b_a\x07")
                                 << QStringList{"dcs q", "esc \\", "sos s", "pm p", "apc a"};
        row("string of 4 KiB ended") << QString("\x1b]") + QString(4096, 'o') + "\x07" + "x"
                                     << QStringList{"osc 4096", "text x"};
        // The string is dropped without an event at the 4097th character, which already counts as
        // text: 4099 - 4096 leaves "ooo". BEL is then an ordinary control.
        row("string beyond 4 KiB given up, text after it read")
            << QString("\x1b]") + QString(4099, 'o') + "\x07" + "x"
            << QStringList{"text ooo", "control 7", "text x"};
        row("sequence open at the end") << QString("a\x1b[1;2") << QStringList{"text a"};
    }
    void events() {
        QFETCH(QString, text);
        QFETCH(QStringList, events);
        QCOMPARE(parse(text), events);
        // Cut in two anywhere, the same events: the parser carries what it began.
        for (int cut = 1; cut < text.size(); ++cut) {
            // Long texts are cut at the first 50 places, the last 50 and each multiple of 31
            // between, as parsing thousands of characters anew for each place would be slow.
            if (text.size() > 200 && cut > 50 && cut < text.size() - 50 && cut % 31)
                continue;
            VtParser parser;
            // One recorder takes both halves, so a text run split by the cut joins up again.
            Recorder recorder;
            parser.feed(text.left(cut), recorder);
            parser.feed(text.mid(cut), recorder);
            QVERIFY2(recorder.events == events, qPrintable(QString("cut at %1").arg(cut)));
        }
    }

    // Random input, with plenty of ESC, [ and digits: every call returns, the text after it is
    // read as text again, and a reset forgets a sequence begun.
    void randomInputNeverSticks() {
        // A fixed start value makes each run test the same input, so a failure can be repeated.
        quint32 state = 12345;
        const QString alphabet = QStringLiteral("\x1b\x1b[[]0123456789;:?\x07\x18 mHKab\\P");
        for (int round = 0; round < 300; ++round) {
            QString junk;
            for (int i = 0; i < 500; ++i) {
                state = state * 1103515245u + 12345u;
                // The upper half is used because the low bits of such a generator repeat after
                // short periods.
                const quint32 pick = state >> 16;
                // About three in four characters come from the alphabet. The others lie below
                // U+3000, so no surrogates occur.
                junk += pick % 4 ? alphabet.at(int(pick % quint32(alphabet.size())))
                                 : QChar(char16_t(pick % 0x3000));
            }
            VtParser parser;
            Recorder recorder;
            parser.feed(junk, recorder);
            // The junk may end inside a sequence. Without the reset, an open CSI would take the E
            // of "Ende" as its final.
            parser.reset();
            parser.feed(QStringLiteral("Ende"), recorder);
            // Only the last four characters are compared, because "Ende" joins a text run the junk
            // may have ended with.
            QCOMPARE(recorder.events.last().right(4), QString("Ende"));
        }
    }
};

QTEST_MAIN(TestVtParser)
#include "tst_vtparser.moc"
