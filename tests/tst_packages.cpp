// The package index client on its own: what a request means, the addresses it leads to, which
// target paths and descriptions are refused, the cache, the install order. The fetch itself is
// driven end to end in tst_packages_board, against a real HTTP server and board.
#include "packages/installplan.h"
#include "packages/packagecache.h"
#include "packages/packagemanifest.h"
#include "packages/packagerequest.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Checks the steps of a package install one by one, using literal input, a temporary folder and no
// network. Text is parsed into a request, the request gives the manifest's address and the base
// for its entries, and the manifest, index, cache and plan functions are then tested with input of
// their own. Most tests are pairs in which a _data slot fills a table and the slot of the same
// name runs once per row. Refusals are checked as empty optionals, in several places along with
// the reason given. The expected reasons are German message fragments, so rewording a message can
// break a row.
QByteArray readAll(const QString& path) {
    QFile in(path);
    // A file that can't be opened reads as empty, so the comparison with non-empty content in
    // cache() fails instead of passing unnoticed.
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// Kept without a trailing slash, because the expected addresses are built by appending
// "/package/..." and "/file/..." to it.
const QString piIndex = QStringLiteral("https://micropython.org/pi/v2");
const QString github = QStringLiteral("https://raw.githubusercontent.com");

} // namespace

class TestPackages : public QObject {
    Q_OBJECT

private slots:
    // Rows with valid set to false still have to fill the remaining columns, but requests()
    // returns before it reads them, so their 0 and empty strings mean nothing.
    void requests_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("singleFile");
        // Plain ints let the kind sit in an int column without a metatype declaration for the
        // enum.
        const int I = PackageRequest::Index;
        const int U = PackageRequest::Url;
        QTest::newRow("name") << "logging" << true << I << "logging"
                              << "" << false;
        QTest::newRow("dotted name") << "umqtt.simple" << true << I << "umqtt.simple"
                                     << "" << false;
        QTest::newRow("name@version") << "ssd1306@0.1.0" << true << I << "ssd1306"
                                      << "0.1.0" << false;
        QTest::newRow("blanks around") << "  dht \t" << true << I << "dht"
                                       << "" << false;
        QTest::newRow("github") << "github:org/repo" << true << U << "github:org/repo"
                                << "" << false;
        QTest::newRow("github path@ref")
            << "github:org/repo/sub/dir@v1.2" << true << U << "github:org/repo/sub/dir"
            << "v1.2" << false;
        QTest::newRow("github file")
            << "github:org/repo/drv.py" << true << U << "github:org/repo/drv.py"
            << "" << true;
        QTest::newRow("gitlab@ref") << "gitlab:org/repo@main" << true << U << "gitlab:org/repo"
                                    << "main" << false;
        // A .json address names a manifest, so it doesn't count as a single file the way .py and
        // .mpy do.
        QTest::newRow("https json") << "https://example.org/p/package.json" << true << U
                                    << "https://example.org/p/package.json"
                                    << "" << false;
        QTest::newRow("https mpy")
            << "https://example.org/x/drv.mpy" << true << U << "https://example.org/x/drv.mpy"
            << "" << true;
        QTest::newRow("user in URL stays")
            << "https://me@example.org/p" << true << U << "https://me@example.org/p"
            << "" << false;
        QTest::newRow("empty") << "" << false << 0 << ""
                               << "" << false;
        QTest::newRow("only version") << "@1.0" << false << 0 << ""
                                      << "" << false;
        // The name is fine here; the blank inside the version is what has to be refused, unlike
        // blanks around the whole text.
        QTest::newRow("bad version") << "x@1 0" << false << 0 << ""
                                     << "" << false;
        QTest::newRow("local path") << "/home/me/x.py" << false << 0 << ""
                                    << "" << false;
        QTest::newRow("relative path") << "../x" << false << 0 << ""
                                       << "" << false;
        QTest::newRow("other scheme") << "ftp://example.org/x" << false << 0 << ""
                                      << "" << false;
        QTest::newRow("github without repo") << "github:org" << false << 0 << ""
                                             << "" << false;
        // A ".." part could lead the address out of the named repository, so it is refused while
        // parsing and not resolved.
        QTest::newRow("github ..") << "github:org/repo/../x" << false << 0 << ""
                                   << "" << false;
        QTest::newRow("github empty part") << "github:org//x" << false << 0 << ""
                                           << "" << false;
        QTest::newRow("URL without host") << "https:///x" << false << 0 << ""
                                          << "" << false;
    }
    void requests() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QString why;
        const std::optional<PackageRequest> request = parsePackageRequest(text, &why);
        QCOMPARE(bool(request), valid);
        // A refusal must come with a reason. The early return also keeps the code below from
        // reading an empty optional.
        if (!valid) {
            QVERIFY(!why.isEmpty());
            return;
        }
        QFETCH(int, kind);
        QFETCH(QString, source);
        QFETCH(QString, version);
        QFETCH(bool, singleFile);
        QCOMPARE(int(request->kind), kind);
        QCOMPARE(request->source, source);
        QCOMPARE(request->version, version);
        QCOMPARE(request->singleFile(), singleFile);
    }

    // Where a request leads, for the board's .mpy version 6 (or "py" where the row says).
    void addresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("mpy");
        QTest::addColumn<QString>("githubBase");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("relative"); // where "sub/x.py" in its "urls" leads
        QTest::newRow("latest") << "logging"
                                << "6" << github << piIndex + "/package/6/logging/latest.json"
                                << piIndex + "/package/6/logging/sub/x.py";
        // The version picks the file 0.6.1.json but isn't part of the base, so relative entries
        // resolve beside it, under ".../logging/".
        QTest::newRow("version, source")
            << "logging@0.6.1"
            << "py" << github << piIndex + "/package/py/logging/0.6.1.json"
            << piIndex + "/package/py/logging/sub/x.py";
        QTest::newRow("github at HEAD") << "github:org/repo"
                                        << "6" << github << github + "/org/repo/HEAD/package.json"
                                        << github + "/org/repo/HEAD/sub/x.py";
        // The ref goes between repository and folder: org/repo, then v2, then drivers/oled.
        // Without a ref, as in the row above, HEAD takes that place.
        QTest::newRow("github folder at a tag")
            << "github:org/repo/drivers/oled@v2"
            << "6" << github << github + "/org/repo/v2/drivers/oled/package.json"
            << github + "/org/repo/v2/drivers/oled/sub/x.py";
        // This base ends in a slash and the github constant doesn't; both must give addresses with
        // a single slash at the join.
        QTest::newRow("github elsewhere") << "github:org/repo"
                                          << "6"
                                          << "http://127.0.0.1:8/gh/"
                                          << "http://127.0.0.1:8/gh/org/repo/HEAD/package.json"
                                          << "http://127.0.0.1:8/gh/org/repo/HEAD/sub/x.py";
        // A single file is fetched directly and has no manifest whose entries could be relative,
        // so the last column is empty and addresses() skips that check.
        QTest::newRow("github file") << "github:org/repo/drv.py@dev"
                                     << "6" << github << github + "/org/repo/dev/drv.py"
                                     << "";
        QTest::newRow("gitlab") << "gitlab:org/repo@main"
                                << "6" << github
                                << "https://gitlab.com/org/repo/-/raw/main/package.json"
                                << "https://gitlab.com/org/repo/-/raw/main/sub/x.py";
        QTest::newRow("https folder") << "https://example.org/lib/"
                                      << "6" << github << "https://example.org/lib/package.json"
                                      << "https://example.org/lib/sub/x.py";
        // The named manifest is used as it is, and its entries resolve against its folder:
        // "my.json" is dropped and "sub/x.py" put in its place.
        QTest::newRow("https json") << "https://example.org/p/my.json"
                                    << "6" << github << "https://example.org/p/my.json"
                                    << "https://example.org/p/sub/x.py";
        QTest::newRow("https file") << "https://example.org/p/drv.mpy"
                                    << "6" << github << "https://example.org/p/drv.mpy"
                                    << "";
    }
    void addresses() {
        QFETCH(QString, text);
        QFETCH(QString, mpy);
        QFETCH(QString, githubBase);
        QFETCH(QString, url);
        QFETCH(QString, relative);
        const std::optional<PackageRequest> request = parsePackageRequest(text);
        QVERIFY(request);
        // The index address has a trailing slash here and none in the packageBase() call below, so
        // both spellings have to work.
        QCOMPARE(packageUrl(*request, piIndex + "/", mpy, githubBase), url);
        // Follows the path of a manifest entry: packageBase() gives the folder, then entryUrl()
        // joins the entry to it and gets the version for entries that need a ref.
        if (!relative.isEmpty())
            QCOMPARE(entryUrl("sub/x.py", packageBase(*request, piIndex, mpy), request->version,
                              githubBase),
                     relative);
    }

    void otherAddresses() {
        // Absolute entries keep their place; github: entries take the package's ref.
        QCOMPARE(entryUrl("https://x.org/a.py", "https://y.org/p", "v1", github),
                 QString("https://x.org/a.py"));
        QCOMPARE(entryUrl("github:o/r/a.py", "https://y.org/p", "v1", github),
                 github + "/o/r/v1/a.py");
        // The first two digits of the hash name a folder: e39dbf64 is looked up under "e3/".
        QCOMPARE(indexFileUrl(piIndex, "e39dbf64"), piIndex + "/file/e3/e39dbf64");
        // The query isn't part of the file name, so "?x=1" must not end up in the name on the
        // board.
        QCOMPARE(singleFileTarget(*parsePackageRequest("https://x.org/a/drv.mpy?x=1")),
                 QString("drv.mpy"));
        QCOMPARE(targetOnBoard("/lib", "a/b.py"), QString("/lib/a/b.py"));
        // The root folder already ends in a slash; joining blindly would give "//b.py".
        QCOMPARE(targetOnBoard("/", "b.py"), QString("/b.py"));
        // A dependency's name can't smuggle in a version of its own.
        QVERIFY(!dependencyRequest("x@1", ""));
        // A version is accepted as the separate second argument, where the '@' in the name above
        // was refused.
        QCOMPARE(dependencyRequest("x", "1.0")->version, QString("1.0"));
    }

    void targetPaths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("fine");
        QTest::newRow("module") << "logging.mpy" << true;
        QTest::newRow("in a package") << "aioble/server.mpy" << true;
        // Just a whole part equal to ".." is a step up; two dots inside a name are allowed, so a
        // plain search for ".." would refuse too much.
        QTest::newRow("dots in names") << "a..b/c.d.py" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("absolute") << "/main.py" << false;
        QTest::newRow("up") << "../boot.py" << false;
        QTest::newRow("up inside") << "a/../../boot.py" << false;
        QTest::newRow("dot") << "./x.py" << false;
        QTest::newRow("double slash") << "a//x.py" << false;
        // Splitting at the slash leaves an empty last part, so this path names no file.
        QTest::newRow("trailing slash") << "a/" << false;
        // Holds no forward slash, so a check that splits at '/' alone would take it for one
        // ordinary file name.
        QTest::newRow("backslash") << "..\\boot.py" << false;
        QTest::newRow("control") << "a\nb.py" << false;
    }
    void targetPaths() {
        QFETCH(QString, path);
        QFETCH(bool, fine);
        // targetPathProblem() reports a problem and gives nothing for a good path, hence the
        // negation.
        QCOMPARE(!targetPathProblem(path), fine);
    }

    void manifests_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("problem"); // empty: read
        QTest::newRow("piIndex package")
            << QByteArray(R"({"v":1,"hashes":[["a/b.mpy","e39dbf64"]],"version":"0.1"})") << "";
        // A dependency may be a name with a version or a name alone; both forms are in this list.
        QTest::newRow("urls and deps")
            << QByteArray(R"({"urls":[["x.py","github:o/r/x.py"]],"deps":[["a","1"],["b"]]})")
            << "";
        // A null version is accepted too, and a package with dependencies but no files of its own
        // is valid.
        QTest::newRow("deps only") << QByteArray(R"({"deps":[["a",null]]})") << "";
        // The line break and blank in front check that HTML is recognised after leading white
        // space, and gets its own message instead of the general JSON one.
        QTest::newRow("HTML") << QByteArray("\n <!DOCTYPE html><html></html>") << "HTML";
        QTest::newRow("not JSON") << QByteArray("{\"hashes\": [") << "kein gültiges JSON";
        QTest::newRow("array") << QByteArray("[1,2]") << "kein JSON-Objekt";
        QTest::newRow("no fields") << QByteArray(R"({"v":1,"version":"1"})") << "weder";
        QTest::newRow("hashes not a list")
            << QByteArray(R"({"hashes":{"a":"b"}})") << "keine Liste";
        QTest::newRow("entry too short") << QByteArray(R"({"hashes":[["a.py"]]})") << "Eintrag";
        QTest::newRow("entry too long")
            << QByteArray(R"({"urls":[["a.py","u","x"]]})") << "Eintrag";
        QTest::newRow("number as path")
            << QByteArray(R"({"hashes":[[1,"e39dbf64"]]})") << "Eintrag";
        // The hash becomes part of an address in indexFileUrl(), so text with path parts must not
        // pass as one.
        QTest::newRow("hash not hex")
            << QByteArray(R"({"hashes":[["a.py","../../x"]]})") << "kein Hash";
        QTest::newRow("hash upper case")
            << QByteArray(R"({"hashes":[["a.py","E39DBF64"]]})") << "kein Hash";
        // The document is valid JSON with an empty file list, so size is the sole reason to refuse
        // it. The 20 bytes in front and 2 behind the padding take it 22 bytes over
        // maxManifestBytes.
        QByteArray huge = "{\"hashes\":[],\"pad\":\"";
        huge += QByteArray(int(maxManifestBytes), 'x') + "\"}";
        QTest::newRow("over 1 MB") << huge << "zu groß";
    }
    void manifests() {
        QFETCH(QByteArray, json);
        QFETCH(QString, problem);
        QString why;
        const std::optional<PackageManifest> manifest = parsePackageManifest(json, &why);
        // Checks both directions: a row with a problem must be refused, and a row without one must
        // be read.
        QCOMPARE(!manifest, !problem.isEmpty());
        if (!problem.isEmpty())
            QVERIFY2(why.contains(problem), qPrintable(why));
    }

    void indexList() {
        QString why;
        // Two of the four entries are unusable, one for its name and one for having none. They are
        // dropped without failing the whole list.
        const auto entries = parsePackageIndex(
            R"({"v":2,"packages":[{"name":"zz","version":"1","description":"last"},
               {"name":"../evil","version":"1"},{"name":"aioble","version":"0.6"},{"x":1}]})",
            &why);
        QVERIFY2(entries, qPrintable(why));
        QCOMPARE(entries->size(), 2);
        // "aioble" comes after "zz" in the input, so its place at the front shows that the list is
        // sorted by name.
        QCOMPARE(entries->at(0).name, QString("aioble"));
        QCOMPARE(entries->at(1).description, QString("last"));
        QVERIFY(!parsePackageIndex("<html>", &why));
        QVERIFY(!parsePackageIndex(R"({"v":2})", &why));
    }

    // Kept files are found by the leading digits of their hash, and only while their content
    // still has that hash.
    void cache() {
        // Declared before the cache, so the folder is removed after the cache object is gone.
        QTemporaryDir dir;
        PackageCache cache(dir.path());
        const QByteArray content = "print('hallo')\n";
        const QString hex = QString::fromLatin1(sha256Hex(content));
        const std::optional<QString> path = cache.storeFile(content);
        // A failed QVERIFY leaves the slot, so the path can be dereferenced from here on.
        QVERIFY(path);
        QCOMPARE(readAll(*path), content);
        // Eight digits are the length of the hashes in the manifests above; the full SHA-256 of 64
        // digits must find the same file.
        QCOMPARE(cache.fileByHash(hex.left(8)), path);
        QCOMPARE(cache.fileByHash(hex), path);
        // Keeps seven digits and changes the eighth, so the prefix can't match: a hash starting
        // with e39dbf64 would be asked for as e39dbf60. A lookup that compared fewer digits would
        // fail here.
        QVERIFY(!cache.fileByHash(QString(hex.left(7)) + (hex[7] == '0' ? "1" : "0")));
        QVERIFY(!cache.fileByHash("../../"));

        // The address is tied to the content's hash and not to a path, so fileByUrl() leads to the
        // file stored above.
        cache.rememberUrl("https://x.org/a.py", sha256Hex(content));
        QCOMPARE(cache.fileByUrl("https://x.org/a.py"), path);
        QVERIFY(!cache.fileByUrl("https://x.org/b.py"));

        cache.storeDocument("https://x.org/p.json", "{}");
        QCOMPARE(cache.document("https://x.org/p.json"), std::optional<QByteArray>("{}"));

        // A kept file changed on disk is no longer that file.
        QFile damaged(*path);
        // Append keeps the old content and adds one byte. Closing before the lookups matters,
        // since the "#" could otherwise still sit in the buffer.
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Append));
        damaged.write("#");
        damaged.close();
        QVERIFY(!cache.fileByHash(hex.left(8)));
        // The lookup by address must notice the change as well, although the remembered hash
        // itself is still the same.
        QVERIFY(!cache.fileByUrl("https://x.org/a.py"));
    }

    // Every package after what it needs, each once; a loop ends with a note; a package whose
    // dependency fails doesn't go up either.
    void installOrder_data() {
        QTest::addColumn<QStringList>("roots");
        QTest::addColumn<QStringList>("graph");    // "name:dep,dep" or "name!" (fails)
        QTest::addColumn<QStringList>("expected"); // names in order, "!" for not installed
        QTest::addColumn<int>("notes");
        QTest::newRow("chain") << QStringList{"a"} << QStringList{"a:b", "b:c", "c"}
                               << QStringList{"c", "b", "a"} << 0;
        // Both b and c need d, which is placed once, ahead of the first that asks for it; b and c
        // then keep the order of a's list.
        QTest::newRow("diamond") << QStringList{"a"} << QStringList{"a:b,c", "b:d", "c:d", "d"}
                                 << QStringList{"d", "b", "c", "a"} << 0;
        QTest::newRow("two roots sharing")
            << QStringList{"a", "b"} << QStringList{"a:c", "b:c", "c"} << QStringList{"c", "a", "b"}
            << 0;
        // From a the walk reaches b, which needs a again. That step back is dropped with one note,
        // so b is finished first and a follows.
        QTest::newRow("loop") << QStringList{"a"} << QStringList{"a:b", "b:a"}
                              << QStringList{"b", "a"} << 1;
        QTest::newRow("self") << QStringList{"a"} << QStringList{"a:a"} << QStringList{"a"} << 1;
        // The failure of b doesn't stop x, which a needs too and which is also a root; x is listed
        // once, and a is marked as failed after both.
        QTest::newRow("failed dependency")
            << QStringList{"a", "x"} << QStringList{"a:b,x", "b!", "x"}
            << QStringList{"b!", "x", "a!"} << 0;
        QTest::newRow("failure up a chain") << QStringList{"a"} << QStringList{"a:b", "b:c", "c!"}
                                            << QStringList{"c!", "b!", "a!"} << 0;
    }
    void installOrder() {
        QFETCH(QStringList, roots);
        QFETCH(QStringList, graph);
        QFETCH(QStringList, expected);
        QFETCH(int, notes);
        QList<FetchedPackage> fetched;
        for (const QString& node : graph) {
            // The part before the colon is the name, without the failure mark: "b!" gives "b".
            // Name and key are the same here, so the dependencies in the graph can refer to
            // either.
            FetchedPackage package;
            package.name = package.key = node.section(':', 0, 0).remove('!');
            if (node.endsWith('!'))
                package.problem = "kaputt";
            const QString deps = node.section(':', 1);
            // Splitting an empty string would give a list with one empty name, a dependency that
            // no package in the graph has.
            if (!deps.isEmpty())
                package.deps = deps.split(',');
            fetched << package;
        }
        const InstallPlan plan = planInstall(roots, fetched);
        QStringList order;
        // Failed packages stay in the plan with their problem set. The "!" is put back here so
        // that order and outcome are compared in one list.
        for (const InstallPlan::Package& package : plan.packages)
            order << package.name + (package.problem.isEmpty() ? "" : "!");
        QCOMPARE(order, expected);
        QCOMPARE(plan.notes.size(), notes);
        // In both rows with a note the loop is closed by coming back to a, so the note must name a
        // first.
        if (notes)
            QVERIFY2(plan.notes.first().startsWith("Abhängigkeitsschleife beendet: a"),
                     qPrintable(plan.notes.first()));
    }
};

QTEST_MAIN(TestPackages)
#include "tst_packages.moc"
