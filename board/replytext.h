#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// What the board's prompt sends back, read as text.

// The prompt the board prints when it waits for the next line.
enum class BoardPrompt {
    None,         // no prompt (yet): the board is busy, or not a MicroPython prompt at all
    Primary,      // ">>> ": the last line ran
    Continuation, // "... ", perhaps with indentation: the line was not complete
    Paste,        // "=== ": a line of paste mode was taken
};

// The prompt that ends `reply`, provided at least `lines` line feeds come before it. A reply
// is complete only with its prompt at the very end: the board prints nothing after a prompt
// until it gets input. Counting line feeds keeps a prompt-like text in the echo of a line
// being typed (a file named ">>> x") from ending the wait early.
BoardPrompt promptAtEnd(const QByteArray& reply, int lines = 1);

// What the terminal shows of the board's bytes around work done out of sight (a listing, a
// deletion): such work ends at the board's prompt, twice over where a line it typed with
// CR LF left a second one (MicroPython 1.29). The session goes on at one prompt: prompts in a
// row show as one, and none is added to `lineShown` (the terminal's last line, the board's
// unfinished one) when that is nothing but prompts already.
// A prompt that `lineShown` began and `bytes` completes counts as a prompt.
QByteArray afterHiddenWork(const QByteArray& bytes, const QString& lineShown);

// What the terminal shows of the board's own output during board work (a program's last
// lines, its traceback after Ctrl-C, the echo of a deletion), so that the session goes on at one
// prompt: prompts in a row show as one (afterHiddenWork()), and the prompt the output ends with,
// with the line break before it, waits for the work's end. Only then is it known whether the
// board waits at its prompt, and the view gets exactly one.
class PromptFold {
public:
    // What to show of `bytes` now; `lineShown` is the view's last line.
    QByteArray fold(const QByteArray& bytes, const QString& lineShown);
    // The work is over. Where the board waits at its prompt: one prompt, unless the view's line
    // is one already. Otherwise what was held, as it came.
    QByteArray finish(bool atPrompt, const QString& lineShown);
    // Forgets what is held (another connection).
    void reset() { m_held.clear(); }

private:
    QByteArray m_held;
};

// The lines the board printed in reply to one typed line: without the echo of that line (the
// first line), without line ends and without the final prompt.
QStringList replyOutput(const QString& reply);

// The error the board reported in the reply to one typed line: its exception line, such as
// "OSError: [Errno 30] EROFS" (or the traceback's first line when no exception line followed
// it), or nothing.
std::optional<QString> replyError(const QString& reply);
// The same for the lines the board printed (replyOutput()).
std::optional<QString> errorInOutput(const QStringList& output);
