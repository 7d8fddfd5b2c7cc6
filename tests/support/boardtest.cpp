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
