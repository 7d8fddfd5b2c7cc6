// End to end: the real window, driven through its controls, against MicroPython's own REPL on
// a pseudo-terminal, on every MicroPython version the virtual board offers.
#include "app/mainform.h"
#include "app/plotpane.h"
#include "app/watchpane.h"
#include "line/line.h"
#include "plot/plotterdock.h"
#include "uitest.h"
#include "virtualboard.h"
#include "watch/folderwatch.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

QByteArray everyByte() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    return bytes + QByteArray("\r\n\r\x00\xff", 5);
}

// Bytes that don't pack, so a transfer's progress moves with the chunk lines.
QByteArray noise(int size, quint32 seed) {
    QByteArray bytes;
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes += char(seed >> 24);
    }
    return bytes;
}

QByteArray readFile(const QString& path) {
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir* dir = nullptr;
    VirtualBoard* board = nullptr;
    MainForm* form = nullptr;

    QString boardFiles() const { return dir->filePath("board"); }
    QString exported() const { return dir->filePath("export"); }

    // Starts the version of this row with `files` on the board and connects the window, then
    // waits for the prompt (unless `waitForPrompt` is false: a main.py that loops gives none).
    void start(const QMap<QString, QByteArray>& files = {}, const QStringList& options = {},
               bool waitForPrompt = true) {
        QFETCH_GLOBAL(QString, version);
        QDir().mkpath(boardFiles());
        for (auto it = files.begin(); it != files.end(); ++it) {
            const QString path = QDir(boardFiles()).filePath(it.key());
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QVERIFY(writeFile(path, it.value()));
        }
        board = new VirtualBoard(version, boardFiles(), exported(), options);
        QVERIFY2(!board->path().isEmpty(), qPrintable(board->error()));
        form = new MainForm;
        form->show();
        connectTo(*form, board->path());
        QVERIFY(form->serial->isOpen());
        if (waitForPrompt)
            QVERIFY(waitUntil([&] { return terminalText(*form).contains(">>> "); }, 5000));
    }
    void type(const QString& line) {
        form->ui.ed_senddata->setText(line);
        QTest::keyClick(form->ui.ed_senddata, Qt::Key_Return);
    }
    QStringList entries() const { return itemTexts(form->ui.filelist); }
    QStringList sortedEntries() const {
        QStringList names = entries();
        names.sort();
        return names;
    }
    // Chooses `path` in the dialog that `button` opens, and waits for the work it starts.
    bool throughDialog(QPushButton* button, const QString& path) {
        return throughDialogs(button, [&] { answerDialogSoon(form, path); });
    }
    // A new name for the current entry, through the rename dialog.
    bool renameTo(const QString& name) {
        return throughDialogs(form->ui.btn_rename, [&] { answerInputSoon(form, name); });
    }
    bool makeFolder(const QString& name) {
        return throughDialogs(form->ui.btn_mkdir, [&] { answerInputSoon(form, name); });
    }
    // Clicks `button` with `answer` ready for its dialog, and waits for the board work it
    // starts to end (the engine counts the operations it finished).
    bool throughDialogs(QPushButton* button, const std::function<void()>& answer) {
        int ended = 0;
        const QMetaObject::Connection counting =
            connect(&form->engine(), &TransferEngine::finished, [&] { ++ended; });
        answer();
        click(button);
        const bool done = waitUntil([&] { return ended > 0; }, 10000) && boardIdle(*form, 60000);
        disconnect(counting);
        return done;
    }
    bool uploadSucceeds(const QString& path) {
        click(form->ui.btn_terminaldel);
        form->filetoupload = path;
        form->uploadfile();
        if (!transferEnds(*form))
            return false;
        // The listing that follows the upload comes after its last line.
        const QString text = terminalText(*form);
        return text.contains("\nErfolg!\n") && !text.contains("Fehler");
    }

private slots:
    void initTestCase_data() {
        QTest::addColumn<QString>("version");
        QTest::newRow("MicroPython 1.27") << "1.27";
        QTest::newRow("MicroPython 1.29") << "1.29";
    }
    void init() { dir = new QTemporaryDir; }
    void cleanup() {
        delete form;
        form = nullptr;
        delete board;
        board = nullptr;
        delete dir;
    }

    void terminalSession() {
        start();
        QVERIFY(terminalText(*form).contains("MicroPython v1."));
        click(form->ui.btn_terminaldel);
        click(form->ui.btn_ctrlc);
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith(">>> "); }));

        type("print(6*7)");
        QVERIFY(waitUntil([&] { return terminalText(*form).contains("print(6*7)\n42\n>>> "); }));
        form->ui.history->setCurrentRow(0);
        QCOMPARE(form->ui.ed_senddata->text(), QString("print(6*7)"));
        click(form->ui.btn_send);
        QVERIFY(waitUntil([&] { return terminalText(*form).count("\n42\n") == 2; }));

        type(QString::fromUtf8("print('\\xe4' == '\\u00e4', len('\\U0001f600'))"));
        QVERIFY(waitUntil([&] { return terminalText(*form).contains("\nTrue 1\n"); }));

        click(form->ui.btn_connection);
        QCOMPARE(form->ui.btn_connection->text(), QString("Verbinden"));
    }

    void listRunDelete() {
        const QString script = "my file.py";
        start({{script, "print('hallo aus my file')\n"},
               {"a,b.txt", "1"},
               {"it's.txt", "2"},
               {QString::fromUtf8("größe.txt"), "3"}});
        // Board work out of sight leaves the session at one prompt, a listing after a typed line
        // and a listing after a listing alike: between the reply to a line and the next line the
        // terminal shows the same with two listings in between as without.
        type("print(6*7)");
        QVERIFY(waitUntil([&] { return terminalText(*form).contains("\n42\n"); }));
        QVERIFY(boardIdle(*form));
        QVERIFY(listFiles(*form));
        QVERIFY(listFiles(*form));
        QCOMPARE(sortedEntries(), (QStringList{"a,b.txt", QString::fromUtf8("größe.txt"),
                                               "it's.txt", "my file.py"}));
        type("print(7*6)");
        QVERIFY(waitUntil([&] { return terminalText(*form).count("\n42\n") == 2; }));
        type("print(6*8)");
        QVERIFY(waitUntil([&] { return terminalText(*form).contains("\n48\n"); }));
        const QString session = terminalText(*form);
        const auto between = [&](const QString& reply, const QString& next) {
            const int from = int(session.indexOf(reply) + reply.size());
            return session.mid(from, session.indexOf(next, from) - from);
        };
        QCOMPARE(between("print(6*7)\n42\n", "print(7*6)"),
                 between("print(7*6)\n42\n", "print(6*8)"));

        QVERIFY(selectEntry(*form, script));
        click(form->ui.btn_runfile);
        QVERIFY(
            waitUntil([&] { return terminalText(*form).contains("hallo aus my file\n"); }, 5000));

        // The list follows each deletion by itself.
        for (const QString& name : {QString("it's.txt"), QString::fromUtf8("größe.txt")}) {
            QVERIFY(selectEntry(*form, name));
            click(form->ui.btn_delfile);
            QVERIFY(boardIdle(*form));
            QVERIFY(!entries().contains(name));
            QVERIFY2(waitUntil([&] { return terminalText(*form).endsWith("')\n>>> "); }),
                     qPrintable(terminalText(*form)));
        }
        QCOMPARE(sortedEntries(), (QStringList{"a,b.txt", "my file.py"}));
    }

    // Files with awkward names and every byte value arrive byte for byte.
    void uploadArrivesExactly() {
        start();
        const QMap<QString, QByteArray> files{
            {QString::fromUtf8("it's a,b ä.bin"), everyByte()},
            {QString::fromUtf8("x'); import os; os.remove('main.py"), "print('not run')\n"}};
        QDir().mkpath(dir->filePath("local"));
        for (auto it = files.begin(); it != files.end(); ++it) {
            const QString path = QDir(dir->filePath("local")).filePath(it.key());
            QVERIFY(writeFile(path, it.value()));
            QVERIFY2(uploadSucceeds(path), qPrintable(terminalText(*form)));
        }
        board->stop();
        for (auto it = files.begin(); it != files.end(); ++it)
            QCOMPARE(readFile(QDir(exported()).filePath(it.key())), it.value());
        QCOMPARE(QDir(exported()).entryList(QDir::Files).size(), files.size());
    }

    // Packed uploads: the board unpacks them with its deflate module, and every file arrives
    // byte for byte; what doesn't pack goes as it is.
    void packedUploads() {
        start({}, {"--baud", "115200", "--rx-buffer", "256"});
        QByteArray source;
        for (int i = 0; source.size() < 30000; ++i)
            source += "def handler_" + QByteArray::number(i % 97) +
                      "(pin, value=0):\n    # toggles the pin\n    pin.value(not value)\n"
                      "    print('pin', pin, 'ist', value, 'ä€')\n\n";
        QByteArray repeated;
        for (int i = 0; i < 40; ++i)
            repeated += everyByte();
        const QMap<QString, QByteArray> files{{"main.py", source},
                                              {"every byte.bin", everyByte()},
                                              {"repeated.bin", repeated},
                                              {"empty.py", QByteArray()}};
        for (auto it = files.begin(); it != files.end(); ++it) {
            const QString path = dir->filePath(it.key());
            QVERIFY(writeFile(path, it.value()));
            QVERIFY2(uploadSucceeds(path), qPrintable(terminalText(*form)));
            const bool packs = it.key() == "main.py" || it.key() == "repeated.bin";
            QCOMPARE(terminalText(*form).contains("komprimiert: "), packs);
        }
        board->stop();
        for (auto it = files.begin(); it != files.end(); ++it)
            QCOMPARE(readFile(QDir(exported()).filePath(it.key())), it.value());
        QCOMPARE(QDir(exported()).entryList(QDir::Files | QDir::Hidden).size(), files.size());
    }

    // On a 115200-baud line into a 256-byte input buffer, as on an ESP32 behind a USB adapter:
    // one line at a time, nothing overruns.
    void uploadAtLineSpeed() {
        start({}, {"--baud", "115200", "--rx-buffer", "256"});
        QByteArray content;
        quint32 state = 12345;
        for (int i = 0; i < 20000; ++i) {
            state = state * 1103515245u + 12345u;
            content += char(state >> 24);
        }
        const QString path = dir->filePath("lib.bin");
        QVERIFY(writeFile(path, content));
        QVERIFY2(uploadSucceeds(path), qPrintable(terminalText(*form)));
        board->stop();
        QCOMPARE(readFile(QDir(exported()).filePath("lib.bin")), content);
    }

    // A board file with every byte value and an awkward name arrives byte for byte.
    void downloadArrivesExactly() {
        const QString name = QString::fromUtf8("it's a,b ä.bin");
        start({{name, everyByte()}});
        const QString path = dir->filePath("copy.bin");
        QVERIFY(listFiles(*form) && selectEntry(*form, name));
        QVERIFY(throughDialog(form->ui.btn_downloadfile, path));
        QVERIFY2(terminalText(*form).contains("Gespeichert: " + path),
                 qPrintable(terminalText(*form)));
        QCOMPARE(readFile(path), everyByte());
    }

    // Where the board packs (the virtual board's DeflateIO writes too), a download goes packed
    // and arrives byte for byte.
    void packedDownload() {
        QByteArray text;
        for (int i = 0; text.size() < 20000; ++i)
            text += "zeile " + QByteArray::number(i % 300) + ": Temperatur 23,5 °C\n";
        text.truncate(20000);
        start({{"log.txt", text}});
        const QString path = dir->filePath("log.txt");
        QVERIFY(listFiles(*form) && selectEntry(*form, "log.txt"));
        QVERIFY(throughDialog(form->ui.btn_downloadfile, path));
        QVERIFY2(terminalText(*form).contains("komprimiert: 20000"),
                 qPrintable(terminalText(*form)));
        QCOMPARE(readFile(path), text);
        board->stop();
        QCOMPARE(QDir(exported()).entryList(QDir::Files | QDir::Hidden), QStringList{"log.txt"});
    }

    // Sizes are the files' true sizes, folders come first, a rename shows in the list, and
    // an existing name is never overwritten.
    void fileManager() {
        start({{"b.txt", QByteArray(1500, 'b')},
               {"A.py", "x = 1\n"},
               {QString::fromUtf8("ä,b c.bin"), QByteArray(70000, 'a')},
               {"lib/x.py", "y = 2\n"}});
        QVERIFY(listFiles(*form));
        // "ä,b" sorts as "a,b", and a comma before a full stop.
        QCOMPARE(entries(), (QStringList{"lib", QString::fromUtf8("ä,b c.bin"), "A.py", "b.txt"}));
        QCOMPARE(entrySize(*form, "b.txt"), qint64(1500));
        QCOMPARE(entrySize(*form, QString::fromUtf8("ä,b c.bin")), qint64(70000));
        QVERIFY(form->ui.lbl_freespace->text().startsWith("frei: "));

        QVERIFY(selectEntry(*form, "b.txt") && renameTo("c.txt"));
        QCOMPARE(entries(), (QStringList{"lib", QString::fromUtf8("ä,b c.bin"), "A.py", "c.txt"}));
        QVERIFY(selectEntry(*form, "c.txt") && renameTo("A.py"));
        QVERIFY(terminalText(*form).contains(QString::fromUtf8("„A.py“ gibt es schon")));
        QCOMPARE(entrySize(*form, "A.py"), qint64(6));
        QCOMPARE(entrySize(*form, "c.txt"), qint64(1500));
    }

    // A loop printing "temp:… druck:…" lines is plotted as it runs and exported as CSV.
    void plotted() {
        start();
        click(form->ui.btn_plotter);
        type("for i in range(40): print('temp:%d.5 druck:%d' % (20 + i % 5, 1000 + i))");
        type("");
        QVERIFY(waitUntil([&] { return form->plotPane().plotter()->data().rows() == 40; }, 5000));
        QCOMPARE(form->plotPane().plotter()->data().names(), (QStringList{"temp", "druck"}));
        QCOMPARE(form->plotPane().plotter()->data().value(0, 7), 22.5);
        QCOMPARE(form->plotPane().plotter()->data().value(1, 39), 1039.0);
        QString error;
        QVERIFY(form->plotPane().plotter()->saveCsv(dir->filePath("werte.csv"), &error));
        const QList<QByteArray> lines = readFile(dir->filePath("werte.csv")).split('\n');
        QCOMPARE(lines.size(), 42); // header, 40 rows, the empty end
        QVERIFY(lines[8].endsWith(";22,5;1007\r"));
    }

    // Make a folder, enter it, upload into it, list it, go up; an empty folder is deleted.
    void folders() {
        start({{"main.py", "print(1)\n"}});
        QVERIFY(makeFolder(QString::fromUtf8("lib ö")));
        QVERIFY(entries().contains(QString::fromUtf8("lib ö")));
        QCOMPARE(form->ui.lbl_boarddir->text(), QString("/board"));
        QVERIFY(entryIsFolder(*form, QString::fromUtf8("lib ö")));
        QVERIFY(!entryIsFolder(*form, "main.py"));

        doubleClickEntry(*form, QString::fromUtf8("lib ö"));
        QVERIFY(waitUntil([&] {
            return form->ui.lbl_boarddir->text() == QString::fromUtf8("/board/lib ö") &&
                   !form->engine().busy();
        }));
        QCOMPARE(entries(), QStringList());
        const QString local = dir->filePath("helper.py");
        QVERIFY(writeFile(local, "X = 42\n"));
        QVERIFY(uploadSucceeds(local));
        QVERIFY(boardIdle(*form)); // the list follows the upload
        QCOMPARE(entries(), QStringList{"helper.py"});
        QVERIFY(selectEntry(*form, "helper.py"));
        QVERIFY(throughDialog(form->ui.btn_downloadfile, dir->filePath("back.py")));
        QCOMPARE(readFile(dir->filePath("back.py")), QByteArray("X = 42\n"));

        click(form->ui.btn_dirup);
        QVERIFY(boardIdle(*form));
        QCOMPARE(form->ui.lbl_boarddir->text(), QString("/board"));
        QCOMPARE(sortedEntries(), (QStringList{"lib \u00f6", "main.py"}));

        // An empty folder goes at once; one that holds a file only after a question that
        // says so, and only on yes.
        QVERIFY(makeFolder("empty"));
        QVERIFY(selectEntry(*form, "empty"));
        click(form->ui.btn_delfile);
        QVERIFY(waitUntil([&] { return !entries().contains("empty") && !form->engine().busy(); },
                          10000));
        for (const bool yes : {false, true}) {
            QVERIFY(selectEntry(*form, QString::fromUtf8("lib ö")));
            click(form->ui.btn_delfile);
            QMessageBox* box = nullptr;
            QVERIFY(waitUntil([&] { return (box = openQuestion()) != nullptr; }, 10000));
            QVERIFY2(box->text().contains("1 Dateien und 0 Ordner"), qPrintable(box->text()));
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
            QVERIFY(waitUntil([&] { return !openQuestion() && !form->engine().busy(); }, 10000));
            QVERIFY(listFiles(*form));
            const QStringList expected =
                yes ? QStringList{"main.py"} : QStringList{"lib \u00f6", "main.py"};
            QCOMPARE(sortedEntries(), expected);
        }
    }

    // A project folder with awkward names at every level goes up (dot names and __pycache__
    // left out), a second upload writes only the changed file, and the tree comes back down
    // byte for byte.
    void projectFolder() {
        start();
        const QString root = QString::fromUtf8("it's a,b ä");
        const QMap<QString, QByteArray> files{{"main.py", "import lib\nprint('main')\n"},
                                              {QString::fromUtf8("lib/sensor ö.py"), everyByte()},
                                              {"lib/x'y\\z,1.py", "Y = 2\n"},
                                              {"lib/drivers \"q\"/d.py", QByteArray(3000, 'd')}};
        const QDir local(dir->filePath(root));
        for (auto it = files.begin(); it != files.end(); ++it) {
            QVERIFY(local.mkpath(QFileInfo(local.filePath(it.key())).path()));
            QVERIFY(writeFile(local.filePath(it.key()), it.value()));
        }
        QVERIFY(local.mkpath(".git") && writeFile(local.filePath(".git/config"), "x"));
        QVERIFY(local.mkpath("lib/__pycache__") &&
                writeFile(local.filePath("lib/__pycache__/s.pyc"), "x"));

        QVERIFY(throughDialog(form->ui.btn_uploaddir, local.path()));
        QVERIFY2(terminalText(*form).contains("Fertig: 4 hochgeladen, 0 unverändert, 0 Fehler"),
                 qPrintable(terminalText(*form)));

        QVERIFY(writeFile(local.filePath("lib/x'y\\z,1.py"), "Y = 3\n"));
        click(form->ui.btn_terminaldel);
        QVERIFY(throughDialog(form->ui.btn_uploaddir, local.path()));
        const QString again = terminalText(*form);
        QVERIFY2(again.contains("Fertig: 1 hochgeladen, 3 unverändert, 0 Fehler"),
                 qPrintable(again));
        QCOMPARE(again.count("übertragen: "), 1);
        QVERIFY(again.contains("übertragen: " + root + "/lib/x'y\\z,1.py"));

        click(form->ui.btn_terminaldel);
        QVERIFY(QDir().mkpath(dir->filePath("down")));
        QVERIFY(selectEntry(*form, root));
        QVERIFY(throughDialog(form->ui.btn_downloadfile, dir->filePath("down")));
        QVERIFY2(terminalText(*form).contains("Fertig: 4 heruntergeladen, 0 Fehler"),
                 qPrintable(terminalText(*form)));
        const QDir down(QDir(dir->filePath("down")).filePath(root));
        for (auto it = files.begin(); it != files.end(); ++it) {
            const QByteArray expected = it.key().startsWith("lib/x") ? "Y = 3\n" : it.value();
            QCOMPARE(readFile(down.filePath(it.key())), expected);
        }
        QVERIFY(!QFileInfo::exists(down.filePath(".git")));
        QVERIFY(!QFileInfo::exists(down.filePath("lib/__pycache__")));

        // No temporary file is left on the board.
        board->stop();
        QDirIterator it(exported(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int count = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            QVERIFY2(!path.endsWith(".part"), qPrintable(path));
            ++count;
        }
        QCOMPARE(count, files.size());
    }

    // "Abbrechen" in the middle of a file: the board's previous file stays as it was, no
    // temporary file is left, and the window works again.
    void cancelKeepsOldFile() {
        start({{"data.bin", "old content"}}, {"--baud", "115200"});
        const QString local = dir->filePath("data.bin");
        QVERIFY(writeFile(local, QByteArray(20000, 'n')));
        QVERIFY(form->ui.btn_cancel && !form->ui.btn_cancel->isEnabled());
        whenProgressReaches(*form, 3000, [&] {
            QVERIFY(form->ui.btn_cancel->isEnabled());
            QVERIFY(!form->ui.btn_listfiles->isEnabled());
            click(form->ui.btn_cancel);
        });
        click(form->ui.btn_terminaldel);
        form->filetoupload = local;
        form->uploadfile();
        QVERIFY(transferEnds(*form));
        const QString text = terminalText(*form);
        QVERIFY2(text.contains("Abgebrochen") && !text.contains("Erfolg!"), qPrintable(text));
        QVERIFY(form->ui.btn_listfiles->isEnabled() && !form->ui.btn_cancel->isEnabled());
        type("print(6*7)");
        QVERIFY(waitUntil([&] { return terminalText(*form).contains("\n42\n"); }));
        board->stop();
        QCOMPARE(readFile(QDir(exported()).filePath("data.bin")), QByteArray("old content"));
        QCOMPARE(QDir(exported()).entryList(QDir::Files | QDir::Hidden), QStringList{"data.bin"});
    }

    // The board vanishes in the middle of a tree: one line says so, the job ends with its
    // summary, and no success is claimed for the file in flight.
    void boardVanishesMidTree() {
        start({}, {"--baud", "115200"});
        const QDir local(dir->filePath("proj"));
        QVERIFY(local.mkpath("lib"));
        for (int i = 0; i < 4; ++i)
            QVERIFY(writeFile(local.filePath(QString("lib/m%1.py").arg(i)), noise(4000, i)));
        whenProgressReaches(*form, 6000, [&] { board->kill(); });
        click(form->ui.btn_terminaldel);
        QVERIFY(throughDialog(form->ui.btn_uploaddir, local.path()));
        QVERIFY(waitUntil(
            [&] { return terminalText(*form).contains("Gerät nicht mehr erreichbar!"); }));
        const QString text = terminalText(*form);
        QCOMPARE(text.count("Gerät nicht mehr erreichbar!"), 1);
        QVERIFY(!text.contains("Senden fehlgeschlagen")); // no listing after the job
        QVERIFY2(text.contains(QRegularExpression(
                     "Fertig: 1 hochgeladen, 0 unverändert, 1 Fehler, 2 nicht bearbeitet")),
                 qPrintable(text));
        QVERIFY(form->isEnabled() && form->ui.btn_connection->isEnabled());
    }

    // A local script runs through paste mode: its UTF-8 text arrives intact, which the prompt's
    // line editor would strip.
    void localScript() {
        start();
        const QString path = dir->filePath("gruss.py");
        QVERIFY(writeFile(path, "gruss = 'Grüße €'\nfor n in (6,):\n    print(gruss, n * 7)\n"));
        click(form->ui.btn_terminaldel);
        answerDialogSoon(form, path);
        click(form->ui.btn_runlocal);
        QVERIFY(
            waitUntil([&] { return terminalText(*form).contains("\nGrüße € 42\n>>> "); }, 5000));
        QVERIFY(!terminalText(*form).contains("==="));
    }

    void restart() {
        start();
        click(form->ui.btn_terminaldel);
        type("x = 1");
        click(form->ui.btn_softreset);
        QVERIFY(waitUntil([&] { return terminalText(*form).contains("MicroPython v1."); }, 5000));
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith(">>> "); }));
        type("print('x' in globals())");
        QVERIFY(waitUntil([&] { return terminalText(*form).contains("\nFalse\n"); }));
    }

    // A main.py that prints in a loop, as most board programs do, runs at power-up and again
    // after Neustart or a reset (which ends it without a traceback); its lines show while it
    // runs. Ctrl-C (the window's control, or the key in the terminal) stops it with a traceback
    // and a prompt, and a typed line answers.
    void loopingMain_data() {
        QTest::addColumn<QString>("restart");
        QTest::addColumn<bool>("byKey");
        QTest::newRow("power-up, Strg+C control") << "" << false;
        QTest::newRow("Neustart, Strg+C key") << "Neustart" << true;
        QTest::newRow("reset line, Strg+C control") << "reset" << false;
    }
    void loopingMain() {
        QFETCH(QString, restart);
        QFETCH(bool, byKey);
        start({{"main.py", "import time\nn = 0\nwhile True:\n    print('runde', n)\n    n += 1\n"
                           "    time.sleep(0.2)\n"}},
              {}, false);
        // The rounds printed since the last start, and whether a prompt ended them.
        const auto since = [&] { return terminalText(*form).section("soft reboot", -1); };
        const auto rounds = [&] { return since().count(QRegularExpression("runde \\d+\n")); };
        const auto stopped = [&] {
            return since().contains("KeyboardInterrupt: \n") && since().endsWith(">>> ");
        };
        if (restart == "Neustart") {
            QVERIFY(waitUntil([&] { return rounds() >= 1; }, 5000));
            click(form->ui.btn_ctrlc);
            QVERIFY(waitUntil(stopped));
            type("n = 1000");
            click(form->ui.btn_terminaldel);
            click(form->ui.btn_softreset);
            QVERIFY(waitUntil([&] { return terminalText(*form).contains("soft reboot"); }));
        } else if (restart == "reset") {
            QVERIFY(waitUntil([&] { return rounds() >= 1; }, 5000));
            board->reset();
            QVERIFY(waitUntil([&] { return terminalText(*form).contains("soft reboot"); }));
            QVERIFY(!terminalText(*form).contains("KeyboardInterrupt"));
        }
        QVERIFY(waitUntil([&] { return rounds() >= 3; }, 5000));
        QVERIFY(!since().contains(">>> "));
        QVERIFY(!since().contains("runde 1000"));
        if (byKey) {
            form->ui.terminal->setFocus();
            QTest::keyClick(form->ui.terminal, Qt::Key_C, Qt::ControlModifier);
        } else {
            click(form->ui.btn_ctrlc);
        }
        QVERIFY(waitUntil(stopped));
        QVERIFY(since().contains("File \"main.py\", line "));
        type("print(n > 2, n < 1000)");
        QVERIFY2(waitUntil([&] { return since().contains("\nTrue True\n>>> "); }),
                 qPrintable(since().right(300)));
    }

    // Stopped while its program runs, one that prints and one that calls nothing at all, the
    // board ends at once: its files are written out and its Node.js process is gone.
    void stopWhileRunning_data() {
        QTest::addColumn<QByteArray>("loop");
        QTest::newRow("printing") << QByteArray("while True:\n    print('weiter')\n");
        QTest::newRow("busy") << QByteArray("while True:\n    pass\n");
    }
    void stopWhileRunning() {
        QFETCH(QByteArray, loop);
        start({{"main.py", "open('spur.txt', 'w').write('gelaufen')\nprint('los')\n" + loop}}, {},
              false);
        QVERIFY(waitUntil([&] { return terminalText(*form).contains("los\n"); }, 5000));
        QFile children(QString("/proc/%1/task/%1/children").arg(board->processId()));
        QVERIFY(children.open(QIODevice::ReadOnly));
        const QByteArray node = children.readAll().trimmed();
        QVERIFY(!node.isEmpty());
        QElapsedTimer clock;
        clock.start();
        board->stop();
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString("%1 ms").arg(clock.elapsed())));
        QVERIFY(!QFileInfo::exists("/proc/" + node));
        QCOMPARE(readFile(QDir(exported()).filePath("spur.txt")), QByteArray("gelaufen"));
    }

    // The board vanishes and comes back under the same name: the window reconnects by itself.
    void reconnect() {
        const QString link = dir->filePath("ttyBOARD");
        start({}, {"--link", link});
        connectTo(*form, link); // from the device path to the link
        connectTo(*form, link);
        QVERIFY(form->serial->isOpen());
        click(form->ui.btn_terminaldel);
        board->replug();
        QVERIFY(waitUntil(
            [&] { return terminalText(*form).contains("Gerät nicht mehr erreichbar!"); }));
        QVERIFY(waitUntil(
            [&] { return terminalText(*form).contains("Verbindung wiederhergestellt"); }, 5000));
        QCOMPARE(form->ui.btn_connection->text(), QString("Trennen"));
        click(form->ui.btn_ctrlc);
        type("print(6*7)");
        QVERIFY(waitUntil([&] { return terminalText(*form).contains("\n42\n>>> "); }));
    }

    // The board disappears in the middle of each kind of work: one clear line, no success, no
    // work left running, a usable window, and a new board can be connected.
    void boardVanishes_data() {
        QTest::addColumn<QString>("during");
        QTest::newRow("upload") << "upload";
        QTest::newRow("listing") << "listing";
        QTest::newRow("download") << "download";
        QTest::newRow("receiving") << "receiving";
    }
    void boardVanishes() {
        QFETCH(QString, during);
        // A slow line makes the listing last long enough to be cut.
        start({{"data.bin", QByteArray(50000, 'd')}},
              {"--baud", during == "listing" ? "1200" : "115200"});
        click(form->ui.btn_terminaldel);
        const QString local = dir->filePath("up.bin");
        QVERIFY(writeFile(local, noise(20000, 5)));
        if (during == "upload") {
            whenProgressReaches(*form, 300, [&] { board->kill(); });
            form->filetoupload = local;
            form->uploadfile();
            QVERIFY(transferEnds(*form));
        } else if (during == "download") {
            QVERIFY(listFiles(*form) && selectEntry(*form, "data.bin"));
            whenProgressReaches(*form, 5000, [&] { board->kill(); });
            QVERIFY(throughDialog(form->ui.btn_downloadfile, dir->filePath("down.bin")));
            QVERIFY(!QFile::exists(dir->filePath("down.bin")));
        } else if (during == "listing") {
            QVERIFY(listFiles(*form));
            QCOMPARE(entries(), QStringList{"data.bin"});
            QTimer::singleShot(300, form, [&] { board->kill(); });
            QVERIFY(listFiles(*form));
            QCOMPARE(entries(), QStringList{"data.bin"}); // the cut listing changes nothing
        } else {
            board->kill();
        }
        QVERIFY(waitUntil(
            [&] { return terminalText(*form).contains("Gerät nicht mehr erreichbar!"); }));
        // The work's own lines come before its end.
        QVERIFY(boardIdle(*form));
        const QString text = terminalText(*form);
        QCOMPARE(text.count("Gerät nicht mehr erreichbar!"), 1);
        QVERIFY(!text.contains("Erfolg!") && !text.contains("Gespeichert"));
        if (during == "upload" || during == "download")
            QVERIFY(text.contains(QRegularExpression("Fehler beim (übertragen|herunterladen)! ")));
        QVERIFY(form->isEnabled());
        // (What the window costs meanwhile is bench_transfer's figure.)
        QVERIFY(!form->engine().busy());

        // Another board, connected by hand.
        delete board;
        QFETCH_GLOBAL(QString, version);
        board = new VirtualBoard(version, QString(), QString());
        click(form->ui.btn_connection); // Trennen
        connectTo(*form, board->path());
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith(">>> "); }, 5000));
        type("print(6*7)");
        QVERIFY(waitUntil([&] { return terminalText(*form).contains("\n42\n"); }));
    }

    // A soft reset in the middle of an upload takes w() and the open file with it (and cuts the
    // line it came in): the upload fails at that chunk instead of reporting success, with the
    // board's error, or, where the reset swallowed the rest of a chunk line on its way in, with
    // the line that went unanswered.
    void resetDuringUpload() {
        start({}, {"--baud", "115200"});
        const QString local = dir->filePath("up.bin");
        // Bytes that don't pack, so the reset lands among the chunk lines.
        QVERIFY(writeFile(local, noise(20000, 99)));
        whenProgressReaches(*form, 300, [&] { board->reset(); });
        QVERIFY(!uploadSucceeds(local));
        QVERIFY2(terminalText(*form).contains(QRegularExpression(
                     "Fehler beim übertragen! (\\w+Error|Das Board antwortet nicht rechtzeitig)")),
                 qPrintable(terminalText(*form)));
        QVERIFY(!terminalText(*form).contains("Erfolg!"));
    }

    // An input buffer too small for a chunk line: the board loses bytes, and the upload says so.
    void inputOverrun() {
        start({}, {"--rx-buffer", "32"});
        const QString local = dir->filePath("up.bin");
        QVERIFY(writeFile(local, QByteArray(1000, 'o')));
        QVERIFY(!uploadSucceeds(local));
        QVERIFY(terminalText(*form).contains("Fehler beim übertragen!"));
        board->stop();
        QVERIFY(readFile(QDir(exported()).filePath("up.bin")) != QByteArray(1000, 'o'));
    }

    // A watched folder on MicroPython itself: the first pass, then saved, new, deleted and
    // renamed files; the board's own files untouched; with "Neustart nach Änderung" the new
    // main.py runs, its output in the terminal; after a new connection one pass catches up.
    void watchedFolder() {
        start({{"boot.py", "# eigen\n"}, {"notizen.txt", "bleibt"}});
        const QDir local(dir->filePath("projekt"));
        QVERIFY(local.mkpath("lib"));
        QVERIFY(writeFile(local.filePath("main.py"), "print('Hallo 1')\n"));
        QVERIFY(writeFile(local.filePath("lib/sensor.py"), "X = 1\n"));
        int rounds = 0;
        connect(&form->watchPane().watch(), &FolderWatch::roundDone, [&] { ++rounds; });
        auto after = [&](const std::function<void()>& change) {
            const int before = rounds;
            change();
            return waitUntil([&] { return rounds > before && !form->engine().busy(); }, 20000);
        };
        QVERIFY(after([&] { QVERIFY(throughDialog(form->ui.btn_watch, local.path())); }));
        form->ui.chk_restart->setChecked(true);
        click(form->ui.btn_terminaldel);
        QVERIFY(after([&] { writeFile(local.filePath("main.py"), "print('Hallo 2')\n"); }));
        QVERIFY(waitUntil([&] { return terminalText(*form).contains("\nHallo 2\n"); }, 10000));
        QVERIFY(after([&] { writeFile(local.filePath("lib/neu.py"), "N = 2\n"); }));
        QVERIFY(after([&] { QFile::remove(local.filePath("lib/sensor.py")); }));
        QVERIFY(after([&] {
            QFile::rename(local.filePath("lib/neu.py"), local.filePath("lib/umbenannt.py"));
        }));
        // Without a connection the change waits; after it, one pass catches up.
        form->ui.chk_restart->setChecked(false);
        click(form->ui.btn_connection);
        QVERIFY(writeFile(local.filePath("main.py"), "print('Hallo 3')\n"));
        pump(FolderWatch::quietMs * 2);
        QVERIFY(after([&] { connectTo(*form, board->path()); }));
        QVERIFY(!terminalText(*form).contains("Fehler"));

        board->stop();
        QCOMPARE(readFile(QDir(exported()).filePath("main.py")), QByteArray("print('Hallo 3')\n"));
        QCOMPARE(readFile(QDir(exported()).filePath("lib/umbenannt.py")), QByteArray("N = 2\n"));
        QVERIFY(!QFileInfo::exists(QDir(exported()).filePath("lib/sensor.py")));
        QVERIFY(!QFileInfo::exists(QDir(exported()).filePath("lib/neu.py")));
        QCOMPARE(readFile(QDir(exported()).filePath("boot.py")), QByteArray("# eigen\n"));
        QCOMPARE(readFile(QDir(exported()).filePath("notizen.txt")), QByteArray("bleibt"));
        QDirIterator it(exported(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            QVERIFY2(!it.next().endsWith(".part"), qPrintable(it.filePath()));
    }

    // The board can't open the file (a folder holds the name): no success is reported.
    void refusedUpload() {
        start();
        type("import os; os.mkdir('blocked.txt')");
        QVERIFY(waitUntil([&] {
            const QString text = terminalText(*form);
            return text.contains("blocked.txt')\n>>> ") && text.endsWith(">>> ");
        }));
        const QString path = dir->filePath("blocked.txt");
        QVERIFY(writeFile(path, "data"));
        QVERIFY(!uploadSucceeds(path));
        QVERIFY(terminalText(*form).contains("Fehler beim übertragen!"));
        QVERIFY(form->isEnabled());
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_e2e_board.moc"
