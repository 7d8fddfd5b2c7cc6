// End to end over the network: the real window, driven through its controls, against the
// virtual board's WebREPL (MicroPython's own REPL behind the board's side of WebREPL: the
// upgrade, the password, two writes per frame with Nagle on, an input ring that drops what
// doesn't fit, the socket closed at a soft reset), on every MicroPython version it offers.
#include "app/connectionpane.h"
#include "app/dialogs.h"
#include "app/mainform.h"
#include "app/transferspane.h"
#include "httpserver.h"
#include "line/line.h"
#include "uitest.h"
#include "virtualboard.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

const QString password = QStringLiteral("zandrel42");

// Bytes that don't pack, so an upload goes in many chunk lines.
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

// A port on this machine where nothing listens.
quint16 freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

class TestEndToEndWebRepl : public QObject {
    Q_OBJECT

    QTemporaryDir* dir = nullptr;
    VirtualBoard* board = nullptr;
    MainForm* form = nullptr;

    QString boardFiles() const { return dir->filePath("board"); }
    QString exported() const { return dir->filePath("export"); }

    // The board of this row with `files`, serving WebREPL (a 260-byte input ring, as an
    // ESP32's), and the window.
    void startBoard(const QMap<QString, QByteArray>& files = {}, const QStringList& extra = {}) {
        QFETCH_GLOBAL(QString, version);
        QDir().mkpath(boardFiles());
        for (auto it = files.begin(); it != files.end(); ++it)
            QVERIFY(writeFile(QDir(boardFiles()).filePath(it.key()), it.value()));
        board = new VirtualBoard(
            version, boardFiles(), exported(),
            QStringList{"--webrepl", "0", "--password", password, "--rx-buffer", "260"} + extra);
        QVERIFY2(!board->webreplAddress().isEmpty(), qPrintable(board->error()));
        form = new MainForm;
        form->show();
    }
    // Connects the window to the board's address and waits for the prompt.
    void connectBoard() {
        connectTo(*form, board->webreplAddress());
        QVERIFY2(waitUntil([&] { return form->serial->state() == Line::State::Open; }, 10000),
                 qPrintable(terminalText(*form)));
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith(">>> "); }, 5000));
    }
    void type(const QString& line) {
        form->ui.ed_senddata->setText(line);
        QTest::keyClick(form->ui.ed_senddata, Qt::Key_Return);
    }
    bool shows(const QString& text, int timeoutMs = 10000) {
        return waitUntil([&] { return terminalText(*form).contains(text); }, timeoutMs);
    }
    bool logged(const QString& start, int timeoutMs = 15000) {
        return waitUntil(
            [&] {
                for (const QString& line : terminalText(*form).split('\n'))
                    if (line.startsWith(start))
                        return true;
                return false;
            },
            timeoutMs);
    }
    bool uploadSucceeds(const QString& path) {
        click(form->ui.btn_terminaldel);
        form->filetoupload = path;
        form->uploadfile();
        if (!transferEnds(*form))
            return false;
        const QString text = terminalText(*form);
        return text.contains("\nErfolg!\n") && !text.contains("Fehler");
    }

private slots:
    void initTestCase_data() {
        QTest::addColumn<QString>("version");
        QTest::newRow("MicroPython 1.27") << "1.27";
        QTest::newRow("MicroPython 1.29") << "1.29";
    }
    void initTestCase() {
        // The addresses the window remembers go into a settings folder of the test's own.
        static QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }
    void init() {
        dir = new QTemporaryDir;
        qputenv("ZANDREL_WEBREPL_PASSWORD", password.toUtf8());
    }
    void cleanup() {
        delete form;
        form = nullptr;
        delete board;
        board = nullptr;
        delete dir;
        dir = nullptr;
    }

    // A network board is a port like any other: its address in the port field, the password
    // answered, the prompt, typing, the files (listing, an upload and its way back, running
    // one), a pasted block far larger than the board's input ring, a character cut across
    // frames; nothing the board's ring overran.
    void session() {
        startBoard({{"hallo.py", "print('hallo vom Board')\n"}}, {"--split-frames"});
        connectBoard();
        QVERIFY(terminalText(*form).contains(
            QString("ws://127.0.0.1:%1 geöffnet").arg(QUrl(board->webreplAddress()).port())));
        QVERIFY(!terminalText(*form).contains(password));
        QCOMPARE(form->ui.btn_connection->text(), QString("Trennen"));

        type("print(6 * 7, 'Gr\\u00fc\\u00dfe \\u20ac')");
        QVERIFY(shows("42 Grüße €\n"));

        QVERIFY(listFiles(*form));
        QVERIFY(itemTexts(form->ui.filelist).contains("hallo.py"));
        QVERIFY(selectEntry(*form, "hallo.py"));
        click(form->ui.btn_runfile);
        QVERIFY(shows("hallo vom Board"));

        const QByteArray content = noise(6000, 7);
        const QString local = dir->filePath("daten.bin");
        QVERIFY(writeFile(local, content));
        QVERIFY(uploadSucceeds(local));
        form->transfers().downloadFile("daten.bin", dir->filePath("zurueck.bin"));
        QVERIFY(transferEnds(*form));
        QCOMPARE(readFile(dir->filePath("zurueck.bin")), content);

        // 12 KiB through paste mode into a 260-byte ring.
        QStringList lines;
        for (int i = 0; i < 300; ++i)
            lines << QString("z%1 = %2  # %3").arg(i).arg(i * 3).arg(QString(20, 'x'));
        QStringList names;
        for (int i = 0; i < 300; ++i)
            names << QString("z%1").arg(i);
        lines << "print('Summe', " + names.join('+') + ")";
        click(form->ui.btn_terminaldel);
        form->ui.ed_senddata->setFocus();
        QApplication::clipboard()->setText(lines.join('\n'));
        QTest::keyClick(form->ui.ed_senddata, Qt::Key_V, Qt::ControlModifier);
        QVERIFY2(shows("Summe 134550", 30000),
                 qPrintable(terminalText(*form).right(600) + board->errorOutput()));
        QVERIFY2(!board->errorOutput().contains("overrun"), qPrintable(board->errorOutput()));
    }

    // A line of 3,000 characters typed at once (pasted as one line, then Return): it goes
    // no faster than the board echoes it, so its 260-byte ring loses nothing.
    void longTypedLine() {
        startBoard();
        connectBoard();
        type("s = '" + QString(3000, 'a') + "'");
        type("print('Laenge', len(s))");
        QVERIFY2(shows("Laenge 3000\n", 20000),
                 qPrintable(terminalText(*form).right(300) + board->errorOutput()));
        QVERIFY2(!board->errorOutput().contains("overrun"), qPrintable(board->errorOutput()));
    }

    // Output that isn't whole UTF-8 in its frames, and a flood: taken as bytes, nothing lost,
    // the connection stays.
    void bytesAsTheyAre() {
        startBoard();
        connectBoard();
        type("import sys; sys.stdout.buffer.write(b'A\\xffB\\xc3\\xa4C\\n')");
        QVERIFY(shows("A\uFFFDBäC"));
        type("for i in range(20000): print('Zeile', i, 'x' * 40)");
        type(""); // the empty line that ends the statement
        QVERIFY2(shows("Zeile 19999 " + QString(40, QChar(0x78)), 60000),
                 qPrintable(terminalText(*form).right(600) + board->errorOutput()));
        type("print('noch da')");
        QVERIFY(shows("noch da\n"));
        QVERIFY(form->serial->state() == Line::State::Open);
    }

    // Neustart closes the board's socket (the board restarts its network): the window says
    // so, reconnects by itself with the remembered password, and works on.
    void resetReconnects() {
        startBoard();
        connectBoard();
        click(form->ui.btn_softreset);
        QVERIFY(logged("Gerät nicht mehr erreichbar!"));
        QVERIFY(logged("Verbindung wiederhergestellt", 10000));
        QVERIFY(listFiles(*form));
        type("print('wieder', 1 + 1)");
        QVERIFY(shows("wieder 2\n"));
    }

    // A soft reset while a listing holds the line (the board's socket closes under it): the
    // window says so, reconnects, and the next listing shows every file.
    void resetDuringListing() {
        QMap<QString, QByteArray> files;
        for (int i = 0; i < 400; ++i)
            files.insert(QString("messung_%1.csv").arg(i, 3, 10, QChar('0')), "1,2\n");
        startBoard(files);
        connectBoard();
        type("print(6 * 7)"); // the board's MicroPython is up
        QVERIFY(shows("42\n"));
        click(form->ui.btn_listfiles);
        QVERIFY(waitUntil([&] { return form->serial->held(); }, 5000));
        board->reset();
        QVERIFY(logged("Gerät nicht mehr erreichbar!"));
        QVERIFY2(logged("Verbindung wiederhergestellt", 10000),
                 qPrintable(terminalText(*form).right(800) + board->errorOutput()));
        QVERIFY(boardIdle(*form));
        QVERIFY(listFiles(*form));
        QCOMPARE(itemTexts(form->ui.filelist).filter("messung_").size(), 400);
    }

    // The board closes in the middle of an upload (a reset): the upload fails, the board's old
    // file stays whole, the window reconnects.
    void closedMidUpload() {
        startBoard({{"daten.bin", "alt\n"}});
        connectBoard();
        const QString local = dir->filePath("daten.bin");
        QVERIFY(writeFile(local, noise(20000, 3)));
        whenProgressReaches(*form, 4000, [&] { board->reset(); });
        form->filetoupload = local;
        form->uploadfile();
        QVERIFY(transferEnds(*form));
        QVERIFY(!terminalText(*form).contains("Erfolg!"));
        QVERIFY(logged("Verbindung wiederhergestellt", 10000));
        board->stop();
        QCOMPARE(readFile(QDir(exported()).filePath("daten.bin")), QByteArray("alt\n"));
    }

    // What goes wrong while connecting is one line, and the window works on with the button
    // back at "Verbinden".
    void connectionFaults_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("line");
        QTest::newRow("wrong password") << "password"
                                        << "WebREPL: Passwort abgelehnt";
        QTest::newRow("nothing listens") << "closed"
                                         << "WebREPL: keine Verbindung zu 127.0.0.1:";
        QTest::newRow("not a WebREPL") << "http"
                                       << "WebREPL: keine Verbindung zu 127.0.0.1:";
        QTest::newRow("a second client") << "second"
                                         << "WebREPL: das Board hat die Verbindung geschlossen";
        QTest::newRow("a path") << "ws://127.0.0.1:8266/repl"
                                << "Ungültige WebREPL-Adresse";
        QTest::newRow("wss") << "wss://127.0.0.1"
                             << "Ungültige WebREPL-Adresse";
        QTest::newRow("port out of range") << "ws://127.0.0.1:70000"
                                           << "Ungültige WebREPL-Adresse";
    }
    void connectionFaults() {
        QFETCH(QString, fault);
        QFETCH(QString, line);
        startBoard();
        QString address = board->webreplAddress();
        TestHttpServer http(dir->path());
        QTcpSocket other;
        if (fault == "password") {
            qputenv("ZANDREL_WEBREPL_PASSWORD", "falsch123");
        } else if (fault == "closed") {
            address = QString("ws://127.0.0.1:%1").arg(freePort());
        } else if (fault == "http") {
            QVERIFY(http.listen());
            address = QString("ws://127.0.0.1:%1").arg(http.port());
        } else if (fault == "second") {
            // Another client holds the board (a board takes one at a time).
            other.connectToHost(QHostAddress::LocalHost, quint16(QUrl(address).port()));
            other.write("GET / HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
            QByteArray seen;
            QVERIFY(waitUntil([&] { return (seen += other.readAll()).contains("Password"); }));
        } else {
            address = fault;
        }
        connectTo(*form, address);
        QVERIFY2(logged(line), qPrintable(terminalText(*form)));
        QVERIFY(waitUntil([&] { return !form->serial->isOpen() && !form->serial->isOpening(); }));
        QCOMPARE(form->ui.btn_connection->text(), QString("Verbinden"));
        QVERIFY(!terminalText(*form).contains("falsch123"));
        // The window works on: the board opens, once it has no other client.
        qputenv("ZANDREL_WEBREPL_PASSWORD", password.toUtf8());
        if (fault != "second")
            connectBoard();
    }

    // Without ZANDREL_WEBREPL_PASSWORD the password is asked in a dialog of its own, hidden as
    // it is typed; the address used goes into the port list under a heading of its own.
    void passwordDialog() {
        startBoard();
        qunsetenv("ZANDREL_WEBREPL_PASSWORD");
        QString title;
        bool hidden = false;
        auto* watch = new QTimer(form);
        connect(watch, &QTimer::timeout, watch, [&, watch] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QInputDialog*>(w); dialog && dialog->isVisible()) {
                    title = dialog->windowTitle();
                    hidden = dialog->textEchoMode() == QLineEdit::Password;
                    dialog->setTextValue(password);
                    dialog->accept();
                    watch->stop();
                }
        });
        watch->start(10);
        connectBoard();
        QCOMPARE(title, QString("WebREPL-Passwort"));
        QVERIFY(hidden);
        click(form->ui.btn_connection); // Trennen
        QVERIFY(!form->serial->isOpen());
        QVERIFY(form->connection().knownAddresses().contains(
            QString("ws://127.0.0.1:%1").arg(QUrl(board->webreplAddress()).port())));
    }
};

QTEST_MAIN(TestEndToEndWebRepl)
#include "tst_e2e_webrepl.moc"
