// Typed lines, line endings, history and Ctrl-C: the exact bytes on the wire.
#include "app/mainform.h"
#include "boardtest.h"
#include "fakeboard.h"
#include "line/line.h"
#include "uitest.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

// Drives the form through its widgets and compares what the fake board got. The exact compares
// rely on received() and the history being empty when a test function or data row starts.
class TestSending : public BoardTest {
    Q_OBJECT

    QStringList historyTexts() const { return itemTexts(form->ui.history); }
    // setText replaces the whole field without any key event, so nothing is sent until a test
    // releases Return or clicks the button.
    void type(const QString& text) {
        form->ui.ed_senddata->setFocus();
        form->ui.ed_senddata->setText(text);
    }

private slots:
    void lineEndings_data() {
        QTest::addColumn<QString>("radio");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("crlf by key") << "rad_crlf"
                                     << "print(6*7)" << true << QByteArray("print(6*7)\r\n");
        QTest::newRow("lf by button") << "rad_lf"
                                      << "print(1)" << false << QByteArray("print(1)\n");
        QTest::newRow("none by key") << "rad_none"
                                     << "abc" << true << QByteArray("abc");
        QTest::newRow("empty line crlf") << "rad_crlf"
                                         << "" << true << QByteArray("\r\n");
        QTest::newRow("empty line lf") << "rad_lf"
                                       << "" << false << QByteArray("\n");
        // ä becomes c3 a4 and € becomes e2 82 ac, five bytes for two characters.
        QTest::newRow("umlaut as utf-8") << "rad_crlf" << QString::fromUtf8("s='ä€'") << true
                                         << QByteArray("s='\xc3\xa4\xe2\x82\xac'\r\n");
    }
    void lineEndings() {
        QFETCH(QString, radio);
        QFETCH(QString, text);
        QFETCH(bool, byKey);
        QFETCH(QByteArray, wire);
        click(form->findChild<QRadioButton*>(radio));
        type(text);
        if (byKey)
            QTest::keyClick(form->ui.ed_senddata, Qt::Key_Return);
        else
            click(form->ui.btn_send);
        QVERIFY(board->waitForReceived(wire));
        // This compare also fails on extra bytes before or after the expected ones.
        QCOMPARE(board->received(), wire);
        QCOMPARE(form->ui.ed_senddata->text(), QString());
        // An empty line is sent but leaves no history entry.
        QCOMPARE(historyTexts(), text.isEmpty() ? QStringList() : QStringList{text});
    }

    void emptyLineWithoutEndingWritesNothing() {
        click(form->ui.rad_none);
        type("");
        // A release without a press is enough, since the form sends on the release.
        QTest::keyRelease(form->ui.ed_senddata, Qt::Key_Return);
        QCOMPARE(board->received(), QByteArray());
        QVERIFY(historyTexts().isEmpty());
    }

    void onlyMainReturnReleaseSends() {
        type("x");
        QTest::keyPress(form->ui.ed_senddata, Qt::Key_Return);
        // The keypad's Enter has another key code than Return and must not send, not even on its
        // release.
        QTest::keyClick(form->ui.ed_senddata, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(form->ui.ed_senddata, Qt::Key_A);
        QCOMPARE(board->received(), QByteArray());
        QCOMPARE(form->ui.ed_senddata->text(), QString("xa"));
        QTest::keyRelease(form->ui.ed_senddata, Qt::Key_Return);
        // No radio button was clicked, so CR LF is the ending the form starts with.
        QVERIFY(board->waitForReceived("xa\r\n"));
    }

    void historyTakesLinesBack() {
        for (const char* line : {"a = 1", "print(a)", "a = 1"}) {
            type(line);
            click(form->ui.btn_send);
        }
        QCOMPARE(historyTexts(), (QStringList{"a = 1", "print(a)", "a = 1"}));
        QVERIFY(board->waitForReceived("a = 1\r\nprint(a)\r\na = 1\r\n"));
        // Drops the three lines already sent, so that the checks below see only what selecting and
        // resending put on the wire.
        board->clearReceived();

        form->ui.history->setCurrentRow(1);
        QCOMPARE(form->ui.ed_senddata->text(), QString("print(a)"));
        QCOMPARE(board->received(), QByteArray()); // selecting sends nothing
        click(form->ui.btn_send);
        QVERIFY(board->waitForReceived("print(a)\r\n"));
        // Sending a recalled line adds it once more: three entries become four, duplicates
        // included.
        QCOMPARE(form->ui.history->count(), 4);

        // This text is not in the history, so a field refilled from the list would be noticed.
        type("bleibt");
        click(form->ui.btn_historydel);
        QCOMPARE(form->ui.history->count(), 0);
        QCOMPARE(form->ui.ed_senddata->text(), QString("bleibt"));
    }

    void lineEndingStaysWhenNoneMarked() {
        click(form->ui.rad_lf);
        // Qt won't uncheck the checked button of an auto-exclusive group, so the exclusivity has
        // to go first.
        form->ui.rad_lf->setAutoExclusive(false);
        form->ui.rad_lf->setChecked(false);
        form->changelineending();
        QCOMPARE(form->lineending, QString("\n"));
    }

    void portClosed() {
        click(form->ui.btn_connection);
        type("print(1)");
        QTest::keyRelease(form->ui.ed_senddata, Qt::Key_Return);
        // The line still moves to the history and leaves the field, though no byte goes out.
        QCOMPARE(historyTexts(), QStringList{"print(1)"});
        QCOMPARE(form->ui.ed_senddata->text(), QString());
        QVERIFY(terminalText(*form).endsWith("Port nicht geöffnet!\n"));
        const QString before = terminalText(*form);
        click(form->ui.btn_ctrlc);
        // Ctrl-C on a closed port is silent: no byte and no second message.
        QCOMPARE(terminalText(*form), before);
        QCOMPARE(board->received(), QByteArray());
    }

    void ctrlC() {
        click(form->ui.btn_ctrlc);
        QVERIFY(board->waitForReceived("\x03"));
        // One byte, with no line ending after it.
        QCOMPARE(board->received(), QByteArray("\x03"));
    }
};

QTEST_MAIN(TestSending)
#include "tst_sending.moc"
