// Prints the virtual board's own figures: how long a printed line takes from MicroPython's
// print to the port while a program runs (a loop that sleeps between lines, and one that
// computes between them and calls nothing else), and the share of a core the board takes
// idle at its prompt and while a program sleeps.
//   bench_board [1.27|1.29]
#include "virtualboard.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// Processor seconds of a process and of its children that it has not waited for yet.
double cpuSeconds(qint64 pid) {
    double seconds = 0;
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
        seconds = (fields.value(11).toDouble() + fields.value(12).toDouble()) /
                  double(sysconf(_SC_CLK_TCK));
    }
    QFile children(QString("/proc/%1/task/%1/children").arg(pid));
    if (children.open(QIODevice::ReadOnly))
        for (const QByteArray& child : children.readAll().trimmed().split(' '))
            if (!child.isEmpty())
                seconds += cpuSeconds(child.toLongLong());
    return seconds;
}

// Reads the port for `ms`; calls `line` with each line and the wall-clock milliseconds at
// which its end arrived.
template <typename Line> void readLines(int fd, int ms, Line line) {
    const qint64 end = QDateTime::currentMSecsSinceEpoch() + ms;
    std::string pending;
    char buffer[4096];
    for (qint64 now; (now = QDateTime::currentMSecsSinceEpoch()) < end;) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, int(end - now)) <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        const qint64 at = QDateTime::currentMSecsSinceEpoch();
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                pending += buffer[i];
                continue;
            }
            line(pending, at);
            pending.clear();
        }
    }
}

void send(int fd, const std::string& text) {
    if (::write(fd, text.data(), text.size()) != ssize_t(text.size()))
        std::perror("write");
}

// The share of a core the board's processes take over `ms`.
double cpuShare(const VirtualBoard& board, int fd, int ms) {
    const double before = cpuSeconds(board.processId());
    readLines(fd, ms, [](const std::string&, qint64) {});
    return (cpuSeconds(board.processId()) - before) / (ms / 1000.0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString version = argc > 1 ? argv[1] : "1.29";
    VirtualBoard board(version, QString(), QString());
    if (board.path().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(board.error()));
        return 1;
    }
    const int fd = ::open(qPrintable(board.device()), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    readLines(fd, 1500, [](const std::string&, qint64) {});
    std::printf("virtual board, MicroPython %s:\n", qPrintable(version));
    std::printf("  processor share, idle at the prompt            %5.1f %%\n",
                100 * cpuShare(board, fd, 5000));

    // Each line carries the board's clock (the same wall clock as ours) at its print.
    const struct {
        const char* what;
        const char* loop;
    } loops[] = {
        {"print, then time.sleep(0.05)", "for i in range(60): print('t', time.time_ns() // "
                                         "1000000); time.sleep(0.05)\r\r"},
        {"print, then computing", "for i in range(60): print('t', time.time_ns() // 1000000); "
                                  "s = sum(range(20000))\r\r"},
    };
    send(fd, "import time\r");
    readLines(fd, 300, [](const std::string&, qint64) {});
    for (const auto& loop : loops) {
        std::vector<qint64> delays;
        send(fd, loop.loop);
        readLines(fd, 8000, [&](const std::string& line, qint64 at) {
            if (line.rfind("t ", 0) == 0)
                delays.push_back(at - std::stoll(line.substr(2)));
        });
        std::sort(delays.begin(), delays.end());
        if (delays.empty()) {
            std::printf("  %-30s no lines\n", loop.what);
            continue;
        }
        std::printf("  print to port, %-31s median %3lld ms  slowest %3lld ms  (%zu lines)\n",
                    loop.what, static_cast<long long>(delays[delays.size() / 2]),
                    static_cast<long long>(delays.back()), delays.size());
    }

    send(fd, "while True: time.sleep(0.5)\r\r");
    std::printf("  processor share, while True: time.sleep(0.5)   %5.1f %%\n",
                100 * cpuShare(board, fd, 5000));
    send(fd, "\x03");
    ::close(fd);
    return 0;
}
