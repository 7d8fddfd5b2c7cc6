// Takes the README's picture: the window connected to a virtual board, after a project folder
// went up twice (the second time only the changed file) and a listing. Run it through
// tools/make-screenshot, which starts it under Xvfb.
//   zandrel-screenshot OUTPUT.png      (run where zandrel.ui and icon.ico are)
#include "app/mainform.h"
#include "terminal/serialport.h"
#include "uitest.h"
#include "virtualboard.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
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

    VirtualBoard board("1.29", dir.filePath("board"), QString());
    if (board.path().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(board.error()));
        return 1;
    }
    MainForm form;
    form.show();
    connectTo(form, board.path());
    waitUntil([&] { return terminalText(form).contains(">>> "); }, 5000);
    form.ui.ed_senddata->setText("print(6*7)");
    QTest::keyClick(form.ui.ed_senddata, Qt::Key_Return);
    waitUntil([&] { return terminalText(form).contains("\n42\n"); }, 5000);
    form.filetoupload = dir.filePath("blink.py");
    form.uploadfile();
    transferEnds(form);
    form.uploadpaths({dir.filePath("projekt")});
    transferEnds(form);
    writeFile(dir.filePath("projekt/lib/sensor.py"), "def lies():\n    return 24.0\n");
    click(form.ui.btn_terminaldel);
    form.uploadpaths({dir.filePath("projekt")});
    transferEnds(form);
    click(form.ui.btn_listfiles);
    const auto folder = form.ui.filelist->findItems("projekt", Qt::MatchExactly);
    if (!folder.isEmpty())
        form.ui.filelist->setCurrentItem(folder.first());
    pump(500);
    const bool saved = form.grab().save(QString::fromLocal8Bit(argv[1]));
    return saved ? 0 : 1;
}
