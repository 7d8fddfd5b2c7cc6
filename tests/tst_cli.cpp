// The command line end to end: the real `zandrel` program, started without any display, against
// MicroPython's own REPL on virtual boards (1.27 and 1.29), one board and several at once.
#include "app/mainform.h"
#include "httpserver.h"
#include "line/portcatalog.h"
#include "packageindex.h"
#include "uitest.h"
#include "virtualboard.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <unistd.h>
#include <vector>

namespace {

// Bytes that don't pack, so that each file takes its time on a 115200-baud line.
QByteArray noise(int size, quint32 seed) {
    // The same size and seed give the same bytes again, so a test can upload noise(1500, 7) and
    // later compare with a second call instead of keeping a copy.
    QByteArray bytes;
    for (int i = 0; i < size; ++i) {
        // quint32 arithmetic wraps at 2^32 by definition, so the sequence is the same on every
        // machine. With seed 7 the first step gives 3429651764.
        seed = seed * 1103515245u + 12345u;
        // Takes the top eight bits, since the low bits of such a generator repeat after short
        // cycles. 3429651764 >> 24 is 204, the first byte for seed 7.
        bytes += char(seed >> 24);
    }
    return bytes;
}

// All 256 values in order plus five that line handling likes to change: 261 bytes, the size that
// ls has to report in files().
QByteArray everyByte() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    // The explicit length 5 keeps the zero byte and the 0xff behind it; without it the literal
    // would end at the zero byte.
    return bytes + QByteArray("\r\n\r\x00\xff", 5);
}

// A file that can't be opened yields a marker instead of an empty array, so a comparison tells a
// missing file from an empty one.
QByteArray readFile(const QString& path) {
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<fehlt>");
}

// What a finished run of the program left.
struct Run {
    // Besides the program's own codes, finish() sets -2 for a crash, so neither a hang nor a crash
    // can pass for an expected status.
    int status = -1; // -1: it didn't end in time
    // Kept as raw bytes, because a script may print what isn't UTF-8; programs() compares them
    // undecoded.
    QByteArray out;
    QByteArray err;
    QString errText() const { return QString::fromUtf8(err); }
    // Skipping empty parts drops the piece behind the final newline: "a\nb\n" gives two entries,
    // not three. Empty lines in between vanish too.
    QStringList errLines() const { return errText().split('\n', Qt::SkipEmptyParts); }
    QString outText() const { return QString::fromUtf8(out); }
};

// The program started as a user starts it in a shell: without X11, Wayland or a Qt platform,
// so a command that made a QGuiApplication would abort.
class Program {
public:
    // The order matters: the test's own environment first, then the display variables out, then
    // `extra` on top, so that a test's values win over those of the shell it was started from.
    Program(const QString& workDir, const QProcessEnvironment& extra) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(workDir);
    }
    // A failed QVERIFY returns from the test in the middle, perhaps with the program still
    // running. Killing it here frees its port, and waiting keeps QProcess from being destroyed
    // around a live process.
    ~Program() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Returns once the process has started, so that interrupt() has a process ID to signal and a
    // test can write to its input straight away.
    void start(const QStringList& arguments) {
        m_process.start(ZANDREL_EXE, arguments);
        m_process.waitForStarted(10000);
    }
    // For what the wrapper doesn't cover: typing into repl, or sending standard error to a
    // terminal, which has to be set before start().
    QProcess& process() { return m_process; }
    // What it wrote so far, kept.
    QByteArray out() { return m_out += m_process.readAllStandardOutput(); }
    // Reading drains QProcess's buffer, so each call adds to the member and returns the whole
    // text. A polling loop therefore finds a phrase that arrived in two pieces, and finish() still
    // returns what the test has already looked at.
    QByteArray err() { return m_err += m_process.readAllStandardError(); }
    // Signals this one process. Call it only while the program runs: afterwards processId() is 0,
    // and kill() with 0 would signal the test's own process group.
    void interrupt() { ::kill(pid_t(m_process.processId()), SIGINT); }
    // Waits with the event loop running (a test's HTTP server answers meanwhile).
    Run finish(int timeoutMs = 60000) {
        Run run;
        // The program sees the end of its input, once what was written before has gone out, so a
        // command that reads standard input doesn't wait for more.
        m_process.closeWriteChannel();
        // On a timeout the status stays -1 and both outputs stay empty; the process itself is
        // ended by the destructor.
        if (!waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs))
            return run;
        // exitCode() means something only after a normal exit, hence the separate value for a
        // crash.
        run.status = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2;
        // Collected after the end, so the last output before the exit is included.
        run.out = out();
        run.err = err();
        return run;
    }

private:
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

} // namespace

// QtTest calls init() and cleanup() around each test function and each data row, so every row
// starts with an empty folder, no boards and a fresh environment. A test starts boards with
// startBoard(), runs the program through zandrel() or onBoard(), or drives a Program itself when
// it must act while the command runs, and looks at a board's files last, since that stops the
// board.
class TestCli : public QObject {
    Q_OBJECT

    QTemporaryDir* dir = nullptr;
    // A board's position here is its number in port(), exported() and boardFile(). The pointers
    // keep the references that startBoard() returns valid when the vector grows.
    std::vector<std::unique_ptr<VirtualBoard>> boards;
    // Handed to each Program when it is made, so a change counts from the next command on; init()
    // resets it, and no test inherits another's variables.
    QProcessEnvironment extraEnv;

    // Without a name, the folder itself. It is the program's working directory, so a relative
    // argument such as "projekt" means work("projekt").
    QString work(const QString& name = QString()) const {
        return name.isEmpty() ? dir->filePath("work") : QDir(dir->filePath("work")).filePath(name);
    }
    // One folder per board, so boards that hold files of the same name don't overwrite each
    // other's export.
    QString exported(int board) const { return dir->filePath(QString("export%1").arg(board)); }
    // Writes `files` (relative path → content) under `root`.
    static void writeTree(const QString& root, const QMap<QString, QByteArray>& files) {
        // A QVERIFY that fails in here returns only from this helper; the test is marked as
        // failed, but its caller runs on.
        for (auto it = files.begin(); it != files.end(); ++it) {
            const QString path = QDir(root).filePath(it.key());
            // Makes the parent folders first, so a key such as "lib/util.py" needs no entry for
            // "lib".
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QVERIFY(writeFile(path, it.value()));
        }
    }
    // A board of `version` holding `files`, its files exported into exported(n) when it stops.
    VirtualBoard& startBoard(const QString& version, const QMap<QString, QByteArray>& files = {},
                             const QStringList& options = {}) {
        // Taken before the push, so it equals the new board's index and exported(n) matches what
        // boardFile(n) reads.
        const int n = int(boards.size());
        const QString filesDir = dir->filePath(QString("files%1").arg(n));
        // With no files writeTree() creates nothing, so the folder has to be made here for an
        // empty board.
        QDir().mkpath(filesDir);
        writeTree(filesDir, files);
        boards.push_back(std::make_unique<VirtualBoard>(version, filesDir, exported(n), options));
        // Returned even when the start failed; callers check that path() isn't empty before they
        // use the board, and error() has the reason.
        return *boards.back();
    }
    // `board` must be the number of a board already started; there is no range check.
    QString port(int board) const { return boards[size_t(board)]->path(); }
    // A board's files as they were when it stopped.
    QByteArray boardFile(int board, const QString& path) {
        // The export is written when the board stops, so it has to stop before the read. No
        // command can reach the board after that, which is why the tests call this last. Calling
        // it again for further files of the same board is fine, as the loops in severalBoards()
        // do.
        boards[size_t(board)]->stop();
        return readFile(QDir(exported(board)).filePath(path));
    }

    // Each command is a process of its own that has ended, or is killed, when this returns.
    // Between two commands only the board and the work folder carry anything over.
    Run zandrel(const QStringList& arguments, int timeoutMs = 60000) {
        Program program(work(), extraEnv);
        program.start(arguments);
        return program.finish(timeoutMs);
    }
    Run onBoard(const QStringList& arguments) {
        // Puts the port in front of the arguments and always means the first board; tests with
        // several boards write their own -p list.
        return zandrel(QStringList{"-p", port(0)} + arguments);
    }

private slots:
    void init() {
        dir = new QTemporaryDir;
        QDir().mkpath(work());
        extraEnv = QProcessEnvironment();
        // The package cache stays inside the test.
        extraEnv.insert("XDG_CACHE_HOME", dir->filePath("cache"));
    }
    void cleanup() {
        // The boards go before the folder, because the folders they read from and export to lie
        // inside it.
        boards.clear();
        delete dir;
    }

    // What is wrongly written fails before any board is touched: status 2 and a line that
    // says what is wrong; a local path that isn't there: status 1. Help is status 0.
    void usage_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        // No such port exists, and yet the rows expect an error about the arguments or the local
        // file. A command that opened the port first would fail with another message.
        const QString p = "/dev/zandrel-kein-port";
        QTest::newRow("help") << QStringList{"--help"} << 0 << "sync ORDNER [:ZIEL] [--delete]";
        QTest::newRow("command help") << QStringList{"cp", "--help"} << 0 << "cp [-r] :QUELLE";
        QTest::newRow("unknown command")
            << QStringList{"-p", p, "kopiere"} << 2 << "unbekannter Befehl: kopiere";
        QTest::newRow("no port") << QStringList{"ls"} << 2 << "ls: kein Port angegeben";
        QTest::newRow("no command") << QStringList{"-p", p} << 2 << "kein Befehl angegeben";
        QTest::newRow("unknown option")
            << QStringList{"-p", p, "ls", "-x"} << 2 << "unbekannte Option: -x";
        QTest::newRow("ls without colon")
            << QStringList{"-p", p, "ls", "lib"} << 2 << "ls: Board-Pfad ohne Doppelpunkt: lib";
        QTest::newRow("rm without colon") << QStringList{"-p", p, "rm", "main.py"} << 2
                                          << "rm: Board-Pfad ohne Doppelpunkt: main.py";
        QTest::newRow("cp without colon") << QStringList{"-p", p, "cp", "a.py", "b.py"} << 2
                                          << "cp: keine Seite ist ein Board-Pfad";
        QTest::newRow("mv half local") << QStringList{"-p", p, "mv", ":a.py", "b.py"} << 2
                                       << "mv: Board-Pfad ohne Doppelpunkt: b.py";
        QTest::newRow("sync into a local path") << QStringList{"-p", p, "sync", "projekt", "ziel"}
                                                << 2 << "sync: Board-Pfad ohne Doppelpunkt: ziel";
        QTest::newRow("option of another command") << QStringList{"-p", p, "ls", "--delete"} << 2
                                                   << "ls: die Option --delete gilt hier nicht";
        QTest::newRow("rate no number") << QStringList{"-p", p, "--baud", "schnell", "ls"} << 2
                                        << "--baud: keine gültige Baudrate: schnell";
        QTest::newRow("repl on two")
            << QStringList{"-p", p, "-p", p + "2", "repl"} << 2 << "repl: genau ein Port, nicht 2";
        QTest::newRow("folder without -r")
            << QStringList{"-p", p, "cp", "ordner", ":"} << 2 << "cp: ordner ist ein Ordner";
        // A lone ":" is the board's current folder, and rm refuses it even with -r.
        QTest::newRow("rm the current folder")
            << QStringList{"-p", p, "rm", "-r", ":"} << 2 << "rm: : ist ein ganzer Ordner";
        // From here on the arguments are well formed and only the local file is at fault: status 1
        // and no pointer to the help.
        QTest::newRow("missing local file") << QStringList{"-p", p, "cp", "fehlt.py", ":"} << 1
                                            << "zandrel: fehlt.py: gibt es nicht";
        QTest::newRow("missing folder to mirror")
            << QStringList{"-p", p, "sync", "fehlt"} << 1 << "zandrel: fehlt: gibt es nicht";
        QTest::newRow("script not UTF-8")
            << QStringList{"-p", p, "run", "latin1.py"} << 1 << "latin1.py ist kein gültiges UTF-8";
    }
    void usage() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, said);
        // The "folder without -r" and "script not UTF-8" rows need these two to exist. They are
        // made for every row; the others don't name them.
        QDir(work()).mkpath("ordner");
        // 0xfc and 0xdf are ü and ß in Latin-1; 0xfc can't occur in UTF-8 at all, so decoding must
        // fail.
        QVERIFY(writeFile(work("latin1.py"), "print('Gr\xfc\xdf')\n"));
        const Run run = zandrel(arguments);
        QCOMPARE(run.status, status);
        // Help was asked for and belongs on standard output; complaints belong on standard error.
        // Looking at one stream only also checks that the text went to the right one.
        const QString text = status == 0 ? run.outText() : run.errText();
        QVERIFY2(text.contains(said), qPrintable(run.outText() + run.errText()));
        // Only a wrongly written command points to the help; for a missing file it wouldn't help.
        if (status == 2)
            QVERIFY(run.errText().contains("Hilfe: zandrel --help"));
    }

    // -p all without a MicroPython board plugged in: one line, status 1.
    void allWithoutBoards() {
        // A real board on this machine would be found by "all" and the command would talk to it,
        // so the test is skipped then.
        for (const PortEntry& entry : describePorts(presentPorts()))
            if (entry.micropython)
                QSKIP("a MicroPython board is plugged into this machine");
        const Run run = zandrel({"-p", "all", "ls"});
        QCOMPARE(run.status, 1);
        QCOMPARE(run.errText(), QString("zandrel: kein MicroPython-Board angeschlossen\n"));
        QVERIFY(run.out.isEmpty());
    }

    // ls, cp both ways (every byte value, a tree, unchanged files skipped), mkdir, mv and rm on
    // one board; its listing on standard output alone, plain.
    void files_data() {
        QTest::addColumn<QString>("version");
        // The rows shared by the other tests that run once per version; their _data() slots call
        // this one.
        QTest::newRow("MicroPython 1.27") << "1.27";
        QTest::newRow("MicroPython 1.29") << "1.29";
    }
    void files() {
        QFETCH(QString, version);
        QVERIFY2(!startBoard(version, {{"main.py", "print('alt')\n"},
                                       {"grüße.txt", "ä"},
                                       {"lib/alt.py", "A = 1\n"}})
                      .path()
                      .isEmpty(),
                 qPrintable(boards.back()->error()));
        // What the commands upload: all byte values, and a folder with a subfolder to show that -r
        // goes down into it.
        writeTree(work(), {{"alle.bin", everyByte()},
                           {"projekt/a.py", "print('a')\n"},
                           {"projekt/teil/b.py", noise(1500, 7)}});

        Run run = onBoard({"ls"});
        QCOMPARE(run.status, 0);
        // Folders come first with a slash, then files with a tab and their size in bytes, not
        // characters: the one letter "ä" counts 2, and print('alt') with its newline 13.
        QCOMPARE(run.outText(), QString("lib/\ngrüße.txt\t2\nmain.py\t13\n"));
        QVERIFY2(run.err.isEmpty(), run.err.constData());

        run = onBoard({"cp", "alle.bin", ":"});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.errLines(),
                 (QStringList{"hochgeladen: alle.bin", "OK: 1 hochgeladen, 0 unverändert"}));
        QVERIFY(run.out.isEmpty());
        // The same content is already there, so nothing is sent: the summary is the only line and
        // no "hochgeladen:" precedes it.
        run = onBoard({"cp", "alle.bin", ":"});
        QCOMPARE(run.errLines(), QStringList{"OK: 0 hochgeladen, 1 unverändert"});
        // With the slash the folder goes into lib under its own name, as lib/projekt, which the
        // next listing confirms.
        run = onBoard({"cp", "-r", "projekt", ":lib/"});
        QCOMPARE(run.status, 0);
        QVERIFY2(run.errText().endsWith("OK: 2 hochgeladen, 0 unverändert\n"), run.err.constData());
        QCOMPARE(onBoard({"ls", ":lib/projekt"}).outText(), QString("teil/\na.py\t11\n"));
        QCOMPARE(onBoard({"ls", ":alle.bin"}).outText(), QString("alle.bin\t261\n"));
        run = onBoard({"ls", ":nichts"});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.errText().startsWith("FEHLER: nichts: OSError"), run.err.constData());

        // "zurück" doesn't exist yet, so it becomes the copy of lib: alt.py lies directly in it,
        // not in zurück/lib.
        run = onBoard({"cp", "-r", ":lib", "zurück"});
        QCOMPARE(run.status, 0);
        QCOMPARE(readFile(work("zurück/alt.py")), QByteArray("A = 1\n"));
        QCOMPARE(readFile(work("zurück/projekt/teil/b.py")), noise(1500, 7));
        // Now the folder exists, and several sources land in it under their own names.
        QVERIFY(onBoard({"cp", ":alle.bin", ":grüße.txt", "zurück"}).status == 0);
        QCOMPARE(readFile(work("zurück/alle.bin")), everyByte());
        QCOMPARE(readFile(work("zurück/grüße.txt")), QByteArray("ä"));
        run = onBoard({"cp", ":lib", "woanders"});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.errText().contains("lib: ist ein Ordner (cp -r"), run.err.constData());

        QCOMPARE(onBoard({"mkdir", ":neu"}).status, 0);
        run = onBoard({"mkdir", ":neu"});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.errText().startsWith("FEHLER: neu: Ordner kann nicht angelegt werden"),
                 run.err.constData());
        QCOMPARE(onBoard({"mv", ":main.py", ":neu/start.py"}).status, 0);
        // The target exists since the move before. mv must refuse rather than replace it, and
        // alle.bin must stay, since the rm below still deletes it.
        run = onBoard({"mv", ":alle.bin", ":neu/start.py"});
        QCOMPARE(run.status, 1);
        QCOMPARE(run.errText(), QString("FEHLER: Nicht umbenannt: „neu/start.py“ gibt es schon\n"));
        run = onBoard({"rm", ":neu"});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.errText().contains("neu: ist ein Ordner (rm -r"), run.err.constData());
        // -r is allowed for a plain file too. Each argument counts once: neu still holds start.py,
        // yet the total is 2.
        run = onBoard({"rm", "-r", ":neu", ":alle.bin"});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.errLines(),
                 (QStringList{"gelöscht: neu", "gelöscht: alle.bin", "OK: 2 gelöscht"}));
        // main.py is gone as well: it was moved to neu/start.py and deleted with that folder.
        QCOMPARE(onBoard({"ls"}).outText(), QString("lib/\ngrüße.txt\t2\n"));
        // Stops the board, so it has to stay behind the last command.
        QCOMPARE(boardFile(0, "lib/projekt/teil/b.py"), noise(1500, 7));
    }

    // sync mirrors a folder's content once: into a new folder, again with nothing to do, and
    // with --delete into a folder that holds more, where nothing outside it is touched and
    // names the mirror leaves out stay.
    void sync_data() { files_data(); }
    void sync() {
        QFETCH(QString, version);
        // Each entry in ziel stands for one case: alt.py has no local counterpart, .einstellungen
        // is hidden, lib is a file where the mirror needs a folder, gleich.py is already the same.
        // ziel2 only shares the beginning of its name with ziel, and bleibt.py lies outside.
        QVERIFY(!startBoard(version, {{"bleibt.py", "B\n"},
                                      {"ziel2/x.py", "X\n"},
                                      {"ziel/alt.py", "alt\n"},
                                      {"ziel/.einstellungen", "S\n"},
                                      {"ziel/lib", "eine Datei, lokal ein Ordner\n"},
                                      {"ziel/gleich.py", "G\n"}})
                     .path()
                     .isEmpty());
        // Five files, of which sync takes three: the hidden one and the content of __pycache__
        // stay at home.
        writeTree(work("projekt"), {{"main.py", "print('neu')\n"},
                                    {"gleich.py", "G\n"},
                                    {"lib/util.py", "U\n"},
                                    {".versteckt", "H\n"},
                                    {"__pycache__/util.cpython.pyc", "P"}});

        Run run = onBoard({"sync", "projekt", ":neu"});
        QCOMPARE(run.status, 0);
        QVERIFY2(run.errText().endsWith("OK: 3 hochgeladen, 0 unverändert\n"), run.err.constData());
        QCOMPARE(onBoard({"ls", ":neu"}).outText(), QString("lib/\ngleich.py\t2\nmain.py\t13\n"));
        run = onBoard({"sync", "projekt", ":neu"});
        QCOMPARE(run.errLines(), QStringList{"OK: 0 hochgeladen, 3 unverändert"});

        run = onBoard({"sync", "projekt", ":ziel", "--delete"});
        QCOMPARE(run.status, 0);
        QVERIFY2(run.errText().contains("gelöscht: ziel/alt.py\n"), run.err.constData());
        QVERIFY2(run.errText().contains("gelöscht: ziel/lib\n"), run.err.constData());
        // main.py and lib/util.py are uploaded, gleich.py is unchanged, alt.py and the file lib
        // are deleted: 2, 1, 2. The file lib has to go first, or no folder of that name could be
        // made.
        QVERIFY2(run.errText().endsWith("OK: 2 hochgeladen, 1 unverändert, 2 gelöscht\n"),
                 run.err.constData());
        // .einstellungen survives --delete although the local folder has no such file: a name that
        // sync wouldn't upload is not taken for a leftover either.
        QCOMPARE(onBoard({"ls", ":ziel"}).outText(),
                 QString("lib/\n.einstellungen\t2\ngleich.py\t2\nmain.py\t13\n"));
        // A deletion that compared only the beginning of the path would have hit ziel2 too.
        QCOMPARE(onBoard({"ls", ":ziel2"}).outText(), QString("x.py\t2\n"));

        // Without a destination: the board's current folder; nothing there is deleted.
        run = onBoard({"sync", "projekt"});
        QCOMPARE(run.status, 0);
        QCOMPARE(onBoard({"ls"}).outText(),
                 QString("lib/\nneu/\nziel/\nziel2/\nbleibt.py\t2\ngleich.py\t2\nmain.py\t13\n"));
        QCOMPARE(boardFile(0, "lib/util.py"), QByteArray("U\n"));
    }

    // run streams a script's output (not its echo), UTF-8 or not, and fails on a traceback;
    // Ctrl-C stops a script that loops. reset runs main.py again; repl is the prompt.
    void programs_data() { files_data(); }
    void programs() {
        QFETCH(QString, version);
        QVERIFY(!startBoard(version).path().isEmpty());
        // gut.py prints plain text, non-ASCII text, the bytes 0xff 0xfe that are never valid
        // UTF-8, and a last line without a newline, so nothing on the way may decode, re-encode or
        // complete the output.
        writeTree(work(), {{"gut.py", "import sys\nprint('eins')\nprint('Gr\\u00fc\\u00dfe')\n"
                                      "_ = sys.stdout.buffer.write(b'a\\xff\\xfeb\\n')\n"
                                      "print('zwei', end='')\n"},
                           {"kaputt.py", "print('vorher')\nraise ValueError('kaputt')\n"},
                           {"schleife.py", "import time\nprint('los')\nwhile True:\n"
                                           "    time.sleep(0.05)\n"},
                           {"main.py", "open('gelaufen.txt', 'w').write('ja')\n"}});

        Run run = onBoard({"run", "gut.py"});
        QCOMPARE(run.status, 0);
        // Lines end in a bare \n here. The literal is split because a hex escape takes in all hex
        // digits that follow: "\x9fe" would be read as one escape.
        QCOMPARE(run.out, QByteArray("eins\nGr\xc3\xbc\xc3\x9f"
                                     "e\na\xff\xfe"
                                     "b\nzwei"));
        QVERIFY2(run.err.isEmpty(), run.err.constData());

        run = onBoard({"run", "kaputt.py"});
        QCOMPARE(run.status, 1);
        // What the script printed before it failed still comes first; the whole traceback goes to
        // standard output, and standard error gets the one-line summary.
        QVERIFY2(run.outText().startsWith("vorher\nTraceback (most recent call last):\n"),
                 run.out.constData());
        QVERIFY(run.outText().endsWith("ValueError: kaputt\n"));
        QCOMPARE(run.errText(), QString("FEHLER: Traceback: ValueError: kaputt\n"));

        {
            Program looping(work(), extraEnv);
            looping.start({"-p", port(0), "run", "schleife.py"});
            // Waits for the script's own output, so the interrupt meets the running loop and not
            // the start of the program or the sending of the script.
            QVERIFY(waitUntil([&] { return looping.out().contains("los\n"); }, 20000));
            looping.interrupt();
            run = looping.finish(20000);
            // The interrupt reaches the board, where it ends the loop as a KeyboardInterrupt; that
            // counts as a failed script like any other traceback.
            QCOMPARE(run.status, 1);
            QVERIFY2(run.outText().contains("KeyboardInterrupt"), run.out.constData());
        }

        QCOMPARE(onBoard({"cp", "main.py", ":"}).status, 0);
        run = onBoard({"reset"});
        QCOMPARE(run.status, 0);
        QVERIFY2(run.err.isEmpty(), run.err.constData());
        // Polled, so the test needn't assume that reset waits until main.py is through. Each round
        // is a complete ls; the 2 bytes are the "ja" that main.py writes.
        QVERIFY(waitUntil([&] { return onBoard({"ls"}).outText().contains("gelaufen.txt\t2\n"); },
                          20000));
        // A program that runs is interrupted first, with a line that says so.
        QCOMPARE(onBoard({"cp", "schleife.py", ":main.py"}).status, 0);
        // The endless loop is main.py now, so after this reset the board is busy when ls arrives.
        QCOMPARE(onBoard({"reset"}).status, 0);
        run = onBoard({"ls"});
        QCOMPARE(run.status, 0);
        // The note goes to standard error and isn't a failure: the status is 0 and the listing on
        // standard output stays usable.
        QCOMPARE(run.errText(), QString("Programm auf dem Board unterbrochen\n"));
        QVERIFY2(run.outText().contains("main.py\t"), run.out.constData());

        Program repl(work(), extraEnv);
        repl.start({"-p", port(0), "repl"});
        // Typed only after the connection is reported. That message is on standard error, which
        // leaves standard output to the board.
        QVERIFY(waitUntil([&] { return repl.err().contains("Verbunden mit"); }, 20000));
        repl.process().write("print(6*7)\r");
        // The line breaks around 42 tell the result from the echo of the typed line. Unlike run,
        // repl passes the board's \r\n through as it is.
        QVERIFY(waitUntil([&] { return repl.out().contains("\n42\r\n"); }, 10000));
        // 0x1d is Ctrl-], the key that ends repl.
        repl.process().write("\x1d");
        QCOMPARE(repl.finish(10000).status, 0);
    }

    // install through the window's installer: the index from ZANDREL_MIP_INDEX, then --index
    // and --source.
    void install_data() { files_data(); }
    void install() {
        QFETCH(QString, version);
        PackageIndexBuilder index(dir->filePath("index"));
        // The same package in two trees, and hello() returns the tree's name, so running it later
        // shows which of the two was installed.
        for (const QString tree : {"6", "py"})
            index.addPackage(
                "greet", "1.0", tree,
                {{"greet.py", "def hello():\n    return 'hallo " + tree.toUtf8() + "'\n"}});
        index.writeIndex();
        // Serves from within the test process. This works because finish() keeps the event loop
        // running while the program downloads.
        TestHttpServer server(dir->filePath("index"));
        QVERIFY(server.listen());
        QVERIFY(!startBoard(version).path().isEmpty());
        // Imported afresh each time: the board keeps its modules between two runs.
        writeTree(work(),
                  {{"frag.py", "import sys\n_ = sys.modules.pop('greet', None)\nimport greet\n"
                               "print(greet.hello())\n"}});

        extraEnv.insert("ZANDREL_MIP_INDEX", server.url());
        Run run = onBoard({"install", "greet"});
        QCOMPARE(run.status, 0);
        QVERIFY2(run.errText().contains("Installiert: greet 1.0 (1 Dateien, 0 übersprungen)\n"),
                 run.err.constData());
        QVERIFY(run.errText().endsWith("OK: 1 installiert\n"));
        QCOMPARE(onBoard({"run", "frag.py"}).outText(), QString("hallo 6\n"));

        // Without the variable the address can come only from --index in the next command.
        extraEnv.remove("ZANDREL_MIP_INDEX");
        // greet is there already from the first run but has to be replaced by the other tree's
        // file, hence again 1 file and 0 skipped. The unknown package must not keep greet from
        // being installed, though it makes the status 1.
        run = onBoard({"install", "--source", "--index", server.url(), "greet", "fehltnoch"});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.errText().contains("Installiert: greet 1.0 (1 Dateien, 0 übersprungen)\n"),
                 run.err.constData());
        QVERIFY(run.errText().contains("Nicht installiert: fehltnoch"));
        QVERIFY(run.errText().endsWith("FEHLER: 1 installiert, 1 nicht installiert\n"));
        // "py" instead of "6" shows that --source chose the other tree and that the file on the
        // board was really replaced.
        QCOMPARE(onBoard({"run", "frag.py"}).outText(), QString("hallo py\n"));
    }

    // A network board is a port like any other: -p ws://HOST:PORT with the password from
    // ZANDREL_WEBREPL_PASSWORD, files larger than its 260-byte input ring both ways, a script's
    // output; a wrong password or none is the board's closing line, without the password.
    void networkBoard_data() { files_data(); }
    void networkBoard() {
        QFETCH(QString, version);
        const QString password = "zandrel42";
        VirtualBoard& board =
            startBoard(version, {{"main.py", "print('alt')\n"}},
                       {"--webrepl", "0", "--password", password, "--rx-buffer", "260"});
        // Checks the network address and not the serial path, because all commands here go through
        // the former.
        QVERIFY2(!board.webreplAddress().isEmpty(), qPrintable(board.error()));
        const QString address = board.webreplAddress();
        writeTree(work(), {{"alle.bin", everyByte()},
                           {"gross.bin", noise(6000, 3)},
                           {"gruss.py", "print('Gr\\u00fc\\u00dfe vom Netz')\n"}});
        extraEnv.insert("ZANDREL_WEBREPL_PASSWORD", password);
        // Like onBoard(), but over the network address; `address` is the same for the whole test
        // while extraEnv is read afresh at each call.
        const auto onNetwork = [&](const QStringList& arguments) {
            return zandrel(QStringList{"-p", address} + arguments);
        };

        Run run = onNetwork({"ls"});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.outText(), QString("main.py\t13\n"));
        QVERIFY2(run.err.isEmpty(), run.err.constData());
        // gross.bin's 6000 bytes are about 23 times the 260-byte ring, so sending without waiting
        // for the board to read would lose some of them.
        run = onNetwork({"cp", "alle.bin", "gross.bin", "gruss.py", ":"});
        QCOMPARE(run.status, 0);
        QVERIFY2(run.errText().endsWith("OK: 3 hochgeladen, 0 unverändert\n"), run.err.constData());
        run = onNetwork({"run", "gruss.py"});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.outText(), QString("Grüße vom Netz\n"));
        run = onNetwork({"cp", ":gross.bin", ":alle.bin", "zurück/"});
        QCOMPARE(run.status, 0);
        QCOMPARE(readFile(work("zurück/gross.bin")), noise(6000, 3));
        QCOMPARE(readFile(work("zurück/alle.bin")), everyByte());

        for (const QString wrong : {"falsch99", ""}) {
            extraEnv.insert("ZANDREL_WEBREPL_PASSWORD", wrong);
            run = onNetwork({"ls"});
            QCOMPARE(run.status, 1);
            // The whole of standard error is compared, so a line that repeated the password would
            // fail here.
            QCOMPARE(run.errText(),
                     QString("FEHLER: lässt sich nicht öffnen: WebREPL: Passwort abgelehnt\n"));
            QVERIFY(run.out.isEmpty());
        }
        // The refused logins came after the upload and must have left the file alone.
        QCOMPARE(boardFile(0, "gross.bin"), noise(6000, 3));
    }

    // Four boards at once (two of each version) and a port that doesn't exist; one board is
    // unplugged in the middle. The others finish, each line names its board, the unplugged
    // board's files are each old or new but never half, and the status is 1.
    void severalBoards() {
        QMap<QString, QByteArray> old;
        QMap<QString, QByteArray> fresh;
        for (int i = 0; i < 6; ++i) {
            // The keys differ on purpose: here paths on the board, below paths inside the local
            // folder that sync mirrors to :p. Sizes and seeds differ as well, so no file counts as
            // unchanged.
            old.insert(QString("p/datei%1.bin").arg(i), noise(2000, quint32(i)));
            fresh.insert(QString("datei%1.bin").arg(i), noise(3000, quint32(100 + i)));
        }
        // At ten bits a byte, 115200 baud carries 11520 bytes a second, so a file of 3000 bytes
        // takes at least 0.26 s and six take over 1.5 s. That leaves time to unplug a board in the
        // middle.
        for (const QString version : {"1.27", "1.29", "1.27", "1.29"})
            QVERIFY(!startBoard(version, old, {"--baud", "115200"}).path().isEmpty());
        writeTree(work("projekt"), fresh);
        const QString missing = "/dev/zandrel-kein-port";

        Program program(work(), extraEnv);
        program.start({"-p", port(0), "-p", port(1), "-p", missing, "-p", port(2), "-p", port(3),
                       "sync", "projekt", ":p"});
        // The board to be unplugged must have finished one file and still have others to go.
        const QByteArray firstDone = "[" + port(2).toUtf8() + "] hochgeladen: p/datei";
        QVERIFY(waitUntil([&] { return program.err().contains(firstDone); }, 60000));
        boards[2]->replug();
        const Run run = program.finish(120000);
        // A wrong status shows what the program said (a crash, a sanitizer report, a hang).
        QVERIFY2(run.status == 1, run.err.constData());

        // In the order of the -p options. The missing port stands at index 2, so from there on a
        // board's index here is its number plus one.
        const QStringList ports{port(0), port(1), missing, port(2), port(3)};
        for (const QString& line : run.errLines() + run.outText().split('\n', Qt::SkipEmptyParts)) {
            // Takes what stands between the brackets at the start of the line and looks it up in
            // the list; a line cut in two or mixed with another board's would fail.
            const QRegularExpressionMatch named = QRegularExpression("^\\[([^]]+)\\] ").match(line);
            QVERIFY2(named.hasMatch() && ports.contains(named.captured(1)), qPrintable(line));
        }
        // The last five lines are one closing line per port in the order of -p, whichever board
        // finished first: 0, 1 and 4 are the boards that got through, 2 is the missing port and 3
        // the unplugged board.
        const QStringList closing = run.errLines().mid(run.errLines().size() - 5);
        for (int i : {0, 1, 4})
            QCOMPARE(closing[i], "[" + ports[i] + "] OK: 6 hochgeladen, 0 unverändert");
        QCOMPARE(closing[2],
                 "[" + missing + "] FEHLER: lässt sich nicht öffnen: Port nicht gefunden");
        QVERIFY2(closing[3].startsWith("[" + port(2) + "] FEHLER: Gerät nicht mehr erreichbar ("),
                 qPrintable(closing[3]));

        for (int board = 0; board < 4; ++board) {
            for (auto it = fresh.begin(); it != fresh.end(); ++it) {
                const QByteArray now = boardFile(board, "p/" + it.key());
                // Boards 0, 1 and 3 must hold the new content throughout. On board 2 either
                // version will do, but nothing in between, neither a mixture nor a shortened file.
                if (board != 2)
                    QCOMPARE(now, it.value());
                else
                    QVERIFY2(now == it.value() || now == old.value("p/" + it.key()),
                             qPrintable(it.key()));
            }
        }
        // The unplugging waited for board 2's first finished upload, and datei0 is the first name,
        // so this file must be the new one; otherwise "hochgeladen" was said too early.
        QCOMPARE(boardFile(2, "p/datei0.bin"), fresh.value("datei0.bin"));
    }

    // Ctrl-C in the shell during a sync onto three boards: each stops at its current line with
    // its old files whole and nothing temporary left, and the status is 1.
    void interruptedSync() {
        QMap<QString, QByteArray> old;
        QMap<QString, QByteArray> fresh;
        // Eight files, so that plenty is still to be sent when each of the three boards has
        // reported its first.
        for (int i = 0; i < 8; ++i) {
            old.insert(QString("p/datei%1.bin").arg(i), noise(2000, quint32(i)));
            fresh.insert(QString("datei%1.bin").arg(i), noise(3000, quint32(100 + i)));
        }
        for (const QString version : {"1.27", "1.29", "1.29"})
            QVERIFY(!startBoard(version, old, {"--baud", "115200"}).path().isEmpty());
        writeTree(work("projekt"), fresh);

        Program program(work(), extraEnv);
        program.start({"-p", port(0), "-p", port(1), "-p", port(2), "sync", "projekt", ":p"});
        QVERIFY(waitUntil(
            [&] {
                // One snapshot for all three boards; err() returns everything so far, so a board
                // that reported in an earlier round still counts.
                const QByteArray err = program.err();
                for (int board = 0; board < 3; ++board)
                    if (!err.contains("[" + port(board).toUtf8() + "] hochgeladen: "))
                        return false;
                return true;
            },
            60000));
        program.interrupt();
        const Run run = program.finish(60000);
        QCOMPARE(run.status, 1);
        for (int board = 0; board < 3; ++board) {
            // Each board has to report the interruption itself; the signal was sent only once, to
            // the program.
            QVERIFY2(run.errText().contains("[" + port(board) + "] FEHLER: abgebrochen ("),
                     run.err.constData());
            for (auto it = fresh.begin(); it != fresh.end(); ++it) {
                const QByteArray now = boardFile(board, "p/" + it.key());
                QVERIFY2(now == it.value() || now == old.value("p/" + it.key()),
                         qPrintable(it.key()));
            }
            // Runs after boardFile() above has stopped the board, so its export is there. Hidden
            // files and subfolders are searched too, since a leftover .part file could lie in
            // either.
            QDirIterator left(exported(board), QDir::Files | QDir::Hidden,
                              QDirIterator::Subdirectories);
            while (left.hasNext())
                QVERIFY2(!left.next().contains(".part"), qPrintable(left.filePath()));
        }
    }

    // Standard error on a terminal: a transfer that runs for a while shows its bar (percentage
    // and bytes), redrawn in place, at most ten times a second; the closing line stays.
    void progressOnTerminal() {
        QVERIFY(!startBoard("1.29", {}, {"--baud", "115200"}).path().isEmpty());
        // 12000 bytes take at least a second at this rate, long enough for the bar to be drawn
        // more than once.
        QVERIFY(writeFile(work("gross.bin"), noise(12000, 5)));
        int controller = -1;
        int device = -1;
        char name[256] = {};
        // A pseudo-terminal: the program gets the device end by name as its standard error, and
        // the test reads at the controller end what a terminal would show.
        QVERIFY(::openpty(&controller, &device, name, nullptr, nullptr) == 0);
        ::fcntl(controller, F_SETFL, ::fcntl(controller, F_GETFL) | O_NONBLOCK);
        QByteArray screen;
        const auto readScreen = [&] {
            char buffer[4096];
            ssize_t got = 0;
            // The controller doesn't block, so read() returns -1 as soon as nothing is waiting,
            // and the loop ends.
            while ((got = ::read(controller, buffer, sizeof buffer)) > 0)
                screen.append(buffer, int(got));
        };
        Program program(work(), extraEnv);
        // Has to come before start(). With standard error redirected err() would stay empty, which
        // is why this test reads the terminal and waits by itself instead of using finish().
        program.process().setStandardErrorFile(QString::fromLocal8Bit(name));
        QElapsedTimer clock;
        clock.start();
        program.start({"-p", port(0), "cp", "gross.bin", ":"});
        QVERIFY(waitUntil(
            [&] {
                // Emptied on every round: a terminal's buffer is small, and once it was full the
                // program would block while drawing.
                readScreen();
                return program.process().state() == QProcess::NotRunning;
            },
            60000));
        const double seconds = double(clock.elapsed()) / 1000.0;
        // Once more for what was written between the last round and the exit, above all the
        // closing line.
        readScreen();
        ::close(device);
        ::close(controller);
        QCOMPARE(program.process().exitCode(), 0);
        // Each drawing of the bar contains this text once, so its count is the number of redraws.
        const int bars = int(screen.count(" von 12.000 Bytes"));
        QVERIFY2(bars >= 2, screen.constData());
        // The time includes the program's start, so the limit is generous; the 1 is for the bar
        // drawn at the very beginning. A run of 1.5 s may show up to 16.
        QVERIFY2(bars <= 10 * seconds + 1, qPrintable(QString::number(bars)));
        // Up one line, to its beginning, and erase from there to the end of the screen: the bar
        // replaces itself instead of filling the terminal.
        QVERIFY(screen.contains("\x1b[1A\r\x1b[J"));
        QVERIFY(QRegularExpression("\\[#*-+\\] +\\d+ %  [0-9.]+ von 12.000 Bytes")
                    .match(QString::fromUtf8(screen))
                    .hasMatch());
        // The program's \n arrives as \r\n because the terminal translates it. Nothing may follow,
        // so the last bar has been cleared away.
        QVERIFY2(screen.endsWith("OK: 1 hochgeladen, 0 unverändert\r\n"), screen.constData());
    }

    // A port where nothing answers Ctrl-C: the window's words, once as a note and once as the
    // board's closing line.
    void silentBoard() {
        int controller = -1;
        int device = -1;
        char name[256] = {};
        // A port that opens like a board's but has nobody at the other end: the test never reads
        // or answers.
        QVERIFY(::openpty(&controller, &device, name, nullptr, nullptr) == 0);
        const Run run = zandrel({"-p", QString::fromLocal8Bit(name), "ls"});
        ::close(device);
        ::close(controller);
        QCOMPARE(run.status, 1);
        const QStringList lines = run.errLines();
        // Exactly two lines, and the second is the first with "FEHLER: " in front, so note and
        // closing line can't drift apart in wording.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("Das Board antwortet nicht"), qPrintable(lines[0]));
        QCOMPARE(lines[1], "FEHLER: " + lines[0]);
    }

    // One port, one user: the command line and the window each say the port is busy while the
    // other holds it.
    void busyPort() {
        QVERIFY(!startBoard("1.29").path().isEmpty());
        {
            Program repl(work(), extraEnv);
            repl.start({"-p", port(0), "repl"});
            // Only from this message on is the port certainly held; an ls started earlier might
            // get it first.
            QVERIFY(waitUntil([&] { return repl.err().contains("Verbunden mit"); }, 20000));
            const Run run = onBoard({"ls"});
            QCOMPARE(run.status, 1);
            QCOMPARE(run.errText(), QString("FEHLER: lässt sich nicht öffnen: Port belegt\n"));
            // The window runs inside the test process while repl holds the port from another, so
            // this is the same conflict as between two programs.
            MainForm form;
            connectTo(form, port(0));
            QVERIFY(!form.serial->isOpen());
            QCOMPARE(terminalText(form),
                     port(0) + " konnte nicht geöffnet werden! (Port belegt)\n");
            // Ends repl, and with it its hold on the port, before the second half swaps the roles.
            repl.process().write("\x1d");
            QCOMPARE(repl.finish(10000).status, 0);
        }
        // A new window, which now gets the port and keeps it until the end of the function, so the
        // ls below meets a port in use.
        MainForm form;
        connectTo(form, port(0));
        QVERIFY(form.serial->isOpen());
        const Run run = onBoard({"ls"});
        QCOMPARE(run.status, 1);
        QCOMPARE(run.errText(), QString("FEHLER: lässt sich nicht öffnen: Port belegt\n"));
    }
};

// Gives the test process its own application object, which the window in busyPort() needs; the
// program under test runs in separate processes and gets nothing from it.
QTEST_MAIN(TestCli)
#include "tst_cli.moc"
