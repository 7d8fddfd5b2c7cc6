// The upload against a scripted board: the exact byte stream, the replies it checks, and what
// the user is told.
#include "app/mainform.h"
#include "boardtest.h"
#include "fakeboard.h"
#include "line/line.h"
#include "scriptedboardtest.h"
#include "uitest.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Interrupt, the question whether the board is prepared already, whether it has deflate, and
// one paste: w() as always, os, hashlib and the transfer's helpers.
const QByteArray prelude = "\x03"
                           "import ubinascii; print(globals().get('zv'))\r"
                           "import deflate\r"
                           "\x05<helpers>\r\x04";
// A board prepared by an earlier job of the connection is only asked.
const QByteArray preparedPrelude = "\x03"
                                   "import ubinascii; print(globals().get('zv'))\r";

} // namespace

class TestUpload : public ScriptedBoardTest {
    Q_OBJECT

    static QFileDialog* openDialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
                return dialog;
        return nullptr;
    }

    // What the upload sent, without the listing that follows it.
    QByteArray transferred() {
        const QByteArray wire = helpersAside(board->received());
        const int listing = wire.indexOf("import os\r\nos.listdir()");
        return listing < 0 ? wire : wire.left(listing);
    }
    void upload(const QString& path) {
        form->filetoupload = path;
        form->uploadfile();
        QVERIFY(transferEnds(*form));
    }
    QStringList logLines() const {
        QStringList lines = terminalText(*form).split('\n');
        return lines.filter(QRegularExpression("^(Alles|vorbereiten|übertragen|Erfolg|Fehler)"));
    }
    // Before the chunks: whether the board holds that file already, and the temporary file.
    static QByteArray head(const QByteArray& literal, const QByteArray& temporary) {
        return "zi([" + literal +
               "])\r"
               "f = open(" +
               temporary + ", 'wb')\r";
    }
    // After them: closing the file, the size and SHA-256 of the board's copy, the rename.
    static QByteArray tail(const QByteArray& literal, const QByteArray& temporary) {
        return "f.close()\r"
               "zi([" +
               temporary +
               "])\r"
               "zr(" +
               temporary + ", " + literal + ")\r";
    }
    // Calls `act` on the board's thread when the board gets chunk `n`, before it answers, so
    // the upload is still in the middle of the file.
    void atChunk(int n, std::function<void(FakeBoard&)> act) {
        FakeBoard* b = board;
        answerBefore([b, n, act](ScriptedBoard& script,
                                 const QByteArray& line) -> std::optional<QByteArray> {
            if (line.startsWith("w('") && script.chunks + 1 == n)
                act(*b);
            return std::nullopt;
        });
    }

private slots:
    void emptyFile() {
        upload(localFile("empty.txt", QByteArray()));
        QCOMPARE(transferred(), prelude + head("'empty.txt'", "'.empty.txt.part'") +
                                    tail("'empty.txt'", "'.empty.txt.part'"));
        const ScriptedBoardState state = boardState();
        QCOMPARE(state.name, QString("empty.txt"));
        QCOMPARE(state.files.keys(), QStringList{"empty.txt"}); // no temporary file left
        QCOMPARE(state.file, QByteArray());
        QCOMPARE(logLines(), (QStringList{"Alles unterbrechen...", "vorbereiten...",
                                          "übertragen...", "Erfolg!"}));
        QVERIFY(form->isEnabled());
        QVERIFY(receivesAgain(*form, *board));
    }

    // The next upload of the connection finds the board prepared: one question instead of
    // the paste. A soft reset takes the helpers, and the next upload defines them again.
    void preparedOnce() {
        upload(localFile("a.txt", "1"));
        QVERIFY(boardIdle(*form)); // the listing that follows the upload is over too
        board->clearReceived();
        upload(localFile("b.txt", "2"));
        QVERIFY2(transferred().startsWith(preparedPrelude + "zi(['b.txt'])\r"),
                 transferred().constData());
        QCOMPARE(boardFile("b.txt"), QByteArray("2"));

        click(form->ui.btn_softreset);
        QVERIFY(board->waitForReceived("\x04"));
        QVERIFY(boardIdle(*form));
        board->clearReceived();
        upload(localFile("c.txt", "3"));
        // (Whether the board has deflate was asked once this connection.)
        const QByteArray again = QByteArray(prelude).replace("import deflate\r", "");
        QVERIFY2(transferred().startsWith(again), transferred().constData());
        QCOMPARE(boardFile("c.txt"), QByteArray("3"));
    }

    // 150 bytes make one chunk of 200 characters; 151 make two, the second "xx==".
    void chunking_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("literal");
        QTest::addColumn<QByteArray>("temporary");
        QTest::addColumn<int>("size");
        QTest::newRow("150 bytes, quote in name")
            << "it's.py" << QByteArray("'it\\'s.py'") << QByteArray("'.it\\'s.py.part'") << 150;
        QTest::newRow("151 bytes, non-ascii name")
            << "größe.bin" << QByteArray("'gr\\xf6\\xdfe.bin'")
            << QByteArray("'.gr\\xf6\\xdfe.bin.part'") << 151;
    }
    void chunking() {
        QFETCH(QString, name);
        QFETCH(QByteArray, literal);
        QFETCH(QByteArray, temporary);
        QFETCH(int, size);
        QByteArray content;
        for (int i = 0; i < size; ++i)
            content += char(i * 7 + 3);
        upload(localFile(name, content));

        const QByteArray wire = transferred();
        QByteArray chunks = "w('" + content.left(150).toBase64() + "')\r";
        QCOMPARE(chunks.size(), 206);
        if (size == 151) {
            const QByteArray last = content.mid(150).toBase64();
            QCOMPARE(last.size(), 4);
            QVERIFY(last.endsWith("=="));
            chunks += "w('" + last + "')\r";
        }
        QCOMPARE(wire, prelude + head(literal, temporary) + chunks + tail(literal, temporary));
        QVERIFY(!wire.contains('\n'));
        // Each line waited for the answer to the one before; only the listing afterwards sends
        // its two lines at once.
        QVERIFY(board->maxBytesAhead() <= 256);
        const ScriptedBoardState state = boardState();
        QCOMPARE(state.name, name);
        QCOMPARE(state.file, content);
        QCOMPARE(form->ui.progbar_upload->maximum(), size);
        QCOMPARE(form->ui.progbar_upload->value(), size);
        QVERIFY(logLines().endsWith("Erfolg!"));
    }

    // A line the board refuses, or doesn't answer with its prompt, ends the upload at that
    // line: its reason, Ctrl-C, f.close(), and no further chunk.
    void refusals_data() {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("chunksSent");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<int>("progress");
        QTest::newRow("continuation prompt at the third chunk")
            << "continuation" << 3 << "Fehler beim übertragen!" << 300;
        QTest::newRow("error at the last chunk")
            << "error" << 4 << "Fehler beim übertragen! OSError: [Errno 28] ENOSPC" << 450;
        QTest::newRow("error opening the file")
            << "open" << 0 << "Fehler beim übertragen! OSError: [Errno 30] EROFS" << 0;
        QTest::newRow("no prompt after the second chunk")
            << "silent" << 2 << "Fehler beim übertragen! Das Board antwortet nicht rechtzeitig"
            << 150;
    }
    void refusals() {
        QFETCH(QString, refusal);
        QFETCH(int, chunksSent);
        QFETCH(QString, logLine);
        QFETCH(int, progress);
        onBoard([&](ScriptedBoard& script) {
            script.refuseChunk = refusal == "continuation" ? 3 : 0;
            script.failChunk = refusal == "error" ? 4 : 0;
            script.refuseOpen = refusal == "open";
            script.silentChunk = refusal == "silent" ? 2 : 0;
        });
        upload(localFile("big.txt", QByteArray(600, 'x')));
        const QByteArray wire = transferred();
        QCOMPARE(wire.count("w('"), chunksSent);
        // The board's previous file stays: the temporary one goes, nothing is renamed.
        QVERIFY(wire.endsWith("\r\x03"
                              "f.close()\r"
                              "import os; os.remove('.big.txt.part')\r"));
        QVERIFY(!wire.contains("zr('"));
        QVERIFY(boardFiles().isEmpty());
        QCOMPARE(logLines(), (QStringList{"Alles unterbrechen...", "vorbereiten...",
                                          "übertragen...", logLine}));
        QCOMPARE(form->ui.progbar_upload->value(), progress);
        QVERIFY(form->isEnabled());
        QVERIFY(receivesAgain(*form, *board));
    }

    // The size alone can't tell a changed byte; the board's SHA-256 does, where it has hashlib.
    void hashCheck_data() {
        QTest::addColumn<bool>("hashlib");
        QTest::addColumn<bool>("wrongHash");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("same size, other content") << true << true
                                                  << "Fehler beim übertragen! Die Prüfsumme auf "
                                                     "dem Board weicht ab";
        QTest::newRow("no hashlib: the size decides") << false << false << "Erfolg!";
    }
    void hashCheck() {
        QFETCH(bool, hashlib);
        QFETCH(bool, wrongHash);
        QFETCH(QString, logLine);
        onBoard([&](ScriptedBoard& script) {
            script.hashlib = hashlib;
            script.wrongHash = wrongHash;
        });
        upload(localFile("data.bin", QByteArray(300, 'h')));
        QCOMPARE(logLines().last(), logLine);
        QCOMPARE(boardFiles().keys(), wrongHash ? QStringList() : QStringList{"data.bin"});
    }

    // A board that answers but never prints a prompt isn't at a MicroPython prompt: every
    // wait ends at its bound, the upload gives up before writing, and the window works again.
    void boardWithoutPrompt() {
        onBoard([](ScriptedBoard& script) { script.prompts = false; });
        QElapsedTimer clock;
        clock.start();
        upload(localFile("data.txt", "hello"));
        QVERIFY(clock.elapsed() < 30000);
        QVERIFY(!board->received().contains("f = open("));
        QVERIFY(logLines().last().startsWith("Fehler beim übertragen! "));
        QVERIFY(form->isEnabled());
    }

    void sizeQueryAnswers_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("wrong size") << QByteArray("4 -\r\n");
        QTest::newRow("no answer") << QByteArray("");
        QTest::newRow("not a number") << QByteArray("TypeError\r\n");
    }
    void sizeQueryAnswers() {
        QFETCH(QByteArray, answer);
        onBoard([&](ScriptedBoard& script) { script.statAnswer = answer; });
        upload(localFile("data.txt", "hello"));
        QVERIFY(!terminalText(*form).contains("Erfolg!"));
        QVERIFY(logLines().last().startsWith("Fehler beim übertragen! "));
        QCOMPARE(form->ui.progbar_upload->value(), 5); // what the board accepted
    }

    void unreadableLocalFile() {
        upload(dir->filePath("does-not-exist.py"));
        QVERIFY(logLines().last().startsWith(
            "Fehler beim übertragen! Datei kann nicht gelesen werden"));
        // The board's file of that name is left alone.
        QVERIFY(!board->received().contains("f = open("));
        QVERIFY(form->isEnabled());
        QVERIFY(receivesAgain(*form, *board));
    }

    void replyNotUtf8() {
        board->setResponder([](const QByteArray& line) -> QByteArray {
            return line.contains("ubinascii") ? line + QByteArray("\r\n\xff\xfe\r\n>>> ")
                                              : QByteArray("\r\n>>> ");
        });
        upload(localFile("a.py", "x"));
        QCOMPARE(transferred(), QByteArray("\x03import ubinascii; print(globals().get('zv'))\r"));
        QVERIFY(logLines().last().startsWith("Fehler beim übertragen! Antwort des Boards"));
        QVERIFY(form->isEnabled());
    }

    // Through the dialog as a user: type the file's path and press Return; cancel does nothing.
    void throughTheDialog() {
        const QString path = localFile("main.py", "print('hi')\n");
        QString seen;
        answerDialogSoon(this, path, &seen);
        click(form->ui.btn_uploadfile);
        QVERIFY(waitUntil([&] { return logLines().endsWith("Erfolg!"); }, 20000));
        QVERIFY(transferEnds(*form));
        QCOMPARE(seen, QString("Datei hochladen|Python Skripte (*.py);;Alle Dateien (*)"));
        QCOMPARE(form->filetoupload, std::optional<QString>(path));
        QCOMPARE(boardState().file, QByteArray("print('hi')\n"));

        QVERIFY(boardIdle(*form)); // the listing that follows the upload is over too
        board->clearReceived();
        answerDialogSoon(this, QString());
        click(form->ui.btn_uploadfile);
        QVERIFY(waitUntil([&] { return form->filetoupload->isEmpty(); }));
        QVERIFY(!form->engine().busy()); // nothing was started
        QCOMPARE(board->received(), QByteArray());
    }

    // While the dialog is open, what the board prints keeps showing. The click comes from the
    // event loop, as a user's does.
    void outputShowsWhileDialogOpen() {
        QTimer::singleShot(0, form->ui.btn_uploadfile, &QPushButton::click);
        QFileDialog* dialog = nullptr;
        QVERIFY(waitUntil([&] { return (dialog = openDialog()) != nullptr; }));
        board->send("während\r\n");
        QVERIFY(waitUntil([&] { return terminalText(*form).contains("während"); }));
        // Closing the window closes the dialog too, so the program can end.
        form->close();
        QVERIFY(waitUntil([&] { return !openDialog(); }));
        QVERIFY(!form->filetoupload || form->filetoupload->isEmpty());
    }

    void portClosed() {
        click(form->ui.btn_connection);
        click(form->ui.btn_terminaldel);
        answerDialogSoon(this, localFile("a.py", "x"));
        click(form->ui.btn_uploadfile);
        QVERIFY(
            waitUntil([&] { return form->filetoupload && form->filetoupload->endsWith("a.py"); }));
        QVERIFY(!form->engine().busy()); // nothing was started
        QCOMPARE(board->received(), QByteArray());
        QCOMPARE(terminalText(*form), QString());
    }

    // A board busy in an endless printing loop: the upload's Ctrl-C stops it, and the upload
    // goes through.
    void busyBoard() {
        board->chatter("Messwert 42\r\n");
        upload(localFile("data.txt", "hello"));
        QCOMPARE(boardState().file, QByteArray("hello"));
        QCOMPARE(logLines().last(), QString("Erfolg!"));
    }

    // A cable pulled during the transfer: the upload stops with a failure, never "Erfolg!".
    void unpluggedDuringTransfer() {
        atChunk(3, [](FakeBoard& b) { b.pullCable(); });
        upload(localFile("big.txt", QByteArray(15000, 'u')));
        QVERIFY(!terminalText(*form).contains("Erfolg!"));
        QVERIFY(logLines().last().startsWith("Fehler beim übertragen! "));
        QVERIFY(form->ui.progbar_upload->value() < 15000);
        QVERIFY(form->isEnabled());
    }

    // Closing the window mid-upload ends the upload at once, without a success report.
    void closeDuringUpload() {
        MainForm* window = form;
        atChunk(3, [window](FakeBoard&) { FakeBoard::meanwhile([window] { window->close(); }); });
        form->filetoupload = localFile("big.txt", QByteArray(30000, 'y'));
        form->uploadfile();
        QVERIFY(waitUntil([&] { return form->isHidden(); }, 8000));
        // The upload ended after the board's current line, the third chunk, and cleaned up
        // behind itself.
        QCOMPARE(board->received().count("w('"), 3);
        QVERIFY(form->ui.progbar_upload->value() < 30000);
        QVERIFY(!terminalText(*form).contains("Erfolg!"));
        QVERIFY(!form->serial->isOpen());
        const ScriptedBoardState state = boardState();
        QCOMPARE(state.files.keys(), QStringList());
        QVERIFY(!state.open);
    }
};

QTEST_MAIN(TestUpload)
#include "tst_upload.moc"
