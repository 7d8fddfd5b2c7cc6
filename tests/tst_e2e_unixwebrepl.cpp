// MicroPython's own WebREPL as the network board: its C modules (_webrepl asks the password and
// frames the REPL's output, websocket reads the client's frames) in front of MicroPython's C
// unix port, through the real window. The unix port writes the files into a real folder, so
// what went up is read from the disk.
//
// The unix port is not part of the project; the test runs where ZANDREL_UNIX_MICROPYTHON_WEBREPL
// names a `micropython` built with MICROPY_PY_WEBREPL and MICROPY_PY_OS_DUPTERM (README, "Tests")
// and is skipped elsewhere.
#include "app/mainform.h"
#include "app/transferspane.h"
#include "line/line.h"
#include "uitest.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString password = QStringLiteral("zandrel42");

// Every byte value, then bytes that don't pack, so the upload goes in many chunk lines.
QByteArray everyByte(int size) {
    QByteArray bytes;
    quint32 seed = 7;
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes += char(i < 256 ? i : int(seed >> 24));
    }
    return bytes;
}

QByteArray readFile(const QString& path) {
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
}

quint16 freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

class TestUnixWebRepl : public QObject {
    Q_OBJECT

    QTemporaryDir* dir = nullptr;
    QProcess* board = nullptr;
    MainForm* form = nullptr;
    QString address;

    QString boardFolder() const { return dir->filePath("board"); }
    void type(const QString& line) {
        form->ui.ed_senddata->setText(line);
        QTest::keyClick(form->ui.ed_senddata, Qt::Key_Return);
    }
    bool shows(const QString& text, int timeoutMs = 10000) {
        return waitUntil([&] { return terminalText(*form).contains(text); }, timeoutMs);
    }

private slots:
    void initTestCase() {
        // The addresses the window remembers go into a settings folder of the test's own.
        static QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }
    void init() {
        const QString micropython = qEnvironmentVariable("ZANDREL_UNIX_MICROPYTHON_WEBREPL");
        if (micropython.isEmpty())
            QSKIP("ZANDREL_UNIX_MICROPYTHON_WEBREPL names no unix port with WebREPL");
        dir = new QTemporaryDir;
        QVERIFY(QDir().mkpath(boardFolder()));
        QVERIFY(writeFile(QDir(boardFolder()).filePath("eins.py"), "print('eins')\n"));
        const quint16 port = freePort();
        address = QString("ws://127.0.0.1:%1").arg(port);
        board = new QProcess;
        board->setProcessChannelMode(QProcess::MergedChannels);
        board->start(micropython, {"-i", ZANDREL_TESTS_DIR "/support/unixwebrepl.py",
                                   QString::number(port), password, boardFolder()});
        QVERIFY(waitUntil(
            [&] {
                board->waitForReadyRead(10);
                return board->peek(4096).contains("WebREPL auf");
            },
            10000));
        form = new MainForm;
        form->show();
    }
    void cleanup() {
        delete form;
        form = nullptr;
        if (board) {
            board->kill();
            board->waitForFinished(3000);
        }
        delete board;
        board = nullptr;
        delete dir;
        dir = nullptr;
    }

    // The password answered, typing, the files (listing with one prompt after it, running one,
    // an upload of every byte value read back from the disk and downloaded again), and a block
    // pasted through paste mode.
    void session() {
        qputenv("ZANDREL_WEBREPL_PASSWORD", password.toUtf8());
        connectTo(*form, address);
        QVERIFY2(waitUntil([&] { return form->serial->state() == Line::State::Open; }, 10000),
                 qPrintable(terminalText(*form)));
        QVERIFY2(waitUntil([&] { return terminalText(*form).endsWith(">>> "); }),
                 qPrintable(terminalText(*form)));
        QVERIFY(!terminalText(*form).contains(password));

        type("print(6 * 7)");
        QVERIFY(shows("42\n>>> "));

        const QString before = terminalText(*form);
        QVERIFY(listFiles(*form));
        QVERIFY(itemTexts(form->ui.filelist).contains("eins.py"));
        pump(300);
        QCOMPARE(terminalText(*form), before);

        QVERIFY(selectEntry(*form, "eins.py"));
        click(form->ui.btn_runfile);
        QVERIFY(shows("eins\n"));
        QVERIFY(boardIdle(*form));

        const QByteArray content = everyByte(30000);
        const QString local = dir->filePath("daten.bin");
        QVERIFY(writeFile(local, content));
        click(form->ui.btn_terminaldel);
        form->filetoupload = local;
        form->uploadfile();
        QVERIFY(transferEnds(*form));
        QVERIFY2(terminalText(*form).contains("\nErfolg!\n"), qPrintable(terminalText(*form)));
        QCOMPARE(readFile(QDir(boardFolder()).filePath("daten.bin")), content);
        form->transfers().downloadFile("daten.bin", dir->filePath("zurueck.bin"));
        QVERIFY(transferEnds(*form));
        QCOMPARE(readFile(dir->filePath("zurueck.bin")), content);

        QStringList lines{"def summe(n):",  "    s = 0",    "    for i in range(n):",
                          "        s += i", "    return s", ""};
        for (int i = 0; i < 100; ++i)
            lines << QString("w%1 = summe(%1)  # %2").arg(i).arg(QString(20, 'x'));
        lines << "print('Summe', summe(1000), w99)";
        click(form->ui.btn_terminaldel);
        form->ui.ed_senddata->setFocus();
        QApplication::clipboard()->setText(lines.join('\n'));
        QTest::keyClick(form->ui.ed_senddata, Qt::Key_V, Qt::ControlModifier);
        QVERIFY2(shows("Summe 499500 4851", 30000), qPrintable(terminalText(*form).right(600)));
    }

    // MicroPython's own answer to a wrong password is one line, and the window works on.
    void wrongPassword() {
        qputenv("ZANDREL_WEBREPL_PASSWORD", "falsch");
        connectTo(*form, address);
        QVERIFY2(shows("WebREPL: Passwort abgelehnt"), qPrintable(terminalText(*form)));
        QVERIFY(form->serial->state() == Line::State::Closed);
        QCOMPARE(form->ui.btn_connection->text(), QString("Verbinden"));
    }
};

QTEST_MAIN(TestUnixWebRepl)
#include "tst_e2e_unixwebrepl.moc"
