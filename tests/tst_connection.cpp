// Opening and closing the port through the connection button, and a device that vanishes.
#include "app/connectionpane.h"
#include "app/mainform.h"
#include "fakeboard.h"
#include "line/line.h"
#include "line/seriallink.h"
#include "uitest.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

class TestConnection : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The port list shows the network boards opened before: those of this test only, not
        // of whatever ran on this machine.
        static QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }
    void connectAndDisconnect() {
        FakeBoard board;
        MainForm form;
        form.show();
        connectTo(form, board.path());
        QCOMPARE(terminalText(form), board.path() + " geöffnet\n");
        QCOMPARE(form.ui.btn_connection->text(), QString("Trennen"));

        board.send("hello\r\n");
        QVERIFY(waitUntil([&] { return terminalText(form).endsWith("hello\n"); }));

        // Fields are read at connect time only.
        form.ui.ed_port->setText("elsewhere");
        form.ui.ed_baud->setText("nonsense");
        click(form.ui.btn_connection);
        QCOMPARE(form.ui.btn_connection->text(), QString("Verbinden"));
        QVERIFY(!form.serial->isOpen());
        board.send("spät\r\n"); // nobody reads it any more
        pump(100);
        QCOMPARE(terminalText(form), board.path() + " geöffnet\nhello\n");

        // Connecting again uses the fields as they are now.
        form.ui.ed_baud->setText("9600");
        connectTo(form, board.path());
        QVERIFY(form.serial->isOpen());
        QVERIFY(terminalText(form).endsWith(board.path() + " geöffnet\n"));
    }

    void baudTexts_data() {
        QTest::addColumn<QString>("baud");
        QTest::addColumn<bool>("opens");
        QTest::newRow("plain") << "115200" << true;
        QTest::newRow("blanks around") << "  9600 " << true;
        QTest::newRow("plus sign") << "+57600" << true;
        QTest::newRow("letters after digits") << "115200x" << false;
        QTest::newRow("decimal point") << "9600.0" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("words") << "schnell" << false;
        QTest::newRow("negative") << "-9600" << false;
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("too large") << "99999999999" << false;
    }
    void baudTexts() {
        QFETCH(QString, baud);
        QFETCH(bool, opens);
        FakeBoard board;
        MainForm form;
        form.ui.ed_baud->setText(baud);
        connectTo(form, board.path());
        QCOMPARE(form.serial->isOpen(), opens);
        const QString expected = opens ? board.path() + " geöffnet\n"
                                       : board.path() + " konnte nicht geöffnet werden!\n";
        QCOMPARE(terminalText(form), expected);
        QCOMPARE(form.ui.btn_connection->text(), QString(opens ? "Trennen" : "Verbinden"));
    }

    // The modem lines of a serial port: DTR goes up before RTS on open, RTS down before DTR on
    // close, so an ESP32's auto-reset circuit never sees RTS alone; and boards with native USB
    // get DTR set on every system.
    void modemLines() {
        struct Recording : ModemLines {
            QStringList calls;
            void setDataTerminalReady(QSerialPort& port, bool set) override {
                calls << QString("DTR %1").arg(set);
                ModemLines::setDataTerminalReady(port, set);
            }
            void setRequestToSend(QSerialPort& port, bool set) override {
                calls << QString("RTS %1").arg(set);
                ModemLines::setRequestToSend(port, set);
            }
        };
        auto recording = std::make_shared<Recording>();
        FakeBoard board;
        MainForm form;
        form.serial->setModemLines(recording);
        connectTo(form, board.path());
        QVERIFY(form.serial->isOpen());
        QCOMPARE(recording->calls, (QStringList{"DTR 1", "RTS 1"}));
        board.send("hallo\r\n");
        QVERIFY(waitUntil([&] { return terminalText(form).endsWith("hallo\n"); }));
        click(form.ui.btn_connection);
        QCOMPARE(recording->calls, (QStringList{"DTR 1", "RTS 1", "RTS 0", "DTR 0"}));
    }

    // Boards with a 1200-baud "touch" jump to their bootloader when such a port closes: one
    // line says so before connecting.
    void touchBaud() {
        FakeBoard board;
        MainForm form;
        form.ui.ed_baud->setText("1200");
        connectTo(form, board.path());
        QVERIFY(form.serial->isOpen());
        const QStringList lines = terminalText(form).split('\n');
        QVERIFY(lines.value(0).startsWith("Hinweis: 1200 Baud"));
        QCOMPARE(lines.value(1), board.path() + " geöffnet");
    }

    void portsThatCannotOpen_data() {
        QTest::addColumn<QString>("port");
        QTest::newRow("default COM3") << "COM3";
        QTest::newRow("empty") << "";
        QTest::newRow("missing device") << "/dev/zandrel-no-such-port";
        QTest::newRow("not a tty") << "/dev/null";
    }
    void portsThatCannotOpen() {
        QFETCH(QString, port);
        MainForm form;
        connectTo(form, port);
        QVERIFY(!form.serial->isOpen());
        QCOMPARE(terminalText(form), port + " konnte nicht geöffnet werden!\n");
        // A second try right away fails the same way; nothing is stuck.
        click(form.ui.btn_connection);
        QCOMPARE(terminalText(form).count("konnte nicht geöffnet werden!"), 2);
    }

    // Each port says what it is: known MicroPython boards first, then known USB-UART chips,
    // then the rest, each group by name; what the system says of an unknown device and its USB
    // ids where it has them.
    void portList() {
        const QList<PortInfo> ports{
            {"/dev/ttyUSB0", "CP2102 USB to UART Bridge Controller", "Silicon Labs", 0x10C4,
             0xEA60},
            {"/dev/ttyS0", "", "", std::nullopt, std::nullopt},
            {"/dev/ttyACM1", "Gadget", "ACME", 0x1234, 0xABCD},
            {"/dev/ttyACM0", "Board in FS mode", "MicroPython", 0x2E8A, 0x0005},
            {"COM10", "", "FTDI", 0x0403, 0x6001},
            {"COM9", "", "wch.cn", 0x1A86, 0x7523},
            {"/dev/ttyACM2", "", "Espressif", 0x303A, 0x4001},
        };
        QStringList labels;
        QStringList boards;
        for (const PortEntry& entry : describePorts(ports)) {
            labels << entry.label;
            if (entry.micropython)
                boards << entry.port;
        }
        QCOMPARE(labels, (QStringList{"/dev/ttyACM0 – Raspberry Pi Pico (MicroPython)",
                                      "/dev/ttyACM2 – ESP32-S2/S3 (MicroPython)",
                                      "/dev/ttyUSB0 – CP210x USB-UART (10C4:EA60)",
                                      "COM9 – CH340 USB-UART (1A86:7523)",
                                      "COM10 – FTDI FT232R USB-UART (0403:6001)",
                                      "/dev/ttyACM1 – Gadget (1234:ABCD)", "/dev/ttyS0"}));
        QCOMPARE(boards, (QStringList{"/dev/ttyACM0", "/dev/ttyACM2"}));
    }

    // Proposed at start: the one MicroPython board present; with none or several, nothing.
    void startRule() {
        const PortInfo pico{"/dev/ttyACM0", "", "", 0x2E8A, 0x0005};
        const PortInfo feather{"/dev/ttyACM1", "", "", 0x239A, 0x80F2};
        const PortInfo adapter{"/dev/ttyUSB0", "", "", 0x10C4, 0xEA60};
        QCOMPARE(boardPort(describePorts({adapter})), std::optional<QString>());
        QCOMPARE(boardPort(describePorts({adapter, pico})), std::optional<QString>("/dev/ttyACM0"));
        QCOMPARE(boardPort(describePorts({pico, feather})), std::optional<QString>());
    }

    // A board plugged in while the field names a port that isn't there is proposed, not
    // opened; the list shows what each port is, and choosing an entry puts in its name.
    void boardPluggedIn() {
        MainForm form;
        form.show();
        QList<PortInfo> present{{"/dev/ttyS0", "", "", std::nullopt, std::nullopt}};
        form.connection().setPortSource([&] { return present; });
        form.ui.ed_port->setText("COM3");
        present << PortInfo{"/dev/ttyACM0", "Board in FS mode", "MicroPython", 0x2E8A, 0x0005};
        QVERIFY(waitUntil([&] { return form.ui.ed_port->text() == "/dev/ttyACM0"; }, 10000));
        QVERIFY(terminalText(form).contains(
            "Board gefunden: /dev/ttyACM0 – Raspberry Pi Pico (MicroPython)"));
        QVERIFY(!form.serial->isOpen());

        // The user's own choice stays: a second board doesn't replace a port that is there.
        present << PortInfo{"/dev/ttyACM1", "", "", 0x239A, 0x80F2};
        QVERIFY(waitUntil([&] { return form.connection().ports().size() == 3; }, 10000));
        QCOMPARE(form.ui.ed_port->text(), QString("/dev/ttyACM0"));

        form.ui.ed_port->setText("x");
        click(form.ui.btn_ports);
        QAbstractItemView* popup = form.ui.ed_port->completer()->popup();
        QVERIFY(waitUntil([&] { return popup->isVisible(); }));
        QCOMPARE(popup->model()->rowCount(), 3);
        QCOMPARE(popup->model()->index(1, 0).data().toString(),
                 QString("/dev/ttyACM1 – Adafruit Feather RP2040 (MicroPython)"));
        popup->setCurrentIndex(popup->model()->index(1, 0));
        QTest::keyClick(popup, Qt::Key_Return);
        QCOMPARE(form.ui.ed_port->text(), QString("/dev/ttyACM1"));
    }

    void unpluggedDevice() {
        MainForm form;
        form.show();
        {
            FakeBoard board;
            connectTo(form, board.path());
            board.send("vorher\r\n");
            QVERIFY(waitUntil([&] { return terminalText(form).contains("vorher"); }));
            board.unplug();
            QVERIFY(waitUntil([&] { return form.serial->isLost(); }));
        }
        QVERIFY(terminalText(form).endsWith("Gerät nicht mehr erreichbar!\n"));
        // The port still counts as open until the user disconnects; writes report failure.
        QVERIFY(form.serial->isOpen());
        form.ui.ed_senddata->setText("print(1)");
        click(form.ui.btn_send);
        QVERIFY(terminalText(form).endsWith("Senden fehlgeschlagen!\n"));
        click(form.ui.btn_ctrlc);
        QCOMPARE(terminalText(form).count("Senden fehlgeschlagen!"), 2);

        click(form.ui.btn_connection);
        QCOMPARE(form.ui.btn_connection->text(), QString("Verbinden"));
        QVERIFY(!form.serial->isOpen());

        FakeBoard other;
        connectTo(form, other.path());
        QVERIFY(form.serial->isOpen());
        other.send("wieder da\r\n");
        QVERIFY(waitUntil([&] { return terminalText(form).endsWith("wieder da\n"); }));
    }
};

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
