#include "boardtest.h"

#include "terminal/serialport.h"

#include <QTest>

void BoardTest::startSession() {
    session = std::make_unique<BoardSession>();
    board = &session->board;
    form = &session->form;
    QVERIFY(form->serial->isOpen());
}

void BoardTest::endSession() {
    session.reset();
}
