#pragma once

#include "boardtest.h"
#include "scriptedboard.h"

#include <QMap>
#include <functional>
#include <optional>

// A BoardTest whose board is a ScriptedBoard. The script is the board's: its thread answers
// with it, so the test reads and changes it only through these helpers, under the board's lock.
class ScriptedBoardTest : public BoardTest {
    Q_OBJECT
protected:
    // A fresh session answered by a fresh script.
    void startScripted();

    // What a test's responder does with a line before the script sees it: a reply of its own,
    // or none to let the script answer. Runs on the board's thread, under its lock.
    using Before =
        std::function<std::optional<QByteArray>(ScriptedBoard& script, const QByteArray& line)>;
    // From now on `before` sees each line first; an empty one leaves the script alone.
    void answerBefore(Before before);

    // Runs `access` on the script under the board's lock and returns what it returns.
    template <typename Access> auto onBoard(Access access) {
        return board->locked([&] { return access(*m_script); });
    }
    // What the script holds now, for reading several of its fields at once.
    ScriptedBoardState boardState();
    QByteArray boardFile(const QString& path);
    bool boardHas(const QString& path);
    bool boardHasFolder(const QString& path);
    QMap<QString, QByteArray> boardFiles();

protected slots:
    void init() { startScripted(); }
    void cleanup() { endSession(); }

private:
    ScriptedBoard* m_script = nullptr;
};
