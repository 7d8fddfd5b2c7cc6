#include "boardtest.h"

#include "terminal/serialport.h"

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
