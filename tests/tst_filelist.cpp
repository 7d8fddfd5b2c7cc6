// Listing, deleting and running board files against a scripted board: the exact bytes, the
// suspended receive poll, and what ends up in the list.
#include "app/mainform.h"
#include "boardtest.h"
#include "fakeboard.h"
#include "terminal/serialport.h"
#include "uitest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class TestFileList : public BoardTest {
    Q_OBJECT

    QStringList entries() const { return itemTexts(form->ui.filelist); }
    // The board answers the listing with its echo lines, `listing`, and a prompt; the question
    // for its folders with `folders` (the current folder first). Other statements get their
    // echo and a prompt.
    void answerListingWith(const QByteArray& listing, const QByteArray& folders = "['/']") {
        board->setResponder([listing, folders](QByteArray line) -> QByteArray {
            if (line.startsWith('\n'))
                line.remove(0, 1); // the LF of the line before, which ends no line here
            if (line.endsWith("os.listdir()"))
                return "import os\r\n>>> os.listdir()\r\n" + listing + ">>> ";
            if (line.startsWith(foldersQuestion))
                return line + "\r\n" + folders + "\r\n>>> ";
            if (line.startsWith("import os;"))
                return line + "\r\n>>> ";
            return QByteArray();
        });
    }
    static constexpr const char* foldersQuestion =
        "print([os.getcwd()] + [n for n in os.listdir() if os.stat(n)[0] & 0x4000])";
    // A double-click on the entry, as a user's.
    void doubleClick(QListWidgetItem* item) {
        const QPoint at = form->ui.filelist->visualItemRect(item).center();
        QTest::mouseClick(form->ui.filelist->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(form->ui.filelist->viewport(), Qt::LeftButton, {}, at);
    }
    QStringList folderEntries() const {
        QStringList names;
        for (int i = 0; i < form->ui.filelist->count(); ++i)
            if (MainForm::isFolder(form->ui.filelist->item(i)))
                names << form->ui.filelist->item(i)->text();
        return names;
    }
    void list() {
        click(form->ui.btn_listfiles);
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith(">>> "); }));
    }

private slots:
    void listing() {
        answerListingWith("['a.txt', 'my file.py', \"it's,gr\\xf6\\xdfe.py\"]\r\n",
                          "['/lib', \"it's,gr\\xf6\\xdfe.py\"]");
        list();
        QCOMPARE(board->received(),
                 "import os\r\nos.listdir()\r\n" + QByteArray(foldersQuestion) + "\r");
        QCOMPARE(board->linesAhead(), 0);
        QCOMPARE(entries(), (QStringList{"a.txt", "my file.py", "it's,größe.py"}));
        QCOMPARE(folderEntries(), QStringList{"it's,größe.py"});
        QVERIFY(!form->ui.filelist->item(2)->icon().isNull());
        QCOMPARE(form->ui.lbl_boarddir->text(), QString("/lib"));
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

    // Entering, leaving, making and removing folders, with names as exact literals; each
    // change of folder is followed by a listing.
    void folderStatements_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("statement");
        QTest::newRow("enter, quote")
            << "enter it's" << QByteArray("import os; os.chdir('it\\'s')\r");
        QTest::newRow("enter, non-ascii")
            << "enter größe" << QByteArray("import os; os.chdir('gr\\xf6\\xdfe')\r");
        QTest::newRow("up") << "up" << QByteArray("import os; os.chdir('..')\r");
        QTest::newRow("mkdir, quote")
            << "mkdir it's" << QByteArray("import os; os.mkdir('it\\'s')\r");
        QTest::newRow("mkdir, non-ascii")
            << "mkdir größe" << QByteArray("import os; os.mkdir('gr\\xf6\\xdfe')\r");
    }
    void folderStatements() {
        QFETCH(QString, action);
        QFETCH(QByteArray, statement);
        answerListingWith("['it\\'s', 'gr\\xf6\\xdfe', 'x.py']\r\n",
                          "['/', \"it's\", 'gr\\xf6\\xdfe']");
        list();
        QCOMPARE(folderEntries(), (QStringList{"it's", "größe"}));
        board->clearReceived();
        const QString name = action.section(' ', 1);
        if (action.startsWith("enter")) {
            doubleClick(form->ui.filelist->findItems(name, Qt::MatchExactly).first());
        } else if (action == "up") {
            click(form->ui.btn_dirup);
        } else {
            form->makedir(name);
        }
        QCOMPARE(board->received(),
                 statement + "import os\r\nos.listdir()\r\n" + QByteArray(foldersQuestion) + "\r");
        QVERIFY(form->sertimer->isActive());
    }

    // A file is entered no further and removed at once with remove(); what a folder holds is
    // counted first (for the question before deleting it with its content).
    void foldersAndFiles() {
        answerListingWith("['lib', 'x.py']\r\n", "['/', 'lib']");
        list();
        board->clearReceived();
        doubleClick(form->ui.filelist->item(1));
        pump(50);
        QCOMPARE(board->received(), QByteArray());
        form->ui.filelist->setCurrentRow(1);
        click(form->ui.btn_delfile);
        QVERIFY(board->waitForReceived(")\r\n"));
        QCOMPARE(board->received(), QByteArray("import os\r\nos.remove('x.py')\r\n"));
        board->clearReceived();
        form->ui.filelist->setCurrentRow(0);
        click(form->ui.btn_delfile);
        QVERIFY(board->waitForReceived("import os, ubinascii\r"));
        QVERIFY(transferEnds(*form));
    }

    // The board's error (a folder that is gone) shows in the terminal.
    void folderError() {
        answerListingWith("['lib']\r\n", "['/', 'lib']");
        list();
        board->setResponder([](const QByteArray& line) -> QByteArray {
            return line +
                   "\r\nTraceback (most recent call last):\r\nOSError: [Errno 2] ENOENT\r\n>>> ";
        });
        form->enterdir(form->ui.filelist->item(0));
        QVERIFY(
            waitUntil([&] { return terminalText(*form).contains("OSError: [Errno 2] ENOENT\n"); }));
    }

    // The new folder's name comes from an input dialog.
    void mkdirThroughDialog() {
        answerListingWith("[]\r\n");
        QTimer::singleShot(200, this, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QInputDialog*>(w); dialog && dialog->isVisible()) {
                    dialog->setTextValue("neu");
                    dialog->accept();
                }
        });
        click(form->ui.btn_mkdir);
        QVERIFY(waitUntil([&] { return board->received(0).contains("os.mkdir('neu')\r"); }));
    }

    // A board busy in an endless printing loop takes the listing's lines as its program's
    // input and never answers them: its output isn't names. The list stays, the output shows,
    // and the wait ends at the listing's bound.
    void busyBoard() {
        answerListingWith("['a.py']\r\n");
        form->ui.filelist->addItems({"alt.py"});
        board->chatter("Messwert 42\r\n");
        QElapsedTimer clock;
        clock.start();
        click(form->ui.btn_listfiles);
        QVERIFY(clock.elapsed() < 4000);
        QCOMPARE(entries(), QStringList{"alt.py"});
        QVERIFY(waitUntil([&] { return terminalText(*form).contains("Messwert 42\n"); }));
        QVERIFY(form->sertimer->isActive());

        // Delete goes into the program's input too; the output keeps showing, nothing waits.
        form->ui.filelist->setCurrentRow(0);
        clock.restart();
        click(form->ui.btn_delfile);
        QVERIFY(clock.elapsed() < 1000);
        click(form->ui.btn_terminaldel);
        QVERIFY(waitUntil([&] { return terminalText(*form).contains("Messwert 42\n"); }));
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
