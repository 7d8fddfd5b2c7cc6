/*
 * Sets up and takes down what a test works with, and turns the bytes the board recorded into
 * something a test can compare. typedLines() and localFile() need startSession() to have run,
 * since board and dir are set there. helpersAside() works on the bytes it is given alone.
 */
#include "boardtest.h"

#include "line/line.h"

#include <QRegularExpression>
#include <QTest>

void BoardTest::startSession() {
    dir = std::make_unique<QTemporaryDir>();
    session = std::make_unique<BoardSession>();
    board = &session->board;
    form = &session->form;
    QVERIFY(form->serial->isOpen());
}

void BoardTest::endSession() {
    // The session goes first: its board's thread may call a script until the board is destroyed.
    // board and form point into it, so they are invalid from here to the next startSession().
    session.reset();
    scripts.clear();
    dir.reset();
}

QByteArray BoardTest::helpersAside(const QByteArray& wire) {
    struct Group {
        const char* start;
        QList<QByteArray> defines;
        const char* name;
    };
    const QList<Group> groups{{"def w(d):\r",
                               {"import os", "import hashlib\r", "def zi(", "def zr(", "\rzv='"},
                               "<helpers>"},
                              {"def zm(", {"\rzv+='"}, "<folder helpers>"},
                              {"def zw(", {"def zd(", "\rzv+='"}, "<tree helpers>"},
                              {"def zu(", {"def zc(", "\rzv+='"}, "<pack helpers>"}};
    QByteArray result = wire;
    for (const Group& group : groups) {
        const QByteArray start = QByteArray("\x05") + group.start;
        for (int at = result.indexOf(start); at >= 0; at = result.indexOf(start, at + 1)) {
            const int to = result.indexOf("\r\x04", at);
            const QByteArray pasted = result.mid(at + 1, to - at - 1);
            // A paste that isn't closed, holds a line feed or lacks a needed define stays in full.
            // Otherwise only its text is replaced: "\x05def w(d):\r...\r\x04" becomes
            // "\x05<helpers>\r\x04".
            bool whole = to >= 0 && !pasted.contains('\n');
            for (const QByteArray& needed : group.defines)
                whole = whole && pasted.contains(needed);
            if (whole)
                result = result.left(at + 1) + group.name + result.mid(to);
        }
    }
    return result;
}

QString BoardTest::localFile(const QString& name, const QByteArray& content) {
    writeFile(dir->filePath(name), content);
    return dir->filePath(name);
}

QList<QByteArray> BoardTest::typedLines(const QString& pattern) {
    const QRegularExpression statement(pattern);
    QList<QByteArray> lines;
    // A paste ends in CR and Ctrl-D, so "a\r\x04b\r" splits into "a", "\x04b" and an empty piece.
    for (QByteArray line : board->received().split('\r')) {
        if (line.startsWith('\x04'))
            line.remove(0, 1); // the end of a paste
        if (statement.match(QString::fromUtf8(line)).hasMatch())
            lines << line;
    }
    return lines;
}
