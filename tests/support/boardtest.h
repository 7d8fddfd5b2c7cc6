#pragma once

#include "uitest.h"

#include <QObject>
#include <memory>

// Base of the test classes whose every test starts with a shown window connected to a fresh
// scripted board (see BoardSession).
class BoardTest : public QObject {
    Q_OBJECT
protected:
    // For a derived class with an init() or cleanup() of its own.
    void startSession();
    void endSession();

    std::unique_ptr<BoardSession> session;
    FakeBoard* board = nullptr;
    MainForm* form = nullptr;

private slots:
    void init() { startSession(); }
    void cleanup() { endSession(); }
};
