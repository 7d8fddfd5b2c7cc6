// Prints the receive side's figures: CPU while the port is open and idle, and throughput of
// floods into the terminal view: mixed ASCII and multi-byte text, log lines in colour rewritten
// after a CR, and megabytes of nothing but CRs or colour changes.
//   bench_terminal [megabytes]      (run where zandrel.ui and icon.ico are)
#include "app/mainform.h"
#include "benchprobe.h"
#include "line/line.h"
#include "uitest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
    const int idleMs = 6000;
    QElapsedTimer wall;

    // 0. No port open: the port list follows what is plugged in, once a second.
    runFor(200);
    wall.start();
    const double cpuClosed = threadCpuSeconds();
    runFor(idleMs);
    std::printf("idle, no port open (the port list looks once a second): %.2f %% of one core "
                "over %.1f s\n",
                (threadCpuSeconds() - cpuClosed) / (double(wall.elapsed()) / 1000.0) * 100.0,
                double(wall.elapsed()) / 1000.0);

    form.ui.ed_port->setText(pty.path);
    form.ui.btn_connection->click();
    if (!form.serial->isOpen()) {
        std::fprintf(stderr, "could not open %s\n", qPrintable(pty.path));
        return 1;
    }

    // 1. Idle: the port is open and nothing arrives.
    runFor(200);
    wall.restart();
    const double cpuBefore = threadCpuSeconds();
    runFor(idleMs);
    const double idleShare = (threadCpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000.0);
    std::printf("idle, port open: %.2f %% of one core over %.1f s\n", idleShare * 100.0,
                double(wall.elapsed()) / 1000.0);

    // 1b. Latency: a line the board prints, from its write to the view, 200 times 20 ms apart.
    {
        std::vector<qint64> sentAt(200, 0);
        std::vector<qint64> shownAt(200, 0);
        QElapsedTimer since;
        since.start();
        QTextDocument* doc = form.ui.terminal->document();
        int next = 0;
        const QMetaObject::Connection watching =
            QObject::connect(doc, &QTextDocument::contentsChange, [&] {
                const QString text = doc->lastBlock().previous().text();
                while (next < 200 && text == QString("ping %1").arg(next)) {
                    shownAt[size_t(next)] = since.nsecsElapsed();
                    ++next;
                }
            });
        std::thread board([&] {
            for (int i = 0; i < 200; ++i) {
                const QByteArray line = "ping " + QByteArray::number(i) + "\r\n";
                sentAt[size_t(i)] = since.nsecsElapsed();
                if (::write(pty.master, line.constData(), size_t(line.size())) < 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        waitUntil([&] { return next >= 200; }, 20000);
        board.join();
        QObject::disconnect(watching);
        std::vector<double> ms;
        for (int i = 0; i < next; ++i)
            ms.push_back(double(shownAt[size_t(i)] - sentAt[size_t(i)]) / 1e6);
        std::sort(ms.begin(), ms.end());
        if (!ms.empty())
            std::printf("a printed line in the view: median %.1f ms, 95th percentile %.1f ms, "
                        "longest %.1f ms (%d of 200 lines)\n",
                        ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back(), next);
        form.ui.btn_terminaldel->click();
    }

    // 2. Floods, written as fast as the pseudo-terminal takes them: lines of mixed text, one
    // megabyte without a line break, 100,000 short lines, coloured log lines, a megabyte of CRs
    // and one of colour changes.
    QTextDocument* document = form.ui.terminal->document();
    // When a flood is in the view, and then how many characters of it are missing there.
    struct Check {
        std::function<bool()> shown;
        std::function<qint64()> lost;
    };
    // `expected` is the text the view must show, line breaks aside.
    auto exactText = [&](const QString& expected) {
        const QString tail = expected.right(8);
        return Check{[document, expected, tail] {
                         return document->characterCount() - document->blockCount() ==
                                    expected.size() &&
                                document->lastBlock().text().endsWith(tail);
                     },
                     [&form, expected] {
                         QString view = form.ui.terminal->toPlainText();
                         view.remove(QLatin1Char('\n'));
                         return view == expected
                                    ? qint64(0)
                                    : std::max<qint64>(1, expected.size() - view.size());
                     }};
    };
    // `lines` are what the board printed, each ended by a line break, the last one unique: the
    // view must show the newest of them as they were printed (older ones have gone: the view
    // keeps a limited number of lines).
    auto newestLines = [&](const QStringList& lines) {
        const int kept = form.ui.terminal->maximumBlockCount() - 1;
        const QString newest = QStringList(lines.mid(lines.size() - kept)).join('\n') + '\n';
        return Check{[document, last = lines.last()] {
                         return document->lastBlock().previous().text() == last;
                     },
                     [&form, newest] {
                         const QString view = form.ui.terminal->toPlainText();
                         return view == newest ? qint64(0)
                                               : std::max<qint64>(1, newest.size() - view.size());
                     }};
    };
    auto flood = [&](const char* what, const QByteArray& bytes, const Check& check) {
        form.ui.btn_terminaldel->click();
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
        waitUntil([&] { return written && check.shown(); }, 60000);
        const double seconds = double(clock.elapsed()) / 1000.0;
        probe.stop();
        const qint64 longestStallMs = probe.longestMs();
        writer.join();
        const bool replacement = form.ui.terminal->toPlainText().contains(QChar(0xfffd));
        const qint64 lost = check.lost();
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
    QStringList mixedLines;
    for (int i = 0; mixed.size() < megabytes * 1000 * 1000; ++i) {
        const QString text = line.arg(i, 8, 10, QLatin1Char('0'));
        mixed += text.toUtf8();
        mixedLines << text.chopped(1);
    }
    // The view keeps the newest lines; a batch with more than it keeps never shows the oldest.
    bool floodComplete = flood("flood of mixed lines", mixed, newestLines(mixedLines));

    QByteArray longLine(1000 * 1000, 'x');
    for (int i = 0; i < longLine.size(); i += 10)
        longLine[i] = char('0' + (i / 10) % 10);
    floodComplete = flood("one line of 1 MB", longLine, exactText(QString::fromLatin1(longLine))) &&
                    floodComplete;

    QByteArray shortLines;
    QStringList shortTexts;
    for (int i = 0; i < 100000; ++i) {
        shortLines += "ok " + QByteArray::number(i % 1000) + "\n";
        shortTexts << "ok " + QString::number(i % 1000);
    }
    shortLines += "Ende\n";
    shortTexts << "Ende";
    floodComplete =
        flood("100,000 short lines", shortLines, newestLines(shortTexts)) && floodComplete;

    // Log lines as ESP-IDF prints them, each after a progress note that it overwrites: the view
    // must end with the newest lines, and have taken one line for each.
    QByteArray coloured;
    QStringList colouredLines;
    for (int i = 0; coloured.size() < megabytes * 1000 * 1000; ++i) {
        const QByteArray text = (i % 10 ? "I (" : "W (") + QByteArray::number(315 + i) +
                                ") wifi: connected to ap, channel " +
                                QByteArray::number(i % 13 + 1) + ", rssi -" +
                                QByteArray::number(40 + i % 50);
        coloured += "lade " + QByteArray::number(i % 100) + "%\r" +
                    (i % 10 ? "\x1b[0;32m" : "\x1b[0;33m") + text + "\x1b[0m\r\n";
        colouredLines << QString::fromLatin1(text);
    }
    floodComplete = flood("flood of coloured log lines, each rewritten after CR", coloured,
                          newestLines(colouredLines)) &&
                    floodComplete;

    // A megabyte of CRs between two words, one of colour changes and nothing else, and one of
    // colour changes, one for each character.
    floodComplete = flood("1 MB of CRs", "Anfang" + QByteArray(1000 * 1000, '\r') + "Ende",
                          exactText("Endeng")) &&
                    floodComplete;
    QByteArray colours;
    for (int i = 0; colours.size() < 1000 * 1000; ++i)
        colours += "\x1b[" + QByteArray::number(31 + i % 7) + (i % 3 ? ";1m" : "m");
    floodComplete =
        flood("1 MB of colour changes", colours + "Ende", exactText("Ende")) && floodComplete;
    QByteArray colourChanges;
    QString colourText;
    for (int i = 0; colourChanges.size() < 1000 * 1000; ++i) {
        const char c = char('a' + i % 26);
        colourChanges += "\x1b[" + QByteArray::number(31 + i % 7) + "m" + c;
        colourText += QLatin1Char(c);
    }
    colourChanges += "\x1b[0m";
    floodComplete = flood("1 MB of colour changes, one for each character", colourChanges,
                          exactText(colourText)) &&
                    floodComplete;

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
