// The upload against a scripted board: the exact byte stream, the replies it checks, and what
// the user is told.
#include "app/mainform.h"
#include "board/pyliteral.h"
#include "boardtest.h"
#include "fakeboard.h"
#include "terminal/serialport.h"
#include "uitest.h"

#include <QApplication>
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

const QByteArray prelude = "\x03"
                           "import ubinascii\r"
                           "\x05"
                           "def w(d):\r"
                           "    return f.write(ubinascii.a2b_base64(d))\r"
                           "\x04"
                           "\r";

// Just enough of a MicroPython prompt for the upload: it echoes each line, keeps the file that
// w() writes, and answers os.stat. `refuseChunk` (1-based) gets a continuation-prompt reply.
struct ScriptedBoard {
    QString name;
    QByteArray file;
    bool open = false;
    int chunks = 0;
    int refuseChunk = 0;
    bool refuseOpen = false;
    QByteArray statAnswer; // replaces the true size when set
    bool terse = false;    // exactly one reply line per command, and none to the paste lines

    QByteArray answer(QByteArray line) {
        while (!line.isEmpty() && line.at(0) >= 0x03 && line.at(0) <= 0x05)
            line.remove(0, 1);
        QByteArray result;
        if (line.startsWith("f = open(")) {
            if (refuseOpen) {
                result = "OSError: [Errno 30] EROFS\r\n";
            } else {
                const auto names =
                    parsePyStringList("[" + QString::fromUtf8(line.mid(9, line.size() - 16)) + "]");
                name = names && names->size() == 1 ? names->first() : QString("?");
                file.clear();
                open = true;
            }
        } else if (line.startsWith("w('")) {
            ++chunks;
            if (chunks == refuseChunk)
                result = "... ";
            else if (!open)
                result = "NameError: name 'f' isn't defined\r\n";
            else {
                const QByteArray data = QByteArray::fromBase64(line.mid(3, line.size() - 5));
                file += data;
                result = QByteArray::number(data.size()) + "\r\n";
            }
        } else if (line == "f.close()") {
            open = false;
        } else if (line.startsWith("os.stat(")) {
            result = !statAnswer.isNull() ? statAnswer
                     : refuseOpen         ? QByteArray("OSError: [Errno 2] ENOENT\r\n")
                                          : QByteArray::number(file.size()) + "\r\n";
        }
        if (!terse)
            return line + "\r\n" + result + ">>> ";
        if (line.startsWith("def ") || line.startsWith("    return"))
            return QByteArray();
        return result.isEmpty() ? line + "\r\n" : result.endsWith("\n") ? result : result + "\r\n";
    }
};

// Answers the open-file dialog once it shows: types `path` and presses Return, or cancels
// when `path` is empty. Returns the dialog's title and filters as seen.
void answerDialogSoon(QObject* context, const QString& path, QString* seen = nullptr) {
    QTimer::singleShot(200, context, [=] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog)
                continue;
            if (seen)
                *seen = dialog->windowTitle() + "|" + dialog->nameFilters().join(";;");
            if (path.isEmpty()) {
                dialog->reject();
                continue;
            }
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            name->setText(path);
            QTest::keyClick(name, Qt::Key_Return);
        }
    });
}

} // namespace

class TestUpload : public BoardTest {
    Q_OBJECT

    static QFileDialog* openDialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
                return dialog;
        return nullptr;
    }

    ScriptedBoard* script = nullptr;
    QTemporaryDir* dir = nullptr;

    QString localFile(const QString& name, const QByteArray& content) {
        writeFile(dir->filePath(name), content);
        return dir->filePath(name);
    }
    void upload(const QString& path) {
        form->filetoupload = path;
        form->uploadfile();
    }
    QStringList logLines() const {
        QStringList lines = terminalText(*form).split('\n');
        return lines.filter(QRegularExpression("^(Alles|vorbereiten|übertragen|Erfolg|Fehler)"));
    }
    // What follows the chunks: closing the file and asking the board for its size.
    static QByteArray tail(const QString& literal) {
        return "f.close()\r"
               "import os\r"
               "os.stat(" +
               literal.toUtf8() + ")[6]\r";
    }

private slots:
    void init() {
        dir = new QTemporaryDir;
        script = new ScriptedBoard;
        startSession();
        board->setResponder([this](const QByteArray& line) { return script->answer(line); });
    }
    void cleanup() {
        endSession();
        delete script;
        delete dir;
    }

    void emptyFile() {
        upload(localFile("empty.txt", QByteArray()));
        QCOMPARE(board->received(),
                 prelude + "f = open('empty.txt', 'wb')\r" + tail("'empty.txt'"));
        QCOMPARE(script->name, QString("empty.txt"));
        QCOMPARE(script->file, QByteArray());
        QCOMPARE(logLines(), (QStringList{"Alles unterbrechen...", "vorbereiten...",
                                          "übertragen...", "Erfolg!"}));
        QVERIFY(form->isEnabled());
        QVERIFY(form->sertimer->isActive());
    }

    // 150 bytes make one chunk of 200 characters; 151 make two, the second "xx==".
    void chunking_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("literal");
        QTest::addColumn<int>("size");
        QTest::newRow("150 bytes, quote in name") << "it's.py" << QByteArray("'it\\'s.py'") << 150;
        QTest::newRow("151 bytes, non-ascii name")
            << "größe.bin" << QByteArray("'gr\\xf6\\xdfe.bin'") << 151;
    }
    void chunking() {
        QFETCH(QString, name);
        QFETCH(QByteArray, literal);
        QFETCH(int, size);
        QByteArray content;
        for (int i = 0; i < size; ++i)
            content += char(i * 7 + 3);
        upload(localFile(name, content));

        const QByteArray wire = board->received();
        QByteArray chunks = "w('" + content.left(150).toBase64() + "')\r";
        QCOMPARE(chunks.size(), 206);
        if (size == 151) {
            const QByteArray last = content.mid(150).toBase64();
            QCOMPARE(last.size(), 4);
            QVERIFY(last.endsWith("=="));
            chunks += "w('" + last + "')\r";
        }
        QCOMPARE(wire, prelude + "f = open(" + literal + ", 'wb')\r" + chunks + tail(literal));
        QVERIFY(!wire.contains('\n'));
        QCOMPARE(script->name, name);
        QCOMPARE(script->file, content);
        QCOMPARE(form->ui.progbar_upload->maximum(), size);
        QCOMPARE(form->ui.progbar_upload->value(), size);
        QVERIFY(logLines().endsWith("Erfolg!"));
    }

    void refusedThirdChunk() {
        script->terse = true;
        script->refuseChunk = 3;
        upload(localFile("big.txt", QByteArray(600, 'x')));
        const QByteArray wire = board->received();
        QCOMPARE(wire.count("w('"), 3);
        QVERIFY(wire.endsWith("')\r\x03"
                              "f.close()\r"));
        QCOMPARE(logLines(), (QStringList{"Alles unterbrechen...", "vorbereiten...",
                                          "übertragen...", "Fehler beim übertragen!"}));
        QCOMPARE(form->ui.progbar_upload->value(), 300);
        QVERIFY(form->isEnabled());
        QVERIFY(form->sertimer->isActive());
    }

    // The board can't open the file: every chunk fails there, and the size query says so.
    void boardRefusesTheFile() {
        script->refuseOpen = true;
        upload(localFile("data.txt", "hello"));
        QVERIFY(!terminalText(*form).contains("Erfolg!"));
        QVERIFY(logLines().last().startsWith("Fehler beim übertragen! "));
    }

    void sizeQueryAnswers_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("wrong size") << QByteArray("4\r\n");
        QTest::newRow("no answer") << QByteArray("");
        QTest::newRow("not a number") << QByteArray("TypeError\r\n");
    }
    void sizeQueryAnswers() {
        QFETCH(QByteArray, answer);
        script->statAnswer = answer;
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
        QVERIFY(!board->received().contains("open("));
        QVERIFY(form->isEnabled());
        QVERIFY(form->sertimer->isActive());
    }

    void replyNotUtf8() {
        board->setResponder([](const QByteArray& line) -> QByteArray {
            return line.contains("ubinascii") ? QByteArray("\xff\xfe\r\n") : QByteArray(">>> ");
        });
        upload(localFile("a.py", "x"));
        QCOMPARE(board->received(), QByteArray("\x03import ubinascii\r"));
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
        QCOMPARE(seen, QString("Datei hochladen|Python Skripte (*.py);;Alle Dateien (*)"));
        QCOMPARE(form->filetoupload, std::optional<QString>(path));
        QCOMPARE(script->file, QByteArray("print('hi')\n"));

        board->clearReceived();
        answerDialogSoon(this, QString());
        click(form->ui.btn_uploadfile);
        QVERIFY(waitUntil([&] { return form->filetoupload->isEmpty(); }));
        pump(100);
        QCOMPARE(board->received(), QByteArray());
    }

    // While the dialog is open, what the board prints keeps showing. The click comes from the
    // event loop, as a user's does.
    void pollRunsWhileDialogOpen() {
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
        pump(200);
        QCOMPARE(board->received(), QByteArray());
        QCOMPARE(terminalText(*form), QString());
    }

    // A cable pulled during the transfer: the upload stops with a failure, never "Erfolg!".
    void unpluggedDuringTransfer() {
        // Timers fire after each accepted chunk, when the window is serviced.
        QTimer::singleShot(3500, this, [&] { board->unplug(); });
        upload(localFile("big.txt", QByteArray(1500, 'u')));
        QVERIFY(!terminalText(*form).contains("Erfolg!"));
        QVERIFY(logLines().last().startsWith("Fehler beim übertragen! "));
        QVERIFY(form->ui.progbar_upload->value() < 1500);
        QVERIFY(form->isEnabled());
    }

    // Closing the window mid-upload ends the upload at once, without a success report.
    void closeDuringUpload() {
        QTimer::singleShot(1500, form, &QWidget::close);
        QElapsedTimer clock;
        clock.start();
        upload(localFile("big.txt", QByteArray(3000, 'y')));
        QVERIFY(clock.elapsed() < 8000);
        QVERIFY(!terminalText(*form).contains("Erfolg!"));
        QVERIFY(!form->serial->isOpen());
        QVERIFY(!form->sertimer->isActive());
    }
};

QTEST_MAIN(TestUpload)
#include "tst_upload.moc"
