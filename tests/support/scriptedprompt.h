#pragma once

#include <QByteArray>
#include <functional>
#include <map>

// Just enough of a MicroPython prompt for the scripted boards: it echoes each line and ends
// each reply with ">>> "; Ctrl-C gives a fresh prompt (and leaves paste mode), Ctrl-D at the
// prompt soft-resets, Ctrl-E enters paste mode, where each line is echoed with "=== " and
// Ctrl-D runs what was pasted. What a statement prints comes from the handler of the longest
// line start that fits; other statements print nothing.
class ScriptedPrompt {
public:
    // What a statement prints before the prompt, and that prompt ("... " for a continuation).
    struct Output {
        Output(const QByteArray& printed = QByteArray()) : text(printed) {}
        Output(const char* printed) : text(printed) {}
        QByteArray text;
        QByteArray prompt = ">>> ";
    };
    using Handler = std::function<Output(const QByteArray& line)>;

    ScriptedPrompt() = default;
    // Handlers may know the prompt they belong to: no copies.
    ScriptedPrompt(const ScriptedPrompt&) = delete;
    ScriptedPrompt& operator=(const ScriptedPrompt&) = delete;
    virtual ~ScriptedPrompt() = default;

    // Lines that start with `start` go to `handler`.
    void on(const QByteArray& start, Handler handler) { m_handlers[start] = std::move(handler); }
    // The board's answer to one line (without its CR) or control key.
    QByteArray answer(QByteArray line);

    bool paste = false;
    QByteArray pasted;        // what the current paste holds so far, each line ended by LF
    bool answersCtrlE = true; // false: a board running a program, which ignores Ctrl-E
    bool prompts = true;      // false: echoes and answers, but never prints a prompt
    QByteArray resetText;     // what Ctrl-D at the prompt prints before the prompt
    QByteArray pasteOutput;   // what a paste prints when it runs, unless ranPaste() says more

protected:
    // What was pasted runs (each line ended by LF); returns what it prints.
    virtual QByteArray ranPaste(const QByteArray& lines) {
        Q_UNUSED(lines);
        return pasteOutput;
    }
    virtual void softReset() {}

private:
    QByteArray prompted(const QByteArray& reply, const QByteArray& prompt = ">>> ") const {
        return prompts ? reply + prompt : reply;
    }

    std::map<QByteArray, Handler> m_handlers;
};
