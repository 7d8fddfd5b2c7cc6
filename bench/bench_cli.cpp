// Prints what the command line costs against virtual boards (MicroPython 1.29 unless named,
// 115200 baud, 256-byte input buffer): the project of bench_project (real Python modules of the
// system's library, about 100 KiB in three folders) synced onto 1, 4 and 8 boards at once,
// from the program's start to its exit; `ls` on an idle board, start to exit; the memory each
// further board costs (the program's peak resident memory, from wait4()).
//
// With ZANDREL_MPREMOTE naming MicroPython's host tool (mpremote.py of its tools/mpremote, run
// with python3 and pyserial), the same project and `ls` with it, side by side; the 8 boards in a
// shell loop, one after another, as that tool does them.
//   bench_cli [version]
#include "benchdata.h"
#include "virtualboard.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr int boardCount = 8;

struct Measured {
    double seconds = 0;
    long peakKiB = 0; // the process's peak resident memory
    double cpuSeconds = 0;
    int status = -1;
    QString err;
};

// Runs `program` with `arguments` in `folder` to its end, its output into files: how long it
// took from start to exit, and its peak memory.
Measured measure(const QString& program, const QStringList& arguments, const QString& folder) {
    Measured result;
    const QString out = QDir(folder).filePath(".bench-out");
    const QString err = QDir(folder).filePath(".bench-err");
    std::vector<QByteArray> words{program.toLocal8Bit()};
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.toLocal8Bit().constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.toLocal8Bit().constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const QByteArray previous = QDir::currentPath().toLocal8Bit();
    QDir::setCurrent(folder);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    QDir::setCurrent(QString::fromLocal8Bit(previous));
    if (spawned != 0)
        return result;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    result.peakKiB = usage.ru_maxrss;
    result.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = QString::fromUtf8(readFile(err));
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString version = argc > 1 ? argv[1] : "1.29";
    const QString zandrel = ZANDREL_EXE;
    const QString hostTool = qEnvironmentVariable("ZANDREL_MPREMOTE");
    const bool withHostTool = !hostTool.isEmpty() && QFileInfo::exists(hostTool);
    const QString python = "/usr/bin/python3";

    QTemporaryDir dir;
    const QDir project(dir.filePath("projekt"));
    const BenchProject written = writeBenchProject(project);
    if (written.files.isEmpty()) {
        std::printf("command line: no Python library found under /usr/lib, skipped\n");
        return 0;
    }
    const QStringList& relative = written.files;
    const qint64 bytes = written.bytes;

    std::vector<std::unique_ptr<VirtualBoard>> boards;
    QStringList ports;
    for (int i = 0; i < boardCount; ++i) {
        boards.push_back(std::make_unique<VirtualBoard>(
            version, QString(), dir.filePath(QString("export%1").arg(i)),
            QStringList{"--baud", "115200", "--rx-buffer", "256"}));
        if (boards.back()->path().isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(boards.back()->error()));
            return 1;
        }
        ports << boards.back()->path();
    }
    const auto portOptions = [&](int count) {
        QStringList options;
        for (int i = 0; i < count; ++i)
            options << "-p" << ports[i];
        return options;
    };

    std::printf("command line, MicroPython %s, 115200 baud, 256-byte input buffer; the project: "
                "%d Python files, %.1f KiB in 3 folders:\n",
                qPrintable(version), int(relative.size()), double(bytes) / 1024.0);
    std::fflush(stdout);

    // Each run onto boards that forgot the helpers of earlier runs (a soft reset), into a
    // folder of its own, so every file goes up.
    struct Sync {
        int boards;
        Measured run;
        int ok = 0;
    };
    std::vector<Sync> syncs;
    for (int count : {1, 4, 8}) {
        measure(zandrel, portOptions(count) + QStringList{"reset"}, dir.path());
        Sync sync{count, measure(zandrel,
                                 portOptions(count) +
                                     QStringList{"sync", "projekt", QString(":lauf%1").arg(count)},
                                 dir.path())};
        sync.ok = int(
            sync.run.err.count(QString("OK: %1 hochgeladen, 0 unverändert").arg(relative.size())));
        syncs.push_back(sync);
    }
    const double one = syncs[0].run.seconds;
    const char* goals[] = {"", "at most 1.3 times one board", "at most 1.6 times one board"};
    for (size_t i = 0; i < syncs.size(); ++i) {
        const Sync& sync = syncs[i];
        std::printf("  sync onto %d board%s at once: %6.2f s (%.2f times one board%s%s), %d of %d "
                    "boards OK, Zandrel's own processor time %.2f s, peak memory %.1f MB\n",
                    sync.boards, sync.boards == 1 ? " " : "s", sync.run.seconds,
                    sync.run.seconds / one, i == 0 ? "" : "; goal ", goals[i], sync.ok, sync.boards,
                    sync.run.cpuSeconds, double(sync.run.peakKiB) / 1024.0);
    }
    const double perBoard =
        double(syncs[2].run.peakKiB - syncs[0].run.peakKiB) / (boardCount - 1) / 1024.0;
    std::printf("  memory for each further board: %.2f MB (goal at most 5 MB)\n", perBoard);
    std::fflush(stdout);

    // ls on an idle board, from the program's start to its exit.
    std::vector<double> lsTimes;
    int lsOk = 0;
    for (int i = 0; i < 7; ++i) {
        const Measured ls = measure(zandrel, {"-p", ports[0], "ls"}, dir.path());
        lsTimes.push_back(ls.seconds);
        lsOk += ls.status == 0 ? 1 : 0;
    }
    std::printf("  ls on an idle board, start to exit: median %.3f s of 7 (%d succeeded; goal "
                "at most 0.3 s)\n",
                median(lsTimes), lsOk);
    std::fflush(stdout);

    if (withHostTool) {
        std::vector<double> hostLs;
        std::vector<double> bare;
        for (int i = 0; i < 7; ++i) {
            hostLs.push_back(
                measure(python, {hostTool, "connect", ports[0], "ls"}, dir.path()).seconds);
            bare.push_back(
                measure(python, {hostTool, "connect", ports[0], "exec", "pass"}, dir.path())
                    .seconds);
        }
        // The same folder as Zandrel listed: measured side by side.
        std::printf("  MicroPython's host tool: ls %.3f s, its bare connect and `exec pass` "
                    "%.3f s (medians of 7)\n",
                    median(hostLs), median(bare));
        measure(zandrel, portOptions(boardCount) + QStringList{"reset"}, dir.path());
        const Measured single = measure(
            python, {hostTool, "connect", ports[0], "cp", "-r", "projekt", ":"}, dir.path());
        double loop = 0;
        int loopOk = 0;
        for (int i = 1; i < boardCount; ++i) {
            const Measured each = measure(
                python, {hostTool, "connect", ports[i], "cp", "-r", "projekt", ":"}, dir.path());
            loop += each.seconds;
            loopOk += each.status == 0 ? 1 : 0;
        }
        loop += single.seconds;
        loopOk += single.status == 0 ? 1 : 0;
        std::printf("  MicroPython's host tool, cp -r of the project: one board %.2f s; 8 boards "
                    "in a shell loop %.2f s (%.2f times one board), %d of 8 succeeded\n",
                    single.seconds, loop, loop / single.seconds, loopOk);
    } else {
        std::printf("  (MicroPython's host tool: set ZANDREL_MPREMOTE to its mpremote.py to "
                    "measure it side by side)\n");
    }
    std::fflush(stdout);

    // Every board's copy, byte for byte.
    int same = 0;
    int compared = 0;
    for (int i = 0; i < boardCount; ++i) {
        boards[size_t(i)]->stop();
        const QDir exported(dir.filePath(QString("export%1").arg(i)));
        for (const Sync& sync : syncs) {
            if (i >= sync.boards)
                continue;
            for (const QString& name : relative) {
                ++compared;
                same +=
                    readFile(project.filePath(name)) ==
                            readFile(exported.filePath(QString("lauf%1/").arg(sync.boards) + name))
                        ? 1
                        : 0;
            }
        }
    }
    std::printf("  board copies identical: %d of %d\n", same, compared);
    std::fflush(stdout);
    return same == compared ? 0 : 1;
}
