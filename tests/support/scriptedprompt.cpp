#include "scriptedprompt.h"

QByteArray ScriptedPrompt::answer(QByteArray line) {
    if (line.startsWith('\n'))
        line.remove(0, 1); // the LF of a line sent with CR LF, which ends no line here
    if (line == "\x05") {
        if (!answersCtrlE)
            return QByteArray();
        paste = true;
        pasted.clear();
        return prompted("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n", "=== ");
    }
    if (line == "\x04" && paste) {
        paste = false;
        return prompted("\r\n" + ranPaste(pasted));
    }
    if (line == "\x04") {
        softReset();
        return prompted(resetText.isNull() ? QByteArray("\r\n") : resetText);
    }
    if (line == "\x03") {
        paste = false;
        return prompted("\r\n");
    }
    if (paste) {
        pasted += line + "\n";
        return prompted(line + "\r\n", "=== ");
    }
    // The longest start that fits: the last key not after the line that the line starts with.
    for (auto it = m_handlers.upper_bound(line); it != m_handlers.begin();) {
        --it;
        if (line.startsWith(it->first)) {
            const Output output = it->second(line);
            return prompted(line + "\r\n" + output.text, output.prompt);
        }
    }
    return prompted(line + "\r\n");
}
