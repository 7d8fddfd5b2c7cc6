// Names as the board prints them in a listing, and as they are typed back into its prompt.
#include "board/pyliteral.h"
#include "testliteral.h"

#include <QTest>

// Checks two opposite conversions: parsePyStringList turns a printed Python list of strings into
// names, and pyStringLiteral turns a name into a quoted literal. A slot ending in _data fills a
// table, and Qt Test runs the slot it is named after once per row. The round trip then joins the
// two conversions and sets each against TestLiteral, so a mistake that both share can still show.
// The optional list is declared as a metatype because test columns store their values by metatype.
Q_DECLARE_METATYPE(std::optional<QStringList>)

class TestPyLiteral : public QObject {
    Q_OBJECT
private slots:
    void listings_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<std::optional<QStringList>>("names");
        using L = std::optional<QStringList>;
        QTest::newRow("two files") << "['a.txt', 'b.txt']\r\n" << L(QStringList{"a.txt", "b.txt"});
        // An empty list is a result and not a failure: L(QStringList{}) holds a list without
        // names, while L() in the rows from "silence" on holds no list at all.
        QTest::newRow("empty list") << "[]\r\n" << L(QStringList{});
        QTest::newRow("blank in name") << "['my file.py']" << L(QStringList{"my file.py"});
        QTest::newRow("comma in name") << "['a,b.py', 'c']" << L(QStringList{"a,b.py", "c"});
        QTest::newRow("single quote, double-quoted")
            << "[\"it's.py\"]" << L(QStringList{"it's.py"});
        QTest::newRow("both quotes, escaped")
            << "['say \\'\"hi\"\\'.txt']" << L(QStringList{"say '\"hi\"'.txt"});
        QTest::newRow("backslash") << "['a\\\\b.txt']" << L(QStringList{"a\\b.txt"});
        QTest::newRow("control escapes")
            << "['a\\nb\\rc\\td\\x01']" << L(QStringList{"a\nb\rc\td\x01"});
        QTest::newRow("1.27 non-ascii as \\x")
            << "['gr\\xf6\\xdfe.txt']" << L(QStringList{"größe.txt"});
        QTest::newRow("\\u and \\U") << "['\\u20ac\\U0001f600']" << L(QStringList{"€😀"});
        QTest::newRow("1.29 raw utf-8")
            << QString::fromUtf8("['größe.txt', '€']") << L(QStringList{"größe.txt", "€"});
        QTest::newRow("brackets inside") << "['[x].py']" << L(QStringList{"[x].py"});
        QTest::newRow("silence") << "" << L();
        QTest::newRow("error message") << "NameError: name 'os' isn't defined\r\n" << L();
        QTest::newRow("echo line") << ">>> os.listdir()\r\n" << L();
        QTest::newRow("unterminated string") << "['abc]" << L();
        QTest::newRow("missing comma") << "['a' 'b']" << L();
        QTest::newRow("trailing comma") << "['a', ]" << L();
        QTest::newRow("not a string") << "[1, 2]" << L();
        QTest::newRow("bad escape") << "['\\q']" << L();
        // \x takes exactly two hex digits. Here the closing quote stands where the second belongs,
        // and the whole line yields no list instead of a shortened name.
        QTest::newRow("short hex escape") << "['\\x4']" << L();
        // The line ends right after the backslash, so there is no character left that could say
        // which escape it is.
        QTest::newRow("escape past end") << "['\\" << L();
    }
    void listings() {
        QFETCH(QString, line);
        QFETCH(std::optional<QStringList>, names);
        QCOMPARE(parsePyStringList(line), names);
    }

    void literals_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("literal");
        QTest::newRow("plain ascii unchanged") << "main.py"
                                               << "'main.py'";
        QTest::newRow("blank and comma") << "my file,2.py"
                                         << "'my file,2.py'";
        QTest::newRow("single quote") << "it's.py"
                                      << "'it\\'s.py'";
        // Both quotes inside the name get a backslash, so the literal ends only at its last
        // character and Python reads the semicolons and calls as part of the name.
        QTest::newRow("injection stays a name") << "x'); import os; os.remove('main.py"
                                                << "'x\\'); import os; os.remove(\\'main.py'";
        QTest::newRow("double quote") << "a\"b"
                                      << "'a\"b'";
        QTest::newRow("backslash") << "a\\b"
                                   << "'a\\\\b'";
        QTest::newRow("control characters") << "a\nb\rc\td\x01\x7f"
                                            << "'a\\nb\\rc\\td\\x01\\x7f'";
        QTest::newRow("latin-1 letters") << "größe.txt"
                                         << "'gr\\xf6\\xdfe.txt'";
        QTest::newRow("bmp") << "€.txt"
                             << "'\\u20ac.txt'";
        QTest::newRow("astral") << "😀"
                                << "'\\U0001f600'";
    }
    void literals() {
        QFETCH(QString, name);
        QFETCH(QString, literal);
        QCOMPARE(pyStringLiteral(name), literal);
        // Whatever the row, the literal has to stay within 0x20 to 0x7e: a raw line break or
        // control character would act on the board's prompt instead of being part of the name.
        for (const QChar c : pyStringLiteral(name))
            QVERIFY(c.unicode() >= 0x20 && c.unicode() < 0x7f);
    }

    // Every name a listing yields, quoted again, reads back as that name.
    void roundTrip() {
        // Chosen for what quoting can break: separators, both quotes next to a backslash,
        // characters of one and two QChars, control characters, and the empty name, which has to
        // come back as an entry of its own.
        const QStringList names{
            "main.py",   "my file.py",         "a,b", "it's", "q\"'\\", "größe", "€😀",
            "tab\there", QString(QChar(0x7f)), ""};
        QStringList literals;
        for (const QString& name : names)
            literals << pyStringLiteral(name);
        QCOMPARE(parsePyStringList("[" + literals.join(", ") + "]"),
                 std::optional<QStringList>(names));
        // And against the tests' own reader and writer: each reads what the other writes.
        QCOMPARE(TestLiteral::readList(("[" + literals.join(", ") + "]").toUtf8()),
                 std::optional<QStringList>(names));
        QCOMPARE(parsePyStringList(QString::fromUtf8(TestLiteral::writeList(names))),
                 std::optional<QStringList>(names));
    }
};

QTEST_MAIN(TestPyLiteral)
#include "tst_pyliteral.moc"
