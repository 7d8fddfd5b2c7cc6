// Running code on a scripted board: a local script through paste mode, and the restart.
#include "app/mainform.h"
#include "app/transferspane.h"
#include "boardtest.h"
#include "fakeboard.h"
#include "line/line.h"
#include "pasteprompt.h"
#include "uitest.h"

#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

class TestBoardCode : public BoardTest {
    Q_OBJECT

    PastePrompt* prompt = nullptr;

    QString lastLogLine() const {
        return terminalText(*form)
            .split('\n')
            .filter(QRegularExpression("^Skript|^Das Board"))
            .last();
    }

private slots:
    void init() {
        startSession();
        prompt = answerWith<PastePrompt>();
    }

    // "Abbrechen" while the script is pasted: Ctrl-C leaves paste mode, nothing of it runs.
    void scriptStopped() {
        MainForm* window = form;
        PastePrompt* p = prompt;
        auto slow = std::make_shared<bool>(false); // the board's, under its lock
        board->setResponder([p, window, slow](const QByteArray& line) {
            // From the second line on the board is slow to echo, and the click lands before
            // the paste is through.
            if (line == "b = 2") {
                *slow = true;
                FakeBoard::meanwhile([window] { window->cancelTransfer(); });
            }
            return *slow && line != "\x03" ? QByteArray() : p->answer(line);
        });
        QVERIFY(form->ui.btn_cancel && !form->ui.btn_cancel->isEnabled());
        form->transfers().runLocalScript(localFile("lang.py", "a = 1\nb = 2\nc = 3\nd = 4\n"));
        QVERIFY(boardIdle(*form));
        // Lines ahead of the echo may have gone; the paste ends with Ctrl-C, never Ctrl-D.
        const QByteArray wire = board->received();
        QVERIFY2(wire.startsWith("\x05"
                                 "a = 1\rb = 2\r") &&
                     wire.endsWith("\x03"),
                 wire.constData());
        QVERIFY(!wire.contains("\x04"));
        QVERIFY(terminalText(*form).contains("Abgebrochen"));
        QVERIFY(form->ui.btn_listfiles->isEnabled() && !form->ui.btn_cancel->isEnabled());
        QVERIFY(receivesAgain(*form, *board));
    }

    // Ctrl-E, the lines each with CR, Ctrl-D; what the script prints shows, the echo of the
    // pasted lines does not. Umlauts and "€" travel as UTF-8.
    void scriptRunsInPasteMode() {
        board->locked([&] { prompt->pasteOutput = "Grüße €\r\n0\r\n1\r\n"; });
        const QByteArray script = "print('Grüße €')\r\nfor i in range(2):\n    print(i)\n";
        form->transfers().runLocalScript(localFile("gruss.py", script));
        QVERIFY(boardIdle(*form));
        QCOMPARE(board->received(), QByteArray("\x05"
                                               "print('Grüße €')\r"
                                               "for i in range(2):\r"
                                               "    print(i)\r"
                                               "\x04"));
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith("1\n>>> "); }));
        QCOMPARE(terminalText(*form), QString("Skript ausführen: gruss.py\n\nGrüße €\n0\n1\n>>> "));
        QCOMPARE(form->ui.progbar_upload->value(), form->ui.progbar_upload->maximum());
        QVERIFY(form->isEnabled());
        QVERIFY(receivesAgain(*form, *board));
    }

    void unsendableScripts_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("why");
        QTest::newRow("not UTF-8") << QByteArray("print('\xe4')\n") << "ist kein gültiges UTF-8";
        QTest::newRow("NUL") << QByteArray("print(1)\n\0", 10) << "enthält ein Steuerzeichen";
        QTest::newRow("Ctrl-C") << QByteArray("print('\x03')\n") << "enthält ein Steuerzeichen";
        QTest::newRow("Ctrl-D") << QByteArray("\x04") << "enthält ein Steuerzeichen";
    }
    void unsendableScripts() {
        QFETCH(QByteArray, content);
        QFETCH(QString, why);
        form->transfers().runLocalScript(localFile("bad.py", content));
        QVERIFY(lastLogLine().startsWith("Skript nicht ausgeführt: bad.py " + why));
        QCOMPARE(board->received(), QByteArray());
        QVERIFY(receivesAgain(*form, *board));
    }

    void missingScript() {
        form->transfers().runLocalScript(dir->filePath("gone.py"));
        QVERIFY(lastLogLine().startsWith("Skript nicht ausgeführt: gone.py kann nicht gelesen"));
        QCOMPARE(board->received(), QByteArray());
    }

    // A board that is running something doesn't take Ctrl-E as paste mode: nothing more is
    // sent, and the user is told to interrupt it.
    void boardNotAtPrompt() {
        board->locked([&] { prompt->answersCtrlE = false; });
        form->transfers().runLocalScript(localFile("a.py", "print(1)\n"));
        QVERIFY(boardIdle(*form));
        QCOMPARE(board->received(), QByteArray("\x05"));
        QVERIFY(lastLogLine().startsWith("Das Board wartet nicht"));
        QVERIFY(receivesAgain(*form, *board));
    }

    // Through the dialog, as a user.
    void throughTheDialog() {
        board->locked([&] { prompt->pasteOutput = "ok\r\n"; });
        QString seen;
        answerDialogSoon(this, localFile("a.py", "print('ok')\n"), &seen);
        click(form->ui.btn_runlocal);
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith("ok\n>>> "); }));
        QCOMPARE(seen, QString("Skript ausführen|Python Skripte (*.py);;Alle Dateien (*)"));
    }

    // Ctrl-C, then Ctrl-D once the prompt is back; the board's banner shows.
    void restart() {
        click(form->ui.btn_softreset);
        QVERIFY(board->waitForReceived("\x04"));
        QCOMPARE(board->received(), QByteArray("\x03\x04"));
        QCOMPARE(board->linesAhead(), 0);
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith("fake\n>>> "); }));
        QVERIFY(receivesAgain(*form, *board));
    }

    void portClosed() {
        click(form->ui.btn_connection);
        click(form->ui.btn_terminaldel);
        form->transfers().runLocalScript(localFile("a.py", "print(1)\n"));
        click(form->ui.btn_softreset);
        QVERIFY(!form->engine().busy()); // nothing was started
        QCOMPARE(board->received(), QByteArray());
        QCOMPARE(terminalText(*form), QString());
    }
};

QTEST_MAIN(TestBoardCode)
#include "tst_boardcode.moc"
