#include "boardtest.h"

#include "terminal/serialline.h"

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
    session.reset();
    scripts.clear();
    dir.reset();
}

QByteArray BoardTest::helpersAside(const QByteArray& wire) {
    const int start = wire.indexOf("\r\x05"
                                   "def zi(");
    if (start < 0)
        return wire;
    const int from = start + 2;
    const int to = wire.indexOf("\r\x04", from);
    const QByteArray pasted = wire.mid(from, to - from);
    for (const char* needed : {"def zi(", "def zm(", "def zr(", "def zw(", "def zd(", "\rzv='"})
        if (to < 0 || !pasted.contains(needed))
            return wire;
    if (pasted.contains('\n'))
        return wire;
    return wire.left(from) + "<helpers>" + wire.mid(to);
}

QString BoardTest::localFile(const QString& name, const QByteArray& content) {
    writeFile(dir->filePath(name), content);
    return dir->filePath(name);
}

QList<QByteArray> BoardTest::typedLines(const QString& pattern) {
    const QRegularExpression statement(pattern);
    QList<QByteArray> lines;
    for (QByteArray line : board->received().split('\r')) {
        if (line.startsWith('\x04'))
            line.remove(0, 1); // the end of a paste
        if (statement.match(QString::fromUtf8(line)).hasMatch())
            lines << line;
    }
    return lines;
}
