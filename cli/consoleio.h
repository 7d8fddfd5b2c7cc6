#pragma once

#include <QtGlobal>

// What the command line needs of the console that the C++ library doesn't say: whether a
// stream is a terminal, its width, raw input for the board's prompt, blocking reads of standard
// input, and Ctrl-C. The one place with calls of the system (POSIX or Windows).

enum class StdStream { In, Out, Err };

bool isTerminal(StdStream stream);
// The terminal's width in columns (standard error's); 80 where it isn't told.
int terminalColumns();
// Prepares the console once: UTF-8 and escape sequences on Windows, nothing elsewhere.
void prepareConsole();

// Reads what standard input has, waiting until something comes: the count, 0 at its end, -1
// on an error.
qint64 readStandardInput(char* buffer, qint64 size);

// While it lives, a terminal on standard input hands over every key as it is typed, unechoed,
// Ctrl-C and Ctrl-D included (output keeps its line ends). Nothing where standard input is no
// terminal.
class RawInput {
public:
    RawInput();
    ~RawInput();
    RawInput(const RawInput&) = delete;
    RawInput& operator=(const RawInput&) = delete;
    bool active() const { return m_active; }

private:
    bool m_active = false;
    struct Saved;
    Saved* m_saved = nullptr;
};

// Ctrl-C in the shell: from now on it is counted instead of ending the program.
void catchInterrupts();
// How many Ctrl-C came since the last call.
int takeInterrupts();
