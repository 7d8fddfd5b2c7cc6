// What a key pressed in the terminal view sends to the board, or whether it copies or pastes.
#include "terminal/keymap.h"

#include <QTest>

// Runs a table of key presses through keyAction() and checks the outcome of each. QTest calls
// keys() once per row added in keys_data(), and columns are matched by name and type, so both
// functions must change together. The outcomes that carry no bytes are written as marker words,
// which lets a single column hold the expected result of every row. The metatype declarations here
// let KeyboardKind and Qt::KeyboardModifiers be column types.
Q_DECLARE_METATYPE(KeyboardKind)
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

class TestKeymap : public QObject {
    Q_OBJECT

private slots:
    // Each row must stream six values in column order and with the column's exact type, which
    // QTest checks at run time and not while compiling. That is why keys are cast to int and
    // expected bytes are wrapped in QByteArray: a bare literal would be stored as a QString.
    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<KeyboardKind>("keyboard");
        // The bytes to send, or "<copy>", "<paste>", "<nothing>".
        QTest::addColumn<QByteArray>("action");

        // Typed as the flag set, since a bare Qt::ControlModifier is a single enumerator and
        // wouldn't match the column's type.
        const Qt::KeyboardModifiers none = Qt::NoModifier;
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
        const Qt::KeyboardModifiers meta = Qt::MetaModifier;
        const Qt::KeyboardModifiers alt = Qt::AltModifier;
        const Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
        const KeyboardKind pc = KeyboardKind::Standard;
        const KeyboardKind mac = KeyboardKind::Mac;
        // The reference return type is needed: a lambda would otherwise return by value, and
        // QTestData can't be copied.
        auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

        // Text, as typed or composed
        row("letter") << int(Qt::Key_A) << none << "a" << false << pc << QByteArray("a");
        row("shifted letter") << int(Qt::Key_A) << shift << "A" << false << pc << QByteArray("A");
        row("umlaut as UTF-8") << int(Qt::Key_Adiaeresis) << none << QString::fromUtf8("ä") << false
                               << pc << QByteArray("\xc3\xa4");
        // Key 0 goes with text that comes without a key press. The emoji is two UTF-16 units in
        // the QString but one four-byte sequence in UTF-8, so the text must be converted as a
        // whole and not unit by unit.
        row("input method commit string") << 0 << none << QString::fromUtf8("日本😀") << false << pc
                                          << QByteArray("\xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x98\x80");
        // Ctrl is held, yet the text goes out: with Alt also down, the rules for Ctrl must not
        // claim the key.
        row("AltGr on Windows: Ctrl+Alt with text")
            << int(Qt::Key_At) << (ctrl | alt) << "@" << false << pc << QByteArray("@");
        row("Option on a Mac: Alt with text")
            << int(Qt::Key_L) << alt << "@" << false << mac << QByteArray("@");
        row("space") << int(Qt::Key_Space) << none << " " << false << pc << QByteArray(" ");

        // Keys of their own
        row("Return") << int(Qt::Key_Return) << none << "\r" << false << pc << QByteArray("\r");
        row("keypad Enter") << int(Qt::Key_Enter) << keypad << "\r" << false << pc
                            << QByteArray("\r");
        // Qt's text is 0x08 but the board gets 0x7f, so the key has to be looked at before the
        // text.
        row("Backspace") << int(Qt::Key_Backspace) << none << "\b" << false << pc
                         << QByteArray("\x7f");
        row("Tab") << int(Qt::Key_Tab) << none << "\t" << false << pc << QByteArray("\t");
        row("Escape") << int(Qt::Key_Escape) << none << "\x1b" << false << pc << QByteArray("\x1b");
        row("Up") << int(Qt::Key_Up) << none << "" << false << pc << QByteArray("\x1b[A");
        row("Down") << int(Qt::Key_Down) << none << "" << false << pc << QByteArray("\x1b[B");
        row("Right") << int(Qt::Key_Right) << none << "" << false << pc << QByteArray("\x1b[C");
        row("Left") << int(Qt::Key_Left) << none << "" << false << pc << QByteArray("\x1b[D");
        // The keypad flag must not keep the arrow from matching; the bytes equal those of the
        // plain Left row.
        row("Left on a Mac, keypad flag set")
            << int(Qt::Key_Left) << keypad << "" << false << mac << QByteArray("\x1b[D");
        row("Home") << int(Qt::Key_Home) << none << "" << false << pc << QByteArray("\x1b[H");
        row("End") << int(Qt::Key_End) << none << "" << false << pc << QByteArray("\x1b[F");
        // Passing on the text would send 0x7f, the byte Backspace sends, so here too the key
        // decides.
        row("Delete") << int(Qt::Key_Delete) << none << "\x7f" << false << pc
                      << QByteArray("\x1b[3~");

        // Control keys
        row("Ctrl+A") << int(Qt::Key_A) << ctrl << "\x01" << false << pc << QByteArray("\x01");
        // The byte is the letter's place in the alphabet: A gives 1, Z gives 26, which is 0x1a.
        row("Ctrl+Z") << int(Qt::Key_Z) << ctrl << "\x1a" << false << pc << QByteArray("\x1a");
        row("Ctrl+Shift+D") << int(Qt::Key_D) << (ctrl | shift) << "\x04" << false << pc
                            << QByteArray("\x04");
        row("Ctrl+C, nothing selected: interrupt")
            << int(Qt::Key_C) << ctrl << "\x03" << false << pc << QByteArray("\x03");
        // Differs from the row before in the selection flag alone, which turns 0x03 into a copy.
        row("Ctrl+C with a selection: copy")
            << int(Qt::Key_C) << ctrl << "\x03" << true << pc << QByteArray("<copy>");
        // With Shift held the selection flag is false and the result is still a copy, so a caller
        // can get Copy with nothing selected.
        row("Ctrl+Shift+C: copy") << int(Qt::Key_C) << (ctrl | shift) << "\x03" << false << pc
                                  << QByteArray("<copy>");
        row("Ctrl+V: paste") << int(Qt::Key_V) << ctrl << "\x16" << false << pc
                             << QByteArray("<paste>");
        row("Ctrl+Shift+V: paste")
            << int(Qt::Key_V) << (ctrl | shift) << "\x16" << false << pc << QByteArray("<paste>");
        row("Shift+Insert: paste")
            << int(Qt::Key_Insert) << shift << "" << false << pc << QByteArray("<paste>");

        // A Mac: Command (Qt's Control) for shortcuts, Control (Qt's Meta) for control keys
        row("Mac Control+C: interrupt, even with a selection")
            << int(Qt::Key_C) << meta << "\x03" << true << mac << QByteArray("\x03");
        row("Mac Control+E") << int(Qt::Key_E) << meta << "\x05" << false << mac
                             << QByteArray("\x05");
        row("Mac Command+C: copy")
            << int(Qt::Key_C) << ctrl << "c" << false << mac << QByteArray("<copy>");
        row("Mac Command+V: paste")
            << int(Qt::Key_V) << ctrl << "v" << false << mac << QByteArray("<paste>");
        // Command+A has the text "a", which must not be typed just because no shortcut matches.
        row("Mac Command+A: no text")
            << int(Qt::Key_A) << ctrl << "a" << false << mac << QByteArray("<nothing>");

        // Nothing
        row("Shift alone") << int(Qt::Key_Shift) << shift << "" << false << pc
                           << QByteArray("<nothing>");
        row("F1") << int(Qt::Key_F1) << none << "" << false << pc << QByteArray("<nothing>");
        row("Insert") << int(Qt::Key_Insert) << none << "" << false << pc
                      << QByteArray("<nothing>");
        // A digit has no control byte in this table, and its text "1" must not slip through while
        // Ctrl is held.
        row("Ctrl+digit") << int(Qt::Key_1) << ctrl << "1" << false << pc
                          << QByteArray("<nothing>");
        // Meta makes control keys on the Mac keyboard, as in the Control+E row; on the standard
        // one it yields nothing, not even the letter.
        row("Meta+letter on a PC")
            << int(Qt::Key_A) << meta << "a" << false << pc << QByteArray("<nothing>");
        row("Ctrl+Up") << int(Qt::Key_Up) << ctrl << "" << false << pc << QByteArray("<nothing>");
        // Text without a key may not carry control characters, so 0x01 is sent for Ctrl+A but not
        // for a commit string.
        row("control character as text")
            << 0 << none << "\x01" << false << pc << QByteArray("<nothing>");
        row("empty commit string") << 0 << none << "" << false << pc << QByteArray("<nothing>");
    }
    void keys() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, selection);
        QFETCH(KeyboardKind, keyboard);
        QFETCH(QByteArray, action);
        const KeyAction got = keyAction(key, modifiers, text, selection, keyboard);
        // Kinds other than the three named fall through to the raw bytes, so a Send is compared
        // byte for byte.
        const QByteArray shown = got.kind == KeyAction::Kind::Copy      ? QByteArray("<copy>")
                                 : got.kind == KeyAction::Kind::Paste   ? QByteArray("<paste>")
                                 : got.kind == KeyAction::Kind::Nothing ? QByteArray("<nothing>")
                                                                        : got.bytes;
        QCOMPARE(shown, action);
        // The marker word hides got.bytes in the comparison above, so bytes left in a Copy, Paste
        // or Nothing result would go unnoticed without this check.
        QVERIFY(got.kind == KeyAction::Kind::Send || got.bytes.isEmpty());
    }
};

// Generates main(), which runs the private slots. The .moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestKeymap)
#include "tst_keymap.moc"
