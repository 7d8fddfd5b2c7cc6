// End to end: MicroPython's own REPL, on every version the virtual board offers, edits its line
// and prints in colour and over itself, and the real window shows it as a terminal would.
#include "app/mainform.h"
#include "benchprobe.h"
#include "uitest.h"
#include "virtualboard.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <memory>

class TestEndToEndTerminal : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<VirtualBoard> board;
    std::unique_ptr<MainForm> form;

    // Presses the keys that send `keys` in the terminal view: text, Return for CR, Backspace
    // for DEL, the arrows for their escape sequences.
    void press(const QString& keys) {
        QPlainTextEdit* view = form->ui.terminal;
        view->setFocus();
        static const QList<QPair<QString, Qt::Key>> special{
            {"\x1b[A", Qt::Key_Up},   {"\x1b[B", Qt::Key_Down}, {"\x1b[C", Qt::Key_Right},
            {"\x1b[D", Qt::Key_Left}, {"\r", Qt::Key_Return},   {"\x7f", Qt::Key_Backspace}};
        for (int i = 0; i < keys.size();) {
            bool pressed = false;
            for (const auto& [sequence, key] : special) {
                if (keys.mid(i).startsWith(sequence)) {
                    QTest::keyClick(view, key);
                    i += int(sequence.size());
                    pressed = true;
                    break;
                }
            }
            if (!pressed)
                QTest::keyClicks(view, keys.mid(i++, 1));
        }
    }
    QString lastLine() const { return terminalText(*form).section('\n', -1); }

private slots:
    void initTestCase_data() {
        QTest::addColumn<QString>("version");
        QTest::newRow("MicroPython 1.27") << "1.27";
        QTest::newRow("MicroPython 1.29") << "1.29";
    }
    void init() {
        QFETCH_GLOBAL(QString, version);
        dir = std::make_unique<QTemporaryDir>();
        board = std::make_unique<VirtualBoard>(version, QString(), dir->filePath("export"));
        QVERIFY2(!board->path().isEmpty(), qPrintable(board->error()));
        form = std::make_unique<MainForm>();
        QVERIFY(connectToPrompt(*form, board->path()));
        click(form->ui.btn_terminaldel);
        press("\r");
        QVERIFY(waitUntil([&] { return lastLine() == ">>> "; }));
    }
    void cleanup() {
        form.reset();
        board.reset();
        dir.reset();
    }

    // Up recalls a shorter line over a longer one typed: the line editor moves back, erases
    // and writes; the view shows exactly the recalled line.
    void historyRecallOverALongerLine() {
        press("x=1\r");
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith("x=1\n>>> "); }));
        press("print(12345)");
        QVERIFY(waitUntil([&] { return lastLine() == ">>> print(12345)"; }));
        press("\x1b[A");
        QVERIFY(waitUntil([&] { return lastLine() == ">>> x=1"; }));
        press("\x1b[D\x1b[D\x7f");
        QVERIFY(waitUntil([&] { return lastLine() == ">>> =1"; }));
        press("y\r");
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith(">>> y=1\n>>> "); }));
    }

    // Output that returns to the start of its line overwrites it (the prompt after "Zeile 2\r"
    // too, as on a terminal), and colours show.
    void carriageReturnAndColours() {
        press("for i in range(3): print('Zeile', i, end='\\r')\r\r");
        QVERIFY(waitUntil([&] { return lastLine() == ">>> e 2"; }));
        press("print('\\x1b[32mgr\\xfcn\\x1b[0m normal')\r");
        QVERIFY(waitUntil([&] {
            return terminalText(*form).endsWith(QString::fromUtf8("\ngrün normal\n>>> "));
        }));
        QTextDocument* doc = form->ui.terminal->document();
        const QTextBlock line = doc->findBlockByNumber(doc->blockCount() - 2);
        const QTextCharFormat green = line.begin().fragment().charFormat();
        QVERIFY(green.hasProperty(QTextFormat::ForegroundBrush));
        QCOMPARE(line.begin().fragment().text(), QString::fromUtf8("grün"));
    }

    // Keys pressed in the view: the board completes a name on Tab, Backspace takes back what it
    // echoed, Return runs the line.
    void typingInTheView() {
        press("zandrel_wert = 6 * 7\r");
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith("6 * 7\n>>> "); }));
        QPlainTextEdit* view = form->ui.terminal;
        view->setFocus();
        QTest::keyClicks(view, "print(zandrel_w");
        QTest::keyClick(view, Qt::Key_Tab);
        QVERIFY(waitUntil([&] { return lastLine() == ">>> print(zandrel_wert"; }));
        QTest::keyClicks(view, "xy");
        QTest::keyClick(view, Qt::Key_Backspace);
        QTest::keyClick(view, Qt::Key_Backspace);
        QTest::keyClicks(view, ")");
        QVERIFY(waitUntil([&] { return lastLine() == ">>> print(zandrel_wert)"; }));
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith("\n42\n>>> "); }));
    }

    // A function with nested blocks and an empty line, pasted: it is defined once, as written
    // (nothing indented twice), and runs.
    void pastedFunction() {
        QApplication::clipboard()->setText("def teile(n):\n"
                                           "    for i in range(1, n + 1):\n"
                                           "        if n % i == 0:\n"
                                           "            print('teiler', i)\n"
                                           "\n"
                                           "    return 'fertig'\n"
                                           "print(teile(6))\n");
        form->ui.terminal->setFocus();
        QTest::keyClick(form->ui.terminal, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(waitUntil(
            [&] {
                return terminalText(*form).endsWith(
                    "teiler 1\nteiler 2\nteiler 3\nteiler 6\nfertig\n>>> ");
            },
            5000));
        QVERIFY(!terminalText(*form).contains("Error"));
    }

    // A loop typed at the prompt runs until Ctrl-C in the terminal stops it with a traceback
    // and a prompt, whether it prints, sleeps or calls nothing at all. A line typed while it
    // runs waits in the board's input buffer and runs after it.
    void interruptedLoop_data() {
        QTest::addColumn<QString>("loop");
        QTest::newRow("prints") << "while True: print('rund'); time.sleep(0.1)";
        QTest::newRow("sleeps") << "while True: time.sleep(0.5)";
        QTest::newRow("busy") << "while True: pass";
    }
    void interruptedLoop() {
        QFETCH(QString, loop);
        press("import time\r");
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith("time\n>>> "); }));
        press(loop + "\r\r");
        QVERIFY(waitUntil([&] { return terminalText(*form).contains("\n... \n"); }));
        if (loop.contains("print"))
            QVERIFY(waitUntil([&] { return terminalText(*form).count("\nrund\n") >= 3; }));
        press("zahl = 6\r");
        pump(300);
        QVERIFY(!terminalText(*form).contains("zahl"));
        QTest::keyClick(form->ui.terminal, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(waitUntil([&] {
            return terminalText(*form).endsWith("KeyboardInterrupt: \n>>> zahl = 6\n>>> ");
        }));
        press("print(zahl * 7)\r");
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith("\n42\n>>> "); }));
    }

    // input() in a program reads a line typed in the terminal, echoed as it is typed.
    void inputReadsALine() {
        press("name = input('Name? ')\r");
        QVERIFY(waitUntil([&] { return lastLine() == "Name? "; }));
        press("Welr\x7ft\r");
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith("\nName? Welt\n>>> "); }));
        press("print('hallo', name)\r");
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith("\nhallo Welt\n>>> "); }));
    }

    // 12 KiB pasted at 115200 baud into a 256-byte input buffer: the echo paces it, nothing is
    // lost on the way, and it all runs.
    void pasteAtLineSpeed() {
        QFETCH_GLOBAL(QString, version);
        form.reset();
        board = std::make_unique<VirtualBoard>(
            version, QString(), QString(), QStringList{"--baud", "115200", "--rx-buffer", "256"});
        form = std::make_unique<MainForm>();
        QVERIFY(connectToPrompt(*form, board->path()));
        qint64 expected = 0;
        const QString block = summingBlock(expected);
        click(form->ui.btn_terminaldel);
        form->ui.ed_senddata->insert(block);
        QVERIFY(waitUntil(
            [&] { return terminalText(*form).contains(QString("\nsumme %1\n>>> ").arg(expected)); },
            10000));
        QVERIFY(!terminalText(*form).contains("Error"));
    }
};

QTEST_MAIN(TestEndToEndTerminal)
#include "tst_e2e_terminal.moc"
