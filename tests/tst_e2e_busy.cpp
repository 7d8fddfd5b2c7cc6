// End to end on a board that runs a program: MicroPython's own REPL runs a main.py that prints
// a measurement every 50 ms, as a board just plugged in does, and every operation from its
// control interrupts it first and then does its work; on both MicroPython versions.
#include "app/mainform.h"
#include "app/transferspane.h"
#include "line/line.h"
#include "uitest.h"
#include "virtualboard.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

const QByteArray mainPy = "import time\n"
                          "i = 0\n"
                          "while True:\n"
                          "    print('Messwert', i)\n"
                          "    i += 1\n"
                          "    time.sleep(0.05)\n";

QByteArray readFile(const QString& path) {
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
}

} // namespace

using Step = std::function<bool()>;
Q_DECLARE_METATYPE(Step)

class TestEndToEndBusy : public QObject {
    Q_OBJECT

    QTemporaryDir* dir = nullptr;
    VirtualBoard* board = nullptr;
    MainForm* form = nullptr;

    int count(const QString& text) const { return int(terminalText(*form).count(text)); }
    // The program prints: a new measurement shows in the terminal.
    bool programRuns() {
        const int before = count("Messwert");
        return waitUntil([&] { return count("Messwert") >= before + 2; }, 5000);
    }
    // Restarts the board, which runs main.py again.
    bool restartProgram() {
        click(form->ui.btn_softreset);
        return boardIdle(*form) && programRuns();
    }
    // Clicks `button` with `answer` ready for its dialog, and waits for the board work it
    // starts to end (the engine counts the operations it finished).
    bool throughDialog(QPushButton* button, const std::function<void()>& answer) {
        int ended = 0;
        const QMetaObject::Connection counting =
            connect(&form->engine(), &TransferEngine::finished, [&] { ++ended; });
        answer();
        click(button);
        const bool done = waitUntil([&] { return ended > 0; }, 10000) && boardIdle(*form, 20000);
        disconnect(counting);
        return done;
    }

private slots:
    void initTestCase_data() {
        QTest::addColumn<QString>("version");
        QTest::newRow("MicroPython 1.27") << "1.27";
        QTest::newRow("MicroPython 1.29") << "1.29";
    }
    void init() {
        QFETCH_GLOBAL(QString, version);
        dir = new QTemporaryDir;
        const QString files = dir->filePath("board");
        QDir().mkpath(files);
        QVERIFY(writeFile(files + "/main.py", mainPy));
        QVERIFY(writeFile(files + "/a.txt", "A"));
        QVERIFY(writeFile(dir->filePath("x.py"), "print('x lief')\n"));
        QVERIFY(
            writeFile(dir->filePath("skript.py"), "for k in range(2):\n    print('lokal', k)\n"));
        board = new VirtualBoard(version, files, dir->filePath("export"));
        QVERIFY2(!board->path().isEmpty(), qPrintable(board->error()));
        form = new MainForm;
        form->show();
        connectTo(*form, board->path());
        QVERIFY(form->serial->isOpen());
    }
    void cleanup() {
        delete form;
        form = nullptr;
        delete board;
        board = nullptr;
        delete dir;
    }

    // The board runs its main.py from the start, its output shows as it comes, and connecting
    // doesn't interrupt it; Ctrl-C does, and the prompt answers.
    void programShowsAndStops() {
        QVERIFY(programRuns());
        QCOMPARE(count("KeyboardInterrupt"), 0);
        click(form->ui.btn_ctrlc);
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith(">>> "); }, 3000));
        QVERIFY(terminalText(*form).contains("KeyboardInterrupt"));
        form->ui.ed_senddata->setText("print(6*7)");
        QTest::keyClick(form->ui.ed_senddata, Qt::Key_Return);
        QVERIFY(waitUntil([&] { return terminalText(*form).contains("\n42\n>>> "); }));
    }

    // Each operation from its control, each on the running program: interrupted, one line
    // says so, and the work is done.
    void everyOperation_data() {
        QTest::addColumn<Step>("step");
        QTest::newRow("Auflisten") << Step([this] {
            return listFiles(*form) && itemTexts(form->ui.filelist).contains("main.py");
        });
        QTest::newRow("Neuer Ordner") << Step([this] {
            return throughDialog(form->ui.btn_mkdir, [this] { answerInputSoon(form, "neu"); }) &&
                   itemTexts(form->ui.filelist).contains("neu");
        });
        QTest::newRow("Umbenennen") << Step([this] {
            return listFiles(*form) && selectEntry(*form, "a.txt") &&
                   throughDialog(form->ui.btn_rename, [this] { answerInputSoon(form, "b.txt"); }) &&
                   itemTexts(form->ui.filelist).contains("b.txt");
        });
        QTest::newRow("Löschen") << Step([this] {
            return listFiles(*form) && selectEntry(*form, "a.txt") &&
                   (click(form->ui.btn_delfile), boardIdle(*form)) &&
                   !itemTexts(form->ui.filelist).contains("a.txt");
        });
        QTest::newRow("Hochladen") << Step([this] {
            form->filetoupload = dir->filePath("x.py");
            form->uploadfile();
            return transferEnds(*form) && boardIdle(*form) &&
                   terminalText(*form).contains("\nErfolg!\n") &&
                   itemTexts(form->ui.filelist).contains("x.py");
        });
        QTest::newRow("Herunterladen") << Step([this] {
            const QString local = dir->filePath("main-kopie.py");
            form->transfers().downloadFile("main.py", local);
            return transferEnds(*form) && readFile(local) == mainPy;
        });
        QTest::newRow("Ausführen") << Step([this] {
            form->filetoupload = dir->filePath("x.py");
            form->uploadfile();
            if (!transferEnds(*form) || !boardIdle(*form) || !restartProgram())
                return false;
            return selectEntry(*form, "x.py") &&
                   (click(form->ui.btn_runfile),
                    waitUntil([&] { return terminalText(*form).contains("x lief\n"); }));
        });
        QTest::newRow("Skript ausführen") << Step([this] {
            form->transfers().runLocalScript(dir->filePath("skript.py"));
            return waitUntil([&] { return terminalText(*form).contains("lokal 1\n"); }, 5000);
        });
        QTest::newRow("Neustart") << Step([this] {
            click(form->ui.btn_softreset);
            return boardIdle(*form) && programRuns();
        });
    }
    void everyOperation() {
        QFETCH(Step, step);
        QVERIFY(programRuns());
        const int interrupted = count("Programm auf dem Board unterbrochen");
        QVERIFY(step());
        QVERIFY(count("Programm auf dem Board unterbrochen") > interrupted);
        QVERIFY(terminalText(*form).contains("KeyboardInterrupt"));
        QVERIFY(!terminalText(*form).contains("Das Board antwortet nicht"));
    }
};

QTEST_MAIN(TestEndToEndBusy)
#include "tst_e2e_busy.moc"
