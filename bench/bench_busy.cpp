// Prints how long board work takes on a board that runs a program: the virtual board
// (MicroPython 1.29) on a 115200-baud line with a 256-byte input buffer runs a main.py that
// prints a line every 50 ms, and "Auflisten" is clicked; from the click to the full list (the
// program interrupted first).
//   bench_busy [version] [rounds]   (run where zandrel.ui and icon.ico are)
#include "app/mainform.h"
#include "line/line.h"
#include "uitest.h"
#include "virtualboard.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString version = argc > 1 ? argv[1] : "1.29";
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 7;

    QTemporaryDir dir;
    const QString files = dir.filePath("board");
    QDir().mkpath(files);
    writeFile(files + "/main.py", "import time\ni = 0\nwhile True:\n    print('Messwert', i)\n"
                                  "    i += 1\n    time.sleep(0.05)\n");
    for (int i = 0; i < 20; ++i)
        writeFile(files + QString("/datei%1.txt").arg(i), QByteArray(100 * i, 'x'));
    VirtualBoard board(version, files, QString(), {"--baud", "115200", "--rx-buffer", "256"});
    if (board.path().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(board.error()));
        return 1;
    }
    MainForm form;
    form.show();
    connectTo(form, board.path());
    const auto printed = [&] { return int(terminalText(form).count("Messwert")); };
    const auto programRuns = [&] {
        const int before = printed();
        return waitUntil([&] { return printed() >= before + 2; }, 10000);
    };
    if (!programRuns()) {
        std::fprintf(stderr, "the board's main.py doesn't print\n");
        return 1;
    }

    std::vector<double> seconds;
    bool allGood = true;
    for (int round = 0; round < rounds; ++round) {
        if (round > 0) {
            click(form.ui.btn_softreset); // main.py runs again
            boardIdle(form, 10000);
            if (!programRuns()) {
                allGood = false;
                break;
            }
        }
        click(form.ui.btn_terminaldel);
        QElapsedTimer clock;
        clock.start();
        click(form.ui.btn_listfiles);
        const bool listed = boardIdle(form, 20000) && itemTexts(form.ui.filelist).size() == 21 &&
                            terminalText(form).contains("Programm auf dem Board unterbrochen");
        seconds.push_back(double(clock.elapsed()) / 1000.0);
        allGood = allGood && listed;
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("listing 21 entries on a board printing every 50 ms, 115200 baud, MicroPython %s "
                "(%zu rounds):\n  median %.2f s, longest %.2f s, from the click to the full list "
                "(program interrupted first)%s\n",
                qPrintable(version), seconds.size(), seconds[seconds.size() / 2], seconds.back(),
                allGood ? "" : "  SOME ROUNDS FAILED");
    board.stop();
    return allGood ? 0 : 1;
}
