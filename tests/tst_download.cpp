// Downloading a board file against a scripted board: the exact lines, the checks of what
// arrives, and that a failed download leaves the local file alone.
#include "app/mainform.h"
#include "app/transferspane.h"
#include "boardtest.h"
#include "fakeboard.h"
#include "line/line.h"
#include "scriptedprompt.h"
#include "testliteral.h"
#include "uitest.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Cuts the text between `before` and the next `after`, quotes and escapes included, and decodes it
// as a literal. From "os.stat('data.bin')[6]" it takes 'data.bin' with its quotes and returns
// data.bin; a literal that can't be read gives an empty name.
QString literalIn(const QByteArray& line, const QByteArray& before, const QByteArray& after) {
    const int start = line.indexOf(before) + before.size();
    const int end = line.indexOf(after, start);
    return TestLiteral::read(line.mid(start, end - start)).value_or(QString());
}

// A prompt that holds files and prints them as the download asks, with the faults a line or a
// board can bring.
struct FileBoard : ScriptedPrompt {
    QMap<QString, QByteArray> files;
    // One fault for the whole script, read as each answer is made. A test sets it under the
    // board's lock before it starts the download.
    enum Fault { None, CorruptLine, CutShort, WrongSize, WrongHash } fault = None;

    static QByteArray error(const QByteArray& exception) {
        return "Traceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\n" +
               exception + "\r\n";
    }

    FileBoard() {
        on("os.listdir()",
           [this](const QByteArray&) { return TestLiteral::writeList(files.keys()) + "\r\n"; });
        // With no deflate module on the board the download stays with plain base64 lines, which
        // the handlers below and the lines in exactLines() rely on.
        on("import deflate",
           [](const QByteArray&) { return error("ImportError: no module named 'deflate'"); });
        on("os.stat(", [this](const QByteArray& line) {
            const QString name = literalIn(line, "os.stat(", ")[6]");
            // A missing file answers with a traceback in place of a number. WrongSize reports one
            // byte too many while the content stays whole, so only the count of bytes received can
            // show the disagreement.
            return !files.contains(name) ? error("OSError: [Errno 2] ENOENT")
                   : fault == WrongSize  ? QByteArray::number(files[name].size() + 1) + "\r\n"
                                         : QByteArray::number(files[name].size()) + "\r\n";
        });
        on("g = open(", [this](const QByteArray& line) {
            const QByteArray content = files.value(literalIn(line, "g = open(", ", 'rb')"));
            QByteArray result;
            // Prints what b2a_base64(g.read(384)) would for each read. 384 is a multiple of 3, so
            // only the last line can carry padding: 1000 bytes become reads of 384, 384 and 232.
            for (int i = 0; i < content.size(); i += 384)
                result += content.mid(i, 384).toBase64() + "\r\n";
            if (fault == CorruptLine)
                result[10] = '*';
            // Drops the last whole line. The search starts at size - 3 to pass over the final line
            // end and find the one before it. For 1000 bytes the lines take 514, 514 and 314
            // bytes; the last 314 go, and 768 content bytes remain.
            if (fault == CutShort)
                result.chop(result.size() - result.lastIndexOf("\r\n", result.size() - 3) - 2);
            return result;
        });
        on("h = hashlib.sha256()", [this](const QByteArray& line) {
            QByteArray content = files.value(literalIn(line, "g = open(", ", 'rb')"));
            // Flips a bit in this local copy only, so the bytes already printed are right and
            // nothing but the hash differs. The file must not be empty.
            if (fault == WrongHash)
                content[0] = char(content[0] ^ 1);
            return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() + "\r\n";
        });
    }
};

// 31 is odd, so the pattern runs through all 256 byte values before it repeats. Successive
// 384-byte reads start half a period apart, with 7 and then 135, so a doubled or swapped neighbour
// shows.
QByteArray sample(int size) {
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes += char(i * 31 + 7);
    return bytes;
}

// The marker keeps a file that can't be opened apart from an empty one in a comparison.
QByteArray readFile(const QString& path) {
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
}

} // namespace

class TestDownload : public BoardTest {
    Q_OBJECT

    FileBoard* fileBoard = nullptr;

    static QWidget* openDialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QFileDialog") && w->isVisible())
                return w;
        return nullptr;
    }
    // Keeps only the lines that report on a download, in order, so prompts and other terminal text
    // don't disturb the comparisons.
    QStringList logLines() const {
        return terminalText(*form).split('\n').filter(
            QRegularExpression("^(herunterladen|Gespeichert|Fehler)"));
    }

private slots:
    // Qt Test calls this before each test function and each data row, so fileBoard is set again
    // for every one.
    void init() {
        startSession();
        fileBoard = answerWith<FileBoard>();
    }

    // The lines of a download, with the board's name as a literal; the file arrives whole.
    void exactLines_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("literal");
        QTest::newRow("quote") << "it's.bin" << QByteArray("'it\\'s.bin'");
        // Python's \x takes exactly two digits, so the e after \xdf stays a letter of the name.
        QTest::newRow("non-ascii") << "größe.bin" << QByteArray("'gr\\xf6\\xdfe.bin'");
    }
    void exactLines() {
        QFETCH(QString, name);
        QFETCH(QByteArray, literal);
        board->locked([&] { fileBoard->files[name] = sample(1000); });
        const QString path = dir->filePath("copy.bin");
        form->transfers().downloadFile(name, path);
        QVERIFY(transferEnds(*form));
        // Control bytes 3, 5 and 4 are Ctrl-C, then paste mode's start and end. 1000 bytes take 3
        // reads of 384 and 4 hash updates of 256. print() returns None, so any() runs through the
        // whole range, and assigning to z keeps the prompt from echoing the result.
        QCOMPARE(helpersAside(board->received()),
                 "\x03"
                 "import ubinascii; print(globals().get('zv'))\r"
                 "import deflate\r"
                 "\x05<helpers>\r\x04"
                 "os.stat(" +
                     literal +
                     ")[6]\r"
                     "g = open(" +
                     literal +
                     ", 'rb'); z = any(print(ubinascii.b2a_base64(g.read(384)).decode(), "
                     "end='') for i in range(3)); g.close()\r"
                     "import hashlib\r"
                     "h = hashlib.sha256(); g = open(" +
                     literal +
                     ", 'rb'); z = any(h.update(g.read(256)) for i in range(4)); g.close(); "
                     "print(ubinascii.hexlify(h.digest()).decode())\r");
        QVERIFY(board->maxBytesAhead() <= 256);
        QCOMPARE(readFile(path), sample(1000));
        QCOMPARE(logLines(), (QStringList{"herunterladen...", "Gespeichert: " + path}));
        // Progress counts content bytes, not the longer base64 text.
        QCOMPARE(form->ui.progbar_upload->value(), 1000);
        QVERIFY(form->isEnabled());
        QVERIFY(receivesAgain(*form, *board));
    }

    // Whatever goes wrong, the local file of that name stays as it was, and one line says why.
    void failures_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("boardName");
        QTest::addColumn<QString>("reason");
        QTest::newRow("corrupted base64") << int(FileBoard::CorruptLine) << "data.bin"
                                          << "Zeile 1 der Übertragung ist beschädigt";
        QTest::newRow("cut short") << int(FileBoard::CutShort) << "data.bin"
                                   << "768 statt 1000 Bytes empfangen";
        QTest::newRow("size disagrees") << int(FileBoard::WrongSize) << "data.bin"
                                        << "1000 statt 1001 Bytes empfangen";
        QTest::newRow("hash disagrees") << int(FileBoard::WrongHash) << "data.bin"
                                        << "Die Prüfsumme auf dem Board weicht ab";
        // No fault is needed here: the board holds only data.bin, so the size query itself fails.
        QTest::newRow("no such file") << int(FileBoard::None) << "gone.bin"
                                      << "OSError: [Errno 2] ENOENT";
    }
    void failures() {
        QFETCH(int, fault);
        QFETCH(QString, boardName);
        QFETCH(QString, reason);
        board->locked([&] {
            fileBoard->files["data.bin"] = sample(1000);
            fileBoard->fault = FileBoard::Fault(fault);
        });
        const QString path = dir->filePath("keep.bin");
        QVERIFY(writeFile(path, "older content"));
        form->transfers().downloadFile(boardName, path);
        QVERIFY(transferEnds(*form));
        QCOMPARE(logLines(),
                 (QStringList{"herunterladen...", "Fehler beim herunterladen! " + reason}));
        QCOMPARE(readFile(path), QByteArray("older content"));
        // The folder listing also catches a partial file left beside the old one.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{"keep.bin"});
        QVERIFY(form->isEnabled());
        QVERIFY(receivesAgain(*form, *board));
    }

    // Through the save dialog, as a user: it proposes the board's name.
    void throughTheDialog() {
        board->locked([&] {
            fileBoard->files["main.py"] = "print('hi')\n";
            fileBoard->files["boot.py"] = "";
        });
        QVERIFY(listFiles(*form));
        QVERIFY(selectEntry(*form, "main.py"));
        const QString path = dir->filePath("main-copy.py");
        QString seen;
        // Arranged before the click, so the answer is ready when the dialog opens.
        answerDialogSoon(this, path, &seen);
        click(form->ui.btn_downloadfile);
        QVERIFY(waitUntil([&] { return logLines().endsWith("Gespeichert: " + path); }));
        QCOMPARE(seen, QString("Datei herunterladen|Alle Dateien (*)"));
        QCOMPARE(readFile(path), QByteArray("print('hi')\n"));
    }

    // A cable pulled while the file comes: a failure line, no file, a usable window.
    void unplugged() {
        // Over 5200 lines of base64, so the unplugging at 10000 bytes falls well inside the
        // transfer.
        board->locked([&] { fileBoard->files["big.bin"] = sample(2000000); });
        whenProgressReaches(*form, 10000, [&] { board->unplug(); });
        const QString path = dir->filePath("big.bin");
        form->transfers().downloadFile("big.bin", path);
        QVERIFY(transferEnds(*form));
        QVERIFY(logLines().last().startsWith("Fehler beim herunterladen! "));
        QVERIFY(!QFile::exists(path));
        QVERIFY(form->isEnabled());
    }

    // A click on download with no entry chosen, or with the port closed, opens no dialog, sends
    // nothing and logs nothing.
    void nothingToDo() {
        board->locked([&] { fileBoard->files["a.py"] = ""; });
        QVERIFY(listFiles(*form));
        // The listing has sent lines of its own; clearing them lets the last check demand that
        // nothing at all was sent.
        board->clearReceived();
        click(form->ui.btn_downloadfile); // no current entry
        QVERIFY(selectEntry(*form, "a.py"));
        click(form->ui.btn_connection);
        click(form->ui.btn_downloadfile); // port closed
        QVERIFY(!openDialog());
        QVERIFY(!form->engine().busy());
        QCOMPARE(board->received(), QByteArray());
        QVERIFY(logLines().isEmpty());
    }
};

QTEST_MAIN(TestDownload)
#include "tst_download.moc"
