// Jobs of many files against a scripted board: the commands of a tree in order, unchanged files
// skipped, a stop at each step, faults in the middle of a tree, several entries deleted and
// downloaded, drag and drop; and the plan of a local tree.
#include "app/mainform.h"
#include "app/transferspane.h"
#include "board/boardhelpers.h"
#include "boardtest.h"
#include "fakeboard.h"
#include "scriptedboardtest.h"
#include "transfer/localtree.h"
#include "uitest.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrl>

class TestTransfer : public ScriptedBoardTest {
    Q_OBJECT

    // A local project: main.py, lib/a.py, lib/drivers/b.py, and what is left out.
    QString project() {
        const QDir root(dir->filePath("proj"));
        root.mkpath("lib/drivers");
        root.mkpath("lib/__pycache__");
        writeFile(root.filePath("main.py"), "import lib\n");
        writeFile(root.filePath("lib/a.py"), "A = 1\n");
        writeFile(root.filePath("lib/drivers/b.py"), "B = 2\n");
        writeFile(root.filePath("lib/__pycache__/a.pyc"), "x");
        writeFile(root.filePath(".hidden"), "x");
        return root.path();
    }
    QStringList logLines(const QString& pattern) const {
        return terminalText(*form).split('\n').filter(QRegularExpression(pattern));
    }
    // The typed lines after the prelude that begin with one of the transfer's statements.
    QList<QByteArray> jobLines() {
        return typedLines("^(zi|zm|zr|zd|zw|f = open|f.close|import os; os.remove)");
    }

private slots:
    // Folders first, one question about every file's state, then each changed file through
    // its temporary name; the file the board already holds is not written.
    void treeInOrder() {
        onBoard([](ScriptedBoard& script) { script.files["proj/lib/a.py"] = "A = 1\n"; });
        form->transfers().uploadPaths({project()});
        QVERIFY(transferEnds(*form));
        const QList<QByteArray> expected = {
            "zm('proj')",
            "zm('proj/lib')",
            "zm('proj/lib/drivers')",
            "zi(['proj/main.py', 'proj/lib/a.py', 'proj/lib/drivers/b.py'])",
            "f = open('proj/.main.py.part', 'wb')",
            "f.close()",
            "zi(['proj/.main.py.part'])",
            "zr('proj/.main.py.part', 'proj/main.py')",
            "f = open('proj/lib/drivers/.b.py.part', 'wb')",
            "f.close()",
            "zi(['proj/lib/drivers/.b.py.part'])",
            "zr('proj/lib/drivers/.b.py.part', 'proj/lib/drivers/b.py')"};
        QCOMPARE(jobLines().join('|'), expected.join('|'));
        QVERIFY(board->maxBytesAhead() <= 256);
        QCOMPARE(boardFile("proj/main.py"), QByteArray("import lib\n"));
        QCOMPARE(boardFile("proj/lib/drivers/b.py"), QByteArray("B = 2\n"));
        QCOMPARE(boardFiles().size(), 3);
        QCOMPARE(logLines("^(unverändert|übertragen:|Fertig)"),
                 (QStringList{"übertragen: proj/main.py", "unverändert: proj/lib/a.py",
                              "übertragen: proj/lib/drivers/b.py",
                              "Fertig: 2 hochgeladen, 1 unverändert, 0 Fehler"}));
        QCOMPARE(form->ui.progbar_upload->value(), form->ui.progbar_upload->maximum());
    }

    // Without hashlib nothing can be compared: every file is written.
    void noHashlibWritesAll() {
        onBoard([](ScriptedBoard& script) {
            script.hashlib = false;
            script.files["proj/lib/a.py"] = "A = 1\n";
        });
        form->transfers().uploadPaths({project()});
        QVERIFY(transferEnds(*form));
        QVERIFY(terminalText(*form).contains("Fertig: 3 hochgeladen, 0 unverändert, 0 Fehler"));
    }

    // "Abbrechen" at each step of a file: the board's previous file stays (or the new one is
    // whole, once the rename has run), no temporary file is left, the log says so.
    void stopAtEachStep_data() {
        QTest::addColumn<QByteArray>("at");
        QTest::addColumn<QByteArray>("afterwards"); // the board's file
        QTest::addColumn<bool>("stopped");
        QTest::newRow("before the first chunk")
            << QByteArray("f = open(") << QByteArray("old") << true;
        QTest::newRow("mid-file") << QByteArray("w('") << QByteArray("old") << true;
        QTest::newRow("during the check") << QByteArray("zi(['.") << QByteArray("old") << true;
        QTest::newRow("during the rename") << QByteArray("zr(") << QByteArray(600, 'n') << false;
    }
    void stopAtEachStep() {
        QFETCH(QByteArray, at);
        QFETCH(QByteArray, afterwards);
        QFETCH(bool, stopped);
        onBoard([](ScriptedBoard& script) { script.files["data.bin"] = "old"; });
        MainForm* window = form;
        bool asked = false; // the board's, under its lock
        answerBefore([window, at, &asked](ScriptedBoard&,
                                          const QByteArray& line) -> std::optional<QByteArray> {
            // As the button does, while the board holds its answer: takes effect after this line.
            if (!asked && line.startsWith(at))
                asked = FakeBoard::meanwhile([window] { window->cancelTransfer(); });
            return std::nullopt;
        });
        form->filetoupload = localFile("data.bin", QByteArray(600, 'n'));
        form->uploadfile();
        QVERIFY(transferEnds(*form));
        QVERIFY(board->locked([&] { return asked; }));
        QCOMPARE(boardFiles().keys(), QStringList{"data.bin"});
        QCOMPARE(boardFile("data.bin"), afterwards);
        QCOMPARE(terminalText(*form).contains("Abgebrochen"), stopped);
        QCOMPARE(terminalText(*form).contains("Erfolg!"), !stopped);
        QVERIFY(form->isEnabled() && form->ui.btn_listfiles->isEnabled());
        QVERIFY(!form->ui.btn_cancel->isEnabled());
        QVERIFY(receivesAgain(*form, *board));
    }

    // Faults in the middle of a job: the file concerned fails with its reason, the rest goes on.
    void faultsMidTree() {
        const QString dirPath = project();
        onBoard([](ScriptedBoard& script) {
            script.unmakeable.insert("proj/lib/drivers"); // a folder that can't be made
            script.folders.insert("proj/main.py");        // a folder where a file should be
        });
        const QString missing = dir->filePath("gone.py");
        form->transfers().uploadPaths({dirPath, missing, localFile("c.py", "C = 3\n")});
        QVERIFY(transferEnds(*form));
        const QStringList failures = logLines("^Fehler beim übertragen!");
        QCOMPARE(failures.size(), 4);
        QVERIFY(failures[0].startsWith("Fehler beim übertragen! proj/lib/drivers: Ordner"));
        QVERIFY(failures[1].contains("proj/main.py: Auf dem Board ist das ein Ordner"));
        QVERIFY(failures[2].contains("proj/lib/drivers/b.py: Ordner fehlt"));
        QVERIFY(failures[3].contains("gone.py: Datei kann nicht gelesen werden"));
        QCOMPARE(boardFile("proj/lib/a.py"), QByteArray("A = 1\n"));
        QCOMPARE(boardFile("c.py"), QByteArray("C = 3\n"));
        QVERIFY(terminalText(*form).contains("Fertig: 2 hochgeladen, 0 unverändert, 4 Fehler"));
    }

    // A full file system: the write fails, the old file is intact, the temporary one removed.
    void fullFileSystem() {
        onBoard([](ScriptedBoard& script) {
            script.files["big.txt"] = "old";
            script.failChunk = 2;
        });
        upload(localFile("big.txt", QByteArray(600, 'x')));
        QCOMPARE(boardFiles(), (QMap<QString, QByteArray>{{"big.txt", "old"}}));
        QVERIFY(terminalText(*form).contains("Fehler beim übertragen! OSError: [Errno 28] ENOSPC"));
    }

    // The cable is pulled in the middle of a tree: the file in flight fails, the rest is left,
    // and the board's previous copy of it is untouched.
    void unpluggedMidTree() {
        const QDir root(dir->filePath("big"));
        root.mkpath(".");
        for (int i = 0; i < 3; ++i) {
            writeFile(root.filePath(QString("f%1.bin").arg(i)), QByteArray(6000, char('a' + i)));
            onBoard([&](ScriptedBoard& script) {
                script.files[QString("big/f%1.bin").arg(i)] = "old";
            });
        }
        // In the middle of the second file; the board's answer goes with the cable.
        FakeBoard* b = board;
        answerBefore(
            [b](ScriptedBoard& script, const QByteArray& line) -> std::optional<QByteArray> {
                if (line.startsWith("w('") && script.opened.contains("f1") &&
                    script.files.value(script.opened).size() == 3000)
                    b->pullCable();
                return std::nullopt;
            });
        form->transfers().uploadPaths({root.path()});
        QVERIFY(transferEnds(*form));
        QVERIFY(waitUntil(
            [&] { return terminalText(*form).contains("Gerät nicht mehr erreichbar!"); }));
        QVERIFY2(terminalText(*form).contains(
                     "Fertig: 1 hochgeladen, 0 unverändert, 1 Fehler, 1 nicht bearbeitet"),
                 qPrintable(terminalText(*form)));
        QCOMPARE(boardFile("big/f1.bin"), QByteArray("old"));
        QCOMPARE(boardFile("big/f2.bin"), QByteArray("old"));
    }

    // Several entries, one a folder with content: one question that counts its content, and on
    // yes both go in one job.
    void deleteSeveral() {
        onBoard([](ScriptedBoard& script) {
            script.folders = {"lib", "lib/sub"};
            script.files = {{"lib/a.py", "1"}, {"lib/sub/b.py", "2"}, {"main.py", "3"}};
            script.listing = "['lib', 'main.py']";
        });
        QVERIFY(listFiles(*form));
        form->ui.filelist->selectAll();
        click(form->ui.btn_delfile);
        QMessageBox* box = nullptr;
        QVERIFY(waitUntil([&] { return (box = openQuestion()) != nullptr; }));
        QVERIFY2(box->text().contains("2 Dateien und 1 Ordner"), qPrintable(box->text()));
        box->button(QMessageBox::Yes)->click();
        QVERIFY(waitUntil([&] { return board->received().contains("zd('main.py')"); }));
        QVERIFY(transferEnds(*form));
        QVERIFY(board->received().contains("zd('lib')\r"));
        // The list follows.
        QVERIFY(boardIdle(*form));
        const QByteArray wire = board->received();
        QVERIFY(wire.lastIndexOf("os.listdir()") > wire.lastIndexOf("zd('lib')"));
        QVERIFY(onBoard([](const ScriptedBoard& script) {
            return script.files.isEmpty() && script.folders.isEmpty();
        }));
        QVERIFY(terminalText(*form).contains("Fertig: 2 gelöscht, 0 Fehler"));
    }

    // Several entries down into a local folder: the tree is made there; before replacing local
    // files the window asks once, saying how many, and on no leaves them alone.
    void downloadSeveral() {
        onBoard([](ScriptedBoard& script) {
            script.folders = {"lib"};
            script.files = {{"lib/a.py", "A = 1\n"}, {"main.py", "import lib\n"}};
        });
        const QDir target(dir->filePath("down"));
        target.mkpath(".");
        writeFile(target.filePath("main.py"), "mine");
        for (const bool yes : {false, true}) {
            form->transfers().downloadEntries({"lib", "main.py"}, target.path());
            QMessageBox* box = nullptr;
            QVERIFY(waitUntil([&] { return (box = openQuestion()) != nullptr; }));
            QVERIFY2(box->text().startsWith("1 Dateien"), qPrintable(box->text()));
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
            if (yes)
                QVERIFY(waitUntil(
                    [&] { return terminalText(*form).contains("Fertig: 2 heruntergeladen"); },
                    20000));
            else
                QVERIFY(waitUntil([&] { return !openQuestion() && !form->engine().busy(); }));
            QVERIFY2(QFile(target.filePath("main.py")).size() == (yes ? 11 : 4),
                     qPrintable(terminalText(*form)));
        }
        QFile a(target.filePath("lib/a.py"));
        QVERIFY(a.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), QByteArray("A = 1\n"));
        QVERIFY(terminalText(*form).contains("Fertig: 2 heruntergeladen, 0 Fehler"));
    }

    // A board that names a path outside the chosen folder gets nothing written there.
    void downloadRefusesEscapingPaths() {
        answerBefore([](ScriptedBoard&, const QByteArray& line) -> std::optional<QByteArray> {
            if (line.startsWith("zw("))
                return line + "\r\n['f', '../evil.py', '3']\r\n>>> ";
            return std::nullopt;
        });
        form->transfers().downloadEntries({"x"}, dir->filePath("down"));
        QVERIFY(transferEnds(*form));
        QVERIFY(!QFile::exists(dir->filePath("evil.py")));
        QVERIFY(terminalText(*form).contains("../evil.py"));
    }

    // Files dropped onto the list upload into the current folder, or into the folder entry they
    // land on; what isn't a local file is only logged.
    void dragAndDrop() {
        onBoard([](ScriptedBoard& script) {
            script.folders = {"lib"};
            script.listing = "['lib']";
        });
        QVERIFY(listFiles(*form));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(localFile("x.py", "X = 1\n")),
                      QUrl("https://example.invalid/y.py")});
        QWidget* viewport = form->ui.filelist->viewport();
        const QPoint onLib = form->ui.filelist->visualRect(entryIndex(*form, "lib")).center();
        dropAt(viewport, onLib, mime);
        QVERIFY(waitUntil([&] { return terminalText(*form).contains("Erfolg!"); }));
        QVERIFY(transferEnds(*form));
        QCOMPARE(boardFile("lib/x.py"), QByteArray("X = 1\n"));
        QVERIFY(terminalText(*form).contains("keine lokale Datei: https://example.invalid/y.py"));

        const QPoint below(5, form->ui.filelist->viewport()->height() - 3);
        click(form->ui.btn_terminaldel);
        dropAt(viewport, below, mime);
        QVERIFY(waitUntil([&] { return terminalText(*form).contains("Erfolg!"); }));
        QVERIFY(transferEnds(*form));
        QCOMPARE(boardFile("x.py"), QByteArray("X = 1\n"));
    }

    // The plan of a local tree: dot names and __pycache__ left out, a link loop ends.
    void planOfTree() {
        const QString root = project();
        QVERIFY(QFile::link(root + "/lib", root + "/lib/drivers/loop"));
        const UploadPlan plan = planUpload({root}, "into");
        QCOMPARE(plan.folders,
                 (QStringList{"into/proj", "into/proj/lib", "into/proj/lib/drivers"}));
        QStringList boardPaths;
        for (const FileCopy& file : plan.files)
            boardPaths << file.board;
        QCOMPARE(boardPaths, (QStringList{"into/proj/main.py", "into/proj/lib/a.py",
                                          "into/proj/lib/drivers/b.py"}));
        QCOMPARE(plan.skipped.size(), 1);
        QVERIFY(plan.skipped.first().endsWith("loop (Verweisschleife)"));
    }

    // What the helpers print, read back.
    void helperReplies() {
        const QByteArray hash(32, '\xab');
        const auto states =
            fileStates({"-", "d", "12 " + QString::fromLatin1(hash.toHex()), "7 -"}, 4);
        QVERIFY(states);
        QCOMPARE(states->at(0).kind, BoardFileState::Missing);
        QCOMPARE(states->at(1).kind, BoardFileState::Folder);
        QCOMPARE(states->at(2).sha256, hash);
        QCOMPARE(states->at(3).size, qint64(7));
        QVERIFY(states->at(3).sha256.isEmpty());
        QVERIFY(!fileStates({"-"}, 2));               // cut short
        QVERIFY(!fileStates({"12 xyz"}, 1));          // garbled
        QVERIFY(!fileStates({"Traceback (most"}, 1)); // an error
        const auto entries = walkEntries({"['d', 'lib']", "['f', 'lib/it\\'s \\xe4.py', '42']"});
        QVERIFY(entries);
        QCOMPARE(entries->at(1).path, QString::fromUtf8("lib/it's ä.py"));
        QCOMPARE(entries->at(1).size, qint64(42));
        QVERIFY(!walkEntries({"['f', 'a']"}));
        QVERIFY(!walkEntries({"['f', 'a', '-1']"}));
        QCOMPARE(temporaryName("lib/x.py"), QString("lib/.x.py.part"));
        QCOMPARE(temporaryName("x.py"), QString(".x.py.part"));
    }

private:
    // A drag from outside enters the list and is dropped at `at`, as a file manager's is.
    static void dropAt(QWidget* viewport, const QPoint& at, QMimeData& mime) {
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
    }
    void upload(const QString& path) {
        form->filetoupload = path;
        form->uploadfile();
        QVERIFY(transferEnds(*form));
    }
};

QTEST_MAIN(TestTransfer)
#include "tst_transfer.moc"
