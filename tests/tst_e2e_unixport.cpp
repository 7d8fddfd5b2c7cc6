// MicroPython's C unix port as the board, behind a pseudo-terminal (socat gives it one, so its
// lines end in CR CR LF and it ends a typed line at LF too): work done out of sight leaves the
// terminal at exactly one prompt, on an idle board and on one that runs a program.
//
// The unix port is not part of the project; the test runs where ZANDREL_UNIX_MICROPYTHON names
// a built `micropython` binary (ports/unix of MicroPython's sources) and is skipped elsewhere.
#include "app/mainform.h"
#include "line/line.h"
#include "uitest.h"

#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestUnixPort : public QObject {
    Q_OBJECT

    QTemporaryDir* dir = nullptr;
    QProcess* socat = nullptr;
    MainForm* form = nullptr;

    void type(const QString& line) {
        form->ui.ed_senddata->setText(line);
        QTest::keyClick(form->ui.ed_senddata, Qt::Key_Return);
    }
    // What the terminal shows from `marker` on.
    QString after(const QString& marker) const {
        const QString text = terminalText(*form);
        return text.mid(text.lastIndexOf(marker));
    }

private slots:
    void init() {
        const QString micropython = qEnvironmentVariable("ZANDREL_UNIX_MICROPYTHON");
        if (micropython.isEmpty())
            QSKIP("ZANDREL_UNIX_MICROPYTHON names no MicroPython unix port");
        if (QStandardPaths::findExecutable("socat").isEmpty())
            QSKIP("socat is missing");
        dir = new QTemporaryDir;
        const QString link = dir->filePath("port");
        socat = new QProcess;
        socat->start("socat", {"PTY,link=" + link + ",raw,echo=0",
                               "EXEC:" + micropython + ",pty,stderr,setsid,ctty"});
        QVERIFY(waitUntil([&] { return QFileInfo::exists(link); }, 5000));
        QVERIFY(writeFile(dir->filePath("eins.py"), "x = 1\n"));
        form = new MainForm;
        form->show();
        form->lineending = "\r"; // a typed line ends as a key press's, with one prompt
        connectTo(*form, link);
        QVERIFY(form->serial->isOpen());
        type(""); // the unix port prints its banner before anyone listens
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith(">>> "); }, 5000));
        type("import os; os.chdir('" + dir->path() + "')");
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith(")\n>>> "); }, 5000));
    }
    void cleanup() {
        delete form;
        form = nullptr;
        if (socat) {
            socat->kill();
            socat->waitForFinished(3000);
        }
        delete socat;
        socat = nullptr;
        delete dir;
        dir = nullptr;
    }

    // Listing, entering a folder and deleting a file on an idle board: the terminal goes on at
    // the one prompt it showed, and what a deletion types shows once, each line's second prompt
    // (the LF's) folded.
    void idleBoard() {
        const QString before = terminalText(*form);
        QVERIFY(listFiles(*form));
        QVERIFY(itemTexts(form->ui.filelist).contains("eins.py"));
        pump(300);
        QCOMPARE(terminalText(*form), before);
        QVERIFY(selectEntry(*form, "eins.py"));
        click(form->ui.btn_delfile);
        QVERIFY(boardIdle(*form));
        QVERIFY(waitUntil([&] { return !itemTexts(form->ui.filelist).contains("eins.py"); }));
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith("os.remove('eins.py')\n>>> "); }));
        const QString shown = after("import os\n");
        QCOMPARE(shown, QString("import os\n>>> os.remove('eins.py')\n>>> "));
        pump(300);
        QCOMPARE(after("import os\n"), shown);
    }

    // "Auflisten" on a running program: its KeyboardInterrupt, the line that says so, the list,
    // and one prompt.
    void runningProgram() {
        type("import time");
        type("while True: print('laeuft'); time.sleep(0.05)");
        type("");
        QVERIFY(waitUntil([&] { return terminalText(*form).count("laeuft\n") >= 3; }, 5000));
        QVERIFY(listFiles(*form));
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith(">>> "); }));
        pump(300);
        const QString shown = after("KeyboardInterrupt");
        QVERIFY2(shown.count(">>> ") == 1, qPrintable(shown));
        QVERIFY2(shown.endsWith("Programm auf dem Board unterbrochen\n>>> "), qPrintable(shown));
    }
};

QTEST_MAIN(TestUnixPort)
#include "tst_e2e_unixport.moc"
