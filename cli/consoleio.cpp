/*
 * Gives the program one set of console calls and implements it three times: for POSIX, for
 * Windows, and as a fallback that reports no terminal and no readable input. The implementation is
 * chosen at compile time, while the Ctrl-C counting is shared: the handler raises a counter and
 * takeInterrupts empties it. Raw input is tied to an object's life: the constructor saves the
 * terminal's mode and changes it, the destructor puts the saved mode back.
 */
#include "cli/consoleio.h"

#include <atomic>
#include <csignal>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>
#endif

namespace {

// Written by the signal handler, read by the main thread's timer.
std::atomic<int> interrupts{0};

void onInterrupt(int) {
    // An atomic add is all the handler does, because little else is allowed while a signal
    // interrupts the program.
    interrupts.fetch_add(1);
#if defined(Q_OS_WIN)
    // Windows resets the handler for every signal it delivers.
    std::signal(SIGINT, onInterrupt);
#endif
}

} // namespace

void catchInterrupts() {
    std::signal(SIGINT, onInterrupt);
}

int takeInterrupts() {
    // Reading and clearing are one step, so a Ctrl-C that comes in between is neither lost nor
    // counted twice.
    return interrupts.exchange(0);
}

#if defined(Q_OS_UNIX)

namespace {
int descriptor(StdStream stream) {
    switch (stream) {
    case StdStream::In:
        return STDIN_FILENO;
    case StdStream::Out:
        return STDOUT_FILENO;
    case StdStream::Err:
        break;
    }
    return STDERR_FILENO;
}
} // namespace

bool isTerminal(StdStream stream) {
    return ::isatty(descriptor(stream)) == 1;
}

int terminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

void prepareConsole() {}

qint64 readStandardInput(char* buffer, qint64 size) {
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, size_t(size));
        // A read broken off by a signal before any byte came is no error and starts again; other
        // errors return -1.
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

struct RawInput::Saved {
    termios mode;
};

RawInput::RawInput() {
    termios mode{};
    if (!isTerminal(StdStream::In) || ::tcgetattr(STDIN_FILENO, &mode) != 0)
        return;
    // Set before the mode changes; it stays null without a terminal, which tells the destructor
    // that there is nothing to restore.
    m_saved = new Saved{mode};
    // Without ISIG, Ctrl-C arrives as the byte 3 and raises no SIGINT, so takeInterrupts doesn't
    // see it.
    mode.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
    mode.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    m_active = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode) == 0;
}

RawInput::~RawInput() {
    if (m_saved)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved->mode);
    delete m_saved;
}

#elif defined(Q_OS_WIN)

namespace {
DWORD handleOf(StdStream stream) {
    switch (stream) {
    case StdStream::In:
        return STD_INPUT_HANDLE;
    case StdStream::Out:
        return STD_OUTPUT_HANDLE;
    case StdStream::Err:
        break;
    }
    return STD_ERROR_HANDLE;
}
} // namespace

bool isTerminal(StdStream stream) {
    const int number = stream == StdStream::In ? 0 : stream == StdStream::Out ? 1 : 2;
    return _isatty(number) != 0;
}

int terminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    // Both edges of srWindow are inclusive: Left 0 and Right 119 make 120 columns.
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 80;
}

void prepareConsole() {
    SetConsoleOutputCP(CP_UTF8);
    for (StdStream stream : {StdStream::Out, StdStream::Err}) {
        const HANDLE handle = GetStdHandle(handleOf(stream));
        DWORD mode = 0;
        if (GetConsoleMode(handle, &mode))
            SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

qint64 readStandardInput(char* buffer, qint64 size) {
    DWORD got = 0;
    // ReadFile fails with ERROR_BROKEN_PIPE once a pipe's writer has closed it; here that is the
    // end of input, so it becomes 0.
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, DWORD(size), &got, nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return qint64(got);
}

struct RawInput::Saved {
    DWORD mode;
};

RawInput::RawInput() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!isTerminal(StdStream::In) || !GetConsoleMode(input, &mode))
        return;
    m_saved = new Saved{mode};
    mode &= ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    mode |= ENABLE_VIRTUAL_TERMINAL_INPUT;
    m_active = SetConsoleMode(input, mode) != 0;
}

RawInput::~RawInput() {
    if (m_saved)
        SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), m_saved->mode);
    delete m_saved;
}

#else

bool isTerminal(StdStream) {
    return false;
}
int terminalColumns() {
    return 80;
}
void prepareConsole() {}
qint64 readStandardInput(char*, qint64) {
    return -1;
}
struct RawInput::Saved {};
RawInput::RawInput() = default;
RawInput::~RawInput() = default;

#endif
