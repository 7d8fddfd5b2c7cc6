// Listing, deleting and running board files against a scripted board: the exact bytes, what
// the terminal shows meanwhile, and what ends up in the list.
#include "app/boardentrymodel.h"
#include "app/mainform.h"
#include "boardtest.h"
#include "fakeboard.h"
#include "line/line.h"
#include "testliteral.h"
#include "uitest.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

class TestFileList : public BoardTest {
    Q_OBJECT

    QStringList entries() const { return itemTexts(form->ui.filelist); }
    // The board answers the listing with its echo lines, `listing`, and a prompt; the question
    // for its folders and sizes with the current folder (the first of `folders`), each listed
    // entry (a folder where `folders` names it, else a file of 100 bytes), and no statvfs.
    // Other lines get their echo and a prompt.
    void answerListingWith(const QByteArray& listing, const QByteArray& folders = "['/']") {
        const QStringList folderNames = TestLiteral::readList(folders).value_or(QStringList());
        const QStringList names = TestLiteral::readList(listing).value_or(QStringList());
        QByteArray details = detailsLine(folderNames.value(0), names, folderNames.mid(1));
        details += "Traceback (most recent call last):\r\nAttributeError: 'module' object has "
                   "no attribute 'statvfs'\r\n";
        board->setResponder([listing, details](QByteArray line) -> QByteArray {
            if (line.startsWith('\n'))
                line.remove(0, 1); // the LF of the line before, which ends no line here
            if (line.endsWith("os.listdir()"))
                return "import os\r\n>>> os.listdir()\r\n" + listing + ">>> ";
            if (line.startsWith(foldersQuestion))
                return line + "\r\n" + details + ">>> ";
            if (line == "import os")
                return QByteArray(); // answered with the listing's line
            return line + "\r\n>>> ";
        });
    }
    static constexpr const char* foldersQuestion =
        "l = os.listdir(); print([os.getcwd(), str(len(l)), str(sum(len(n) for n in l))] + "
        "['d' if os.stat(n)[0] & 0x4000 else str(os.stat(n)[6]) for n in l]); "
        "print(['v'] + [str(v) for v in os.statvfs('.')])";
    // The board's answer about `names`: each a folder where `folderNames` says so, else a file
    // of 100 bytes times its place (1-based).
    static QByteArray detailsLine(const QString& folder, const QStringList& names,
                                  const QStringList& folderNames) {
        qint64 length = 0;
        QByteArray sizes;
        for (int i = 0; i < names.size(); ++i) {
            length += names[i].toUcs4().size();
            sizes += ", '" +
                     (folderNames.contains(names[i]) ? QByteArray("d")
                                                     : QByteArray::number(100 * (i + 1))) +
                     "'";
        }
        return "[" + TestLiteral::write(folder) + ", '" + QByteArray::number(names.size()) +
               "', '" + QByteArray::number(length) + "'" + sizes + "]\r\n";
    }
    QStringList folderEntries() const {
        QStringList names;
        for (const QString& name : entries())
            if (entryIsFolder(*form, name))
                names << name;
        return names;
    }
    void list() { QVERIFY(listFiles(*form)); }
    // The list shows `names` (as a board listed them), the terminal is empty again.
    void listed(const QByteArray& names) {
        answerListingWith(names);
        list();
        click(form->ui.btn_terminaldel);
        board->clearReceived();
    }

private slots:
    void listing() {
        answerListingWith("['a.txt', 'my file.py', \"it's,gr\\xf6\\xdfe.py\"]\r\n",
                          "['/lib', \"it's,gr\\xf6\\xdfe.py\"]");
        list();
        QCOMPARE(board->received(),
                 "import os\r\nos.listdir()\r\n" + QByteArray(foldersQuestion) + "\r");
        QCOMPARE(board->linesAhead(), 0);
        // Folders first, then files by name.
        QCOMPARE(entries(), (QStringList{"it's,größe.py", "a.txt", "my file.py"}));
        QCOMPARE(folderEntries(), QStringList{"it's,größe.py"});
        QVERIFY(!entryIndex(*form, "it's,größe.py").data(Qt::DecorationRole).isNull());
        QVERIFY(entryIndex(*form, "a.txt").data(Qt::DecorationRole).isNull());
        QCOMPARE(form->ui.lbl_boarddir->text(), QString("/lib"));
        // The listing's replies went to the listing: only what came after it reached the view.
        QCOMPARE(terminalText(*form), QString(">>> "));
        QVERIFY(receivesAgain(*form, *board));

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
        listed("['alt']\r\n");
        board->setResponder({});
        QElapsedTimer clock;
        clock.start();
        click(form->ui.btn_listfiles);
        QVERIFY(clock.elapsed() < 1000); // the window doesn't wait for the board's three seconds
        QVERIFY(boardIdle(*form));
        QVERIFY(clock.elapsed() >= 2900); // the listing waits up to three seconds
        // The list stays, and a line says why.
        QCOMPARE(entries(), QStringList{"alt"});
        QVERIFY(terminalText(*form).contains("Das Board antwortet nicht: keine Liste erhalten\n"));
        click(form->ui.btn_terminaldel);
        board->send("noch da");
        QVERIFY(waitUntil([&] { return terminalText(*form) == "noch da"; }));
    }

    void invalidUtf8LeavesList() {
        listed("['x.py', 'y.py']\r\n");
        answerListingWith("['\xff.py']\r\n");
        list();
        QCOMPARE(entries(), (QStringList{"x.py", "y.py"}));
        QVERIFY(receivesAgain(*form, *board));
    }

    void refusedWrite() {
        listed("['alt']\r\n");
        board->unplug();
        QVERIFY(waitUntil([&] { return form->serial->isLost(); }));
        list();
        QVERIFY(terminalText(*form).endsWith("Senden fehlgeschlagen!\n"));
        QCOMPARE(entries(), QStringList{"alt"});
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
        listed("['other.py', " + literal + "]\r\n");
        // The board answers the removal; the list is listed again and follows.
        auto listing = std::make_shared<QByteArray>("['other.py', " + literal + "]");
        board->setResponder([listing](QByteArray line) -> QByteArray {
            if (line.startsWith('\n'))
                line.remove(0, 1);
            if (line.startsWith("os.remove("))
                *listing = "['other.py']";
            if (line.endsWith("os.listdir()"))
                return "import os\r\n>>> os.listdir()\r\n" + *listing + "\r\n>>> ";
            return line + "\r\n>>> ";
        });
        QVERIFY(selectEntry(*form, name));
        click(form->ui.btn_delfile);
        QVERIFY(boardIdle(*form));
        const QByteArray removal = "import os\r\nos.remove(" + literal + ")\r\n";
        QVERIFY2(board->received().startsWith(removal + "import os\r\nos.listdir()\r\n"),
                 board->received().constData());
        QCOMPARE(entries(), QStringList{"other.py"});
        // The board's answer to the removal shows in the terminal.
        QVERIFY(terminalText(*form).startsWith("import os\n>>> os.remove("));
        board->clearReceived();

        listed("['other.py', " + literal + "]\r\n");
        QVERIFY(selectEntry(*form, name));
        click(form->ui.btn_runfile);
        QVERIFY(board->waitForReceived(")\r\n"));
        QCOMPARE(board->received(), "execfile(" + literal + ", globals())\r\n");
        // The line is read on: the board's answer shows.
        board->send("Traceback\r\n");
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith("Traceback\n"); }));
    }

    // A board that ends a typed line at LF too answers each LF of the removal's CR LF with a
    // prompt of its own: the work reads them, and the terminal keeps one prompt; nothing comes
    // after the work.
    void doubledPromptsOfCrLf() {
        listed("['a.py']\r\n");
        board->setResponder([](QByteArray line) -> QByteArray {
            // The LF that ends a line typed with CR LF is answered right after the line: an
            // empty line's prompt.
            if (line.startsWith('\n'))
                line.remove(0, 1);
            if (line.startsWith(foldersQuestion))
                return line + "\r\n" + detailsLine("/", {}, {}) + ">>> ";
            if (line == "os.listdir()")
                return line + "\r\n[]\r\n>>> >>> ";
            return line + "\r\n>>> >>> ";
        });
        QVERIFY(selectEntry(*form, "a.py"));
        click(form->ui.btn_delfile);
        QVERIFY(boardIdle(*form));
        QVERIFY(waitUntil([&] { return entries().isEmpty(); }));
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith("')\n>>> "); }));
        const QString shown = terminalText(*form);
        QCOMPARE(shown, QString("import os\n>>> os.remove('a.py')\n>>> "));
        pump(200);
        QCOMPARE(terminalText(*form), shown);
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
        QCOMPARE(folderEntries(), (QStringList{"größe", "it's"}));
        board->clearReceived();
        const QString name = action.section(' ', 1);
        if (action.startsWith("enter")) {
            doubleClickEntry(*form, name);
        } else if (action == "up") {
            click(form->ui.btn_dirup);
        } else {
            answerInputSoon(this, name);
            click(form->ui.btn_mkdir);
            QVERIFY(board->waitForReceived("os.listdir()\r\n"));
        }
        QVERIFY(boardIdle(*form));
        QCOMPARE(board->received(),
                 statement + "import os\r\nos.listdir()\r\n" + QByteArray(foldersQuestion) + "\r");
        QVERIFY(receivesAgain(*form, *board));
    }

    // Folders first, then files; case, umlauts and numbers as a German reader expects.
    void sortOrder() {
        answerListingWith("['zeta.py', 'Beta.py', '\\xe4pfel.txt', 'file10.py', 'file2.py', "
                          "'lib', 'Apfel.txt', '_boot.py', 'Daten']\r\n",
                          "['/', 'lib', 'Daten']");
        list();
        QCOMPARE(entries(), (QStringList{"Daten", "lib", "_boot.py", "Apfel.txt", "äpfel.txt",
                                         "Beta.py", "file2.py", "file10.py", "zeta.py"}));
    }

    void sizesAsRead_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("bytes") << qint64(512) << "512 B";
        QTest::newRow("kB") << qint64(1229) << "1,2 kB";
        QTest::newRow("MB") << qint64(2 * 1024 * 1024 + 400000) << "2,4 MB";
        QTest::newRow("GB") << qint64(2048) * 1024 * 1024 - 100 * 1024 * 1024 << "1,9 GB";
    }
    void sizesAsRead() {
        QFETCH(qint64, bytes);
        QFETCH(QString, shown);
        QCOMPARE(readableSize(bytes), shown);
    }

    // Sizes of files with awkward names, and the free space where the board has statvfs.
    void sizesAndFreeSpace() {
        const QStringList names{"it's", "back\\slash", QString::fromUtf8("ümlaut"), "a b", "x,y"};
        const QByteArray listing = TestLiteral::writeList(names) + "\r\n";
        const QByteArray details =
            detailsLine("/", names, {}) +
            "['v', '4096', '4096', '512', '300', '300', '0', '0', '0', '0', '255']\r\n";
        board->setResponder([listing, details](QByteArray line) -> QByteArray {
            if (line.startsWith('\n'))
                line.remove(0, 1);
            if (line.endsWith("os.listdir()"))
                return "import os\r\n>>> os.listdir()\r\n" + listing + ">>> ";
            if (line.startsWith(foldersQuestion))
                return line + "\r\n" + details + ">>> ";
            return QByteArray();
        });
        list();
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(entrySize(*form, names[i]), qint64(100 * (i + 1)));
        QCOMPARE(form->ui.lbl_freespace->text(), QString("frei: 1,2 MB von 2,0 MB"));

        // Without statvfs (the default answer): nothing shown.
        answerListingWith("['a.py']\r\n");
        list();
        QCOMPARE(form->ui.lbl_freespace->text(), QString());
    }

    // A reply to the details that is cut short or garbled, or that tells of another folder
    // than the one listed, leaves the names as listed, unsorted and without sizes, and says why.
    void detailsNotUsable_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("reason");
        QTest::newRow("cut short") << QByteArray("['/'") << "keine Antwort";
        QTest::newRow("folder changed meanwhile")
            << QByteArray("['/', '3', '12', '1', '2', '3']") << "der Ordner hat sich geändert";
    }
    void detailsNotUsable() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, reason);
        board->setResponder([reply](QByteArray line) -> QByteArray {
            if (line.startsWith('\n'))
                line.remove(0, 1);
            if (line.endsWith("os.listdir()"))
                return "import os\r\n>>> os.listdir()\r\n['b.py', 'a.py']\r\n>>> ";
            if (line.startsWith(foldersQuestion))
                return line + "\r\n" + reply + "\r\n>>> ";
            return QByteArray();
        });
        list();
        QCOMPARE(entries(), (QStringList{"b.py", "a.py"}));
        QVERIFY(terminalText(*form).contains("Ordner und Größen nicht lesbar: " + reason));
    }

    // Rename: the exact line, one that names an existing entry is refused on the board's side,
    // and names that aren't names here never reach the board.
    void rename_data() {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QByteArray>("line"); // what goes to the board; empty: nothing
        QTest::addColumn<QString>("logLine");
        QTest::newRow("new name")
            << QString::fromUtf8("neu ä.py")
            << QByteArray("import os; print('zandrel: exists') if 'neu \\xe4.py' in os.listdir() "
                          "else os.rename('a.py', 'neu \\xe4.py')\r")
            << QString();
        QTest::newRow("existing name")
            << "b.py"
            << QByteArray("import os; print('zandrel: exists') if 'b.py' in os.listdir() else "
                          "os.rename('a.py', 'b.py')\r")
            << QString::fromUtf8("„b.py“ gibt es schon");
        QTest::newRow("empty") << "" << QByteArray() << "der neue Name ist leer";
        QTest::newRow("slash") << "lib/x.py" << QByteArray()
                               << QString::fromUtf8("„lib/x.py“ ist kein Name im aktuellen Ordner");
    }
    void rename() {
        QFETCH(QString, to);
        QFETCH(QByteArray, line);
        QFETCH(QString, logLine);
        const bool sent = !line.isEmpty();
        answerListingWith("['a.py', 'b.py']\r\n");
        list();
        FakeBoard* b = board;
        board->setResponder([b](QByteArray line) -> QByteArray {
            if (line.startsWith("import os; print('zandrel: exists') if 'b.py'"))
                return line + "\r\nzandrel: exists\r\n>>> ";
            return line + "\r\n>>> ";
        });
        board->clearReceived();
        QVERIFY(selectEntry(*form, "a.py"));
        answerInputSoon(this, to);
        click(form->ui.btn_rename);
        // The board is asked, or the log says why not.
        QVERIFY(waitUntil([&] {
            return board->received(0).contains("os.listdir()\r\n") ||
                   terminalText(*form).contains("Nicht umbenannt");
        }));
        QVERIFY(boardIdle(*form));
        const QByteArray wire = board->received();
        if (sent)
            QVERIFY2(wire.startsWith(line), wire.constData());
        else
            QCOMPARE(wire, QByteArray());
        if (!logLine.isEmpty())
            QVERIFY2(terminalText(*form).contains("Nicht umbenannt: " + logLine),
                     qPrintable(terminalText(*form)));
        // The list is listed again after a rename that went to the board.
        QCOMPARE(wire.contains("os.listdir()\r\n"), sent);
    }

    // A file is entered no further and removed at once with remove(); what a folder holds is
    // counted first (for the question before deleting it with its content).
    void foldersAndFiles() {
        answerListingWith("['lib', 'x.py']\r\n", "['/', 'lib']");
        list();
        board->clearReceived();
        doubleClickEntry(*form, "x.py");
        QVERIFY(!form->engine().busy());
        QCOMPARE(board->received(), QByteArray());
        QVERIFY(selectEntry(*form, "x.py"));
        click(form->ui.btn_delfile);
        QVERIFY(board->waitForReceived(")\r\n"));
        QVERIFY(board->received().startsWith("import os\r\nos.remove('x.py')\r\n"));
        QVERIFY(boardIdle(*form));
        board->clearReceived();
        QVERIFY(selectEntry(*form, "lib"));
        click(form->ui.btn_delfile);
        QVERIFY(board->waitForReceived("import ubinascii; print(globals().get('zv'))\r"));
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
        doubleClickEntry(*form, "lib");
        QVERIFY(
            waitUntil([&] { return terminalText(*form).contains("OSError: [Errno 2] ENOENT\n"); }));
    }

    // The new folder's name comes from an input dialog.
    void mkdirThroughDialog() {
        answerListingWith("[]\r\n");
        answerInputSoon(this, "neu");
        click(form->ui.btn_mkdir);
        QVERIFY(waitUntil([&] { return board->received(0).contains("os.mkdir('neu')\r"); }));
        QVERIFY(boardIdle(*form));
    }

    // A board busy in an endless printing loop takes the listing's lines as its program's
    // input and never answers them: its output isn't names. The list stays, the output shows,
    // and the wait ends at the listing's bound.
    void busyBoard() {
        listed("['alt.py']\r\n");
        board->chatter("Messwert 42\r\n");
        QElapsedTimer clock;
        clock.start();
        list();
        QVERIFY(clock.elapsed() < 4000);
        QCOMPARE(entries(), QStringList{"alt.py"});
        QVERIFY(waitUntil([&] { return terminalText(*form).contains("Messwert 42\n"); }));

        // Delete goes into the program's input too; the output keeps showing meanwhile.
        QVERIFY(selectEntry(*form, "alt.py"));
        click(form->ui.btn_delfile);
        QVERIFY(form->engine().busy());
        click(form->ui.btn_terminaldel);
        QVERIFY(waitUntil([&] { return terminalText(*form).contains("Messwert 42\n"); }));
        QVERIFY(boardIdle(*form));
    }

    void noCurrentEntryWritesNothing() {
        answerListingWith("['a.py', 'b.py']\r\n");
        list();
        board->clearReceived();
        QVERIFY(!form->ui.filelist->currentIndex().isValid());
        click(form->ui.btn_delfile);
        click(form->ui.btn_runfile);
        QCOMPARE(board->received(), QByteArray());
    }

    void portClosedDoesNothing() {
        listed("['a.py']\r\n");
        QVERIFY(selectEntry(*form, "a.py"));
        click(form->ui.btn_connection);
        for (QPushButton* button :
             {form->ui.btn_listfiles, form->ui.btn_delfile, form->ui.btn_runfile})
            click(button);
        QVERIFY(!form->engine().busy());
        QCOMPARE(board->received(), QByteArray());
        QCOMPARE(terminalText(*form), QString());
        // Nothing of the board stays in the list once its port is closed.
        QCOMPARE(entries(), QStringList());
    }
};

QTEST_MAIN(TestFileList)
#include "tst_filelist.moc"
