// Start-up and the window: defaults, title, icon, log lines, close, and a form that can't be used.
#include "app/formloader.h"
#include "app/mainform.h"
#include "app/plotpane.h"
#include "app/translations.h"
#include "fakeboard.h"
#include "line/line.h"
#include "plot/plotterdock.h"
#include "uitest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>

// Drives the main window through its widgets and public members, and runs the program itself as a
// process where start-up has to fail. The window finds its form and icon through the current
// directory, so tests that change either one build a temporary folder and work from there. The
// current directory, the environment, the default locale and the installed translators belong to
// the whole process; a test that changes one in-process puts it back for the tests after it.
// Functions ending in _data supply the rows for the test of the same name.
class TestWindow : public QObject {
    Q_OBJECT

    // Writes a form (the real one, possibly changed) and optionally the icon into a new folder.
    static void prepareFolder(const QTemporaryDir& dir, const QByteArray& form, bool withIcon) {
        // Null, not merely empty, means no form file: QByteArray() leaves the folder without one,
        // while an empty but non-null array would still create a file.
        if (!form.isNull()) {
            // The file object ends with this block, which closes the file and flushes it before a
            // window or process reads it.
            QFile out(dir.filePath("zandrel.ui"));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(form);
        }
        // QFile::copy() doesn't overwrite, so the folder must not hold an icon yet.
        if (withIcon)
            QVERIFY(QFile::copy(ZANDREL_FORMS_DIR "/icon.ico", dir.filePath("icon.ico")));
    }
    // Returns a null array when the form can't be read, which prepareFolder() takes as "write no
    // form".
    static QByteArray realForm() {
        QFile in(ZANDREL_FORMS_DIR "/zandrel.ui");
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

private slots:
    void defaults() {
        MainForm form;
        // The two escaped bytes are the UTF-8 form of one character, the micro sign, so the text
        // needs fromUtf8().
        QCOMPARE(form.windowTitle(), QString::fromUtf8("Zandrel Version 1.1 (\xc2\xb5Py Edition)"));
        QCOMPARE(form.ui.ed_port->text(), QString("COM3"));
        QCOMPARE(form.ui.ed_baud->text(), QString("115200"));
        QCOMPARE(form.lineending, QString("\r\n"));
        QCOMPARE(form.ui.btn_connection->text(), QString("Verbinden"));
        QVERIFY(!form.serial->isOpen());
        QVERIFY(!form.filetoupload.has_value());
        QVERIFY(!form.windowIcon().isNull());
        QVERIFY(form.ui.terminal->isReadOnly());
        // Zero would mean no limit; a positive count keeps a long session from growing the
        // terminal without end.
        QVERIFY(form.ui.terminal->maximumBlockCount() > 0);
        QVERIFY(form.ui.ed_port->completer()); // offers the ports present
    }

    // Started by ./run, the window already names the virtual board's port.
    void portFromEnvironment() {
        qputenv("ZANDREL_PORT", "/dev/pts/42");
        MainForm form;
        // Unset before the comparison, because a failing QCOMPARE returns at once and would leave
        // the variable to later tests.
        qunsetenv("ZANDREL_PORT");
        QCOMPARE(form.ui.ed_port->text(), QString("/dev/pts/42"));
    }

    // On a German desktop Qt's own dialogs speak German too, from Qt's catalogue.
    void germanDialogs() {
        const QLocale before;
        // Set before the translations are installed and the window is built, so that both come up
        // under the German locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        installQtTranslations(*qApp);
        MainForm form;
        form.show();
        click(form.ui.btn_uploadfile);
        QFileDialog* dialog = nullptr;
        QVERIFY(waitUntil([&] {
            // The search also sets the outer pointer: other widgets cast to null, and when the
            // lambda returns true the pointer is at the visible dialog.
            for (QWidget* w : QApplication::topLevelWidgets())
                if ((dialog = qobject_cast<QFileDialog*>(w)) && dialog->isVisible())
                    return true;
            return false;
        }));
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        // The & only marks the shortcut letter, so it is taken out before comparing.
        QCOMPARE(buttons->button(QDialogButtonBox::Open)->text().remove('&'), QString("Öffnen"));
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text().remove('&'),
                 QString("Abbrechen"));
        dialog->reject();
        // Removing a translator doesn't delete it; it stays a child of the application but no
        // longer translates anything for later tests.
        for (QTranslator* t : qApp->findChildren<QTranslator*>())
            QCoreApplication::removeTranslator(t);
        QLocale::setDefault(before);
    }

    void iconMissingIsSilent() {
        QTemporaryDir dir;
        prepareFolder(dir, realForm(), false);
        const QString old = QDir::currentPath();
        // Switched only while the window is constructed, and back before the checks, so a failing
        // check can't leave the process in a folder that is about to be deleted.
        QDir::setCurrent(dir.path());
        MainForm form;
        QDir::setCurrent(old);
        QVERIFY(form.windowIcon().isNull());
        QCOMPARE(terminalText(form), QString());
    }

    void titleReplacesTheFormsTitle() {
        QTemporaryDir dir;
        QByteArray form = realForm();
        // The search text must match the form file exactly; otherwise replace() changes nothing
        // and the test runs with the ordinary title.
        form.replace("<string>Zandrel</string>", "<string>Something else</string>");
        prepareFolder(dir, form, true);
        const QString old = QDir::currentPath();
        QDir::setCurrent(dir.path());
        MainForm window;
        QDir::setCurrent(old);
        QCOMPARE(window.windowTitle(),
                 QString::fromUtf8("Zandrel Version 1.1 (\xc2\xb5Py Edition)"));
    }

    // A log line goes at the end, wherever the user put the view's cursor, and scrolls there.
    void addlogAppendsAndScrolls() {
        MainForm form;
        form.show();
        // Enough lines to overflow the view, so that there is something to scroll.
        for (int i = 0; i < 200; ++i)
            form.addlog(QString("Zeile %1").arg(i));
        // textCursor() returns a copy, so moving it has no effect on the view until
        // setTextCursor().
        QTextCursor cursor = form.ui.terminal->textCursor();
        cursor.setPosition(0);
        form.ui.terminal->setTextCursor(cursor);
        QScrollBar* bar = form.ui.terminal->verticalScrollBar();
        bar->setValue(0);
        form.addlog("unten");
        // Shows that nothing went in at the cursor, and that the block limit is high enough to
        // keep the first line.
        QVERIFY(terminalText(form).startsWith("Zeile 0\n"));
        QVERIFY(terminalText(form).endsWith("Zeile 199\nunten\n"));
        QCOMPARE(form.ui.terminal->textCursor().position(), 0);
        // Without a scroll range the next check would pass as 0 == 0.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
    }

    void delterm() {
        MainForm form;
        form.addlog("weg damit");
        click(form.ui.btn_terminaldel);
        QCOMPARE(terminalText(form), QString());
    }

    void closeClosesThePort() {
        // Declared before the window, so the board outlives it.
        FakeBoard board;
        MainForm form;
        form.show();
        connectTo(form, board.path());
        QVERIFY(form.serial->isOpen());
        QVERIFY(form.close());
        QVERIFY(!form.serial->isOpen());
        // Closing shuts the port but leaves the button's label as it was while connected.
        QCOMPARE(form.ui.btn_connection->text(), QString("Trennen"));

        // With no port open, closing must succeed too and log nothing.
        MainForm closed;
        closed.show();
        QVERIFY(closed.close());
        QCOMPARE(terminalText(closed), QString());
    }

    // Opening the plotter at the starting size, at 1400 × 900 and at the smallest size the
    // window takes: the terminal keeps its width and room for 60 characters, and no control's
    // text is cut (the plotter's own included, below the terminal or in a window of its own
    // where the screen is too low for both).
    void windowHoldsTogether_data() {
        QTest::addColumn<QSize>("size");
        // A default QSize is -1 x -1 and so invalid, which makes the test skip resize().
        QTest::newRow("starting size") << QSize();
        QTest::newRow("1400 x 900") << QSize(1400, 900);
        // A valid size far too small: resize() stops at the window's minimum.
        QTest::newRow("smallest") << QSize(1, 1);
    }
    void windowHoldsTogether() {
        QFETCH(QSize, size);
        MainForm form;
        form.show();
        if (size.isValid())
            form.resize(size);
        // Lets the layout settle, so the width measured next is the final one.
        QApplication::processEvents();
        const int terminalWidth = form.ui.terminal->width();
        click(form.ui.btn_plotter);
        QVERIFY(waitUntil([&] { return form.plotPane().plotter()->isVisible(); }));
        QApplication::processEvents();
        QCOMPARE(form.ui.terminal->width(), terminalWidth); // the plot takes no width from it
        // Optional pictures, named after the row, such as "1400 x 900.png".
        if (!qEnvironmentVariableIsEmpty("ZANDREL_GRAB_DIR"))
            form.grab().save(qEnvironmentVariable("ZANDREL_GRAB_DIR") + "/" +
                             QTest::currentDataTag() + ".png");
        // The search is recursive; hidden buttons and those without text have nothing to cut.
        for (QAbstractButton* button : form.findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(&form) || button->text().isEmpty())
                continue;
            // The size hint includes the room the text needs: a button 80 wide with a hint of 92
            // fails.
            QVERIFY2(button->width() >= button->sizeHint().width() &&
                         button->height() >= button->sizeHint().height(),
                     qPrintable(QString("%1 is %2 x %3, its text needs %4 x %5")
                                    .arg(button->text())
                                    .arg(button->width())
                                    .arg(button->height())
                                    .arg(button->sizeHint().width())
                                    .arg(button->sizeHint().height())));
        }
        const int sixty = form.ui.terminal->fontMetrics().horizontalAdvance(QString(60, 'x'));
        // The viewport leaves out frame and scroll bar, so this is the width text really gets.
        QVERIFY2(form.ui.terminal->viewport()->width() >= sixty,
                 qPrintable(QString("terminal %1 px, 60 characters %2 px")
                                .arg(form.ui.terminal->viewport()->width())
                                .arg(sixty)));
    }

    // The program as a process: a clear line on stderr and a non-zero status, no window.
    void startupFailures_data() {
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no form file")
            << QByteArray() << QString("zandrel.ui: kann nicht gelesen werden");
        QTest::newRow("not a form") << QByteArray("hello") << QString("zandrel.ui: ist kein g");
        QTest::newRow("missing control")
            << QByteArray(realForm()).replace("name=\"btn_send\"", "name=\"btn_other\"")
            << QString("Steuerelement \"btn_send\" (QPushButton) fehlt");
        // The name stays and only the class changes: a control counts as present when both match,
        // so this is reported as missing too.
        QTest::newRow("wrong kind") << QByteArray(realForm())
                                           .replace("<widget class=\"QLineEdit\" name=\"ed_baud\">",
                                                    "<widget class=\"QSpinBox\" name=\"ed_baud\">")
                                    << QString("Steuerelement \"ed_baud\" (QLineEdit) fehlt");
        // Well-formed, but its top widget is a plain QWidget.
        QTest::newRow("no main window")
            << QByteArray("<ui version=\"4.0\"><widget class=\"QWidget\" name=\"w\"/></ui>")
            << QString("enthält kein Hauptfenster");
    }
    void startupFailures() {
        QFETCH(QByteArray, form);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        prepareFolder(dir, form, true);
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(ZANDREL_EXE, QStringList());
        // Also fails when the program never starts or is still running after 20 seconds, as it
        // would be with a window open.
        QVERIFY(process.waitForFinished(20000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // Checked first because the exit code means something only after a normal exit.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        // Qt or the platform may write to stderr as well; only the program's own prefixed lines
        // count, and there must be exactly one.
        const QStringList ours = err.split('\n').filter(QRegularExpression("^zandrel: "));
        QCOMPARE(ours.size(), 1);
        QVERIFY2(ours.first().contains(expected), qPrintable(err));
    }
};

// Supplies main() with a QApplication; the moc output is included below because the Q_OBJECT class
// is defined in a .cpp file.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
