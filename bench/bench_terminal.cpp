// Prints the receive side's figures: CPU while the port is open and idle, and throughput of a
// flood of mixed ASCII and multi-byte text into the terminal view.
//   bench_terminal [megabytes]      (run where zandrel.ui and icon.ico are)
#include "app/mainform.h"
#include "benchprobe.h"
#include "terminal/serialline.h"
#include "uitest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Pty {
    int master = -1;
    int slave = -1;
    QString path;
    Pty() {
        char name[256] = {};
        openpty(&master, &slave, name, nullptr, nullptr);
        termios tio{};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
        path = QString::fromLocal8Bit(name);
    }
    ~Pty() {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
};

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 20;

    Pty pty;
    MainForm form;
    form.show();
    form.ui.ed_port->setText(pty.path);
    form.ui.btn_connection->click();
    if (!form.serial->isOpen()) {
        std::fprintf(stderr, "could not open %s\n", qPrintable(pty.path));
        return 1;
    }

    // 1. Idle: the port is open and nothing arrives.
    runFor(200);
    const int idleMs = 6000;
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = threadCpuSeconds();
    runFor(idleMs);
    const double idleShare = (threadCpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000.0);
    std::printf("idle, port open: %.2f %% of one core over %.1f s\n", idleShare * 100.0,
                double(wall.elapsed()) / 1000.0);

    // 2. Floods, written as fast as the pseudo-terminal takes them: lines of mixed text, one
    // megabyte without a line break, and 100,000 short lines.
    qint64 shownChars = 0;
    QObject::connect(form.ui.terminal->document(), &QTextDocument::contentsChange,
                     [&](int, int, int added) { shownChars += added; });
    // `expected`, when given, is the text the view must show, line breaks aside.
    auto flood = [&](const char* what, const QByteArray& bytes, qint64 expectedChars,
                     const QString& expected = QString()) {
        form.ui.btn_terminaldel->click();
        shownChars = 0;
        std::atomic<bool> written{false};
        QElapsedTimer clock;
        clock.start();
        StallProbe probe;
        std::thread writer([&] {
            const char* data = bytes.constData();
            qsizetype left = bytes.size();
            while (left > 0) {
                const ssize_t n =
                    ::write(pty.master, data, size_t(std::min<qsizetype>(left, 4096)));
                if (n > 0) {
                    data += n;
                    left -= n;
                }
            }
            written = true;
        });
        waitUntil([&] { return written && shownChars >= expectedChars; }, 600000);
        const double seconds = double(clock.elapsed()) / 1000.0;
        probe.stop();
        const qint64 longestStallMs = probe.longestMs();
        writer.join();
        QString view = form.ui.terminal->toPlainText();
        const bool replacement = view.contains(QChar(0xfffd));
        qint64 lost = expectedChars - shownChars;
        if (!expected.isNull()) {
            view.remove(QLatin1Char('\n'));
            lost = view == expected ? 0 : std::max<qint64>(1, expected.size() - view.size());
        }
        std::printf("%s: %.1f MB in %.2f s = %.1f MB/s; characters lost: %lld; U+FFFD shown: %s; "
                    "longest event-loop stall: %lld ms; view holds %d lines\n",
                    what, double(bytes.size()) / 1e6, seconds, double(bytes.size()) / 1e6 / seconds,
                    static_cast<long long>(lost), replacement ? "yes" : "no",
                    static_cast<long long>(longestStallMs),
                    form.ui.terminal->document()->blockCount());
        std::fflush(stdout);
        return lost == 0 && !replacement;
    };

    const QString line =
        QString::fromUtf8("Zeile %1: ASCII text, Umlaute äöüß, Euro €, Emoji 😀 – ok\n");
    QByteArray mixed;
    qint64 mixedChars = 0;
    for (int i = 0; mixed.size() < megabytes * 1000 * 1000; ++i) {
        const QString text = line.arg(i, 8, 10, QLatin1Char('0'));
        mixed += text.toUtf8();
        mixedChars += text.size();
    }
    bool floodComplete = flood("flood of mixed lines", mixed, mixedChars);

    QByteArray longLine(1000 * 1000, 'x');
    for (int i = 0; i < longLine.size(); i += 10)
        longLine[i] = char('0' + (i / 10) % 10);
    floodComplete =
        flood("one line of 1 MB", longLine, longLine.size(), QString::fromLatin1(longLine)) &&
        floodComplete;

    QByteArray shortLines;
    for (int i = 0; i < 100000; ++i)
        shortLines += "ok " + QByteArray::number(i % 1000) + "\n";
    floodComplete = flood("100,000 short lines", shortLines, shortLines.size()) && floodComplete;

    // 3. The device vanishes: the window watches for it to come back under the same name.
    ::close(pty.master);
    ::close(pty.slave);
    pty.master = pty.slave = -1;
    runFor(500);
    wall.restart();
    const double cpuWatching = threadCpuSeconds();
    runFor(idleMs);
    const double watchShare =
        (threadCpuSeconds() - cpuWatching) / (double(wall.elapsed()) / 1000.0);
    std::printf("device gone, watching for it to return: %.2f %% of one core over %.1f s%s\n",
                watchShare * 100.0, double(wall.elapsed()) / 1000.0,
                form.serial->watchingForReturn() ? "" : "  (NOT WATCHING)");
    return floodComplete ? 0 : 1;
}
