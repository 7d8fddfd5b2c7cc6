#pragma once

#include "fakeboard.h"
#include "uitest.h"

#include <QObject>
#include <QTemporaryDir>
#include <memory>
#include <vector>

// Base of the test classes whose every test starts with a shown window connected to a fresh
// scripted board (see BoardSession), and a fresh folder for local files.
class BoardTest : public QObject {
    Q_OBJECT
protected:
    // For a derived class with an init() or cleanup() of its own.
    void startSession();
    void endSession();

    // Lets a new `Script` answer the board's lines (its answer() gets each line) for the rest
    // of the test, and returns it; it lives as long as the board.
    template <typename Script> Script* answerWith() {
        auto script = std::make_shared<Script>();
        scripts.push_back(script); // also for a responder of the test's own that passes lines on
        board->setResponder([script](const QByteArray& line) { return script->answer(line); });
        return script.get();
    }
    // The lines the program typed so far that match `pattern` (a paste's closing Ctrl-D aside).
    QList<QByteArray> typedLines(const QString& pattern);
    // `wire` with the text of each paste that defines the transfer's helpers as "<helpers>"
    // (w(), zi(), zr() and the imports), "<folder helpers>" (zm()), "<tree helpers>" (zw(), zd())
    // or "<pack helpers>" (zu(), zc()), once each is seen to define them and to leave its tag; what
    // the helpers do is checked against MicroPython itself, end to end.
    static QByteArray helpersAside(const QByteArray& wire);
    // Writes a local file into the test's folder and returns its path.
    QString localFile(const QString& name, const QByteArray& content);

    std::unique_ptr<BoardSession> session;
    std::vector<std::shared_ptr<void>> scripts;
    std::unique_ptr<QTemporaryDir> dir;
    FakeBoard* board = nullptr;
    MainForm* form = nullptr;

private slots:
    void init() { startSession(); }
    void cleanup() { endSession(); }
};
