// A board that runs a program: every operation first gets the board to its prompt (the exact
// bytes on an idle board stay as they were, a busy one gets Ctrl-C first), a board that doesn't
// answer says so, and the list belongs to one board.
#include "app/mainform.h"
#include "app/transferspane.h"
#include "board/boardexchange.h"
#include "boardtest.h"
#include "fakeboard.h"
#include "line/line.h"
#include "scriptedboardtest.h"
#include "transfer/packagejobs.h"
#include "transfer/transferengine.h"
#include "uitest.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <functional>
#include <memory>

namespace {

const QByteArray interruptedReply = "\r\nTraceback (most recent call last):\r\n  File \"main.py\", "
                                    "line 4, in <module>\r\nKeyboardInterrupt: \r\n>>> ";
const QByteArray bannerReply = "MPY: soft reboot\r\nMicroPython v1.29.0 on 2026-08-25; fake\r\n"
                               "Type \"help()\" for more information.\r\n>>> ";
const QByteArray listingBytes = "import os\r\nos.listdir()\r\n";

// The line that says the board doesn't answer, or an empty text.
QString unansweredLine(const QString& terminal) {
    for (const QString& line : terminal.split('\n'))
        if (line.startsWith("Das Board antwortet nicht"))
            return line;
    return QString();
}

} // namespace

using Action = std::function<void(MainForm&, const QString& folder)>;
Q_DECLARE_METATYPE(Action)

class TestBusyBoard : public ScriptedBoardTest {
    Q_OBJECT

    // What the board answers to each Ctrl-C (in order; the last one again), while `busy`; the
    // board's, under its lock.
    QList<QByteArray> interruptReplies;
    bool busy = false;
    int interrupts = 0;

    // The scripted board, except for Ctrl-C while a program runs.
    void answerAsBoard() {
        onBoard([](ScriptedBoard& script) {
            script.listing = "['main.py', 'lib']";
            script.files["main.py"] = "print(1)\n";
            script.folders << "lib";
        });
        answerBefore([this](ScriptedBoard&, const QByteArray& line) -> std::optional<QByteArray> {
            if (line != "\x03" || !busy)
                return std::nullopt;
            const QByteArray reply = interruptReplies.value(
                interrupts, interruptReplies.isEmpty() ? QByteArray() : interruptReplies.last());
            ++interrupts;
            if (reply.endsWith(">>> "))
                busy = false;
            return reply;
        });
    }
    // What the responder keeps, read or set under the board's lock.
    int interruptsSeen() {
        return board->locked([&] { return interrupts; });
    }
    void programRuns(const QList<QByteArray>& replies) {
        board->locked([&] {
            busy = true;
            interruptReplies = replies;
        });
    }
    // The board runs a program that prints a line every few milliseconds, as fast as the
    // window reads, until Ctrl-C.
    void runProgram(const QByteArray& line = "Messwert 42\r\n") {
        board->locked([&] { busy = true; });
        board->chatter(line);
        QVERIFY(waitUntil([&] { return terminalText(*form).contains(line.trimmed()); }));
    }
    int count(const QString& text) const { return int(terminalText(*form).count(text)); }

private slots:
    void init() {
        startScripted();
        answerAsBoard();
        board->locked([&] {
            interruptReplies = {interruptedReply};
            busy = false;
            interrupts = 0;
        });
        QVERIFY(listFiles(*form));
        board->clearReceived();
    }

    // Each operation from its control: on an idle board its own bytes, as they always were; on
    // a board running a program, Ctrl-C first, the board's KeyboardInterrupt in the terminal,
    // one line saying so, and then the same bytes.
    void everyOperation_data() {
        QTest::addColumn<Action>("act");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("Auflisten")
            << Action([](MainForm& f, const QString&) { click(f.ui.btn_listfiles); })
            << listingBytes;
        QTest::newRow("Löschen") << Action([](MainForm& f, const QString&) {
            selectEntry(f, "main.py");
            click(f.ui.btn_delfile);
        }) << QByteArray("import os\r\nos.remove('main.py')\r\n");
        QTest::newRow("Ausführen") << Action([](MainForm& f, const QString&) {
            selectEntry(f, "main.py");
            click(f.ui.btn_runfile);
        }) << QByteArray("execfile('main.py', globals())\r\n");
        QTest::newRow("Ordner betreten")
            << Action([](MainForm& f, const QString&) { doubleClickEntry(f, "lib"); })
            << QByteArray("import os; os.chdir('lib')\r");
        QTest::newRow("Ordner hoch")
            << Action([](MainForm& f, const QString&) { click(f.ui.btn_dirup); })
            << QByteArray("import os; os.chdir('..')\r");
        QTest::newRow("Neuer Ordner") << Action([](MainForm& f, const QString&) {
            answerInputSoon(&f, "neu");
            click(f.ui.btn_mkdir);
        }) << QByteArray("import os; os.mkdir('neu')\r");
        QTest::newRow("Umbenennen")
            << Action([](MainForm& f, const QString&) {
                   selectEntry(f, "main.py");
                   answerInputSoon(&f, "b.py");
                   click(f.ui.btn_rename);
               })
            << QByteArray("import os; print('zandrel: exists') if 'b.py' in os.listdir() else "
                          "os.rename('main.py', 'b.py')\r");
        // The upload always began with Ctrl-C; it keeps it.
        QTest::newRow("Hochladen") << Action([](MainForm& f, const QString& folder) {
            f.filetoupload = folder + "/a.py";
            f.uploadfile();
        }) << QByteArray("\x03import ubinascii; print(globals().get('zv'))\r");
        QTest::newRow("Skript ausführen") << Action([](MainForm& f, const QString& folder) {
            f.transfers().runLocalScript(folder + "/a.py");
        }) << QByteArray("\x05");
        QTest::newRow("Neustart") << Action([](MainForm& f, const QString&) {
            click(f.ui.btn_softreset);
        }) << QByteArray("\x03\x04");
    }
    void everyOperation() {
        QFETCH(Action, act);
        QFETCH(QByteArray, bytes);
        localFile("a.py", "print('a')\n");

        act(*form, dir->path());
        // A dialog may come first: the work starts once it is answered.
        QVERIFY(board->waitForReceived(bytes, 5000));
        QVERIFY(boardIdle(*form));
        QVERIFY2(board->received(100).startsWith(bytes), board->received().constData());
        QCOMPARE(count("Programm auf dem Board unterbrochen"), 0);

        // Once more, with a program running on the board.
        QVERIFY(listFiles(*form));
        runProgram();
        board->clearReceived();
        act(*form, dir->path());
        QVERIFY(board->waitForReceived(bytes, 5000));
        QVERIFY(boardIdle(*form));
        QVERIFY2(board->received(100).startsWith("\x03" + bytes), board->received().constData());
        QCOMPARE(interruptsSeen(), 1);
        QVERIFY(terminalText(*form).contains("KeyboardInterrupt"));
        QCOMPARE(count("Programm auf dem Board unterbrochen"), 1);
        QVERIFY(unansweredLine(terminalText(*form)).isEmpty());
    }

    // What a board answers to Ctrl-C, and what follows: the operation runs once the prompt
    // came, or one line says why the board doesn't answer and nothing else is sent.
    void interruptAnswers_data() {
        QTest::addColumn<QByteArray>("before"); // what the board printed last
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("line"); // the start of the line logged, if any

        QTest::newRow("program interrupted")
            << QByteArray("Messwert 42\r\n") << QList<QByteArray>{interruptedReply}
            << "\x03" + listingBytes << "Programm auf dem Board unterbrochen";
        QTest::newRow("program waiting in input()")
            << QByteArray("Name? ") << QList<QByteArray>{interruptedReply} << "\x03" + listingBytes
            << "Programm auf dem Board unterbrochen";
        QTest::newRow("a half-typed line: Ctrl-C drops it")
            << QByteArray("pri") << QList<QByteArray>{"\r\n>>> "} << "\x03" + listingBytes
            << QString();
        QTest::newRow("soft reset in between: the banner")
            << QByteArray("Messwert 42\r\n") << QList<QByteArray>{bannerReply}
            << "\x03" + listingBytes << QString();
        QTest::newRow("the second Ctrl-C stops it")
            << QByteArray("Messwert 42\r\n") << QList<QByteArray>{"", interruptedReply}
            << "\x03\x03" + listingBytes << "Programm auf dem Board unterbrochen";
        QTest::newRow("silent line")
            << QByteArray("\r\n") << QList<QByteArray>{""} << QByteArray("\x03\x03")
            << "Das Board antwortet nicht: nach Strg+C kam nichts zurück";
        QTest::newRow("wrong baud rate")
            << QByteArray("\xfe\x80") << QList<QByteArray>{"\xf8\x80\xfe\x86\xe0\xff\x80\x80"}
            << QByteArray("\x03\x03") << "Das Board antwortet nicht: es kommen nur unlesbare";
        QTest::newRow("program catches KeyboardInterrupt")
            << QByteArray("Messwert 42\r\n")
            << QList<QByteArray>{"gefangen, weiter\r\nMesswert 43\r\n"} << QByteArray("\x03\x03")
            << "Das Board antwortet nicht: nach zweimal Strg+C keine Eingabeaufforderung";
    }
    void interruptAnswers() {
        QFETCH(QByteArray, before);
        QFETCH(QList<QByteArray>, replies);
        QFETCH(QByteArray, sent);
        QFETCH(QString, line);
        programRuns(replies);
        board->send(before);
        QVERIFY(waitUntil([&] { return !form->serial->lastReceived().endsWith(">>> "); }));
        const QStringList listed = itemTexts(form->ui.filelist);

        click(form->ui.btn_listfiles);
        QVERIFY(boardIdle(*form, 6000));
        QCOMPARE(board->received(600).left(sent.size()), sent);
        const bool ran = sent.endsWith(listingBytes);
        if (!ran)
            QCOMPARE(board->received(), sent); // nothing more: the listing never went
        if (line.isEmpty())
            QVERIFY(unansweredLine(terminalText(*form)).isEmpty() &&
                    !terminalText(*form).contains("unterbrochen"));
        else
            QCOMPARE(count(line), 1);
        if (line.startsWith("Das Board antwortet nicht")) {
            QCOMPARE(itemTexts(form->ui.filelist), listed);
            // A second click tries again, and works on a board that answers now.
            board->locked([&] { busy = false; });
            board->send("\r\n>>> ");
            QVERIFY(waitUntil([&] { return form->serial->lastReceived().endsWith(">>> "); }));
            board->clearReceived();
            QVERIFY(listFiles(*form));
            QVERIFY(board->received().startsWith(listingBytes));
        }
    }

    // A program printing faster than the line: the interrupt still gets through, and the list
    // comes as on an idle board.
    void flood() {
        programRuns({interruptedReply});
        board->chatter(QByteArray(200, 'x') + "\r\n");
        QVERIFY(waitUntil([&] { return terminalText(*form).contains(QString(200, 'x')); }));
        onBoard([](ScriptedBoard& script) { script.listing = "['flut.py']"; });
        QVERIFY(listFiles(*form));
        QCOMPARE(itemTexts(form->ui.filelist), QStringList{"flut.py"});
        QCOMPARE(count("Programm auf dem Board unterbrochen"), 1);
    }

    // A second click while the first waits for the prompt waits its turn: one Ctrl-C, then the
    // two operations one after the other.
    void secondClickWaits() {
        programRuns({"", interruptedReply});
        runProgram();
        board->clearReceived();
        click(form->ui.btn_listfiles);
        QVERIFY(board->waitForReceived("\x03"));
        click(form->ui.btn_listfiles);
        QVERIFY(boardIdle(*form));
        const QByteArray wire = board->received(100);
        QVERIFY2(wire.startsWith("\x03\x03" + listingBytes), wire.constData());
        QCOMPARE(wire.count('\x03'), 2);
        QCOMPARE(wire.count(listingBytes), 2);
    }

    // The cable pulled while the board is being interrupted: the line is reported lost, the
    // window goes on.
    void pulledWhileInterrupting() {
        programRuns({""});
        runProgram();
        click(form->ui.btn_listfiles);
        QVERIFY(board->waitForReceived("\x03"));
        board->unplug();
        QVERIFY(boardIdle(*form));
        QVERIFY(form->serial->isLost());
        QVERIFY(unansweredLine(terminalText(*form)).isEmpty());
    }

    // A slow board is not a silent one: a listing whose reply trickles in over more than the
    // listing's three seconds is read whole. The quiet allowed between pieces is made longer
    // than a loaded machine could stretch the board's pauses; the last pieces still come after
    // the listing's own bound.
    void slowBoardIsNotSilent() {
        BoardExchange::setReplyQuietMs(10000);
        const auto restore =
            qScopeGuard([] { BoardExchange::setReplyQuietMs(BoardExchange::defaultReplyQuietMs); });
        board->setResponder([](const QByteArray& line) -> QByteArray {
            if (line == "import os")
                return QByteArray(); // answered with the listing's line
            if (line.endsWith("os.listdir()"))
                return "import os\r\n>>> os.listdir()\r\n";
            return line + "\r\n>>> ";
        });
        click(form->ui.btn_listfiles);
        QVERIFY(board->waitForReceived("os.listdir()"));
        for (const QByteArray piece : {"['lang", "sam', ", "'b.py", "']\r\n"}) {
            pump(800);
            board->send(piece);
        }
        pump(800);
        board->send(">>> ");
        QVERIFY(boardIdle(*form, 8000));
        QStringList names = itemTexts(form->ui.filelist);
        names.sort();
        QCOMPARE(names, (QStringList{"b.py", "langsam"}));
    }

    // Another board connected while work on the first still winds down: the new board's first
    // bytes show, none go to the old work or are dropped with what it left.
    void reconnectWhileWorkWindsDown() {
        board->setResponder({}); // the listing gets no answer: the work waits
        click(form->ui.btn_listfiles);
        QVERIFY(board->waitForReceived("os.listdir()"));
        FakeBoard other;
        click(form->ui.btn_connection); // Trennen
        connectTo(*form, other.path());
        other.send("MicroPython v1.29.0; neues Board\r\n>>> ");
        QVERIFY(boardIdle(*form));
        QVERIFY(waitUntil([&] { return terminalText(*form).contains("neues Board\n>>> "); }));
        click(form->ui.btn_connection);
    }

    // A board whose banner already waits on the device when the port opens (as after a reset),
    // asked at once, before the window has read anything: each answer is taken from what the
    // board sent after its own question, whatever came before it.
    void bannerWaitsAtConnect_data() {
        QTest::addColumn<Action>("act");
        QTest::addColumn<QString>("done"); // in the terminal once the work went right
        QTest::newRow("Auflisten")
            << Action([](MainForm& f, const QString&) { click(f.ui.btn_listfiles); }) << "";
        QTest::newRow("Hochladen") << Action([this](MainForm& f, const QString&) {
            f.transfers().uploadPaths({localFile("neu.py", "print(2)\n")});
        }) << "Erfolg!";
        QTest::newRow("Block einfügen") << Action([](MainForm& f, const QString&) {
            f.ui.ed_senddata->setFocus();
            QApplication::clipboard()->setText("x = 1\ny = 2");
            QTest::keyClick(f.ui.ed_senddata, Qt::Key_V, Qt::ControlModifier);
        }) << "=== y = 2";
    }
    // The banner waits on the device and the window opens the port; each answer of the board
    // comes only after the window took what came before it in a read of its own.
    void connectWithBannerWaiting() {
        click(form->ui.btn_connection); // Trennen
        board->send(bannerReply);
        QVERIFY(waitUntil([&] { return board->allSent(); }));
        Line* line = form->serial;
        answerBefore([line](ScriptedBoard&, const QByteArray&) -> std::optional<QByteArray> {
            FakeBoard::meanwhile([line] { line->drain(); });
            return std::nullopt;
        });
        connectTo(*form, board->path());
    }

    void bannerWaitsAtConnect() {
        QFETCH(Action, act);
        QFETCH(QString, done);
        connectWithBannerWaiting();
        act(*form, QString());
        QVERIFY(boardIdle(*form));
        QVERIFY2(waitUntil([&] {
                     const QString text = terminalText(*form);
                     return text.contains(done) && text.endsWith(">>> ");
                 }),
                 qPrintable(terminalText(*form)));
        const QString shown = terminalText(*form);
        for (const char* fault : {"Keine Liste", "Das Board wartet nicht", "Fehler", "antwortet"})
            QVERIFY2(!shown.contains(fault), qPrintable(shown));
        if (done.isEmpty())
            QCOMPARE(itemTexts(form->ui.filelist), (QStringList{"lib", "main.py"}));
        // The banner showed, and the session goes on at one prompt.
        QVERIFY(shown.contains("Type \"help()\" for more information."));
        QVERIFY2(!shown.contains(">>> >>> ") && !shown.contains(">>> \n>>> "), qPrintable(shown));
    }

    // The package installer's question to the board, asked at once in the same way.
    void packageTargetAfterBanner() {
        connectWithBannerWaiting();
        PackageTargetAnswer answer;
        bool ended = false;
        form->engine().submit(TransferEngine::Operation::returning(
            &TransferEngine::Operation::quick,
            [](Board& b, JobReport& report) { return runPackageTarget(b, report); },
            [&](const PackageTargetAnswer& got) {
                answer = got;
                ended = true;
            }));
        QVERIFY(waitUntil([&] { return ended; }));
        QVERIFY2(answer.target, qPrintable(answer.why));
        QCOMPARE(answer.target->libraryFolder, QString("/lib"));
    }

    // Closing the port, or opening another, leaves nothing of the first board in the list.
    void listBelongsToOneBoard() {
        QVERIFY(!itemTexts(form->ui.filelist).isEmpty());
        QCOMPARE(form->ui.lbl_boarddir->text(), QString("/"));
        click(form->ui.btn_connection); // Trennen
        QVERIFY(!form->serial->isOpen());
        QCOMPARE(itemTexts(form->ui.filelist), QStringList());
        QCOMPARE(form->ui.lbl_boarddir->text(), QString());
        QCOMPARE(form->ui.lbl_freespace->text(), QString());

        // Another board: nothing shows until it is listed.
        FakeBoard other;
        other.setResponder([](const QByteArray& line) -> QByteArray {
            if (line == "import os")
                return QByteArray();
            if (line.endsWith("os.listdir()"))
                return "import os\r\n>>> os.listdir()\r\n['anders.py']\r\n>>> ";
            return line + "\r\n>>> ";
        });
        connectTo(*form, other.path());
        QVERIFY(form->serial->isOpen());
        QCOMPARE(itemTexts(form->ui.filelist), QStringList());
        QVERIFY(listFiles(*form));
        QVERIFY(itemTexts(form->ui.filelist).contains("anders.py"));
        click(form->ui.btn_connection);
    }
};

QTEST_MAIN(TestBusyBoard)
#include "tst_busyboard.moc"
