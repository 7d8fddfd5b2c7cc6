// zandrel-virtual-board: a pseudo-terminal whose far end is MicroPython's own REPL.
//
//   zandrel-virtual-board [--port-file FILE] [--version 1.27|1.29] [--files DIR] [--export DIR]
//
// Prints the device path to type into the port field (and writes it to FILE), then joins the
// device and the REPL until SIGINT or SIGTERM. The REPL runs on Node.js (board.mjs beside this
// file); the remaining options are handed to it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

volatile sig_atomic_t stopRequested = 0;
void onStopSignal(int) {
    stopRequested = 1;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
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

} // namespace

int main(int argc, char** argv) {
    std::string portFile;
    std::vector<std::string> boardArgs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port-file" && i + 1 < argc)
            portFile = argv[++i];
        else
            boardArgs.push_back(arg);
    }

    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    // The device behaves as a plain UART: no echo, no line editing, no translation. We keep our
    // own handle on it so that the program can close and reopen the port at will.
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);

    int toBoard[2];
    int fromBoard[2];
    if (pipe(toBoard) != 0 || pipe(fromBoard) != 0) {
        std::perror("pipe");
        return 1;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(toBoard[0], STDIN_FILENO);
        dup2(fromBoard[1], STDOUT_FILENO);
        for (int fd : {toBoard[0], toBoard[1], fromBoard[0], fromBoard[1], master, slave})
            ::close(fd);
        setpgid(0, 0); // a Ctrl-C in our terminal reaches us, and we stop the board ourselves
        std::vector<std::string> all = {"node", ZANDREL_VB_DIR "/board.mjs"};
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

    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    std::printf("%s\n", name);
    std::fflush(stdout);
    if (!portFile.empty()) {
        const std::string tmp = portFile + ".tmp";
        if (FILE* f = std::fopen(tmp.c_str(), "w")) {
            std::fprintf(f, "%s\n", name);
            std::fclose(f);
            std::rename(tmp.c_str(), portFile.c_str());
        }
    }

    char buffer[4096];
    int status = 0;
    bool boardRunning = true;
    while (!stopRequested && boardRunning) {
        pollfd fds[2] = {{master, POLLIN, 0}, {fromBoard[0], POLLIN, 0}};
        if (::poll(fds, 2, 200) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0 && !writeAll(toBoard[1], buffer, size_t(n)))
                boardRunning = false;
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = ::read(fromBoard[0], buffer, sizeof buffer);
            if (n <= 0)
                boardRunning = false;
            else
                writeAll(master, buffer, size_t(n));
        }
        if (waitpid(child, &status, WNOHANG) == child)
            boardRunning = false;
    }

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
    return stopRequested ? 0 : 1;
}
