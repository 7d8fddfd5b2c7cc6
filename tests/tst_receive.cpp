// Reading the line: what the board sends reaches the view, whole and in order, however the
// reads cut it.
#include "app/mainform.h"
#include "app/terminalpane.h"
#include "boardtest.h"
#include "fakeboard.h"
#include "line/line.h"
#include "uitest.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>

class TestReceive : public BoardTest {
    Q_OBJECT

    // Sends `bytes` and waits until the line has read them all, so that what is sent next
    // comes in reads of its own.
    bool read(const QByteArray& bytes) {
        QSignalSpy spy(form->serial, &Line::received);
        board->send(bytes);
        const auto arrived = [&] {
            QByteArray all;
            for (const QList<QVariant>& arguments : spy)
                all += arguments.at(0).toByteArray();
            return all;
        };
        return waitUntil([&] { return arrived().size() >= bytes.size(); }) && arrived() == bytes;
    }
    // Sends `bytes` in reads of their own and waits until the view ends with `shown`.
    bool receive(const QByteArray& bytes, const QString& shown) {
        return read(bytes) && waitUntil([&] { return terminalText(*form).endsWith(shown); });
    }

private slots:
    void readWithPortClosedDoesNothing() {
        click(form->ui.btn_connection);
        board->send("ungelesen");
        pump(50);
        form->serialtimer();
        QCOMPARE(terminalText(*form), QString());
    }

    void textArrivesAsSent_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ascii with CR LF")
            << QByteArray(">>> print(6*7)\r\n42\r\n>>> ") << QString(">>> print(6*7)\n42\n>>> ");
        QTest::newRow("umlauts") << QByteArray("Gr\xc3\xb6\xc3\x9f"
                                               "e \xe2\x82\xac \xf0\x9f\x98\x80")
                                 << QString::fromUtf8("Größe € 😀");
        QTest::newRow("invalid byte shown as U+FFFD, rest kept")
            << QByteArray("ab\xff"
                          "cd\xc3\xa4")
            << QString::fromUtf8("ab\xef\xbf\xbd"
                                 "cdä");
        QTest::newRow("truncated sequence, one mark per byte")
            << QByteArray("x\xe2\x82y") << QString::fromUtf8("x\xef\xbf\xbd\xef\xbf\xbdy");
        QTest::newRow("byte-order mark kept")
            << QByteArray("\xef\xbb\xbfok") << QString(QChar(0xfeff)) + "ok";
    }
    void textArrivesAsSent() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QVERIFY(receive(bytes, shown));
        QCOMPARE(terminalText(*form), shown);
    }

    // A character split between two reads is shown whole.
    void characterSplitBetweenReads() {
        QVERIFY(receive("A\xc3", "A"));
        QVERIFY(receive("\xa4"
                        "B\xf0\x9f",
                        QString::fromUtf8("AäB")));
        QCOMPARE(terminalText(*form), QString::fromUtf8("AäB"));
        QVERIFY(receive("\x98\x80", QString::fromUtf8("AäB😀")));
    }

    // A byte that starts a character but isn't followed by one: the next read's bytes all show.
    void brokenCharacterAtReadEnd() {
        QVERIFY(receive("A\xe2", "A"));
        QCOMPARE(terminalText(*form), QString("A"));
        QVERIFY(receive("5B\xf0\x9f", QString::fromUtf8("A\xef\xbf\xbd"
                                                        "5B")));
        QVERIFY(receive("(C", QString::fromUtf8("A\xef\xbf\xbd"
                                                "5B\xef\xbf\xbd\xef\xbf\xbd(C")));
    }

    // Garbage at connect, as a board prints its boot messages at another baud rate: every
    // byte that isn't UTF-8 shows as U+FFFD, the rest as it came (C1 controls, invisible, aside),
    // and the prompt works after.
    void garbageAtConnect() {
        QByteArray garbage;
        quint32 state = 7;
        for (int i = 0; i < 3000; ++i) {
            state = state * 1103515245u + 12345u;
            const char c = char(state >> 24);
            garbage += (uchar(c) < 0x20 || c == 0x7f) ? char(0x80 | (c & 0x7f)) : c;
        }
        // Worked out here byte by byte: a character where the bytes make one, else U+FFFD.
        QString expected;
        for (int i = 0; i < garbage.size();) {
            int taken = 0;
            for (int n = 1; n <= 4 && !taken && i + n <= garbage.size(); ++n) {
                const QByteArray bytes = garbage.mid(i, n);
                const QString character = QString::fromUtf8(bytes);
                if (!character.contains(QChar(0xfffd)) && character.toUtf8() == bytes &&
                    character.toUcs4().size() == 1) {
                    expected += character;
                    taken = n;
                }
            }
            if (!taken)
                expected += QChar(0xfffd);
            i += std::max(taken, 1);
        }
        QVERIFY(expected.count(QChar(0xfffd)) > 1000);
        expected.remove(QRegularExpression(QStringLiteral("[\\x{80}-\\x{9f}]")));
        QVERIFY(receive(garbage + "\r\n>>> ", expected + "\n>>> "));
        QCOMPARE(terminalText(*form), expected + "\n>>> ");
        form->ui.ed_senddata->setText("print(1)");
        click(form->ui.btn_send);
        QVERIFY(board->waitForReceived("print(1)\r\n"));
    }

    // A line without a break, however long, shows whole; the view breaks it every 4096
    // characters, wherever the reads cut it, so it never has to lay out a huge line.
    void longLineIsBroken() {
        QByteArray line;
        for (int i = 0; i < 10000; ++i)
            line += char('a' + i % 26);
        board->send(line.left(3000));
        QVERIFY(waitUntil([&] { return terminalText(*form).size() == 3000; }));
        board->send(line.mid(3000) + "\r\nEnde");
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith("\nEnde"); }));
        const QStringList lines = terminalText(*form).split('\n');
        QCOMPARE(lines, (QStringList{QString(line.left(4096)), QString(line.mid(4096, 4096)),
                                     QString(line.mid(8192)), "Ende"}));
    }

    // A CR LF split between reads is one line break, as it is when it comes whole.
    void crlfSplitBetweenReads() {
        QVERIFY(receive("eins\r", "eins"));
        QCOMPARE(terminalText(*form), QString("eins"));
        QVERIFY(receive("\nzwei\r\n", "eins\nzwei\n"));
        QCOMPARE(terminalText(*form), QString("eins\nzwei\n"));
    }

    // A new connection starts with a fresh decoder: a half character from before is gone.
    void reconnectResetsDecoder() {
        board->send("x\xe2\x82");
        QVERIFY(waitUntil([&] { return terminalText(*form) == "x"; }));
        click(form->ui.btn_connection);
        connectTo(*form, board->path());
        click(form->ui.btn_terminaldel);
        QVERIFY(receive("ok", "ok"));
        QCOMPARE(terminalText(*form), QString("ok"));
    }

    void selectionSurvivesOutput() {
        QVERIFY(receive("kopier mich\r\n", "kopier mich\n"));
        QTextCursor cursor = form->ui.terminal->textCursor();
        cursor.setPosition(0);
        cursor.setPosition(11, QTextCursor::KeepAnchor);
        form->ui.terminal->setTextCursor(cursor);
        board->send("neu\r50%\r100%");
        QVERIFY(waitUntil([&] { return terminalText(*form) == "kopier mich\n100%"; }));
        QCOMPARE(form->ui.terminal->textCursor().selectedText(), QString("kopier mich"));
        QScrollBar* bar = form->ui.terminal->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
    }

    // Output goes where the board's cursor is, not where the user put the view's.
    void outputIgnoresTheUsersCursor() {
        QVERIFY(receive("Zeile 1\r\nZeile 2\r\n", "Zeile 2\n"));
        QTextCursor cursor = form->ui.terminal->textCursor();
        cursor.setPosition(0);
        form->ui.terminal->setTextCursor(cursor);
        QVERIFY(receive("[da]", "Zeile 1\nZeile 2\n[da]"));
        QCOMPARE(form->ui.terminal->textCursor().position(), 0);
    }

    // What the board sends is carried out as a terminal does: MicroPython's line editor
    // recalling a shorter line from its history, a progress line rewritten after CR (cut between
    // reads), an ESP-IDF log line in colour, a window title swallowed.
    void escapeSequencesAreCarriedOut() {
        QVERIFY(receive(">>> print(12345)", ">>> print(12345)"));
        QVERIFY(receive("\x1b[12D\x1b[", ">>> print(12345)"));
        QVERIFY(receive("Kx=1", ">>> x=1"));
        QVERIFY(receive("\r\nlade 10%\r", "\nlade 10%"));
        QVERIFY(receive("lade 100%\r\n\x1b]0;Titel\x07\x1b[0;32mI (315) wifi: connected\x1b[0m\r\n",
                        "connected\n"));
        QCOMPARE(terminalText(*form), QString(">>> x=1\nlade 100%\nI (315) wifi: connected\n"));
        const QTextBlock coloured = form->ui.terminal->document()->findBlockByNumber(2);
        QVERIFY(coloured.begin().fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush));
        QCOMPARE(coloured.begin().fragment().length(), coloured.length() - 1);
        const QTextBlock plain = form->ui.terminal->document()->findBlockByNumber(1);
        QVERIFY(!plain.begin().fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush));
    }

    // A log line after the board's prompt gets a line of its own; the board goes on below it.
    void logLineAfterThePrompt() {
        QVERIFY(receive("\r\n>>> ", "\n>>> "));
        form->addlog("Meldung");
        QVERIFY(receive("1+1\r\n2\r\n>>> ", ">>> "));
        QCOMPARE(terminalText(*form), QString("\n>>> \nMeldung\n1+1\n2\n>>> "));
    }

    // Output held back during a flood still comes before any later log line.
    void outputStaysBeforeLaterLogLines() {
        form->terminalPane().showReceived("Ausgabe ");
        form->terminalPane().showReceived("noch mehr "); // within a frame: held back
        form->addlog("Meldung");
        // The log line starts a line of its own below the board's unfinished one.
        QCOMPARE(terminalText(*form), QString("Ausgabe noch mehr \nMeldung\n"));
    }

    // The view keeps the newest lines within its limit, however the output is cut into reads.
    void viewKeepsNewestLines() {
        form->ui.terminal->setMaximumBlockCount(50);
        QByteArray bytes;
        for (int i = 0; i < 400; ++i)
            bytes += (i % 5 ? "" : "x\r") + QByteArray("Zeile ") + QByteArray::number(i) +
                     (i % 3 ? "\r\n" : "\n");
        board->send(bytes);
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith("Zeile 399\n"); }));
        QCOMPARE(form->ui.terminal->blockCount(), 50);
        QVERIFY(terminalText(*form).startsWith("Zeile 351\nZeile 352\n"));
    }

    void largeBurstArrivesWhole() {
        QByteArray bytes;
        QString expected;
        for (int i = 0; i < 3000; ++i) {
            const QString line = QString::fromUtf8("Zeile %1 äöü €\r\n").arg(i);
            bytes += line.toUtf8();
            expected += QString(line).replace("\r\n", "\n");
        }
        board->send(bytes);
        QVERIFY(waitUntil([&] { return terminalText(*form).size() >= expected.size(); }, 10000));
        QCOMPARE(terminalText(*form), expected);
    }
};

QTEST_MAIN(TestReceive)
#include "tst_receive.moc"
