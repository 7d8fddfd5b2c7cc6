// Prints how fast the window works with a network board: the virtual board's WebREPL on
// 127.0.0.1 (frames written as a board writes them, header and payload apart with Nagle on, a
// 260-byte input ring as an ESP32's), beside the same work over the board's pseudo-terminal
// unpaced, and over WebREPL with the link's immediate acknowledgements off. Each figure is from
// the click to what the user waits for, on a fresh board:
//   - 50 KiB of random bytes up (to "Erfolg!") and down (to "Gespeichert"), checked byte for
//     byte;
//   - bench_project's project folder up, the first time, the listing that follows included;
//   - a listing of 200 files (messung_000.csv …), to the full list;
//   - lines the board prints every 20 ms, each stamped with the board's clock at its print,
//     to the moment the line is whole in the terminal view.
//   bench_webrepl [version [figure]]   (run where zandrel.ui and icon.ico are; figure: one of
//   upload, download, project, listing, lines, to time that one alone)
#include "app/mainform.h"
#include "app/transferspane.h"
#include "benchdata.h"
#include "benchprobe.h"
#include "line/webrepllink.h"
#include "uitest.h"
#include "virtualboard.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QString password = QStringLiteral("bench42");

// The three ways to the same board.
enum class Way { WebRepl, WebReplDelayedAck, Terminal };
const Way ways[] = {Way::WebRepl, Way::WebReplDelayedAck, Way::Terminal};

// MicroPython's own WebREPL client fetches a file at about 2.8 KB/s from a board whose frames
// are two writes with Nagle on (168 KB in 60 s, on MicroPython's unix port with WebREPL
// compiled in); the virtual board has no file records for it to use.
constexpr double referenceBytesPerSecond = 168000.0 / 60.0;
// A serial board at 115200 baud, 8N1.
constexpr double lineBytesPerSecond = 11520.0;

// Reads the board's device and throws it away, as a UART sends whether anyone listens or not:
// the virtual board would otherwise wait for its full device once, in the middle of a figure.
class DeviceDrain {
public:
    explicit DeviceDrain(const QString& device) {
        m_fd = ::open(qPrintable(device), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0)
            return;
        termios tio{};
        tcgetattr(m_fd, &tio);
        cfmakeraw(&tio);
        tcsetattr(m_fd, TCSANOW, &tio);
        m_thread = std::thread([this] {
            char buffer[4096];
            while (!m_stop) {
                pollfd pfd{m_fd, POLLIN, 0};
                if (::poll(&pfd, 1, 50) > 0 && ::read(m_fd, buffer, sizeof buffer) < 0 &&
                    errno != EAGAIN && errno != EINTR)
                    break;
            }
        });
    }
    ~DeviceDrain() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    DeviceDrain(const DeviceDrain&) = delete;
    DeviceDrain& operator=(const DeviceDrain&) = delete;

private:
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A fresh board with `filesDir` on it, reached one way, and the window connected to its prompt.
struct Session {
    Session(const QString& version, Way way, const QString& filesDir, const QString& exportDir)
        : webRepl(way != Way::Terminal),
          board(version, filesDir, exportDir,
                webRepl
                    ? QStringList{"--rx-buffer", "260", "--webrepl", "0", "--password", password}
                    : QStringList{"--rx-buffer", "260"}) {
        if (board.path().isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(board.error()));
            std::exit(1);
        }
        WebReplLink::setImmediateAcks(way != Way::WebReplDelayedAck);
        if (webRepl)
            drain = std::make_unique<DeviceDrain>(board.device());
        if (!connectToPrompt(form, webRepl ? board.webreplAddress() : board.path())) {
            std::fprintf(stderr, "no prompt: %s\n%s\n", qPrintable(terminalText(form)),
                         qPrintable(webRepl ? board.errorOutput() : QString()));
            std::exit(1);
        }
        // The virtual board's WebREPL answers the login itself, while MicroPython may still be
        // starting behind it (a real board's WebREPL runs in MicroPython): a line it answers
        // shows the REPL runs, so that no figure includes the board's start.
        form.ui.ed_senddata->setText("print(6 * 7)");
        QTest::keyClick(form.ui.ed_senddata, Qt::Key_Return);
        if (!waitUntil([&] { return terminalText(form).contains("\n42\n"); }, 30000)) {
            std::fprintf(stderr, "no answer: %s\n", qPrintable(terminalText(form)));
            std::exit(1);
        }
        boardIdle(form);
        click(form.ui.btn_terminaldel);
    }
    ~Session() { WebReplLink::setImmediateAcks(true); }
    // What went wrong on the board's side ("input overrun"), where the board says so.
    QString overruns() {
        return webRepl && board.errorOutput().contains("overrun") ? QStringLiteral("  OVERRUN")
                                                                  : QString();
    }

    bool webRepl;
    VirtualBoard board;
    std::unique_ptr<DeviceDrain> drain;
    MainForm form;
};

struct Figure {
    double seconds = -1;
    bool good = false;
    qint64 stallMs = 0;
    QString note;
};

// Times `work` from its start to `done`, on the window's thread as a user's click would run.
Figure timed(const std::function<void()>& work, const std::function<bool()>& done, int timeoutMs) {
    Figure figure;
    QElapsedTimer clock;
    clock.start();
    StallProbe probe;
    work();
    figure.good = waitUntil(done, timeoutMs);
    figure.seconds = double(clock.elapsed()) / 1000.0;
    probe.stop();
    figure.stallMs = probe.longestMs();
    return figure;
}

Figure uploadRandom(const QString& version, Way way) {
    QTemporaryDir dir;
    const QByteArray content = randomBytes(50 * 1024);
    const QString local = dir.filePath("zufall.bin");
    writeFile(local, content);
    Figure figure;
    {
        Session s(version, way, QString(), dir.filePath("export"));
        figure = timed(
            [&] {
                s.form.filetoupload = local;
                s.form.uploadfile();
            },
            [&] { return terminalText(s.form).contains("Erfolg!"); }, 120000);
        figure.good = figure.good && terminalText(s.form).contains("\nErfolg!\n");
        figure.note = s.overruns();
        boardIdle(s.form);
        s.board.stop();
    }
    figure.good = figure.good && readFile(dir.filePath("export/zufall.bin")) == content;
    return figure;
}

Figure downloadRandom(const QString& version, Way way) {
    QTemporaryDir dir;
    const QByteArray content = randomBytes(50 * 1024);
    QDir().mkpath(dir.filePath("board"));
    writeFile(dir.filePath("board/daten.bin"), content);
    const QString local = dir.filePath("daten.bin");
    Session s(version, way, dir.filePath("board"), QString());
    Figure figure = timed([&] { s.form.transfers().downloadFile("daten.bin", local); },
                          [&] { return !s.form.transferRunning(); }, 120000);
    figure.good =
        figure.good && terminalText(s.form).contains("Gespeichert") && readFile(local) == content;
    figure.note = s.overruns();
    return figure;
}

Figure uploadProject(const QString& version, Way way, const QDir& project,
                     const BenchProject& files) {
    QTemporaryDir dir;
    Figure figure;
    {
        Session s(version, way, QString(), dir.filePath("export"));
        // The listing after the upload included, as bench_project counts it.
        figure = timed([&] { s.form.transfers().uploadPaths({project.path()}); },
                       [&] { return !s.form.engine().busy(); }, 120000);
        for (const QString& line : terminalText(s.form).split('\n'))
            if (line.startsWith("Fertig"))
                figure.note = "  " + line;
        figure.note += s.overruns();
        s.board.stop();
    }
    int same = 0;
    for (const QString& name : files.files)
        same += readFile(project.filePath(name)) ==
                        readFile(QDir(dir.filePath("export/" + project.dirName())).filePath(name))
                    ? 1
                    : 0;
    figure.good = figure.good && same == files.files.size();
    return figure;
}

Figure listing(const QString& version, Way way, const QDir& many) {
    Session s(version, way, many.path(), QString());
    Figure figure = timed([&] { click(s.form.ui.btn_listfiles); },
                          [&] { return !s.form.engine().busy(); }, 30000);
    const int shown = s.form.ui.filelist->model()->rowCount();
    figure.good = figure.good && shown == 200;
    figure.note = QString("  %1 entries shown").arg(shown) + s.overruns();
    return figure;
}

// Milliseconds from the board's print of each line to the line whole in the view, sorted.
std::vector<double> lineDelays(const QString& version, Way way, int lines) {
    Session s(version, way, QString(), QString());
    auto microsNow = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // The board's clock is this machine's wall clock; it stamps each line in microseconds.
    const QRegularExpression stamped("^T (\\d+)$");
    std::vector<double> delays;
    qint64 newest = 0;
    QTextDocument* document = s.form.ui.terminal->document();
    const QMetaObject::Connection watching =
        QObject::connect(document, &QTextDocument::contentsChange, [&] {
            const qint64 now = microsNow();
            // The lines finished since the last change, newest first; the last block is the
            // board's unfinished line.
            std::vector<qint64> found;
            for (QTextBlock block = document->lastBlock().previous(); block.isValid();
                 block = block.previous()) {
                const QRegularExpressionMatch match = stamped.match(block.text());
                if (!match.hasMatch())
                    continue;
                const qint64 stamp = match.captured(1).toLongLong();
                if (stamp <= newest)
                    break;
                found.push_back(stamp);
            }
            for (const qint64 stamp : found)
                delays.push_back(double(now - stamp) / 1000.0);
            if (!found.empty())
                newest = found.front();
        });
    s.form.ui.ed_senddata->setText("import time");
    QTest::keyClick(s.form.ui.ed_senddata, Qt::Key_Return);
    s.form.ui.ed_senddata->setText(
        QString("for i in range(%1): print('T', time.time_ns() // 1000); time.sleep(0.02)")
            .arg(lines));
    QTest::keyClick(s.form.ui.ed_senddata, Qt::Key_Return);
    s.form.ui.ed_senddata->clear();
    QTest::keyClick(s.form.ui.ed_senddata, Qt::Key_Return);
    waitUntil([&] { return int(delays.size()) >= lines; }, lines * 20 + 30000);
    QObject::disconnect(watching);
    std::sort(delays.begin(), delays.end());
    return delays;
}

const char* wayName(Way way) {
    switch (way) {
    case Way::WebRepl:
        return "WebREPL";
    case Way::WebReplDelayedAck:
        return "WebREPL, delayed ACK";
    case Way::Terminal:
        return "pseudo-terminal";
    }
    return "";
}

void print(const char* what, Way way, const Figure& f, qint64 bytes = 0) {
    std::printf("  %-26s %-21s %6.2f s", what, wayName(way), f.seconds);
    if (bytes > 0)
        std::printf("  %6.1f KiB/s", double(bytes) / 1024.0 / f.seconds);
    std::printf("  longest stall %3lld ms  %s%s\n", static_cast<long long>(f.stallMs),
                f.good ? "ok" : "FAILED", qPrintable(f.note));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString version = argc > 1 ? argv[1] : "1.29";
    const QString only = argc > 2 ? argv[2] : QString();
    auto runs = [&](const char* figure) { return only.isEmpty() || only == figure; };
    // The window remembers the addresses it opened: in a folder of the benchmark's own.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("ZANDREL_WEBREPL_PASSWORD", password.toUtf8());

    std::printf("network board: the virtual board's WebREPL on 127.0.0.1 (MicroPython %s, "
                "260-byte input ring), beside its pseudo-terminal unpaced; \"delayed ACK\": the "
                "link without TCP_QUICKACK\n",
                qPrintable(version));
    bool allGood = true;
    const qint64 size = 50 * 1024;
    if (runs("upload")) {
        for (const Way way : ways) {
            const Figure f = uploadRandom(version, way);
            allGood = allGood && f.good;
            print("upload 50 KiB random", way, f, size);
        }
    }
    if (runs("download")) {
        for (const Way way : ways) {
            const Figure f = downloadRandom(version, way);
            allGood = allGood && f.good;
            print("download 50 KiB random", way, f, size);
        }
    }
    if (runs("upload") || runs("download"))
        std::printf("  (goal: 1.0 s each way over WebREPL. MicroPython's webrepl_cli.py fetches "
                    "about %.1f KB/s from a board that writes frames as this one does (168 KB in "
                    "60 s, on MicroPython's unix port with WebREPL compiled in; the virtual "
                    "board has no file records for it): 50 KiB in about %.0f s; a 115200-baud "
                    "line carries at most %.0f B/s: 50 KiB in %.1f s before any framing)\n",
                    referenceBytesPerSecond / 1000.0, double(size) / referenceBytesPerSecond,
                    lineBytesPerSecond, double(size) / lineBytesPerSecond);

    QTemporaryDir dir;
    if (runs("project")) {
        const QDir project(dir.filePath("projekt"));
        const BenchProject files = writeBenchProject(project);
        if (files.files.isEmpty()) {
            std::printf("  project upload: no Python library found under /usr/lib, skipped\n");
        } else {
            for (const Way way : ways) {
                const Figure f = uploadProject(version, way, project, files);
                allGood = allGood && f.good;
                print("project, first upload", way, f);
            }
            std::printf("  (%d Python files, %.1f KiB in 3 folders; goal 2.0 s over WebREPL; "
                        "their chunk lines alone take %.1f s on a 115200-baud line)\n",
                        int(files.files.size()), double(files.bytes) / 1024.0, files.lineSeconds);
        }
    }

    if (runs("listing")) {
        const QDir many(dir.filePath("many"));
        writeMeasurementFiles(many);
        for (const Way way : ways) {
            const Figure f = listing(version, way, many);
            allGood = allGood && f.good;
            print("listing 200 files", way, f);
        }
        std::printf("  (from the click to the full list, sizes and free space; goal 0.3 s over "
                    "WebREPL)\n");
    }

    if (runs("lines")) {
        const int lines = 200;
        for (const Way way : ways) {
            const std::vector<double> ms = lineDelays(version, way, lines);
            allGood = allGood && int(ms.size()) == lines;
            if (ms.empty()) {
                std::printf("  a printed line in the view  %-21s no lines\n", wayName(way));
                continue;
            }
            std::printf("  a printed line in the view  %-21s median %5.1f ms  95th percentile "
                        "%5.1f ms  longest %5.1f ms  (%d of %d lines)\n",
                        wayName(way), ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back(),
                        int(ms.size()), lines);
        }
        std::printf("  (lines printed every 20 ms, from the board's print to the line whole in "
                    "the view; goal: 95th percentile within 20 ms over WebREPL)\n");
    }
    std::fflush(stdout);
    return allGood ? 0 : 1;
}
