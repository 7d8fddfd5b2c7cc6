// Prints how fast uploads and downloads go against the virtual board (MicroPython 1.29): on a
// 115200-baud line into a 256-byte input buffer, as an ESP32 behind a USB adapter, and unpaced;
// and what the window costs once the board vanished in the middle of an upload.
//   bench_transfer [version]   (run where zandrel.ui and icon.ico are)
#include "app/mainform.h"
#include "app/transferspane.h"
#include "benchdata.h"
#include "benchprobe.h"
#include "board/compression.h"
#include "line/line.h"
#include "uitest.h"
#include "virtualboard.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

// `size` bytes of one real Python module of the system's Python library (the first, by name,
// that is large enough): generated text would pack far better than code does.
QByteArray pythonSource(int size) {
    for (const QString& lib : QDir("/usr/lib").entryList({"python3*"}, QDir::Dirs, QDir::Name)) {
        for (const QFileInfo& file :
             QDir("/usr/lib/" + lib).entryInfoList({"*.py"}, QDir::Files, QDir::Name)) {
            if (file.size() < size)
                continue;
            QFile in(file.filePath());
            if (in.open(QIODevice::ReadOnly))
                return in.read(size);
        }
    }
    return QByteArray();
}

// Seconds on the line for `size` file bytes sent as base64 in pieces of `piece` bytes with
// `extra` bytes around each: "w('" + "')" + CR for an upload, CR LF for a download.
double lineSeconds(qint64 size, int piece, int extra, double bytesPerSecond) {
    const qint64 pieces = (size + piece - 1) / piece;
    const qint64 base64 = (size + 2) / 3 * 4;
    return double(base64 + pieces * extra) / bytesPerSecond;
}

struct Figures {
    double seconds = 0;
    qint64 longestStallMs = 0;
    bool reported = false;
    bool same = false;
};

// Runs `transfer` with the window connected to a fresh board and measures it. With `prepared`
// an upload of a small Python file goes first, unmeasured, as any earlier job of the
// connection would (it leaves the helpers for packed files on the board too).
Figures measure(const QString& version, const QStringList& options, const QString& filesDir,
                const QString& exportDir, const std::function<bool(MainForm&)>& transfer,
                bool prepared = false) {
    Figures figures;
    VirtualBoard board(version, filesDir, exportDir, options);
    if (board.path().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(board.error()));
        std::exit(1);
    }
    MainForm form;
    connectToPrompt(form, board.path());
    QTemporaryDir warm;
    if (prepared) {
        writeFile(warm.filePath("warm.txt"), pythonSource(2048));
        form.filetoupload = warm.filePath("warm.txt");
        form.uploadfile();
        boardIdle(form, 60000);
        form.ui.terminal->clear();
    }

    QElapsedTimer clock;
    clock.start();
    StallProbe probe;
    figures.reported = transfer(form);
    figures.seconds = double(clock.elapsed()) / 1000.0;
    probe.stop();
    figures.longestStallMs = probe.longestMs();
    board.stop();
    return figures;
}

void print(const char* what, qint64 size, const Figures& f, double lineAlone) {
    const double kib = double(size) / 1024.0;
    std::printf("  %-24s %6.2f s  %7.1f KiB/s", what, f.seconds, kib / f.seconds);
    if (lineAlone > 0)
        std::printf("  (the line alone: %.2f s, %3.0f %%)", lineAlone,
                    100.0 * lineAlone / f.seconds);
    std::printf("  longest stall %3lld ms  copy %s%s\n", static_cast<long long>(f.longestStallMs),
                f.same ? "identical" : "DIFFERS", f.reported ? "" : "  (not reported done)");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString version = argc > 1 ? argv[1] : "1.29";

    struct Case {
        const char* what;
        QByteArray content;
    };
    QList<Case> cases = {{"1 KiB random", randomBytes(1024)},
                         {"10 KiB random", randomBytes(10 * 1024)},
                         {"50 KiB random", randomBytes(50 * 1024)}};
    for (const int kib : {10, 50})
        if (const QByteArray source = pythonSource(kib * 1024); !source.isEmpty())
            cases.append({kib == 10 ? "10 KiB Python source" : "50 KiB Python source", source});
    const QList<QStringList> lines = {{"--baud", "115200", "--rx-buffer", "256"}, {}};

    bool allGood = true;
    for (const QStringList& options : lines) {
        const bool paced = !options.isEmpty();
        std::printf("%s, MicroPython %s:\n",
                    paced ? "115200 baud, 256-byte input buffer" : "unpaced", qPrintable(version));
        for (const Case& c : cases)
            for (const bool prepared : {false, true}) {
                // The fixed cost of a small upload: the first of a connection prepares the board,
                // the next ones find it prepared.
                if (prepared && (!paced || c.content.size() > 10 * 1024))
                    continue;
                QTemporaryDir dir;
                const QString path = dir.filePath("upload.bin");
                writeFile(path, c.content);
                // From the click (the dialog's "Öffnen") to "Erfolg!", as a user sees it.
                Figures f = measure(
                    version, options, QString(), dir.filePath("export"),
                    [&](MainForm& form) {
                        form.filetoupload = path;
                        form.uploadfile();
                        waitUntil(
                            [&] { return form.ui.terminal->toPlainText().contains("Erfolg!"); },
                            120000);
                        return form.ui.terminal->toPlainText().contains("\nErfolg!\n");
                    },
                    prepared);
                f.same = readFile(QDir(dir.filePath("export")).filePath("upload.bin")) == c.content;
                allGood = allGood && f.reported && f.same;
                // Packed uploads carry fewer bytes; the line's limit is that of what went over.
                const QByteArray packed = rawDeflate(c.content);
                const bool packs = packed.size() * 10 <= c.content.size() * 9;
                const qint64 onLine = packs ? packed.size() : c.content.size();
                print(qPrintable(QString(prepared ? "again " : "upload ") + c.what),
                      c.content.size(), f, paced ? lineSeconds(onLine, 150, 6, 11520.0) : 0);
                if (packs && !prepared)
                    std::printf("    (packed: %d → %d bytes)\n", int(c.content.size()),
                                int(packed.size()));
            }
        for (const Case& c : cases) {
            if (c.content.size() < 10 * 1024)
                continue;
            QTemporaryDir dir;
            QDir().mkpath(dir.filePath("board"));
            writeFile(QDir(dir.filePath("board")).filePath("data.bin"), c.content);
            const QString path = dir.filePath("copy.bin");
            Figures f =
                measure(version, options, dir.filePath("board"), QString(), [&](MainForm& form) {
                    form.transfers().downloadFile("data.bin", path);
                    transferEnds(form);
                    return form.ui.terminal->toPlainText().contains("Gespeichert");
                });
            f.same = readFile(path) == c.content;
            allGood = allGood && f.reported && f.same;
            print(qPrintable(QString("download ") + c.what), c.content.size(), f,
                  paced ? lineSeconds(c.content.size(), 384, 2, 11520.0) : 0);
        }
    }
    // A 12 KiB block pasted into the input line at 115200 baud into a 256-byte input buffer:
    // from the paste to the board's prompt after it ran.
    {
        qint64 expected = 0;
        const QString block = summingBlock(expected);
        const qint64 lineEnds = block.count('\n');
        Figures f = measure(
            version, {"--baud", "115200", "--rx-buffer", "256"}, QString(), QString(),
            [&](MainForm& form) {
                form.ui.terminal->clear();
                form.ui.ed_senddata->insert(block);
                const QString done = QString("summe %1\n>>> ").arg(expected);
                waitUntil([&] { return form.ui.terminal->toPlainText().contains(done); }, 60000);
                return form.ui.terminal->toPlainText().contains(done);
            });
        f.same = f.reported;
        allGood = allGood && f.reported;
        // The line carries the block one way; its echo, with "=== " after each line, the other.
        const double oneWay = double(block.toUtf8().size()) / 11520.0;
        const double echo = double(block.toUtf8().size() + 5 * lineEnds) / 11520.0;
        std::printf("paste of %.1f KiB (%lld lines) at 115200 baud, 256-byte input buffer:\n",
                    block.size() / 1024.0, static_cast<long long>(lineEnds));
        std::printf("  %.2f s  (the line alone: %.2f s; its echo: %.2f s)  longest stall %lld ms"
                    "  %s\n",
                    f.seconds, oneWay, echo, static_cast<long long>(f.longestStallMs),
                    f.reported ? "ran whole" : "DID NOT RUN");
    }
    // The board gone in the middle of an upload: what the window costs once it said so.
    {
        VirtualBoard board(version, QString(), QString(), {"--baud", "115200"});
        MainForm form;
        if (!board.path().isEmpty() && connectToPrompt(form, board.path())) {
            QTemporaryDir dir;
            QByteArray noise;
            quint32 seed = 5;
            for (int i = 0; i < 20000; ++i) {
                seed = seed * 1103515245u + 12345u;
                noise += char(seed >> 24);
            }
            writeFile(dir.filePath("up.bin"), noise);
            whenProgressReaches(form, 300, [&] { board.kill(); });
            form.filetoupload = dir.filePath("up.bin");
            form.uploadfile();
            waitUntil([&] { return !form.transferRunning(); }, 60000);
            waitUntil(
                [&] {
                    return form.ui.terminal->toPlainText().contains("Gerät nicht mehr erreichbar!");
                },
                5000);
            pump(200);
            const double before = processCpuSeconds();
            QElapsedTimer clock;
            clock.start();
            // The event loop alone, without a test's ticking wait.
            QEventLoop idle;
            QTimer::singleShot(2000, &idle, &QEventLoop::quit);
            idle.exec();
            std::printf("board gone in the middle of an upload, afterwards: %.2f %% of one core\n",
                        (processCpuSeconds() - before) / (double(clock.elapsed()) / 1000.0) *
                            100.0);
        }
    }
    return allGood ? 0 : 1;
}
