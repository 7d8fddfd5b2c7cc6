// A watched folder mirrored onto a scripted board, and board files in the user's own editor:
// what changes on the computer follows on the board, and nothing else there is touched.
#include "app/mainform.h"
#include "app/watchpane.h"
#include "benchprobe.h"
#include "boardtest.h"
#include "fakeboard.h"
#include "scriptedboard.h"
#include "uitest.h"
#include "watch/boardfileeditor.h"
#include "watch/foldersnapshot.h"
#include "watch/folderwatch.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QUrl>

namespace {

// Takes the URLs the window asks the desktop to open.
class Opener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

} // namespace

class TestWatch : public BoardTest {
    Q_OBJECT

    ScriptedBoard* script = nullptr;
    int rounds = 0;

    QString project() const { return dir->filePath("projekt"); }
    void write(const QString& relative, const QByteArray& content) {
        QVERIFY(QDir().mkpath(QFileInfo(QDir(project()).filePath(relative)).path()));
        QVERIFY(writeFile(QDir(project()).filePath(relative), content));
    }
    // Starts watching and waits for the first pass.
    void watch() {
        const int before = rounds;
        form->watchPane().watchfolder(project());
        QVERIFY(waitUntil([&] { return rounds > before && !form->engine().busy(); }, 10000));
    }
    // Makes a change and waits for the round that follows it.
    void after(const std::function<void()>& change) {
        const int before = rounds;
        change();
        QVERIFY(waitUntil([&] { return rounds > before && !form->engine().busy(); }, 10000));
    }

private slots:
    void init() {
        startSession();
        script = answerWith<ScriptedBoard>();
        script->cwd = "/board";
        script->folders = {"/board"};
        rounds = 0;
        connect(&form->watchPane().watch(), &FolderWatch::roundDone, this, [this] { ++rounds; });
    }

    // What a change of the tree asks of the board: folders to make, files to send, the highest
    // path gone; dot names and __pycache__ stay out.
    void changesOfATree() {
        write("main.py", "1");
        write("lib/a.py", "a");
        write("lib/sub/b.py", "b");
        write(".git/config", "x");
        write("lib/__pycache__/a.pyc", "x");
        const Snapshot before = snapshotOf(project());
        QCOMPARE(before.keys(),
                 (QStringList{"lib", "lib/a.py", "lib/sub", "lib/sub/b.py", "main.py"}));
        Changes first = changesBetween(Snapshot(), before);
        QCOMPARE(first.folders, (QStringList{"lib", "lib/sub"}));
        QCOMPARE(first.files, (QStringList{"lib/a.py", "lib/sub/b.py", "main.py"}));

        write("main.py", "22");                                                 // changed
        QVERIFY(QDir(QDir(project()).filePath("lib/sub")).removeRecursively()); // folder gone
        write("neu/c.py", "c"); // new folder and file
        QVERIFY(QFile::remove(QDir(project()).filePath("lib/a.py")));
        write("lib/a.py/inner.py", "i"); // a file became a folder
        const Changes changes = changesBetween(before, snapshotOf(project()));
        QCOMPARE(changes.folders, (QStringList{"lib/a.py", "neu"}));
        QCOMPARE(changes.files, (QStringList{"lib/a.py/inner.py", "main.py", "neu/c.py"}));
        QCOMPARE(changes.removed, (QStringList{"lib/a.py", "lib/sub"}));
    }

    // The folder's content goes into the board's current folder; then each change follows:
    // saved, new, deleted and renamed files. The board's other files stay as they are.
    void mirrored() {
        script->files = {{"/board/boot.py", "eigen"}, {"/board/daten.csv", "1,2"}};
        write("main.py", "print('a')\n");
        write("lib/sensor.py", "X = 1\n");
        click(form->ui.btn_terminaldel);
        watch();
        QCOMPARE(script->files.value("/board/main.py"), QByteArray("print('a')\n"));
        QCOMPARE(script->files.value("/board/lib/sensor.py"), QByteArray("X = 1\n"));
        QVERIFY(terminalText(*form).contains("Beobachtung: "));
        QCOMPARE(form->ui.btn_watch->text(), QString("Beobachtung beenden"));

        after([&] { write("main.py", "print('b')\n"); });
        QCOMPARE(script->files.value("/board/main.py"), QByteArray("print('b')\n"));
        QVERIFY(terminalText(*form).contains("hochgeladen: /board/main.py\n"));

        after([&] { write("lib/neu.py", "N = 2\n"); });
        QCOMPARE(script->files.value("/board/lib/neu.py"), QByteArray("N = 2\n"));

        after([&] { QVERIFY(QFile::remove(QDir(project()).filePath("lib/sensor.py"))); });
        QVERIFY(!script->files.contains("/board/lib/sensor.py"));
        QVERIFY(terminalText(*form).contains("gelöscht: /board/lib/sensor.py\n"));

        after([&] {
            QVERIFY(QFile::rename(QDir(project()).filePath("lib/neu.py"),
                                  QDir(project()).filePath("lib/umbenannt.py")));
        });
        QVERIFY(!script->files.contains("/board/lib/neu.py"));
        QCOMPARE(script->files.value("/board/lib/umbenannt.py"), QByteArray("N = 2\n"));

        after([&] { QVERIFY(QDir(QDir(project()).filePath("lib")).removeRecursively()); });
        QVERIFY(!script->folders.contains("/board/lib"));
        QCOMPARE(script->files.value("/board/boot.py"), QByteArray("eigen"));
        QCOMPARE(script->files.value("/board/daten.csv"), QByteArray("1,2"));
        QVERIFY(!terminalText(*form).contains("Fehler"));

        click(form->ui.btn_watch);
        QCOMPARE(form->ui.btn_watch->text(), QString("Ordner beobachten…"));
        write("main.py", "print('c')\n");
        pump(FolderWatch::quietMs * 2);
        QVERIFY(!form->engine().busy());
        QCOMPARE(script->files.value("/board/main.py"), QByteArray("print('b')\n"));
    }

    // A thousand saves in a second: one upload at a time, and the board ends with the last.
    void burstOfSaves() {
        write("main.py", "0");
        watch();
        board->clearReceived();
        for (int i = 1; i <= 1000; ++i)
            write("main.py", QByteArray::number(i));
        QVERIFY(waitUntil([&] { return script->files.value("/board/main.py") == "1000"; }, 10000));
        QVERIFY(boardIdle(*form));
        // The saves came faster than the quiet time: very few uploads, never two at once.
        QVERIFY(board->received().count("f = open('/board/.main.py.part'") <= 3);
    }

    // A file that can't be read (here a link to a file no one reads whole) is reported and
    // tried again at its next change.
    void unreadableFile() {
        write("main.py", "1");
        QVERIFY(QFile::link("/proc/self/mem", QDir(project()).filePath("geheim.py")));
        watch();
        QVERIFY(terminalText(*form).contains("Fehler beim übertragen! /board/geheim.py"));
        QCOMPARE(script->files.value("/board/main.py"), QByteArray("1"));
        after([&] {
            QVERIFY(QFile::remove(QDir(project()).filePath("geheim.py")));
            write("geheim.py", "g2");
        });
        QCOMPARE(script->files.value("/board/geheim.py"), QByteArray("g2"));
    }

    // Faults in a round: a file deleted while it goes up, a full file system, a file where the
    // board has a folder and a folder where it has a file, the board gone in the middle. Each
    // is said in a line; nothing of the board's is destroyed, and the watch goes on.
    void faultsInRounds() {
        write("main.py", "1");
        watch();
        // Deleted while it goes up: the upload says so, the board never gets it.
        ScriptedBoard* s = script;
        const QString doomed = QDir(project()).filePath("kurz.py");
        board->setResponder([s, doomed](const QByteArray& line) {
            if (line.startsWith("zi(['/board/kurz.py'"))
                QFile::remove(doomed);
            return s->answer(line);
        });
        after([&] { write("kurz.py", "k"); });
        QVERIFY(terminalText(*form).contains("Fehler beim übertragen! /board/kurz.py"));
        QVERIFY(!script->files.contains("/board/kurz.py"));
        board->setResponder([s](const QByteArray& line) { return s->answer(line); });

        // The board's file system full: said, and the old file stays.
        script->failChunk = script->chunks + 1;
        after([&] { write("main.py", "2"); });
        QVERIFY(terminalText(*form).contains("ENOSPC"));
        QCOMPARE(script->files.value("/board/main.py"), QByteArray("1"));
        script->failChunk = 0;

        // A file where the board has a folder of that name, and the other way round.
        script->folders << "/board/ordner.py";
        script->files["/board/datei"] = "board";
        after([&] {
            write("ordner.py", "x");
            write("datei/inhalt.py", "y");
        });
        QVERIFY(terminalText(*form).contains("/board/ordner.py: Auf dem Board ist das ein Ordner"));
        QVERIFY(terminalText(*form).contains("/board/datei: Ordner"));
        QVERIFY(script->folders.contains("/board/ordner.py"));
        QCOMPARE(script->files.value("/board/datei"), QByteArray("board"));

        // The board gone in the middle of a round: one line, and the watch waits for it.
        FakeBoard* b = board;
        board->setResponder([s, b](const QByteArray& line) {
            if (line.startsWith("w('"))
                QMetaObject::invokeMethod(
                    qApp, [b] { b->unplug(); }, Qt::QueuedConnection);
            return s->answer(line);
        });
        write("main.py", "3");
        QVERIFY(waitUntil(
            [&] { return terminalText(*form).contains("Gerät nicht mehr erreichbar!"); }, 5000));
        QVERIFY(boardIdle(*form));
        QVERIFY(form->watchPane().watch().watching());
    }

    // The watched folder removed: the watch ends and says so.
    void folderRemoved() {
        write("main.py", "1");
        watch();
        QVERIFY(QDir(project()).removeRecursively());
        QVERIFY(waitUntil([&] { return !form->watchPane().watch().watching(); }, 5000));
        QVERIFY(terminalText(*form).contains("Beobachtung beendet: "));
        QCOMPARE(form->ui.btn_watch->text(), QString("Ordner beobachten…"));
        QCOMPARE(script->files.value("/board/main.py"), QByteArray("1")); // nothing removed
    }

    // Without a connection the watch waits; the next connection catches up with one pass.
    void catchUpAfterReconnect() {
        write("main.py", "1");
        write("alt.py", "alt");
        watch();
        click(form->ui.btn_connection); // Trennen
        write("main.py", "2");
        QVERIFY(QFile::remove(QDir(project()).filePath("alt.py")));
        pump(FolderWatch::quietMs * 2);
        QCOMPARE(script->files.value("/board/main.py"), QByteArray("1"));
        after([&] { connectTo(*form, board->path()); });
        QCOMPARE(script->files.value("/board/main.py"), QByteArray("2"));
        QVERIFY(!script->files.contains("/board/alt.py"));
    }

    // "Abbrechen" stops a round; the watch goes on with the next change, which takes along
    // what the stopped round left.
    void roundStopped() {
        write("a.py", QByteArray(3000, 'a'));
        watch();
        MainForm* window = form;
        ScriptedBoard* s = script;
        bool asked = false;
        board->setResponder([s, window, &asked](const QByteArray& line) {
            if (!asked && line.startsWith("w('")) {
                asked = true;
                window->canceltransfer();
            }
            return s->answer(line);
        });
        after([&] { write("a.py", QByteArray(3000, 'b')); });
        QVERIFY(asked);
        QCOMPARE(script->files.value("/board/a.py"), QByteArray(3000, 'a'));
        after([&] { write("b.py", "b"); });
        QCOMPARE(script->files.value("/board/a.py"), QByteArray(3000, 'b'));
        QCOMPARE(script->files.value("/board/b.py"), QByteArray("b"));
    }

    // "Neustart nach Änderung": after a round that changed the board, it restarts.
    void restartAfterChange() {
        write("main.py", "1");
        form->ui.chk_restart->setChecked(true);
        watch();
        QVERIFY(boardIdle(*form));
        board->clearReceived();
        after([&] { write("main.py", "2"); });
        QVERIFY(boardIdle(*form));
        QVERIFY(board->received().endsWith("\x03\x04"));
    }

    // A folder with 2,000 files: the first pass goes (the board has them already), and then
    // the watch costs next to nothing and sends nothing.
    void manyFiles() {
        for (int i = 0; i < 2000; ++i) {
            const QString name = QString("daten/f%1.txt").arg(i, 4, 10, QChar('0'));
            write(name, QByteArray::number(i));
            script->files["/board/" + name] = QByteArray::number(i);
        }
        script->folders << "/board/daten";
        watch();
        QVERIFY(terminalText(*form).contains("Beobachtung: "));
        board->clearReceived();
        const double before = processCpuSeconds();
        pump(2000);
        const double share = (processCpuSeconds() - before) / 2.0;
        QVERIFY2(share < 0.2, qPrintable(QString::number(share)));
        QCOMPARE(board->received(), QByteArray());
    }

    // "Bearbeiten": the board file comes into a copy of its own name, the desktop opens it,
    // and each save there goes back to the board.
    void editInOwnEditor() {
        Opener opener;
        QDesktopServices::setUrlHandler("file", &opener, "open");
        script->files["/board/main.py"] = "print('alt')\n";
        script->listing = "['main.py']";
        QVERIFY(listFiles(*form) && selectEntry(*form, "main.py"));
        click(form->ui.btn_edit);
        QVERIFY(waitUntil([&] { return !opener.opened.isEmpty(); }, 5000));
        const QString copy = opener.opened.first().toLocalFile();
        QCOMPARE(QFileInfo(copy).fileName(), QString("main.py"));
        QFile in(copy);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(in.readAll(), QByteArray("print('alt')\n"));
        in.close();
        for (const QByteArray& content : {QByteArray("print('neu')\n"), QByteArray("print(2)\n")}) {
            QVERIFY(writeFile(copy, content));
            QVERIFY(
                waitUntil([&] { return script->files.value("/board/main.py") == content; }, 5000));
        }
        QVERIFY(terminalText(*form).contains("hochgeladen: /board/main.py"));
        QDesktopServices::unsetUrlHandler("file");
        // The copies go with the window.
        endSession();
        QVERIFY(!QFileInfo::exists(copy));
        startSession();
    }
};

QTEST_MAIN(TestWatch)
#include "tst_watch.moc"
