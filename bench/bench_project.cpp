// Prints how long a project folder takes to go up against the virtual board (MicroPython 1.29)
// on a 115200-baud line into a 256-byte input buffer: the first time, again with one file
// changed, and again with nothing changed. The project is about 20 real Python modules (about
// 100 KiB, from the system's Python library) in three folders.
//   bench_project [version]   (run where zandrel.ui and icon.ico are)
#include "app/mainform.h"
#include "app/transferspane.h"
#include "benchdata.h"
#include "benchprobe.h"
#include "uitest.h"
#include "virtualboard.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

// 115200 baud divided by 10 bits per byte: a start bit, eight data bits and a stop bit.
constexpr double lineBytesPerSecond = 11520.0;

// What one upload yields; `summary` stays empty if the terminal shows no line that starts with
// "Fertig".
struct Run {
    double seconds = 0;
    qint64 stallMs = 0;
    QString summary;
};

// Uploads the whole folder once through the window and waits until the board is idle, so the time
// covers the listing after the transfer as well as the transfer itself.
Run uploadOnce(MainForm& form, const QString& project) {
    Run run;
    // Without this, the "Fertig" line of an earlier run could be taken for this one's.
    form.ui.terminal->clear();
    QElapsedTimer clock;
    clock.start();
    StallProbe probe;
    form.transfers().uploadPaths({project});
    boardIdle(form, 120000); // the listing that follows included
    run.seconds = double(clock.elapsed()) / 1000.0;
    probe.stop();
    run.stallMs = probe.longestMs();
    // No break on a match: if several lines start with "Fertig", the last one counts.
    for (const QString& line : form.ui.terminal->toPlainText().split('\n'))
        if (line.startsWith("Fertig"))
            run.summary = line;
    return run;
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when QApplication is constructed, so this has to come first; a
    // platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString version = argc > 1 ? argv[1] : "1.29";

    QTemporaryDir dir;
    const QDir project(dir.filePath("projekt"));
    const BenchProject written = writeBenchProject(project);
    // A system without the Python library counts as skipped, not failed, hence exit code 0.
    if (written.files.isEmpty()) {
        std::printf("project upload: no Python library found under /usr/lib, skipped\n");
        return 0;
    }
    const QStringList& relative = written.files;
    const qint64 bytes = written.bytes;
    const double lineSeconds = written.lineSeconds;

    VirtualBoard board(version, QString(), dir.filePath("export"),
                       {"--baud", "115200", "--rx-buffer", "256"});
    if (board.path().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(board.error()));
        return 1;
    }
    MainForm form;
    connectToPrompt(form, board.path());

    // The three runs share one board and their order matters: the later ones measure what is left
    // to do when the board already holds the files of the run before.
    const Run first = uploadOnce(form, project.path());
    // The file of median size changes, as one module does between two runs.
    QStringList bySize = relative;
    std::sort(bySize.begin(), bySize.end(), [&](const QString& a, const QString& b) {
        return QFileInfo(project.filePath(a)).size() < QFileInfo(project.filePath(b)).size();
    });
    const QString changedName = bySize[bySize.size() / 2];
    QFile changed(project.filePath(changedName));
    // Appending a Python comment makes the file 10 bytes longer and leaves the module valid. The
    // close below flushes it to disk before the next upload reads it.
    changed.open(QIODevice::Append);
    changed.write("# changed\n");
    changed.close();
    const Run oneChanged = uploadOnce(form, project.path());
    const Run unchanged = uploadOnce(form, project.path());
    board.stop();

    int same = 0;
    // Compares with the local files as they are now, so an old copy of the changed file on the
    // board would not count as identical.
    for (const QString& name : relative)
        same += readFile(project.filePath(name)) ==
                        readFile(QDir(dir.filePath("export")).filePath("projekt/" + name))
                    ? 1
                    : 0;

    const int files = int(relative.size());
    // 15 % over the bare line time plus 50 ms a file: 10 s on the line and 20 files give 11.5 +
    // 1.0 = 12.5 s. It is printed only and does not affect the exit code.
    const double goal = 1.15 * lineSeconds + 0.05 * files;
    std::printf("project of %d Python files, %.1f KiB in 3 folders, 115200 baud, 256-byte "
                "input buffer, MicroPython %s:\n",
                files, double(bytes) / 1024.0, qPrintable(version));
    std::printf("  the line alone for its chunk lines: %.2f s; goal for the first upload: "
                "%.2f s\n",
                lineSeconds, goal);
    // `hostTool` is a fixed figure for comparison, not measured in this run.
    auto print = [](const char* what, const Run& run, double hostTool) {
        std::printf("  %-22s %6.2f s  (MicroPython's host tool: %5.2f s)  longest stall %3lld "
                    "ms  %s\n",
                    what, run.seconds, hostTool, static_cast<long long>(run.stallMs),
                    qPrintable(run.summary));
    };
    print("first upload", first, 12.1);
    print("one file changed", oneChanged, 2.95);
    const qint64 changedSize = QFileInfo(project.filePath(changedName)).size();
    // The line time counts 4 characters for each started 3 bytes, as base64 needs, and 6 more for
    // each started 150 bytes: 3000 bytes make 4000 + 120 = 4120, or 0.36 s.
    std::printf("  (the changed file: %s, %lld bytes, %.2f s on the line alone)\n",
                qPrintable(changedName), static_cast<long long>(changedSize),
                double((changedSize + 2) / 3 * 4 + (changedSize + 149) / 150 * 6) /
                    lineBytesPerSecond);
    print("nothing changed", unchanged, 2.44);
    std::printf("  board copies identical: %d of %d\n", same, files);
    std::fflush(stdout);

    // Listing a folder of 200 entries with sizes and free space, click to full list.
    const QDir many(dir.filePath("many"));
    // The folder is filled before the second board starts on it.
    writeMeasurementFiles(many);
    VirtualBoard listed(version, many.path(), QString(),
                        {"--baud", "115200", "--rx-buffer", "256"});
    MainForm view;
    connectToPrompt(view, listed.path());
    QElapsedTimer clock;
    clock.start();
    click(view.ui.btn_listfiles);
    boardIdle(view);
    const double listSeconds = double(clock.elapsed()) / 1000.0;
    const int shown = view.ui.filelist->model()->rowCount();
    std::printf("  listing 200 entries with sizes: %.2f s (goal 0.5 s), %d entries shown\n",
                listSeconds, shown);
    std::fflush(stdout);
    // Only correctness decides the exit code: all copies identical and 200 entries listed. Slow
    // times do not fail the run.
    return same == files && shown == 200 ? 0 : 1;
}
