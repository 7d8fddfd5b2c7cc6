// Opening and closing the port through the connection button, and a device that vanishes.
#include "app/mainform.h"
#include "fakeboard.h"
#include "terminal/serialline.h"
#include "uitest.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class TestConnection : public QObject {
    Q_OBJECT
private slots:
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
