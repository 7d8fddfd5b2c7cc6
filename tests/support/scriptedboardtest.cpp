#include "scriptedboardtest.h"

void ScriptedBoardTest::startScripted() {
    startSession();
    m_script = answerWith<ScriptedBoard>();
}

void ScriptedBoardTest::answerBefore(Before before) {
    ScriptedBoard* script = m_script;
    board->setResponder([script, before](const QByteArray& line) {
        if (before)
            if (std::optional<QByteArray> reply = before(*script, line))
                return *reply;
        return script->answer(line);
    });
}

ScriptedBoardState ScriptedBoardTest::boardState() {
    return onBoard([](const ScriptedBoard& script) { return ScriptedBoardState(script); });
}

QByteArray ScriptedBoardTest::boardFile(const QString& path) {
    return onBoard([&](const ScriptedBoard& script) { return script.files.value(path); });
}

bool ScriptedBoardTest::boardHas(const QString& path) {
    return onBoard([&](const ScriptedBoard& script) { return script.files.contains(path); });
}

bool ScriptedBoardTest::boardHasFolder(const QString& path) {
    return onBoard([&](const ScriptedBoard& script) { return script.folders.contains(path); });
}

QMap<QString, QByteArray> ScriptedBoardTest::boardFiles() {
    return onBoard([](const ScriptedBoard& script) { return script.files; });
}
