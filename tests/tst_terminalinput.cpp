// The terminal view as the board's keyboard: keys pressed in the view go to the board as a
// terminal sends them, text pasted is typed (one line) or run in paste mode (several), and the
// board's cursor shows where the board has it.
#include "app/mainform.h"
#include "boardtest.h"
#include "fakeboard.h"
#include "line/line.h"
#include "pasteprompt.h"
#include "uitest.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

class TestTerminalInput : public BoardTest {
    Q_OBJECT

    PastePrompt* prompt = nullptr;

    QPlainTextEdit* view() const { return form->ui.terminal; }
    void focusView() {
        form->activateWindow();
        view()->setFocus();
        QVERIFY(waitUntil([&] { return view()->hasFocus(); }));
    }
    void pasteInView(const QString& text) {
        QApplication::clipboard()->setText(text);
        QTest::keyClick(view(), Qt::Key_V, Qt::ControlModifier);
    }

private slots:
    void init() {
        startSession();
        prompt = answerWith<PastePrompt>();
        board->locked([&] { prompt->pasteOutput = "ran\r\n"; });
        focusView();
    }

    // What a key sends; nothing shows in the view until the board echoes it.
    void keysGoToTheBoard_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("letter") << int(Qt::Key_A) << 0 << "a" << QByteArray("a");
        QTest::newRow("umlaut") << int(Qt::Key_Udiaeresis) << 0 << "ü" << QByteArray("\xc3\xbc");
        QTest::newRow("Return") << int(Qt::Key_Return) << 0 << "\r" << QByteArray("\r");
        QTest::newRow("keypad Enter")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "\r" << QByteArray("\r");
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << "\b" << QByteArray("\x7f");
        QTest::newRow("Tab, not the next control")
            << int(Qt::Key_Tab) << 0 << "\t" << QByteArray("\t");
        QTest::newRow("Up") << int(Qt::Key_Up) << 0 << "" << QByteArray("\x1b[A");
        QTest::newRow("Delete") << int(Qt::Key_Delete) << 0 << "" << QByteArray("\x1b[3~");
        QTest::newRow("Ctrl+C") << int(Qt::Key_C) << int(Qt::ControlModifier) << ""
                                << QByteArray("\x03");
        QTest::newRow("Ctrl+E") << int(Qt::Key_E) << int(Qt::ControlModifier) << ""
                                << QByteArray("\x05");
    }
    void keysGoToTheBoard() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        board->setResponder({}); // a board that echoes nothing
        QTest::sendKeyEvent(QTest::KeyAction::Press, view(), Qt::Key(key), text,
                            Qt::KeyboardModifiers(modifiers));
        QVERIFY(board->waitForReceived(bytes));
        QCOMPARE(board->received(), bytes);
        QCOMPARE(terminalText(*form), QString());
        QVERIFY(view()->hasFocus());
    }

    // Ctrl+C with text selected copies it and sends nothing; so does Ctrl+Shift+C.
    void copyingSendsNothing() {
        board->send("kopier mich\r\n>>> ");
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith(">>> "); }));
        QTextCursor selection = view()->textCursor();
        selection.setPosition(0);
        selection.setPosition(11, QTextCursor::KeepAnchor);
        view()->setTextCursor(selection);
        QTest::keyClick(view(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QString("kopier mich"));
        QApplication::clipboard()->clear();
        QTest::keyClick(view(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::clipboard()->text(), QString("kopier mich"));
        QCOMPARE(board->received(), QByteArray());
    }

    void portClosedSendsNothing() {
        click(form->ui.btn_connection);
        focusView();
        QTest::keyClicks(view(), "print(1)");
        QTest::keyClick(view(), Qt::Key_Return);
        pasteInView("a = 1\nb = 2\n");
        QVERIFY(!form->engine().busy());
        QCOMPARE(board->received(), QByteArray());
    }

    // Keys typed while the device is gone give one line for the whole time, not one per key.
    void keysWhileTheDeviceIsGone() {
        board->unplug();
        QVERIFY(waitUntil([&] { return form->serial->isLost(); }));
        focusView();
        QTest::keyClicks(view(), "print(1)");
        QTest::keyClick(view(), Qt::Key_Return);
        QCOMPARE(terminalText(*form).count("Das Gerät ist nicht mehr erreichbar"), 1);
    }

    // The board's cursor shows where the board has it: after the line editor moved it back.
    void cursorWhereTheBoardHasIt() {
        board->send(">>> abcdef\x1b[2D");
        QVERIFY(waitUntil([&] { return terminalText(*form) == ">>> abcdef"; }));
        auto* cursor = view()->viewport()->findChild<QWidget*>("boardCursor");
        QVERIFY(cursor);
        QTextCursor at(view()->document());
        at.setPosition(8);
        QVERIFY(waitUntil(
            [&] { return cursor->isVisible() && cursor->x() == view()->cursorRect(at).x(); }));
        form->ui.ed_senddata->setFocus(); // without the focus, no cursor
        QVERIFY(waitUntil([&] { return !cursor->isVisible(); }));
    }

    // One line pasted is typed, without Return.
    void pasteOneLine() {
        pasteInView("print(1)\n");
        QVERIFY(board->waitForReceived("print(1)"));
        QCOMPARE(board->received(), QByteArray("print(1)"));
    }

    // Several lines run in paste mode: Ctrl-E, each line with CR (indentation, empty lines and
    // tabs as they are), Ctrl-D; the board's echo shows as it comes.
    void pasteBlock() {
        pasteInView("def f():\r\n\tif 1:\r\n        return 1\r\n\r\nprint(f())\r\n");
        QVERIFY(board->waitForReceived("\x04"));
        QCOMPARE(board->received(), QByteArray("\x05"
                                               "def f():\r\tif 1:\r        return 1\r\rprint(f())\r"
                                               "\x04"));
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith("ran\n>>> "); }));
        QVERIFY(terminalText(*form).contains("=== def f():\n=== \tif 1:\n"));
        QVERIFY(board->maxBytesAhead() <= 256);
    }

    // A block pasted into the input line runs at once, and once; the line and the history stay
    // as they were.
    void pasteIntoTheInputLine() {
        form->ui.ed_senddata->setFocus();
        // One line with its line end stays in the input line, as any line there.
        QApplication::clipboard()->setText("print(1)\n");
        QTest::keyClick(form->ui.ed_senddata, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(form->ui.ed_senddata->text(), QString("print(1)"));
        form->ui.ed_senddata->clear();

        QApplication::clipboard()->setText("a = 1\nb = 2");
        QTest::keyClick(form->ui.ed_senddata, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(board->waitForReceived("\x04"));
        QTest::keyClick(form->ui.ed_senddata, Qt::Key_Return);
        QVERIFY(boardIdle(*form));
        QCOMPARE(board->received(), QByteArray("\x05"
                                               "a = 1\rb = 2\r\x04"
                                               "\r\n"));
        QCOMPARE(form->ui.ed_senddata->text(), QString());
        QCOMPARE(form->ui.history->count(), 0);
    }

    // A board that doesn't show its paste banner within a second gets nothing more.
    void boardNotAtItsPrompt() {
        board->locked([&] { prompt->answersCtrlE = false; });
        pasteInView("a = 1\nb = 2\n");
        QVERIFY(boardIdle(*form));
        QCOMPARE(board->received(), QByteArray("\x05"));
        QVERIFY(
            terminalText(*form).contains("Das Board wartet nicht an seiner Eingabeaufforderung"));
    }

    // A megabyte goes in pieces as the echo comes, and "Abbrechen" ends it: Ctrl-C, never
    // Ctrl-D. Keys pressed meanwhile don't mix with it.
    void longPasteStopped() {
        QString block;
        for (int i = 0; block.size() < 1024 * 1024; ++i)
            block += QString("wert_%1 = %1\n").arg(i);
        pasteInView(block);
        QVERIFY(waitUntil([&] { return form->ui.progbar_upload->value() > 20000; }, 20000));
        QTest::keyClicks(view(), "xyz");
        QVERIFY(
            terminalText(*form).contains("Tasten gehen erst nach der Übertragung an das Board"));
        click(form->ui.btn_cancel);
        QVERIFY(boardIdle(*form, 20000));
        const QByteArray wire = board->received();
        QVERIFY(wire.endsWith("\x03"));
        QVERIFY(!wire.contains("\x04") && !wire.contains("xyz"));
        QVERIFY(wire.size() < block.size());
        QVERIFY(board->maxBytesAhead() <= 256);
        QVERIFY(terminalText(*form).contains("Abgebrochen"));
    }
};

QTEST_MAIN(TestTerminalInput)
#include "tst_terminalinput.moc"
