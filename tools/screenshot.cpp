// Takes the README's pictures: the window connected to a virtual board, after a project folder
// went up twice (the second time only the changed file) and a listing; and, given a second
// path, the plotter showing two curves the board printed. Run it through
// tools/make-screenshot, which starts it under Xvfb.
//   zandrel-screenshot OUTPUT.png [PLOTTER.png]    (run where zandrel.ui and icon.ico are)
#include "app/mainform.h"
#include "app/plotpane.h"
#include "app/transferspane.h"
#include "plot/plotterdock.h"
#include "terminal/serialline.h"
#include "uitest.h"
#include "virtualboard.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: zandrel-screenshot OUTPUT.png\n");
        return 2;
    }
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("board"));
    writeFile(dir.filePath("board/main.py"), "print('Hallo vom Board')\n");
    writeFile(dir.filePath("board/boot.py"), "# boot\n");
    writeFile(dir.filePath("board/Messwerte März.csv"), "1,2,3\n");
    writeFile(dir.filePath("blink.py"),
              "from machine import Pin\nled = Pin(2, Pin.OUT)\nled.toggle()\n");
    QDir().mkpath(dir.filePath("projekt/lib"));
    writeFile(dir.filePath("projekt/main.py"), "import lib.sensor\nlib.sensor.lies()\n");
    writeFile(dir.filePath("projekt/lib/sensor.py"), "def lies():\n    return 23.5\n");
    writeFile(dir.filePath("projekt/lib/anzeige.py"), "def zeige(x):\n    print(x)\n");

    // Paced like a real board, so the plotted lines come in as a sensor prints them.
    VirtualBoard board("1.29", dir.filePath("board"), QString(), {"--baud", "115200"});
    if (board.path().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(board.error()));
        return 1;
    }
    MainForm form;
    connectToPrompt(form, board.path());
    form.ui.ed_senddata->setText("print(6*7)");
    QTest::keyClick(form.ui.ed_senddata, Qt::Key_Return);
    waitUntil([&] { return terminalText(form).contains("\n42\n"); }, 5000);
    form.filetoupload = dir.filePath("blink.py");
    form.uploadfile();
    boardIdle(form, 60000);
    form.transfers().uploadpaths({dir.filePath("projekt")});
    boardIdle(form, 60000);
    writeFile(dir.filePath("projekt/lib/sensor.py"), "def lies():\n    return 24.0\n");
    click(form.ui.btn_terminaldel);
    form.transfers().uploadpaths({dir.filePath("projekt")});
    boardIdle(form, 60000);
    selectEntry(form, "projekt");
    pump(500);
    bool saved = form.grab().save(QString::fromLocal8Bit(argv[1]));

    // The plotter's picture: real MicroPython printing two curves.
    if (argc > 2) {
        click(form.ui.btn_terminaldel);
        click(form.ui.btn_plotter);
        form.resize(1580, 760);
        const char* lines[] = {
            "import math",
            "for i in range(300): print('temp:%.2f feuchte:%.2f' % (22 + 3 * math.sin(i / 12), "
            "50 + 8 * math.cos(i / 20)))",
            ""};
        for (const char* line : lines) {
            form.ui.ed_senddata->setText(QString::fromLatin1(line));
            QTest::keyClick(form.ui.ed_senddata, Qt::Key_Return);
            pump(300);
        }
        waitUntil([&] { return form.plotPane().plotter()->data().rows() >= 300; }, 10000);
        pump(800);
        saved = form.grab().save(QString::fromLocal8Bit(argv[2])) && saved;
    }
    return saved ? 0 : 1;
}
