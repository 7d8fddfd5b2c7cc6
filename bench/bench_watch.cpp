// Prints how fast a watched folder follows on the virtual board (MicroPython 1.29, 115200
// baud, a 256-byte input buffer), for a project of 20 real Python files: from the save of a
// 5 KiB file to its checked copy on the board, the same with a restart to the first line the
// new main.py prints, what an idle watch costs, how many uploads a burst of saves takes, and
// what an idle watch of 2,000 files costs.
//   bench_watch [version]   (run where zandrel.ui and icon.ico are)
#include "app/mainform.h"
#include "app/watchpane.h"
#include "benchprobe.h"
#include "fakeboard.h"
#include "scriptedboard.h"
#include "uitest.h"
#include "virtualboard.h"
#include "watch/folderwatch.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

// 20 real Python modules of 2 to 9 KiB from the system's Python library, the same every run.
QStringList pythonSources() {
    for (const QString& lib : QDir("/usr/lib").entryList({"python3*"}, QDir::Dirs, QDir::Name)) {
        QStringList found;
        for (const QFileInfo& file :
             QDir("/usr/lib/" + lib).entryInfoList({"*.py"}, QDir::Files, QDir::Name))
            if (file.size() >= 2048 && file.size() <= 9 * 1024 && found.size() < 20)
                found << file.filePath();
        if (found.size() == 20)
            return found;
    }
    return {};
}

QByteArray readFile(const QString& path) {
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// The share of one core a watch of 2,000 unchanged files costs over 2 s, once its first pass
// is done, against a scripted board that holds them.
double idleShareOfManyFiles(const QString& folder) {
    ScriptedBoard script; // outlives the board's thread that answers with it
    script.cwd = "/board";
    script.folders = {"/board", "/board/daten"};
    BoardSession session;
    session.board.setResponder([&script](const QByteArray& line) { return script.answer(line); });
    for (int i = 0; i < 2000; ++i) {
        const QString name = QString("daten/f%1.txt").arg(i, 4, 10, QChar('0'));
        QDir(folder).mkpath("daten");
        writeFile(QDir(folder).filePath(name), QByteArray::number(i));
        session.board.locked([&] { script.files["/board/" + name] = QByteArray::number(i); });
    }
    FolderWatch& watch = session.form.watchPane().watch();
    int rounds = 0;
    QObject::connect(&watch, &FolderWatch::roundDone, [&] { ++rounds; });
    session.form.watchPane().watchFolder(folder);
    waitUntil([&] { return rounds > 0 && !session.form.engine().busy(); }, 60000);
    pump(500);
    QElapsedTimer clock;
    clock.start();
    const double before = processCpuSeconds();
    QEventLoop idle;
    QTimer::singleShot(2000, &idle, &QEventLoop::quit);
    idle.exec();
    const double share = (processCpuSeconds() - before) / (double(clock.elapsed()) / 1000.0);
    return share;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString version = argc > 1 ? argv[1] : "1.29";
    const QStringList sources = pythonSources();
    if (sources.size() < 20) {
        std::fprintf(stderr, "not 20 Python modules of 2 to 9 KiB in /usr/lib/python3*\n");
        return 1;
    }

    QTemporaryDir dir;
    const QDir project(dir.filePath("projekt"));
    project.mkpath(".");
    for (const QString& source : sources)
        writeFile(project.filePath(QFileInfo(source).fileName()), readFile(source));
    // The file that is saved again and again: 5 KiB of the first module.
    const QString saved = project.filePath("modul.py");
    const QByteArray text = readFile(sources.first()).left(5 * 1024);
    writeFile(saved, text);

    VirtualBoard board(version, QString(), QString(), {"--baud", "115200", "--rx-buffer", "256"});
    if (board.path().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(board.error()));
        return 1;
    }
    MainForm form;
    connectToPrompt(form, board.path());
    FolderWatch& watch = form.watchPane().watch();
    int rounds = 0;
    QObject::connect(&watch, &FolderWatch::roundDone, [&] { ++rounds; });
    QElapsedTimer clock;
    clock.start();
    form.watchPane().watchFolder(project.path());
    waitUntil([&] { return rounds > 0 && !form.engine().busy(); }, 120000);
    qint64 total = 0;
    const QFileInfoList files = QDir(project).entryInfoList(QDir::Files);
    for (const QFileInfo& file : files)
        total += file.size();
    std::printf("MicroPython %s, 115200 baud, 256-byte input buffer, a project of %d Python "
                "files (%.1f KiB):\n",
                qPrintable(version), int(files.size()), double(total) / 1024.0);
    std::printf("  first pass: %.2f s\n", double(clock.elapsed()) / 1000.0);

    // 1. A save of the 5 KiB file to its checked copy on the board (the quiet time included).
    std::vector<double> saves;
    StallProbe probe;
    for (int i = 0; i < 5; ++i) {
        form.ui.terminal->clear();
        writeFile(saved, text + "# " + QByteArray::number(i) + "\n");
        clock.restart();
        waitUntil([&] { return form.ui.terminal->toPlainText().contains("hochgeladen: "); }, 20000);
        saves.push_back(double(clock.elapsed()) / 1000.0);
        waitUntil([&] { return !form.engine().busy(); }, 20000);
    }
    probe.stop();
    std::printf("  save of a 5 KiB file to its checked copy on the board: median %.2f s "
                "(goal 0.8 s, the quiet time of %.1f s included), longest stall %lld ms\n",
                median(saves), FolderWatch::quietMs / 1000.0,
                static_cast<long long>(probe.longestMs()));

    // 2. With "Neustart nach Änderung": the save of main.py to the first line it prints.
    form.ui.chk_restart->setChecked(true);
    std::vector<double> restarts;
    for (int i = 0; i < 3; ++i) {
        form.ui.terminal->clear();
        const QString marker = QString("main %1 läuft").arg(i);
        writeFile(project.filePath("main.py"), text + "\nprint('" + marker.toUtf8() + "')\n");
        clock.restart();
        waitUntil([&] { return form.ui.terminal->toPlainText().contains(marker + "\n"); }, 20000);
        restarts.push_back(double(clock.elapsed()) / 1000.0);
        waitUntil([&] { return !form.engine().busy(); }, 20000);
    }
    std::printf("  with \"Neustart nach Änderung\", the save of main.py to its first line: "
                "median %.2f s (goal 1.5 s)\n",
                median(restarts));
    form.ui.chk_restart->setChecked(false);

    // 3. An idle watch: nothing changes, nothing goes to the board.
    int started = 0;
    QObject::connect(&form.engine(), &TransferEngine::started, [&] { ++started; });
    pump(500);
    clock.restart();
    const double before = processCpuSeconds();
    // The event loop alone, without a test's ticking wait.
    QEventLoop idle;
    QTimer::singleShot(10000, &idle, &QEventLoop::quit);
    idle.exec();
    const double share = (processCpuSeconds() - before) / (double(clock.elapsed()) / 1000.0);
    std::printf("  idle watch over %.1f s: %.2f %% of one core (goal 0.5 %%), %d operations "
                "sent to the board\n",
                double(clock.elapsed()) / 1000.0, share * 100.0, started);

    const bool idleSentNothing = started == 0;

    // 4. A burst: a thousand saves of one file at once, taken together by the quiet time.
    int uploads = 0;
    QObject::connect(&form.engine(), &TransferEngine::started, [&] { ++uploads; });
    for (int i = 1; i <= 1000; ++i)
        writeFile(saved, text + "# " + QByteArray::number(i) + "\n");
    const int roundsBefore = rounds;
    waitUntil([&] { return rounds > roundsBefore && !form.engine().busy(); }, 60000);
    pump(FolderWatch::quietMs * 3);
    waitUntil([&] { return !form.engine().busy(); }, 60000);
    std::printf("  a burst of 1000 saves of the 5 KiB file: %d uploads\n", uploads);
    board.stop();

    // 5. An idle watch of 2,000 files on a scripted board that holds them all already.
    const double manyShare = idleShareOfManyFiles(dir.filePath("viele"));
    std::printf("  idle watch of 2,000 files (scripted board): %.2f %% of one core\n",
                manyShare * 100.0);
    return idleSentNothing ? 0 : 1;
}
