// A watched folder mirrored onto a scripted board, and board files in the user's own editor:
// what changes on the computer follows on the board, and nothing else there is touched.
#include "app/mainform.h"
#include "app/watchpane.h"
#include "boardtest.h"
#include "fakeboard.h"
#include "scriptedboardtest.h"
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

class TestWatch : public ScriptedBoardTest {
    Q_OBJECT

    int rounds = 0;

    QString project() const { return dir->filePath("projekt"); }
    void write(const QString& relative, const QByteArray& content) {
        QVERIFY(QDir().mkpath(QFileInfo(QDir(project()).filePath(relative)).path()));
        QVERIFY(writeFile(QDir(project()).filePath(relative), content));
    }
    // Starts watching and waits for the first pass.
    void watch() {
        const int before = rounds;
        form->watchPane().watchFolder(project());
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
        startScripted();
        onBoard([](ScriptedBoard& script) {
            script.cwd = "/board";
            script.folders = {"/board"};
        });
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
        onBoard([](ScriptedBoard& script) {
            script.files = {{"/board/boot.py", "eigen"}, {"/board/daten.csv", "1,2"}};
        });
        write("main.py", "print('a')\n");
        write("lib/sensor.py", "X = 1\n");
        click(form->ui.btn_terminaldel);
        watch();
        QCOMPARE(boardFile("/board/main.py"), QByteArray("print('a')\n"));
        QCOMPARE(boardFile("/board/lib/sensor.py"), QByteArray("X = 1\n"));
        QVERIFY(terminalText(*form).contains("Beobachtung: "));
        QCOMPARE(form->ui.btn_watch->text(), QString("Beobachtung beenden"));

        after([&] { write("main.py", "print('b')\n"); });
        QCOMPARE(boardFile("/board/main.py"), QByteArray("print('b')\n"));
        QVERIFY(terminalText(*form).contains("hochgeladen: /board/main.py\n"));

        after([&] { write("lib/neu.py", "N = 2\n"); });
        QCOMPARE(boardFile("/board/lib/neu.py"), QByteArray("N = 2\n"));

        after([&] { QVERIFY(QFile::remove(QDir(project()).filePath("lib/sensor.py"))); });
        QVERIFY(!boardHas("/board/lib/sensor.py"));
        QVERIFY(terminalText(*form).contains("gelöscht: /board/lib/sensor.py\n"));

        after([&] {
            QVERIFY(QFile::rename(QDir(project()).filePath("lib/neu.py"),
                                  QDir(project()).filePath("lib/umbenannt.py")));
        });
        QVERIFY(!boardHas("/board/lib/neu.py"));
        QCOMPARE(boardFile("/board/lib/umbenannt.py"), QByteArray("N = 2\n"));

        after([&] { QVERIFY(QDir(QDir(project()).filePath("lib")).removeRecursively()); });
        QVERIFY(!boardHasFolder("/board/lib"));
        QCOMPARE(boardFile("/board/boot.py"), QByteArray("eigen"));
        QCOMPARE(boardFile("/board/daten.csv"), QByteArray("1,2"));
        QVERIFY(!terminalText(*form).contains("Fehler"));

        click(form->ui.btn_watch);
        QCOMPARE(form->ui.btn_watch->text(), QString("Ordner beobachten…"));
        write("main.py", "print('c')\n");
        pump(FolderWatch::quietMs * 2);
        QVERIFY(!form->engine().busy());
        QCOMPARE(boardFile("/board/main.py"), QByteArray("print('b')\n"));
    }

    // A thousand saves at once: one upload at a time, and the board ends with the last.
    void burstOfSaves() {
        write("main.py", "0");
        watch();
        board->clearReceived();
        for (int i = 1; i <= 1000; ++i)
            write("main.py", QByteArray::number(i));
        QVERIFY(waitUntil([&] { return boardFile("/board/main.py") == "1000"; }, 10000));
        QVERIFY(boardIdle(*form));
        // Each upload is renamed into place before the next one opens its file. (How few
        // uploads a burst takes is bench_watch's figure.)
        const QByteArray wire = board->received();
        const QByteArray opening = "f = open('/board/.main.py.part'";
        int uploads = 0;
        for (int at = int(wire.indexOf(opening)); at >= 0; ++uploads) {
            const int next = int(wire.indexOf(opening, at + 1));
            const int renamed = int(wire.indexOf("zr('/board/.main.py.part'", at));
            QVERIFY2(renamed >= 0 && (next < 0 || renamed < next), wire.mid(at, 300).constData());
            at = next;
        }
        // Saves that come faster than the quiet time are taken together.
        QVERIFY2(uploads >= 1 && uploads < 100, qPrintable(QString::number(uploads)));
    }

    // A file that can't be read (here a link to a file no one reads whole) is reported and
    // tried again at its next change.
    void unreadableFile() {
        write("main.py", "1");
        QVERIFY(QFile::link("/proc/self/mem", QDir(project()).filePath("geheim.py")));
        watch();
        QVERIFY(terminalText(*form).contains("Fehler beim übertragen! /board/geheim.py"));
        QCOMPARE(boardFile("/board/main.py"), QByteArray("1"));
        after([&] {
            QVERIFY(QFile::remove(QDir(project()).filePath("geheim.py")));
            write("geheim.py", "g2");
        });
        QCOMPARE(boardFile("/board/geheim.py"), QByteArray("g2"));
    }

    // Faults in a round: a file deleted while it goes up, a full file system, a file where the
    // board has a folder and a folder where it has a file, the board gone in the middle. Each
    // is said in a line; nothing of the board's is destroyed, and the watch goes on.
    void faultsInRounds() {
        write("main.py", "1");
        watch();
        // Deleted while it goes up: the upload says so, the board never gets it.
        const QString doomed = QDir(project()).filePath("kurz.py");
        answerBefore([doomed](ScriptedBoard&, const QByteArray& line) -> std::optional<QByteArray> {
            if (line.startsWith("zi(['/board/kurz.py'"))
                QFile::remove(doomed);
            return std::nullopt;
        });
        after([&] { write("kurz.py", "k"); });
        QVERIFY(terminalText(*form).contains("Fehler beim übertragen! /board/kurz.py"));
        QVERIFY(!boardHas("/board/kurz.py"));
        answerBefore({});

        // The board's file system full: said, and the old file stays.
        onBoard([](ScriptedBoard& script) { script.failChunk = script.chunks + 1; });
        after([&] { write("main.py", "2"); });
        QVERIFY(terminalText(*form).contains("ENOSPC"));
        QCOMPARE(boardFile("/board/main.py"), QByteArray("1"));
        onBoard([](ScriptedBoard& script) { script.failChunk = 0; });

        // A file where the board has a folder of that name, and the other way round.
        onBoard([](ScriptedBoard& script) {
            script.folders << "/board/ordner.py";
            script.files["/board/datei"] = "board";
        });
        after([&] {
            write("ordner.py", "x");
            write("datei/inhalt.py", "y");
        });
        QVERIFY(terminalText(*form).contains("/board/ordner.py: Auf dem Board ist das ein Ordner"));
        QVERIFY(terminalText(*form).contains("/board/datei: Ordner"));
        QVERIFY(boardHasFolder("/board/ordner.py"));
        QCOMPARE(boardFile("/board/datei"), QByteArray("board"));

        // The board gone in the middle of a round: one line, and the watch waits for it.
        FakeBoard* b = board;
        answerBefore([b](ScriptedBoard&, const QByteArray& line) -> std::optional<QByteArray> {
            if (line.startsWith("w('"))
                QMetaObject::invokeMethod(
                    qApp, [b] { b->unplug(); }, Qt::QueuedConnection);
            return std::nullopt;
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
        QCOMPARE(boardFile("/board/main.py"), QByteArray("1")); // nothing removed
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
        QCOMPARE(boardFile("/board/main.py"), QByteArray("1"));
        after([&] { connectTo(*form, board->path()); });
        QCOMPARE(boardFile("/board/main.py"), QByteArray("2"));
        QVERIFY(!boardHas("/board/alt.py"));
    }

    // "Abbrechen" stops a round; the watch goes on with the next change, which takes along
    // what the stopped round left.
    void roundStopped() {
        write("a.py", QByteArray(3000, 'a'));
        watch();
        MainForm* window = form;
        bool asked = false; // the board's, under its lock
        answerBefore(
            [window, &asked](ScriptedBoard&, const QByteArray& line) -> std::optional<QByteArray> {
                // The click lands while the board holds its answer to the first chunk.
                if (!asked && line.startsWith("w('"))
                    asked = FakeBoard::meanwhile([window] { window->cancelTransfer(); });
                return std::nullopt;
            });
        after([&] { write("a.py", QByteArray(3000, 'b')); });
        QVERIFY(board->locked([&] { return asked; }));
        QCOMPARE(boardFile("/board/a.py"), QByteArray(3000, 'a'));
        after([&] { write("b.py", "b"); });
        QCOMPARE(boardFile("/board/a.py"), QByteArray(3000, 'b'));
        QCOMPARE(boardFile("/board/b.py"), QByteArray("b"));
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
    // the watch sends nothing. (What it costs meanwhile is bench_watch's figure.)
    void manyFiles() {
        for (int i = 0; i < 2000; ++i) {
            const QString name = QString("daten/f%1.txt").arg(i, 4, 10, QChar('0'));
            write(name, QByteArray::number(i));
            onBoard([&](ScriptedBoard& script) {
                script.files["/board/" + name] = QByteArray::number(i);
            });
        }
        onBoard([](ScriptedBoard& script) { script.folders << "/board/daten"; });
        watch();
        QVERIFY(terminalText(*form).contains("Beobachtung: "));
        board->clearReceived();
        pump(2000);
        QVERIFY(!form->engine().busy());
        QCOMPARE(board->received(), QByteArray());
    }

    // "Bearbeiten": the board file comes into a copy of its own name, the desktop opens it,
    // and each save there goes back to the board.
    void editInOwnEditor() {
        Opener opener;
        QDesktopServices::setUrlHandler("file", &opener, "open");
        onBoard([](ScriptedBoard& script) {
            script.files["/board/main.py"] = "print('alt')\n";
            script.listing = "['main.py']";
        });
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
            QVERIFY(waitUntil([&] { return boardFile("/board/main.py") == content; }, 5000));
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
