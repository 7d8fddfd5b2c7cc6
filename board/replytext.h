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

// afterHiddenWork() over the reads in which the bytes come: a board may send a prompt in pieces
// (">" and ">> "), and whether it shows can only be told once it is whole. So the start of a
// prompt at the end of a read waits for the next; release() hands it over as it is when
// something else is shown first, or when the rest doesn't come.
class HiddenWorkFold {
public:
    QByteArray fold(const QByteArray& bytes, const QString& lineShown);
    QByteArray release();
    bool holding() const { return !m_held.isEmpty(); }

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
