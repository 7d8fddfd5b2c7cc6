// zandrel-virtual-board: a pseudo-terminal whose far end is MicroPython's own REPL.
//
//   zandrel-virtual-board [--port-file FILE] [--link PATH] [--baud N] [--rx-buffer N]
//                         [--version 1.27|1.29] [--files DIR] [--export DIR]
//                         [--webrepl PORT --password PW [--split-frames]]
//
// Prints the device path to type into the port field (and writes it to FILE), then joins the
// device and the REPL until SIGINT or SIGTERM. The REPL runs on Node.js (board.mjs beside this
// file); --version, --files and --export are handed to it.
//
// --link PATH keeps a symbolic link at PATH to the current device. SIGUSR2 unplugs the board
// and plugs it in again, as a board with native USB does when it resets: the device vanishes,
// and a new one appears after 300 ms under the same link (the REPL keeps its state).
// SIGUSR1 soft-resets the board, as its reset button would: a running program ends, main.py
// runs again, banner, fresh prompt, variables gone, files kept.
//
// Like a board behind a USB-serial adapter:
//   --baud N       both directions carry N/10 bytes a second (8N1); a writer that outruns the
//                  line waits once the device's buffer is full.
//   --rx-buffer N  the board's input buffer holds N bytes. The REPL takes input only while it
//                  waits for a line; bytes that arrive while N bytes wait are lost (a Ctrl-C
//                  gets through, as a board's interrupt character does), and each such overrun
//                  is reported on standard error.
//
// Like a network board (ESP32, ESP8266):
//   --webrepl PORT  MicroPython's WebREPL on 127.0.0.1:PORT (0: a free port), in front of the
//                   same REPL as the device, with the password of --password (4 to 9
//                   characters); its address, ws://127.0.0.1:PORT, follows the device path
//                   (webrepl.h). What the client types goes into the input buffer (256 bytes
//                   unless --rx-buffer says otherwise) and what doesn't fit is lost, reported
//                   on standard error. A soft reset closes the client and the board listens
//                   again a second later.
//   --split-frames  sends the REPL's output in frames of 1 to 3 bytes, cut anywhere.
#include "webrepl.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t stopRequested = 0;
volatile sig_atomic_t replugRequested = 0;
volatile sig_atomic_t resetRequested = 0;
void onStopSignal(int) {
    stopRequested = 1;
}
void onReplugSignal(int) {
    replugRequested = 1;
}
void onResetSignal(int) {
    resetRequested = 1;
}

// A new pseudo-terminal that behaves as a plain UART: no echo, no line editing, no
// translation. We keep our own handle on its device so that the program can close and reopen
// the port at will. With `link`, the link points to it.
bool openDevice(int& master, int& slave, std::string& name, const std::string& link) {
    char path[256] = {};
    if (openpty(&master, &slave, path, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return false;
    }
    name = path;
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    if (!link.empty()) {
        const std::string tmp = link + ".tmp";
        ::unlink(tmp.c_str());
        if (::symlink(path, tmp.c_str()) != 0 || std::rename(tmp.c_str(), link.c_str()) != 0)
            std::perror("link");
    }
    return true;
}

// Waits for a full device or pipe as long as it takes, unless the board is to stop: then what
// nobody reads is dropped.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0 && !stopRequested) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd pfd{fd, POLLOUT, 0};
                ::poll(&pfd, 1, 100);
                continue;
            }
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// With the WebREPL the device often has nobody at its far end, and a board's UART sends on
// whether or not anyone listens: what the device can't take within a moment is lost instead of
// holding the board (and its WebREPL) for good. A device found deaf isn't waited for again
// until it takes bytes.
bool deviceDeaf = false;
void writeConsole(int fd, const char* data, size_t size) {
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(deviceDeaf ? 0 : 200);
    while (size > 0 && !stopRequested) {
        const ssize_t n = ::write(fd, data, size);
        if (n > 0) {
            deviceDeaf = false;
            data += n;
            size -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return;
        const long long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            deviceDeaf = true;
            return;
        }
        pollfd pfd{fd, POLLOUT, 0};
        ::poll(&pfd, 1, int(std::min(left, 100LL)));
    }
}

// One direction of a UART: how many bytes it may carry now. Unlimited without a rate.
class Line {
public:
    explicit Line(double bytesPerSecond)
        : m_rate(bytesPerSecond), m_burst(std::max(1.0, bytesPerSecond / 200)) {}

    size_t allowance() {
        if (m_rate <= 0)
            return 1 << 16;
        const Clock::time_point now = Clock::now();
        m_credit = std::min(
            m_burst, m_credit + std::chrono::duration<double>(now - m_last).count() * m_rate);
        m_last = now;
        return size_t(m_credit);
    }
    void carried(size_t bytes) { m_credit -= double(bytes); }
    // Milliseconds until the next byte may go.
    int msUntilNext() const {
        return m_rate <= 0 ? 0 : std::max(1, int(std::ceil((1.0 - m_credit) / m_rate * 1000)));
    }

private:
    double m_rate;
    double m_burst;
    double m_credit = 0;
    Clock::time_point m_last = Clock::now();
};

long numberOption(const std::string& name, const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value <= 0) {
        std::fprintf(stderr, "zandrel-virtual-board: %s needs a positive number\n", name.c_str());
        std::exit(2);
    }
    return value;
}

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "zandrel-virtual-board: %s\n"
                 "usage: zandrel-virtual-board [--version 1.27|1.29] [--files DIR] [--export DIR] "
                 "[--port-file FILE] [--link PATH] [--baud N] [--rx-buffer N] "
                 "[--webrepl PORT --password PW [--split-frames]]\n",
                 why);
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    // A board whose test or window died with it goes too, instead of holding their output open.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::string portFile;
    std::string link;
    long baud = 0;
    long rxBuffer = 0;
    long webreplPort = -1;
    bool passwordGiven = false;
    WebRepl::Options webreplOptions;
    std::vector<std::string> boardArgs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--webrepl" && i + 1 < argc) {
            char* end = nullptr;
            webreplPort = std::strtol(argv[++i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || webreplPort < 0 || webreplPort > 65535)
                usage("--webrepl needs a port number (0 for a free one)");
            webreplOptions.port = int(webreplPort);
        } else if (arg == "--password" && i + 1 < argc) {
            webreplOptions.password = argv[++i];
            passwordGiven = true;
        } else if (arg == "--split-frames") {
            webreplOptions.splitFrames = true;
        } else if (arg == "--port-file" && i + 1 < argc)
            portFile = argv[++i];
        else if (arg == "--link" && i + 1 < argc)
            link = argv[++i];
        else if (arg == "--baud" && i + 1 < argc)
            baud = numberOption(arg, argv[++i]);
        else if (arg == "--rx-buffer" && i + 1 < argc)
            rxBuffer = numberOption(arg, argv[++i]);
        else
            boardArgs.push_back(arg);
        // The version answered to the WebREPL's GET_VER.
        if (arg == "--version" && i + 1 < argc) {
            unsigned major = 0;
            unsigned minor = 0;
            if (std::sscanf(argv[i + 1], "%u.%u", &major, &minor) == 2) {
                webreplOptions.version[0] = (unsigned char)major;
                webreplOptions.version[1] = (unsigned char)minor;
            }
        }
    }
    const bool webrepl = webreplPort >= 0;
    if (!webrepl && (passwordGiven || webreplOptions.splitFrames))
        usage("--password and --split-frames go with --webrepl");
    // As webrepl_setup asks, and a password must be typeable up to its line end.
    const std::string& password = webreplOptions.password;
    if (webrepl && (password.size() < 4 || password.size() > 9 ||
                    password.find_first_of("\r\n") != std::string::npos))
        usage("--webrepl needs --password of 4 to 9 characters");
    // A network board's input ring (ESP8266: 256 bytes) takes what its client types.
    const long networkRing = rxBuffer > 0 ? rxBuffer : 256;

    int master = -1;
    int slave = -1;
    std::string name;
    if (!openDevice(master, slave, name, link))
        return 1;

    // toBoard: the bytes the REPL reads; fromBoard: what it prints; consumed: how many bytes
    // of its input the REPL has taken, as decimal lines (with --rx-buffer).
    int toBoard[2];
    int fromBoard[2];
    int consumed[2];
    if (pipe(toBoard) != 0 || pipe(fromBoard) != 0 || pipe(consumed) != 0) {
        std::perror("pipe");
        return 1;
    }
    // A board's transmit buffer is small: what the REPL prints waits for the line, not in a
    // large pipe.
    if (baud > 0)
        fcntl(fromBoard[1], F_SETPIPE_SZ, 4096);
    const pid_t child = fork();
    if (child == 0) {
        dup2(toBoard[0], STDIN_FILENO);
        dup2(fromBoard[1], STDOUT_FILENO);
        dup2(consumed[1], 3);
        for (int fd : {toBoard[0], toBoard[1], fromBoard[0], fromBoard[1], consumed[0], consumed[1],
                       master, slave})
            if (fd != 3)
                ::close(fd);
        setpgid(0, 0); // a Ctrl-C in our terminal reaches us, and we stop the board ourselves
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::vector<std::string> all = {"node", ZANDREL_VB_DIR "/board.mjs"};
        if (rxBuffer > 0 || webrepl)
            all.insert(all.end(), {"--consumed-fd", "3"});
        all.insert(all.end(), boardArgs.begin(), boardArgs.end());
        std::vector<char*> cargs;
        for (std::string& a : all)
            cargs.push_back(a.data());
        cargs.push_back(nullptr);
        execvp("node", cargs.data());
        std::fprintf(stderr, "zandrel-virtual-board: Node.js not found (%s)\n",
                     std::strerror(errno));
        _exit(127);
    }
    ::close(toBoard[0]);
    ::close(fromBoard[1]);
    ::close(consumed[1]);

    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    struct sigaction replug {};
    replug.sa_handler = onReplugSignal;
    sigaction(SIGUSR2, &replug, nullptr);
    struct sigaction reset {};
    reset.sa_handler = onResetSignal;
    sigaction(SIGUSR1, &reset, nullptr);
    signal(SIGPIPE, SIG_IGN);

    long waiting = 0; // bytes in the board's input buffer: given to the REPL, not yet taken
    bool boardRunning = true;
    ssize_t lost = 0;        // of the overrun going on, reported once the board takes input again
    ssize_t networkLost = 0; // as `lost`, of what the WebREPL's client typed
    auto reportLost = [&] {
        if (lost > 0)
            std::fprintf(stderr, "zandrel-virtual-board: input overrun, %zd bytes lost\n", lost);
        if (networkLost > 0)
            std::fprintf(stderr, "zandrel-virtual-board: webrepl input overrun, %zd bytes lost\n",
                         networkLost);
        lost = 0;
        networkLost = 0;
    };
    // The REPL's output so far (modulo 2**32), and where a soft reset began in it: the
    // WebREPL's client gets what was printed before, as a board closes its sockets before it
    // says "soft reboot".
    uint32_t printed = 0;
    bool resetPending = false;
    uint32_t resetAt = 0;
    // Takes in what the REPL said it took (and where a soft reset began). The REPL says so
    // before it echoes those bytes, so a writer paced by the echo may already have sent more:
    // this runs before any byte that arrives is counted into the input buffer, or the buffer
    // would still count bytes the REPL took and drop what fits.
    fcntl(consumed[0], F_SETFL, fcntl(consumed[0], F_GETFL) | O_NONBLOCK);
    std::string consumedText;
    auto takeConsumed = [&] {
        char said[4096];
        ssize_t n;
        while ((n = ::read(consumed[0], said, sizeof said)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                if (said[i] != '\n') {
                    consumedText += said[i];
                    continue;
                }
                if (consumedText.compare(0, 6, "reset ") == 0) {
                    if (!resetPending)
                        resetAt = uint32_t(std::strtoul(consumedText.c_str() + 6, nullptr, 10));
                    resetPending = webrepl;
                } else {
                    waiting -= std::atol(consumedText.c_str());
                    reportLost();
                }
                consumedText.clear();
            }
        }
    };
    std::unique_ptr<WebRepl> server;
    std::string address;
    if (webrepl) {
        // A Ctrl-C gets through a full ring: the board's interrupt character.
        auto fromClient = [&](const char* data, size_t size) {
            takeConsumed();
            std::string kept;
            for (size_t i = 0; i < size; ++i) {
                if (waiting < networkRing || data[i] == '\x03') {
                    kept += data[i];
                    ++waiting;
                } else {
                    ++networkLost;
                }
            }
            if (!kept.empty() && !writeAll(toBoard[1], kept.data(), kept.size()))
                boardRunning = false;
        };
        // The board's own messages go to every console it has, as its print does.
        auto console = [&](const std::string& text) {
            writeConsole(master, text.data(), text.size());
            server->output(text.data(), text.size());
        };
        server = std::make_unique<WebRepl>(webreplOptions, fromClient, console,
                                           [] { return stopRequested != 0; });
        if (!server->listen()) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            return 1;
        }
        address = "ws://127.0.0.1:" + std::to_string(server->port());
    }

    std::printf("%s\n", name.c_str());
    if (webrepl)
        std::printf("%s\n", address.c_str());
    std::fflush(stdout);
    if (!portFile.empty()) {
        const std::string tmp = portFile + ".tmp";
        if (FILE* f = std::fopen(tmp.c_str(), "w")) {
            std::fprintf(f, "%s\n", name.c_str());
            if (webrepl)
                std::fprintf(f, "%s\n", address.c_str());
            std::fclose(f);
            std::rename(tmp.c_str(), portFile.c_str());
        }
    }

    Line toBoardLine(double(baud) / 10);
    Line fromBoardLine(double(baud) / 10);
    char buffer[4096];
    int status = 0;
    // Node.js ends at a SIGHUP that comes before the board's script has set its handler: a
    // reset waits until the board has said something (it says its banner once it is up).
    bool boardSpoke = false;
    while (!stopRequested && boardRunning) {
        if (resetRequested && boardSpoke) {
            resetRequested = 0;
            kill(child, SIGHUP);
        }
        if (replugRequested) {
            replugRequested = 0;
            ::close(master);
            ::close(slave);
            if (!link.empty())
                ::unlink(link.c_str());
            usleep(300000);
            if (!openDevice(master, slave, name, link))
                return 1;
        }
        const size_t inAllowed = toBoardLine.allowance();
        const size_t outAllowed = fromBoardLine.allowance();
        std::vector<pollfd> fds = {{master, short(inAllowed > 0 ? POLLIN : 0), 0},
                                   {fromBoard[0], short(outAllowed > 0 ? POLLIN : 0), 0},
                                   {consumed[0], POLLIN, 0}};
        if (server)
            server->pollFds(fds);
        int timeout = 200;
        if (inAllowed == 0)
            timeout = std::min(timeout, toBoardLine.msUntilNext());
        if (outAllowed == 0)
            timeout = std::min(timeout, fromBoardLine.msUntilNext());
        if (server && server->msUntilListening() >= 0)
            timeout = std::min(timeout, server->msUntilListening());
        if (::poll(fds.data(), fds.size(), timeout) < 0)
            continue;
        if (fds[2].revents & POLLIN)
            takeConsumed();
        if (resetPending && int32_t(printed - resetAt) >= 0) {
            resetPending = false;
            server->softReset();
        }
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(master, buffer, std::min(sizeof buffer, inAllowed));
            if (n > 0) {
                takeConsumed();
                toBoardLine.carried(size_t(n));
                size_t kept = size_t(n);
                if (rxBuffer > 0) {
                    // A Ctrl-C gets through a full buffer: a board's UART interrupt takes it
                    // before the buffer (the REPL counts it taken like any other byte).
                    kept = 0;
                    for (ssize_t i = 0; i < n; ++i) {
                        if (waiting < rxBuffer || buffer[i] == '\x03') {
                            buffer[kept++] = buffer[i];
                            ++waiting;
                        } else {
                            ++lost;
                        }
                    }
                } else if (server) {
                    // Unlimited from the device, but counted: the WebREPL's bytes share the
                    // buffer.
                    waiting += n;
                }
                if (kept > 0 && !writeAll(toBoard[1], buffer, kept))
                    boardRunning = false;
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = ::read(fromBoard[0], buffer, std::min(sizeof buffer, outAllowed));
            if (n <= 0) {
                boardRunning = false;
            } else {
                boardSpoke = true;
                fromBoardLine.carried(size_t(n));
                if (server) {
                    const uint32_t beforeReset = resetAt - printed;
                    server->output(buffer, resetPending && beforeReset < uint32_t(n)
                                               ? size_t(beforeReset)
                                               : size_t(n));
                    printed += uint32_t(n);
                    if (resetPending && int32_t(printed - resetAt) >= 0) {
                        resetPending = false;
                        server->softReset();
                    }
                    writeConsole(master, buffer, size_t(n));
                } else {
                    writeAll(master, buffer, size_t(n));
                }
            }
        }
        if (server)
            server->handle(fds.data() + 3, fds.size() - 3);
        if (waitpid(child, &status, WNOHANG) == child)
            boardRunning = false;
    }

    reportLost();
    // Closing the board's input lets it write its files out (--export) and end.
    ::close(toBoard[1]);
    for (int i = 0; i < 100 && waitpid(child, &status, WNOHANG) == 0; ++i)
        usleep(50000);
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ::close(master);
    ::close(slave);
    if (!link.empty())
        ::unlink(link.c_str());
    return stopRequested ? 0 : 1;
}
