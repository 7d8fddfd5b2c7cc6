// Reading the board's replies: where a reply ends, and what error it reports.
#include "board/replytext.h"

#include <QTest>

// Checks how the bytes of a board's reply are judged: whether they end at a prompt, which prompts
// the terminal needs to show again, and which error they report. Tables of replies feed the slots,
// one run per row. The hidden-work and fold rows also give the text already on the terminal's
// current line, because the same bytes can be a repeated prompt or new output depending on it. The
// fold is the one part with state: it takes the reads in order and then a single finish. The
// prompt enum is declared as a metatype so that a test column can hold it.
Q_DECLARE_METATYPE(BoardPrompt)

class TestReplyText : public QObject {
    Q_OBJECT
private slots:
    // The number in each row is how many line breaks the reply must contain before a prompt at its
    // end counts. One is enough for a single statement, whose echo ends with a line break.
    void promptAtEnd_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("lines");
        QTest::addColumn<BoardPrompt>("prompt");
        QTest::newRow("statement")
            << QByteArray("print(1)\r\n1\r\n>>> ") << 1 << BoardPrompt::Primary;
        QTest::newRow("Ctrl-C") << QByteArray("\r\n>>> ") << 1 << BoardPrompt::Primary;
        QTest::newRow("continuation with indentation")
            << QByteArray("def f():\r\n...     ") << 1 << BoardPrompt::Continuation;
        QTest::newRow("continuation")
            << QByteArray("w('abc\r\n... ") << 1 << BoardPrompt::Continuation;
        QTest::newRow("paste mode")
            << QByteArray("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ") << 1
            << BoardPrompt::Paste;
        // The prompt characters are part of the echoed statement: no line break has come yet, so
        // the board hasn't started to answer.
        QTest::newRow("echo still coming")
            << QByteArray("f = open('>>> ") << 1 << BoardPrompt::None;
        QTest::newRow("output after a prompt")
            << QByteArray("x\r\n>>> y") << 1 << BoardPrompt::None;
        // The same kind of prompt that ends other replies is too early here: one line break has
        // come and three are asked for. The next row has exactly three and is accepted.
        QTest::newRow("too few lines") << QByteArray("import os\r\n>>> ") << 3 << BoardPrompt::None;
        QTest::newRow("enough lines")
            << QByteArray("import os\r\n>>> os.listdir()\r\n['a']\r\n>>> ") << 3
            << BoardPrompt::Primary;
        QTest::newRow("dots without a blank") << QByteArray("x\r\n...") << 1 << BoardPrompt::None;
        QTest::newRow("nothing") << QByteArray() << 1 << BoardPrompt::None;
    }
    void promptAtEnd() {
        QFETCH(QByteArray, reply);
        QFETCH(int, lines);
        QFETCH(BoardPrompt, prompt);
        // The leading :: is needed because this slot has the same name as the function it tests
        // and would hide it. The same goes for the other slots that call their namesake.
        QCOMPARE(::promptAtEnd(reply, lines), prompt);
    }

    // The board's bytes after work done out of sight, as the terminal shows them.
    void afterHiddenWork_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("lineShown");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("prompt at a prompt") << QByteArray(">>> ") << ">>> " << QByteArray();
        QTest::newRow("two at a prompt") << QByteArray(">>> >>> ") << ">>> " << QByteArray();
        // The line shown is empty, so one prompt has to remain. With ">>> " already there, as in
        // the row before, both would be dropped.
        QTest::newRow("two on an empty line") << QByteArray(">>> >>> ") << "" << QByteArray(">>> ");
        QTest::newRow("after other text") << QByteArray(">>> ") << "Ausgabe " << QByteArray(">>> ");
        QTest::newRow("typed after the prompt")
            << QByteArray(">>> ") << ">>> x" << QByteArray(">>> ");
        QTest::newRow("echo after it") << QByteArray(">>> >>> os.remove('a')\r\n>>> ") << ">>> "
                                       << QByteArray("os.remove('a')\r\n>>> ");
        // The line break goes together with the prompt: showing it would only put a second prompt
        // below the one already there.
        QTest::newRow("an empty line's prompt") << QByteArray("\r\n>>> ") << ">>> " << QByteArray();
        QTest::newRow("the same behind a pseudo-terminal")
            << QByteArray("\r\r\n>>> \r\r\n>>> ") << ">>> " << QByteArray();
        QTest::newRow("output first") << QByteArray("x\r\n>>> ") << ">>> " << QByteArray("x\r\n>>> ");
        QTest::newRow("at the board's two prompts")
            << QByteArray(">>> ") << ">>> >>> " << QByteArray();
        // Doubled prompts are folded behind a line break too, in the middle as well as at the end.
        // The first line is kept, since it continues the prompt already shown.
        QTest::newRow("two in the echo")
            << QByteArray("import os\r\n>>> >>> os.remove('a')\r\n>>> >>> ") << ">>> "
            << QByteArray("import os\r\n>>> os.remove('a')\r\n>>> ");
        QTest::newRow("half a prompt") << QByteArray(">>") << ">>> " << QByteArray(">>");
        QTest::newRow("continuation") << QByteArray("... ") << ">>> " << QByteArray("... ");
        // The ">" shown and the first ">> " together make one whole prompt, so those three bytes
        // are kept and only the prompt after them is dropped.
        QTest::newRow("rest of a begun prompt")
            << QByteArray(">> >>> ") << ">" << QByteArray(">> ");
        QTest::newRow("rest of a begun prompt, then another")
            << QByteArray("> >>> x") << ">>" << QByteArray("> x");
        // This ">" doesn't begin its line, so it is output and not the start of a prompt, and the
        // bytes stay unchanged.
        QTest::newRow("'>' as output")
            << QByteArray("x\r\n>>> ") << "a >" << QByteArray("x\r\n>>> ");
    }
    void afterHiddenWork() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, lineShown);
        QFETCH(QByteArray, shown);
        QCOMPARE(::afterHiddenWork(bytes, lineShown), shown);
    }

    // The board's own output during work, as the view shows it: one prompt at the end where
    // the work left the board at its prompt, whatever reads the bytes came in; nothing lost
    // where it didn't.
    void promptFold_data() {
        // atPrompt says whether the work left the board at its prompt. It is known only at the
        // end, so fold() never gets it and finish() does.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("lineShown");
        QTest::addColumn<bool>("atPrompt");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("removal on 1.29")
            << QByteArray("import os\r\n>>> >>> os.remove('a')\r\n>>> >>> ") << ">>> " << true
            << QByteArray("import os\r\n>>> os.remove('a')\r\n>>> ");
        QTest::newRow("Ctrl-C at the prompt") << QByteArray("\r\n>>> ") << ">>> " << true
                                              << QByteArray();
        QTest::newRow("a program interrupted")
            << QByteArray("23.5\r\nTraceback (most recent call last):\r\n  File \"main.py\", "
                          "line 3, in <module>\r\nKeyboardInterrupt: \r\n>>> ")
            << "" << true
            << QByteArray("23.5\r\nTraceback (most recent call last):\r\n  File \"main.py\", "
                          "line 3, in <module>\r\nKeyboardInterrupt: \r\n>>> ");
        QTest::newRow("the unix port's line ends")
            << QByteArray("KeyboardInterrupt: \r\r\n>>> ") << "" << true
            << QByteArray("KeyboardInterrupt: \r\n>>> ");
        QTest::newRow("prompts at an empty line") << QByteArray(">>> >>> ") << "" << true
                                                  << QByteArray(">>> ");
        // The first prompt follows the banner on the same line and the second stands on a line of
        // its own, so they aren't repeats of each other and both stay.
        QTest::newRow("a prompt after the banner")
            << QByteArray(">>> \r\n>>> ") << "MicroPython v1.29.0; fake" << true
            << QByteArray(">>> \r\n>>> ");
        QTest::newRow("output with '>', code runs on")
            << QByteArray("a > b >> c\r\n>>> >") << ">>> " << false
            << QByteArray("a > b >> c\r\n>>> >");
        // The final ">" looks like a prompt being begun but none follows. It is shown as output,
        // and since the board is at its prompt, a line break and a whole prompt are added.
        QTest::newRow("the start of a prompt that stays one, at the prompt")
            << QByteArray("x >") << "" << true << QByteArray("x >\r\n>>> ");
        // Same bytes and same line as "Ctrl-C at the prompt", but here all six bytes must appear.
        // As fold() can't tell the two rows apart, it has to hold the bytes back and leave the
        // decision to finish().
        QTest::newRow("code runs on after Ctrl-C")
            << QByteArray("\r\n>>> ") << ">>> " << false << QByteArray("\r\n>>> ");
    }
    void promptFold() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, lineShown);
        QFETCH(bool, atPrompt);
        QFETCH(QByteArray, shown);
        // Rebuilds the line the view would be on: the text shown at the start plus all that came
        // out so far, from the last line break on. Without a break lastIndexOf gives -1, and
        // mid(0) returns the whole text.
        const auto lastLine = [&](const QByteArray& shownSoFar) {
            const QString text = lineShown + QString::fromUtf8(shownSoFar);
            return text.mid(text.lastIndexOf(QLatin1Char('\n')) + 1);
        };
        // Tries every way to cut the bytes into three reads, empty ones included. For the six
        // bytes of "\r\n>>> " that makes 28 cuts, among them each place inside the prompt and
        // between CR and LF.
        for (int first = 0; first <= bytes.size(); ++first)
            for (int second = first; second <= bytes.size(); ++second) {
                // A new fold for each cut, so that nothing held back in one run leaks into the
                // next.
                PromptFold fold;
                QByteArray out;
                for (const QByteArray& read :
                     {bytes.left(first), bytes.mid(first, second - first), bytes.mid(second)})
                    out += fold.fold(read, lastLine(out));
                out += fold.finish(atPrompt, lastLine(out));
                // The message names both cut positions along with the output, so a failing cut can
                // be found again. The first failure ends the row.
                QVERIFY2(out == shown, qPrintable(QString("%1|%2: %3")
                                                      .arg(first)
                                                      .arg(second)
                                                      .arg(QString::fromUtf8(out))));
            }
    }

    void replyError_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("error"); // empty: none
        QTest::newRow("accepted chunk") << "w('AAAA')\r\n3\r\n>>> "
                                        << "";
        // The error is the last line of the traceback, not its heading or the "File" line, and
        // comes without the line break and prompt after it.
        QTest::newRow("traceback")
            << "f = open('x', 'wb')\r\nTraceback (most recent call last):\r\n  File "
               "\"<stdin>\", line 1, in <module>\r\nOSError: [Errno 30] EROFS\r\n>>> "
            << "OSError: [Errno 30] EROFS";
        QTest::newRow("bare exception line") << "x\r\nNameError: name 'f' isn't defined\r\n"
                                             << "NameError: name 'f' isn't defined";
        // The exception line hasn't arrived, so the heading is reported instead: a reply that
        // broke off in a traceback still counts as an error.
        QTest::newRow("traceback cut short") << "x\r\nTraceback (most recent call last):\r\n  File"
                                             << "Traceback (most recent call last):";
        // An exception's name counts only where a line begins with it. Here it is inside the
        // echoed file name, and the statement itself succeeded.
        QTest::newRow("error text in the echo only") << "f = open('OSError: x', 'wb')\r\n>>> "
                                                     << "";
        QTest::newRow("no reply") << ""
                                  << "";
    }
    void replyError() {
        QFETCH(QString, reply);
        QFETCH(QString, error);
        QCOMPARE(::replyError(reply).value_or(QString()), error);
    }
};

QTEST_MAIN(TestReplyText)
#include "tst_replytext.moc"
