// Prints how fast uploads go against the virtual board (MicroPython 1.29): on a 115200-baud
// line into a 256-byte input buffer, as an ESP32 behind a USB adapter, and unpaced.
//   bench_upload [version]   (run where zandrel.ui and icon.ico are)
#include "app/mainform.h"
#include "terminal/serialport.h"
#include "uitest.h"
#include "virtualboard.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <random>

namespace {

// The generator is seeded with a constant, so a given size yields the same bytes on every run and
// the figures of two runs can be compared.
QByteArray randomBytes(int size) {
    std::mt19937 generator(42);
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = char(generator() & 0xff);
    return bytes;
}

// Whole numbered blocks are appended until the text is at least `size` bytes long, then it is cut
// to exactly `size`, so the last function may end in the middle of a line.
QByteArray pythonText(int size) {
    QByteArray text;
    for (int i = 0; text.size() < size; ++i)
        text += "def handler_" + QByteArray::number(i) +
                "(pin, value=0):\n    # toggles the pin and reports it\n    pin.value(not value)\n"
                "    print('pin', pin, 'is now', value)\n\n";
    return text.left(size);
}

// Bytes on the line for `size` file bytes: one "w('<base64>')" + CR per 150 bytes.
double lineSeconds(qint64 size, double bytesPerSecond) {
    // Both divisions round up. 1024 bytes make 7 chunks and 342 * 4 = 1368 base64 characters; with
    // 7 * 6 bytes of framing that is 1410 bytes, or 0.12 s at 11520 bytes/s. Since 150 is a
    // multiple of 3, only the last chunk can need padding, so encoding chunk by chunk adds nothing
    // to the total.
    const qint64 chunks = (size + 149) / 150;
    const qint64 base64 = (size + 2) / 3 * 4;
    return double(base64 + chunks * 6) / bytesPerSecond;
}

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication is constructed, which picks the platform plugin; a platform
    // set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString version = argc > 1 ? argv[1] : "1.29";

    struct Case {
        const char* what;
        QByteArray content;
    };
    const QList<Case> cases = {{"1 KiB random", randomBytes(1024)},
                               {"10 KiB random", randomBytes(10 * 1024)},
                               {"50 KiB random", randomBytes(50 * 1024)},
                               {"50 KiB Python", pythonText(50 * 1024)}};
    // The empty option list is the unpaced run; the code below tells the two apart by isEmpty().
    const QList<QStringList> lines = {{"--baud", "115200", "--rx-buffer", "256"}, {}};

    bool allGood = true;
    for (const QStringList& options : lines) {
        std::printf("%s, MicroPython %s:\n",
                    options.isEmpty() ? "unpaced" : "115200 baud, 256-byte input buffer",
                    qPrintable(version));
        for (const Case& c : cases) {
            // Declared before the board and the window, so the folder is deleted only after both
            // are gone.
            QTemporaryDir dir;
            VirtualBoard board(version, QString(), dir.filePath("export"), options);
            if (board.path().isEmpty()) {
                std::fprintf(stderr, "%s\n", qPrintable(board.error()));
                return 1;
            }
            MainForm form;
            form.show();
            connectTo(form, board.path());
            waitUntil([&] { return form.ui.terminal->toPlainText().contains(">>> "); }, 5000);
            const QString path = dir.filePath("upload.bin");
            writeFile(path, c.content);

            qint64 longestStallMs = 0;
            QElapsedTimer sinceTick;
            QTimer probe;
            // The probe ticks on the window's event loop, so a gap well above its 5 ms interval is
            // time in which the window could not react. restart() returns the gap and begins the
            // next one.
            QObject::connect(&probe, &QTimer::timeout, [&] {
                longestStallMs = std::max(longestStallMs, sinceTick.restart());
            });
            form.filetoupload = path;
            QElapsedTimer clock;
            clock.start();
            // Has to run before the first tick, because restart() needs a started timer.
            sinceTick.start();
            probe.start(5);
            form.uploadfile();
            const double seconds = double(clock.elapsed()) / 1000.0;
            probe.stop();
            const bool reported = form.ui.terminal->toPlainText().endsWith("Erfolg!\n");
            board.stop();
            QFile copy(QDir(dir.filePath("export")).filePath("upload.bin"));
            // A copy that is missing or cannot be opened counts as different.
            const bool same = copy.open(QIODevice::ReadOnly) && copy.readAll() == c.content;
            // A failed case does not end the run; it only turns the exit code to 1.
            allGood = allGood && reported && same;

            const double kib = double(c.content.size()) / 1024.0;
            std::printf("  %-14s %6.2f s  %7.1f KiB/s", c.what, seconds, kib / seconds);
            // 115200 baud at ten bits per byte gives 11520 bytes/s. The percentage nears 100 as
            // the upload nears the line's own limit.
            if (!options.isEmpty())
                std::printf("  (the line alone: %.2f s, %3.0f %%)",
                            lineSeconds(c.content.size(), 11520.0),
                            100.0 * lineSeconds(c.content.size(), 11520.0) / seconds);
            std::printf("  longest stall %3lld ms  board's copy %s%s\n",
                        static_cast<long long>(longestStallMs), same ? "identical" : "DIFFERS",
                        reported ? "" : "  (no \"Erfolg!\")");
            std::fflush(stdout);
        }
    }
    return allGood ? 0 : 1;
}
