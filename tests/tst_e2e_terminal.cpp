// End to end: MicroPython's own REPL, on every version the virtual board offers, edits its line
// and prints in colour and over itself, and the real window shows it as a terminal would.
#include "app/mainform.h"
#include "uitest.h"
#include "virtualboard.h"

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

    // Sends `bytes` as they are, as keys typed in a terminal would.
    void press(const QString& keys) {
        form->ui.ed_senddata->setText(keys);
        click(form->ui.btn_send);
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
        click(form->ui.rad_none);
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
};

QTEST_MAIN(TestEndToEndTerminal)
#include "tst_e2e_terminal.moc"
