// Installing packages end to end: the real window and its "Pakete…" window, a real HTTP server
// serving an index the test builds (and a github-style repository through ZANDREL_MIP_GITHUB),
// and MicroPython's own REPL as the board, on every version the virtual board offers.
#include "app/mainform.h"
#include "httpserver.h"
#include "packageindex.h"
#include "uitest.h"
#include "virtualboard.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Bytes that don't pack, so an upload takes its time on the line.
QByteArray noise(int size, quint32 seed) {
    QByteArray bytes;
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes += char(seed >> 24);
    }
    return bytes;
}

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonArray pairs(const QList<QPair<QString, QString>>& entries) {
    QJsonArray list;
    for (const auto& entry : entries)
        list.append(QJsonArray{entry.first, entry.second});
    return list;
}

// A module whose hello() tells which tree of the index it came from.
QByteArray greetModule(const QString& tree) {
    return "WHO = '" + tree.toUtf8() + "'\ndef hello():\n    return 'hallo ' + WHO\n";
}

} // namespace

class TestPackagesBoard : public QObject {
    Q_OBJECT

    QTemporaryDir* dir = nullptr;
    VirtualBoard* board = nullptr;
    MainForm* form = nullptr;
    TestHttpServer* server = nullptr;
    PackageIndexBuilder* index = nullptr;
    QDialog* dialog = nullptr;

    QString indexRoot() const { return dir->filePath("index"); }

    // The board of this row, the window connected to it, the index served, "Pakete…" open.
    void start(const QStringList& options = {}) {
        QFETCH_GLOBAL(QString, version);
        board = new VirtualBoard(version, QString(), QString(), options);
        QVERIFY2(!board->path().isEmpty(), qPrintable(board->error()));
        index->writeIndex();
        QVERIFY(server->listen());
        qputenv("ZANDREL_MIP_INDEX", server->url().toUtf8());
        qputenv("ZANDREL_MIP_GITHUB", (server->url() + "/gh").toUtf8());
        form = new MainForm;
        QVERIFY(connectToPrompt(*form, board->path()));
        QVERIFY(form->ui.btn_packages);
        click(form->ui.btn_packages);
        dialog = form->findChild<QDialog*>("dlg_packages");
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
    }
    template <typename T> T* control(const char* name) const {
        return dialog->findChild<T*>(QString::fromLatin1(name));
    }
    QStringList logLines() const {
        return control<QPlainTextEdit>("log_packages")
            ->toPlainText()
            .split('\n', Qt::SkipEmptyParts);
    }
    // Installs `requests` through the window and returns the lines it told meanwhile.
    QStringList install(const QString& requests, int timeoutMs = 60000) {
        const int before = int(logLines().size());
        control<QLineEdit>("ed_package")->setText(requests);
        QPushButton* button = control<QPushButton>("btn_install");
        click(button);
        if (!waitUntil([&] { return button->isEnabled(); }, timeoutMs) || !boardIdle(*form))
            return {"<läuft noch>"};
        return logLines().mid(before);
    }
    // What the board prints for the Python expression `expression`.
    QString ask(const QString& expression) {
        if (!boardIdle(*form))
            return "<beschäftigt>";
        click(form->ui.btn_terminaldel);
        form->ui.ed_senddata->setText("print('=>', " + expression + ")");
        QTest::keyClick(form->ui.ed_senddata, Qt::Key_Return);
        static const QRegularExpression answer("(?:^|\n)=> (.*)\n");
        QRegularExpressionMatch match;
        waitUntil([&] { return (match = answer.match(terminalText(*form))).hasMatch(); }, 5000);
        return match.hasMatch() ? match.captured(1) : "<keine Antwort>: " + terminalText(*form);
    }
    QString libraryFiles() { return ask("sorted(os.listdir('/lib'))"); }

    // The index every test serves: greet (one module), shapes (a package folder that needs
    // greet), both for .mpy version 6 and as source; and a repository "org/tools".
    void buildIndex() {
        index = new PackageIndexBuilder(indexRoot());
        for (const QString tree : {"6", "py"}) {
            index->addPackage("greet", "1.0", tree, {{"greet.py", greetModule(tree)}}, {},
                              "Sagt hallo");
            index->addPackage("shapes", "2.1", tree,
                              {{"shapes/__init__.py", "from shapes.area import square\n"},
                               {"shapes/area.py", "def square(a):\n    return a * a\n"}},
                              {{"greet", ""}}, "Flächen");
        }
        // Relative and github: entries, and a dependency on the index, at HEAD.
        index->writeRaw(
            "gh/org/tools/HEAD/package.json",
            json({{"urls", pairs({{"tools.py", "tools.py"},
                                  {"toolsdata/data.py", "github:org/tools/d/data.py"}})},
                  {"deps", pairs({{"greet", ""}, {"github:org/helper", ""}})},
                  {"version", "0.3"}}));
        index->writeRaw("gh/org/tools/HEAD/tools.py", "from toolsdata.data import N\n");
        index->writeRaw("gh/org/tools/HEAD/d/data.py", "N = 17\n");
        index->writeRaw("gh/org/helper/HEAD/package.json",
                        json({{"urls", pairs({{"helper.py", "helper.py"}})}}));
        index->writeRaw("gh/org/helper/HEAD/helper.py", "H = 'helper'\n");
    }

private slots:
    void initTestCase_data() {
        QTest::addColumn<QString>("version");
        QTest::newRow("MicroPython 1.27") << "1.27";
        QTest::newRow("MicroPython 1.29") << "1.29";
    }
    void init() {
        dir = new QTemporaryDir;
        // The cache and the window's settings stay inside the test.
        qputenv("XDG_CACHE_HOME", dir->filePath("cache").toUtf8());
        qputenv("XDG_CONFIG_HOME", dir->filePath("config").toUtf8());
        server = new TestHttpServer(indexRoot());
        buildIndex();
    }
    void cleanup() {
        delete form;
        form = nullptr;
        dialog = nullptr;
        delete board;
        board = nullptr;
        delete server;
        server = nullptr;
        delete index;
        index = nullptr;
        delete dir;
    }

    // The list shows the index; install, import, install again (nothing goes up twice, no
    // file is fetched twice), and the source instead of .mpy.
    void installAndImport() {
        start();
        auto* list = control<QListWidget>("list_packages");
        QVERIFY(waitUntil([&] { return list->count() == 2; }, 5000));
        QVERIFY(list->item(0)->text().startsWith("greet 1.0"));
        QVERIFY(list->item(1)->text().contains(QString::fromUtf8("Flächen")));
        control<QLineEdit>("ed_package")->setText("sha");
        QVERIFY(list->item(0)->isHidden());
        QVERIFY(!list->item(1)->isHidden());
        emit list->itemDoubleClicked(list->item(1));
        QCOMPARE(control<QLineEdit>("ed_package")->text(), QString("shapes"));

        QCOMPARE(install("shapes github:org/tools"),
                 (QStringList{"Installiert: greet 1.0 (1 Dateien, 0 übersprungen)",
                              "Installiert: shapes 2.1 (2 Dateien, 0 übersprungen)",
                              "Installiert: github:org/helper (1 Dateien, 0 übersprungen)",
                              "Installiert: github:org/tools 0.3 (2 Dateien, 0 übersprungen)"}));
        // The main window's log has the lines too.
        QVERIFY(
            terminalText(*form).contains("Installiert: shapes 2.1 (2 Dateien, 0 übersprungen)"));
        QCOMPARE(ask("__import__('shapes').square(7), __import__('greet').hello(), "
                     "__import__('tools').N"),
                 QString("49 hallo 6 17"));

        server->clearRequests();
        QCOMPARE(install("shapes"),
                 (QStringList{"Installiert: greet 1.0 (0 Dateien, 1 übersprungen)",
                              "Installiert: shapes 2.1 (0 Dateien, 2 übersprungen)"}));
        QCOMPARE(server->requests(),
                 (QStringList{"/package/6/shapes/latest.json", "/package/6/greet/latest.json"}));

        control<QCheckBox>("chk_source")->setChecked(true);
        QCOMPARE(install("greet"),
                 QStringList{"Installiert: greet 1.0 (1 Dateien, 0 übersprungen)"});
        QCOMPARE(ask("open('/lib/greet.py').read().split()[2]"), QString("'py'"));
        // One file by its address.
        const QString single = server->url() + "/gh/org/tools/HEAD/d/data.py";
        QCOMPARE(install(single),
                 QStringList{"Installiert: " + single + " (1 Dateien, 0 übersprungen)"});
        QCOMPARE(ask("__import__('data').N, __import__('helper').H"), QString("17 helper"));
        QCOMPARE(libraryFiles(), QString("['data.py', 'greet.py', 'helper.py', 'shapes', "
                                         "'tools.py', 'toolsdata']"));
    }

    // A board that runs a program when "Installieren" is clicked: the program is interrupted
    // first, and the package goes up as on an idle board.
    void whileAProgramRuns() {
        start();
        for (const char* line :
             {"import time", "while True: print('laeuft'); time.sleep(0.05)", ""}) {
            form->ui.ed_senddata->setText(line);
            QTest::keyClick(form->ui.ed_senddata, Qt::Key_Return);
        }
        QVERIFY(waitUntil([&] { return terminalText(*form).count("laeuft\n") >= 3; }, 5000));
        QCOMPARE(install("greet"),
                 QStringList{"Installiert: greet 1.0 (1 Dateien, 0 übersprungen)"});
        QVERIFY(terminalText(*form).contains("Programm auf dem Board unterbrochen"));
        QCOMPARE(ask("__import__('greet').hello()"), QString("hallo 6"));
    }

    // A library folder whose parents are missing, as MicroPython's unix port names
    // ~/.micropython/lib before ~/.micropython exists: every folder on the way is made.
    void libraryFolderWithoutParents() {
        start();
        form->ui.ed_senddata->setText("import sys; sys.path.insert(1, '/heim/nutzer/.micropython/lib')");
        QTest::keyClick(form->ui.ed_senddata, Qt::Key_Return);
        QCOMPARE(ask("sys.path[1]"), QString("/heim/nutzer/.micropython/lib"));
        QCOMPARE(install("greet"),
                 QStringList{"Installiert: greet 1.0 (1 Dateien, 0 übersprungen)"});
        QCOMPARE(ask("os.listdir('/heim/nutzer/.micropython/lib'), __import__('greet').hello()"),
                 QString("['greet.py'] hallo 6"));
    }

    // What the network sends wrong never reaches the board; each package fails with a line of
    // its own while the others install.
    void refusedPackages() {
        const QByteArray good = "X = 1\n";
        const QString goodHash = PackageIndexBuilder::shortHash(good);
        index->writeRaw("file/" + goodHash.left(2) + "/" + goodHash, good);
        auto raw = [&](const QString& name, const QByteArray& content) {
            index->writeRaw("package/6/" + name + "/latest.json", content);
        };
        server->setBehaviour("/package/6/htmlpkg/latest.json", TestHttpServer::Behaviour::Html);
        raw("notjson", "{\"hashes\": [[\"a.py\", ");
        raw("nofields", R"({"v": 1, "version": "1"})");
        index->addPackage("badhash", "1", "6", {{"badhash.py", "Y = 2\n"}});
        index->writeRaw("file/" + PackageIndexBuilder::shortHash("Y = 2\n").left(2) + "/" +
                            PackageIndexBuilder::shortHash("Y = 2\n"),
                        "Y = 3\n");
        raw("escape", json({{"hashes", pairs({{"../escape.py", goodHash}})}}));
        raw("absolute", json({{"hashes", pairs({{"/main.py", goodHash}})}}));
        index->addPackage("midway", "1", "6",
                          {{"midway_ok.py", good}, {"midway_cut.py", noise(20000, 3)}});
        server->setBehaviour("/file/" + PackageIndexBuilder::shortHash(noise(20000, 3)).left(2) +
                                 "/" + PackageIndexBuilder::shortHash(noise(20000, 3)),
                             TestHttpServer::Behaviour::CloseMidway);
        index->addPackage("toobig", "1", "6",
                          {{"toobig.py", QByteArray(4 * 1024 * 1024 + 1, '#')}});
        index->addPackage("depfails", "1", "6", {{"depfails.py", good}}, {{"nosuch2", ""}});
        index->addPackage("loopa", "1", "6", {{"loopa.py", "A = 1\n"}}, {{"loopb", ""}});
        index->addPackage("loopb", "1", "6", {{"loopb.py", "B = 2\n"}}, {{"loopa", ""}});
        start();

        struct Case {
            const char* requests;
            QStringList lines; // the lines the window tells, each starting so
        };
        const QList<Case> cases{
            {"nosuch",
             {"Nicht installiert: nosuch: Paket nicht gefunden (" + server->url() +
              "/package/6/nosuch/latest.json)"}},
            {"htmlpkg",
             {"Nicht installiert: htmlpkg: keine gültige Paketbeschreibung: HTML statt JSON"}},
            {"notjson",
             {"Nicht installiert: notjson: keine gültige Paketbeschreibung: kein gültiges JSON"}},
            {"nofields", {"Nicht installiert: nofields: keine gültige Paketbeschreibung: weder"}},
            {"badhash",
             {"Nicht installiert: badhash: Hash stimmt nicht: badhash.py (erwartet " +
              PackageIndexBuilder::shortHash("Y = 2\n") + ", erhalten " +
              PackageIndexBuilder::shortHash("Y = 3\n") + ")"}},
            {"escape",
             {QString::fromUtf8("Nicht installiert: escape: Zielpfad außerhalb des "
                                "Bibliotheksordners: ../escape.py")}},
            {"absolute",
             {QString::fromUtf8("Nicht installiert: absolute: Zielpfad außerhalb des "
                                "Bibliotheksordners: /main.py")}},
            {"midway", {"Nicht installiert: midway: midway_cut.py: unvollständig übertragen ("}},
            {"toobig", {"Nicht installiert: toobig: toobig.py: "}},
            {"depfails",
             {"Nicht installiert: nosuch2: Paket nicht gefunden",
              "Nicht installiert: depfails: Abhängigkeit nosuch2 nicht installierbar"}},
            {"loopa",
             {QString::fromUtf8("Abhängigkeitsschleife beendet: loopa → loopb → loopa"),
              "Installiert: loopb 1 (1 Dateien, 0 übersprungen)",
              "Installiert: loopa 1 (1 Dateien, 0 übersprungen)"}},
        };
        for (const Case& test : cases) {
            const QStringList lines = install(test.requests);
            bool match = lines.size() == test.lines.size();
            for (int i = 0; match && i < lines.size(); ++i)
                match = lines[i].startsWith(test.lines[i]);
            QVERIFY2(match, qPrintable(QString("%1:\n%2").arg(test.requests, lines.join('\n'))));
        }
        QCOMPARE(libraryFiles(), QString("['loopa.py', 'loopb.py']"));
        QCOMPARE(ask("__import__('loopa').A + __import__('loopb').B"), QString("3"));
    }

    // The board refuses a file mid-package, as a full file system does: the files before it
    // stay whole, the refused one leaves nothing behind, and the package counts as not
    // installed until a second try completes it.
    void boardFullMidPackage() {
        index->addPackage("twopart", "1.0", "6",
                          {{"okpart.py", "OK = 1\n"}, {"full_part.py", "FULL = 2\n"}});
        start();
        // Writes into files whose name has "full" fail with ENOSPC.
        QCOMPARE(ask("exec(\"import builtins\\nro=open\\nclass F:\\n def __init__(s,f):s.f=f\\n"
                     " def write(s,d):raise OSError(28)\\n def close(s):s.f.close()\\n"
                     "builtins.open=lambda n,m='r':F(ro(n,m)) if 'w' in m and 'full' in n "
                     "else ro(n,m)\")"),
                 QString("None"));
        const QStringList lines = install("twopart");
        QVERIFY2(lines.contains("Nicht installiert: twopart: nicht alle Dateien hochgeladen"),
                 qPrintable(lines.join('\n')));
        QCOMPARE(libraryFiles(), QString("['okpart.py']"));
        QCOMPARE(ask("repr(open('/lib/okpart.py').read())"), QString("'OK = 1\\n'"));

        QCOMPARE(ask("exec('import builtins\\nbuiltins.open=ro')"), QString("None"));
        QCOMPARE(install("twopart"),
                 QStringList{"Installiert: twopart 1.0 (1 Dateien, 1 übersprungen)"});
        QCOMPARE(libraryFiles(), QString("['full_part.py', 'okpart.py']"));
    }

    // "Abbrechen" while a package goes up: every file on the board is whole (its hash is the
    // index's), none half-written, no temporary file left.
    void cancelMidPackage() {
        PackageIndexBuilder::Files files;
        for (int i = 0; i < 3; ++i)
            files.append({QString("big%1.bin").arg(i), noise(6000, 10 + i)});
        index->addPackage("big", "1", "6", files);
        start({"--baud", "115200"});
        whenProgressReaches(*form, 8000,
                            [this] { click(control<QPushButton>("btn_packagecancel")); });
        const QStringList lines = install("big");
        QVERIFY2(lines.contains("Nicht installiert: big: abgebrochen"),
                 qPrintable(lines.join('\n')));
        const QString listed = libraryFiles();
        QVERIFY2(!listed.contains(".part") && listed.contains("big0.bin") &&
                     !listed.contains("big2.bin"),
                 qPrintable(listed));
        for (const auto& file : files) {
            if (!listed.contains(file.first))
                continue;
            const QString sha = ask("__import__('binascii').hexlify(__import__('hashlib').sha256("
                                    "open('/lib/" +
                                    file.first + "','rb').read()).digest())");
            QCOMPARE(sha,
                     "b'" +
                         QCryptographicHash::hash(file.second, QCryptographicHash::Sha256).toHex() +
                         "'");
        }
        // And the rest goes up on the next try.
        const QStringList again = install("big");
        QVERIFY2(again.size() == 1 && again[0].startsWith("Installiert: big 1 ("),
                 qPrintable(again.join('\n')));
    }

    // Without the network: what was installed before installs from the cache; what wasn't
    // fails with one line naming the address and the reason, soon, and the window keeps
    // working; a server that takes the request and never answers is given up on too.
    void offline() {
        start();
        QCOMPARE(install("shapes"),
                 (QStringList{"Installiert: greet 1.0 (1 Dateien, 0 übersprungen)",
                              "Installiert: shapes 2.1 (2 Dateien, 0 übersprungen)"}));
        QCOMPARE(ask("[os.remove('/lib/greet.py'), os.remove('/lib/shapes/area.py')]"),
                 QString("[None, None]"));
        server->stop();

        QElapsedTimer clock;
        clock.start();
        QStringList lines = install("shapes github:org/tools", 15000);
        QVERIFY(clock.elapsed() < 15000);
        const QString down = "Paketquelle nicht erreichbar: " + server->url();
        QCOMPARE(lines.filter(QRegularExpression("^Paketquelle nicht erreichbar")).size(), 1);
        QVERIFY2(lines.filter(QRegularExpression("^Paketquelle nicht erreichbar"))
                     .first()
                     .startsWith(down + "/gh/org/tools/HEAD/package.json ("),
                 qPrintable(lines.join('\n')));
        QVERIFY(lines.contains("Installiert: greet 1.0 (1 Dateien, 0 übersprungen)"));
        QVERIFY(lines.contains("Installiert: shapes 2.1 (1 Dateien, 1 übersprungen)"));
        QVERIFY(
            lines.contains("Nicht installiert: github:org/tools: Paketquelle nicht erreichbar"));
        QCOMPARE(ask("__import__('shapes').square(5)"), QString("25"));

        TestHttpServer silent(indexRoot());
        silent.setDefaultBehaviour(TestHttpServer::Behaviour::Silent);
        QVERIFY(silent.listen());
        qputenv("ZANDREL_MIP_INDEX", silent.url().toUtf8());
        clock.restart();
        lines = install("logging", 15000);
        QVERIFY(clock.elapsed() < 15000);
        QVERIFY2(lines.size() == 2 &&
                     lines[0].startsWith("Paketquelle nicht erreichbar: " + silent.url() +
                                         "/package/6/logging/latest.json (") &&
                     lines[1] == "Nicht installiert: logging: Paketquelle nicht erreichbar",
                 qPrintable(lines.join('\n')));
        QCOMPARE(ask("6*7"), QString("42"));
    }
};

QTEST_MAIN(TestPackagesBoard)
#include "tst_packages_board.moc"
