// Packed uploads: raw deflate with a 1 KiB window here, unpacked by the board's deflate module;
// the exact commands, the cases where packing doesn't pay or the board can't unpack, and the
// streams themselves.
#include "app/mainform.h"
#include "app/transferspane.h"
#include "boardtest.h"
#include "fakeboard.h"
#include "referencedeflate.h"
#include "scriptedboardtest.h"
#include "board/compression.h"
#include "uitest.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <random>

namespace {

QByteArray source(int size) {
    // Text that packs about as well as real code does.
    QByteArray text;
    for (int i = 0; text.size() < size; ++i)
        text += "def read_sensor_" + QByteArray::number(i * 7919 % 1000) +
                "(pin, samples=8):\n    total = 0\n    for _ in range(samples):\n"
                "        total += pin.read_u16()\n    return total // samples\n\n";
    return text.left(size);
}

QByteArray randomBytes(int size) {
    std::mt19937 generator(7);
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = char(generator() & 0xff);
    return bytes;
}

QByteArray everyByte() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    return bytes;
}

} // namespace

class TestCompression : public ScriptedBoardTest {
    Q_OBJECT

    void upload(const QString& name, const QByteArray& content) {
        form->filetoupload = localFile(name, content);
        form->uploadfile();
        QVERIFY(transferEnds(*form));
    }
    // The typed lines that write, unpack, check and rename.
    QList<QByteArray> fileLines() {
        return typedLines("^(zi|zr|zu|w\\('|f = open|f.close|import os; os.)");
    }

private slots:
    void init() {
        startScripted();
        onBoard([](ScriptedBoard& script) { script.deflate = true; });
    }

    // Packed into the packed file, unpacked into the temporary file, checked, renamed. The
    // chunks hold a raw deflate stream that zlib reads with the board's 1 KiB window.
    void packedUpload() {
        const QByteArray content = source(20000);
        upload("main.py", content);
        const QList<QByteArray> lines = fileLines();
        QVERIFY(lines.size() > 6);
        QCOMPARE(lines.mid(0, 2),
                 (QList<QByteArray>{"zi(['main.py'])", "f = open('.main.py.part.z', 'wb')"}));
        QByteArray packed;
        int next = 2;
        for (; lines[next].startsWith("w('"); ++next) {
            const QByteArray chunk = QByteArray::fromBase64(lines[next].mid(3).chopped(2));
            QVERIFY(chunk.size() <= 150);
            packed += chunk;
        }
        QCOMPARE(lines.mid(next),
                 (QList<QByteArray>{"f.close()", "zu('.main.py.part.z', '.main.py.part')",
                                    "zi(['.main.py.part'])", "zr('.main.py.part', 'main.py')"}));
        QCOMPARE(referenceInflate(packed, 10).value_or("<not readable>"), content);
        QVERIFY(packed.size() * 3 < content.size());
        QVERIFY(board->received().contains("import deflate\r"));
        QVERIFY(board->received().contains("def zu(a,b):"));
        QCOMPARE(boardFiles(), (QMap<QString, QByteArray>{{"main.py", content}}));
        const QString log = terminalText(*form);
        QVERIFY2(log.contains(QString("komprimiert: 20000 → %1 Bytes").arg(packed.size())),
                 qPrintable(log));
        QVERIFY(log.contains("\nErfolg!\n"));
    }

    // What doesn't pack to 90 % or less goes as it is; so does an empty file.
    void sentAsItIs_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("random") << randomBytes(5000);
        QTest::newRow("every byte value") << everyByte();
        QTest::newRow("empty") << QByteArray();
    }
    void sentAsItIs() {
        QFETCH(QByteArray, content);
        upload("data.bin", content);
        QVERIFY(!board->received().contains("zu('"));
        QVERIFY(!terminalText(*form).contains("komprimiert"));
        QCOMPARE(boardFiles(), (QMap<QString, QByteArray>{{"data.bin", content}}));
    }

    // A board that can't unpack gets the file again as it is, with a line that says so; one
    // that unpacks wrongly is caught by the checksum, and its old file stays.
    void unpackFails_data() {
        QTest::addColumn<QByteArray>("raises");
        QTest::addColumn<bool>("wrongly");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("MemoryError")
            << QByteArray("MemoryError: memory allocation failed, allocating 1024 bytes") << false
            << "Entpacken auf dem Board fehlgeschlagen (MemoryError: memory allocation failed, "
               "allocating 1024 bytes), unkomprimiert: main.py"
            << true;
        QTest::newRow("OSError") << QByteArray("OSError: [Errno 22] EINVAL") << false
                                 << "Entpacken auf dem Board fehlgeschlagen (OSError: [Errno 22] "
                                    "EINVAL), unkomprimiert: main.py"
                                 << true;
        QTest::newRow("unpacked wrongly") << QByteArray() << true
                                          << "Fehler beim übertragen! Die Prüfsumme auf dem Board "
                                             "weicht ab"
                                          << false;
    }
    void unpackFails() {
        QFETCH(QByteArray, raises);
        QFETCH(bool, wrongly);
        QFETCH(QString, logLine);
        QFETCH(bool, succeeds);
        onBoard([&](ScriptedBoard& script) {
            script.unpackError = raises;
            script.unpackWrongly = wrongly;
            script.files["main.py"] = "old";
        });
        const QByteArray content = source(3000);
        upload("main.py", content);
        const QString log = terminalText(*form);
        QVERIFY2(log.contains(logLine), qPrintable(log));
        QCOMPARE(log.contains("Erfolg!"), succeeds);
        QCOMPARE(boardFiles(),
                 (QMap<QString, QByteArray>{{"main.py", succeeds ? content : "old"}}));
        if (succeeds)
            QVERIFY(board->received().contains("f = open('.main.py.part', 'wb')"));
    }

    // A board without deflate is asked once a connection; its uploads go as they always did.
    void boardWithoutDeflate() {
        onBoard([](ScriptedBoard& script) { script.deflate = false; });
        upload("a.py", source(3000));
        upload("b.py", source(3000));
        QCOMPARE(board->received().count("import deflate"), 1);
        QVERIFY(!board->received().contains("zu("));
        QCOMPARE(boardFile("b.py"), source(3000));
    }

    // Downloads where the board packs: packed there into a file of its own, read as base64
    // lines, removed, unpacked here and checked against the original's SHA-256. A board whose
    // DeflateIO only reads gets today's download, and isn't asked again.
    void packedDownload() {
        const QByteArray content = source(20000);
        onBoard([&](ScriptedBoard& script) { script.files["main.py"] = content; });
        const QString path = dir->filePath("main.py");
        form->transfers().downloadFile("main.py", path);
        QVERIFY(transferEnds(*form));
        QFile copy(path);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), content);
        const QByteArray wire = helpersAside(board->received());
        // The board packs (zlib's level, a 1 KiB window); the program unpacks that.
        const int packedSize = int(referenceDeflate(content, 10).size());
        QVERIFY(wire.contains("os.stat('main.py')[6]\r"
                              "\x05<pack helpers>\r\x04"
                              "zc('main.py', '.main.py.part.z')\r"
                              "g = open('.main.py.part.z', 'rb'); z = any(print(ubinascii."
                              "b2a_base64(g.read(384)).decode(), end='') for i in range(" +
                              QByteArray::number((packedSize + 383) / 384) +
                              ")); g.close()\r"
                              "import os; os.remove('.main.py.part.z')\r"
                              "import hashlib\r"
                              "h = hashlib.sha256(); g = open('main.py', 'rb')"));
        QCOMPARE(boardFiles().keys(), QStringList{"main.py"});
        QVERIFY(
            terminalText(*form).contains(QString("komprimiert: 20000 → %1 Bytes").arg(packedSize)));
        QVERIFY(terminalText(*form).contains("Gespeichert: " + path));
    }
    void boardThatCannotPack() {
        onBoard([](ScriptedBoard& script) {
            script.packs = false;
            script.files["main.py"] = source(20000);
        });
        for (const char* name : {"a.py", "b.py"}) {
            form->transfers().downloadFile("main.py", dir->filePath(name));
            QVERIFY(transferEnds(*form));
            QFile copy(dir->filePath(name));
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), source(20000));
        }
        QCOMPARE(board->received().count("zc('main.py'"), 1);
        QCOMPARE(helpersAside(board->received()).count("import deflate"), 1);
        QCOMPARE(boardFiles().keys(), QStringList{"main.py"});
    }

    // The streams: whatever goes in comes out, a 1 KiB window suffices, damage is noticed.
    void streams_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("every byte value") << everyByte();
        QTest::newRow("100 KiB of one byte") << QByteArray(100 * 1024, 'x');
        QTest::newRow("random") << randomBytes(20000);
        QTest::newRow("source") << source(50000);
    }
    void streams() {
        QFETCH(QByteArray, data);
        const QByteArray packed = rawDeflate(data);
        QVERIFY(!packed.isEmpty());
        QCOMPARE(rawInflate(packed, data.size()).value_or("<damaged>"), data);
        // What goes to the board is read by zlib with the board's 1 KiB window, and what a
        // board packs (zlib, its own level) is read here.
        QCOMPARE(referenceInflate(packed, 10).value_or("<not readable>"), data);
        QCOMPARE(rawInflate(referenceDeflate(data, 10, 1), data.size()).value_or("<damaged>"),
                 data);
        if (data.size() == 100 * 1024)
            QVERIFY(packed.size() < 1000);
        if (!data.isEmpty()) {
            QVERIFY(!rawInflate(packed.left(packed.size() - 1), data.size())); // cut short
            QVERIFY(!rawInflate(packed + "x", data.size()));                   // followed
            QVERIFY(!rawInflate(packed, data.size() - 1));                     // too large
        }
        // A stream with a larger window than the board's isn't read with the board's.
        if (data.size() > 4096 && data.startsWith("def"))
            QVERIFY(!rawInflate(referenceDeflate(data, 15, 9), data.size(), 10));
    }
};

QTEST_MAIN(TestCompression)
#include "tst_compression.moc"
