// Listing, deleting and running board files against a scripted board: the exact bytes, the
// suspended receive poll, and what ends up in the list.
#include "app/mainform.h"
#include "boardtest.h"
#include "fakeboard.h"
#include "terminal/serialport.h"
#include "uitest.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class TestFileList : public BoardTest {
    Q_OBJECT

    QStringList entries() const { return itemTexts(form->ui.filelist); }
    // The board answers the listing with its echo lines, `listing`, and a prompt.
    void answerListingWith(const QByteArray& listing) {
        board->setResponder([listing](const QByteArray& line) -> QByteArray {
            if (line.endsWith("os.listdir()"))
                return "import os\r\n>>> os.listdir()\r\n" + listing + ">>> ";
            return QByteArray();
        });
    }
    void list() {
        click(form->ui.btn_listfiles);
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith(">>> "); }));
    }

private slots:
    void listing() {
        answerListingWith("['a.txt', 'my file.py', \"it's,gr\\xf6\\xdfe.py\"]\r\n");
        list();
        QCOMPARE(board->received(), QByteArray("import os\r\nos.listdir()\r\n"));
        QCOMPARE(entries(), (QStringList{"a.txt", "my file.py", "it's,größe.py"}));
        // The poll was stopped: only what came after the listing line reached the view.
        QCOMPARE(terminalText(*form), QString(">>> "));
        QVERIFY(form->sertimer->isActive());

        answerListingWith("[]\r\n");
        list();
        QCOMPARE(entries(), QStringList());
    }

    // Replies that aren't a list are cut up as they stand.
    void nonListReplies_data() {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("error text")
            << QByteArray("Traceback, [x]\r\n") << QStringList{"Traceback", "x"};
        QTest::newRow("unclosed") << QByteArray("['a b', 'c\r\n") << QStringList{"ab", "c"};
    }
    void nonListReplies() {
        QFETCH(QByteArray, listing);
        QFETCH(QStringList, names);
        answerListingWith(listing);
        list();
        QCOMPARE(entries(), names);
    }

    void silentBoard() {
        form->ui.filelist->addItem("alt");
        click(form->ui.btn_listfiles);
        QCOMPARE(entries(), QStringList{""});
        QVERIFY(form->sertimer->isActive());
        board->send("noch da");
        QVERIFY(waitUntil([&] { return terminalText(*form) == "noch da"; }));
    }

    void invalidUtf8LeavesList() {
        form->ui.filelist->addItems({"x.py", "y.py"});
        answerListingWith("['\xff.py']\r\n");
        list();
        QCOMPARE(entries(), (QStringList{"x.py", "y.py"}));
        QVERIFY(form->sertimer->isActive());
    }

    void refusedWrite() {
        form->ui.filelist->addItem("alt");
        board->unplug();
        QVERIFY(waitUntil([&] { return form->serial->isLost(); }));
        click(form->ui.btn_listfiles);
        QVERIFY(terminalText(*form).endsWith("Senden fehlgeschlagen!\n"));
        QCOMPARE(entries(), QStringList{"alt"});
        QVERIFY(form->sertimer->isActive());
    }

    void deleteAndRun_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("literal");
        QTest::newRow("plain") << "main.py" << QByteArray("'main.py'");
        QTest::newRow("blank, comma, quote") << "it's a,b.py" << QByteArray("'it\\'s a,b.py'");
        QTest::newRow("non-ascii") << "größe.py" << QByteArray("'gr\\xf6\\xdfe.py'");
    }
    void deleteAndRun() {
        QFETCH(QString, name);
        QFETCH(QByteArray, literal);
        form->ui.filelist->addItems({"other.py", name});
        form->ui.filelist->setCurrentRow(1);
        click(form->ui.btn_delfile);
        QVERIFY(board->waitForReceived(")\r\n"));
        QCOMPARE(board->received(), "import os\r\nos.remove(" + literal + ")\r\n");
        QCOMPARE(form->ui.filelist->count(), 2); // stays until the next listing
        board->clearReceived();

        click(form->ui.btn_runfile);
        QVERIFY(board->waitForReceived(")\r\n"));
        QCOMPARE(board->received(), "execfile(" + literal + ", globals())\r\n");
        // The poll keeps running: the board's answer shows.
        board->send("Traceback\r\n");
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith("Traceback\n"); }));
    }

    void noCurrentEntryWritesNothing() {
        answerListingWith("['a.py', 'b.py']\r\n");
        list();
        board->clearReceived();
        QCOMPARE(form->ui.filelist->currentItem(), nullptr);
        click(form->ui.btn_delfile);
        click(form->ui.btn_runfile);
        QCOMPARE(board->received(), QByteArray());
    }

    void portClosedDoesNothing() {
        click(form->ui.btn_connection);
        click(form->ui.btn_terminaldel);
        form->ui.filelist->addItem("a.py");
        form->ui.filelist->setCurrentRow(0);
        for (QPushButton* button :
             {form->ui.btn_listfiles, form->ui.btn_delfile, form->ui.btn_runfile})
            click(button);
        QCOMPARE(board->received(), QByteArray());
        QCOMPARE(terminalText(*form), QString());
        QCOMPARE(form->ui.filelist->count(), 1);
        QVERIFY(!form->sertimer->isActive());
    }
};

QTEST_MAIN(TestFileList)
#include "tst_filelist.moc"
