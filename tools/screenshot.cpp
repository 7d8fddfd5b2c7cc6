// Takes the README's pictures under a virtual X display (tools/make-screenshot starts it): the
// window connected to a virtual board after a watched folder went up and a listing; the
// plotter showing two curves the board printed; the terminal with ESP32-style coloured log
// lines and a progress line; "Pakete…" after an install; and the port list as it shows with
// a Pico and a USB-UART adapter.
//   zandrel-screenshot FOLDER    (run where zandrel.ui and icon.ico are)
#include "app/connectionpane.h"
#include "app/mainform.h"
#include "app/plotpane.h"
#include "app/watchpane.h"
#include "httpserver.h"
#include "line/line.h"
#include "packageindex.h"
#include "plot/plotterdock.h"
#include "uitest.h"
#include "virtualboard.h"
#include "watch/folderwatch.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cstdio>

namespace {

void typeInView(MainForm& form, const QString& text) {
    form.ui.terminal->setFocus();
    QTest::keyClicks(form.ui.terminal, text);
    QTest::keyClick(form.ui.terminal, Qt::Key_Return);
}

// The screen around the window, pop-ups included.
bool grabScreen(MainForm& form, const QString& path) {
    const QRect area = form.frameGeometry().adjusted(-4, -4, 4, 4);
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(path);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: zandrel-screenshot FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("board"));
    writeFile(dir.filePath("board/boot.py"), "# boot\n");
    writeFile(dir.filePath("board/Messwerte März.csv"), "1,2,3\n");
    writeFile(dir.filePath("board/esp32log.py"),
              "import time\n"
              "print('\\x1b[0;32mI (315) wifi: verbunden mit Werkstatt, Kanal 6\\x1b[0m')\n"
              "print('\\x1b[0;32mI (1203) sensor: 23,5 °C, 48 % rF\\x1b[0m')\n"
              "print('\\x1b[0;33mW (2040) sensor: Messwert außerhalb des Bereichs\\x1b[0m')\n"
              "print('\\x1b[0;31mE (3112) mqtt: Verbindung verloren, neuer Versuch\\x1b[0m')\n"
              "for i in range(0, 101, 5):\n"
              "    print('Firmware laden: %3d %% [%-20s]' % (i, '#' * (i // 5)), end='\\r')\n"
              "    time.sleep(0.02)\n"
              "print()\n"
              "print('\\x1b[1;36mfertig\\x1b[0m')\n");
    QDir().mkpath(dir.filePath("projekt/lib"));
    writeFile(dir.filePath("projekt/main.py"), "import lib.sensor\nprint(lib.sensor.lies())\n");
    writeFile(dir.filePath("projekt/lib/sensor.py"), "def lies():\n    return 23.5\n");
    writeFile(dir.filePath("projekt/lib/anzeige.py"), "def zeige(x):\n    print(x)\n");

    // Paced like a real board, so the plotted lines come in as a sensor prints them.
    VirtualBoard board("1.29", dir.filePath("board"), QString(), {"--baud", "115200"});
    if (board.path().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(board.error()));
        return 1;
    }
    MainForm form;
    form.resize(1180, 760);
    connectToPrompt(form, board.device());
    bool saved = true;

    // The window: a watched folder went up, then one file changed; the list follows.
    click(form.ui.btn_terminaldel);
    form.watchPane().watchFolder(dir.filePath("projekt"));
    waitUntil([&] { return terminalText(form).contains("hochgeladen: /board/main.py"); }, 20000);
    boardIdle(form, 20000);
    writeFile(dir.filePath("projekt/lib/sensor.py"), "def lies():\n    return 24.0\n");
    waitUntil([&] { return terminalText(form).count("hochgeladen: /board/lib/sensor.py") == 2; },
              20000);
    boardIdle(form, 20000);
    QTest::keyClick(form.ui.terminal, Qt::Key_Return);
    waitUntil([&] { return terminalText(form).endsWith(">>> "); }, 5000);
    typeInView(form, "import lib.sensor; lib.sensor.lies()");
    waitUntil([&] { return terminalText(form).endsWith("24.0\n>>> "); }, 5000);
    listFiles(form);
    selectEntry(form, "main.py");
    pump(500);
    saved = form.grab().save(out.filePath("screenshot.png")) && saved;

    // Coloured log lines and a progress line that rewrites itself.
    click(form.ui.btn_watch); // Beobachtung beenden
    click(form.ui.btn_terminaldel);
    typeInView(form, "import esp32log");
    waitUntil([&] { return terminalText(form).contains("fertig\n>>> "); }, 10000);
    pump(300);
    saved = form.ui.terminal->grab().save(out.filePath("terminal-colours.png")) && saved;

    // The plotter's picture: real MicroPython printing two curves.
    click(form.ui.btn_terminaldel);
    click(form.ui.btn_plotter);
    typeInView(form, "import math");
    typeInView(form, "for i in range(300): print('temp:%.2f feuchte:%.2f' % (22 + 3 * "
                     "math.sin(i / 12), 50 + 8 * math.cos(i / 20)))");
    QTest::keyClick(form.ui.terminal, Qt::Key_Return);
    waitUntil([&] { return form.plotPane().plotter()->data().rows() >= 300; }, 10000);
    pump(800);
    saved = form.grab().save(out.filePath("plotter.png")) && saved;
    click(form.ui.btn_plotter);

    // "Pakete…" after an install from a small index in the index's layout, served here.
    QTemporaryDir indexDir;
    qputenv("XDG_CACHE_HOME", indexDir.filePath("cache").toUtf8());
    PackageIndexBuilder index(indexDir.filePath("index"));
    const QList<QStringList> packages{
        {"aiohttp", "0.0.8", "HTTP client for asyncio"},
        {"bme280", "0.1.0", "Driver for the BME280 temperature, humidity and pressure sensor"},
        {"dht", "0.1.0", "Driver for DHT11 and DHT22 sensors"},
        {"logging", "0.6.1", "Logging module"},
        {"ssd1306", "0.1.0", "Driver for SSD1306 OLED displays"},
        {"umqtt.simple", "1.6.0", "Lightweight MQTT client"}};
    for (const QStringList& p : packages)
        index.addPackage(p[0], p[1], "6",
                         {{QString(p[0]).replace('.', '/') + ".py", ("# " + p[0] + "\n").toUtf8()}},
                         {}, p[2]);
    index.writeIndex();
    TestHttpServer server(index.root());
    server.listen();
    qputenv("ZANDREL_MIP_INDEX", server.url().toUtf8());
    click(form.ui.btn_packages);
    if (auto* packagesWindow = form.findChild<QDialog*>("dlg_packages")) {
        auto* list = packagesWindow->findChild<QListWidget*>("list_packages");
        waitUntil([&] { return list->count() == packages.size(); }, 5000);
        auto* install = packagesWindow->findChild<QPushButton*>("btn_install");
        packagesWindow->findChild<QLineEdit*>("ed_package")->setText("ssd1306 logging");
        click(install);
        waitUntil([&] { return install->isEnabled() && !form.engine().busy(); }, 20000);
        packagesWindow->findChild<QLineEdit*>("ed_package")->setText("ssd1306 logging ");
        pump(300);
        saved = packagesWindow->grab().save(out.filePath("packages.png")) && saved;
        packagesWindow->close();
    } else {
        saved = false;
    }

    // A board that runs its main.py: "Auflisten" interrupts it first, then lists.
    click(form.ui.btn_connection); // Trennen
    {
        QDir().mkpath(dir.filePath("busy"));
        writeFile(dir.filePath("busy/main.py"),
                  "import time\ni = 0\nwhile True:\n    print('Temperatur:', 21.5 + i % 7 / 10)\n"
                  "    i += 1\n    time.sleep(0.2)\n");
        writeFile(dir.filePath("busy/sensor.py"), "def lies():\n    return 21.5\n");
        VirtualBoard busy("1.29", dir.filePath("busy"), QString(), {"--baud", "115200"});
        click(form.ui.btn_terminaldel);
        connectTo(form, busy.device());
        waitUntil([&] { return terminalText(form).count("Temperatur:") >= 6; }, 10000);
        click(form.ui.btn_listfiles);
        boardIdle(form, 10000);
        pump(300);
        saved = form.grab().save(out.filePath("busy-board.png")) && saved;
        click(form.ui.btn_connection); // Trennen
    }

    // A network board: the address in the port field, its prompt, a listing and an upload.
    {
        QDir().mkpath(dir.filePath("netz"));
        writeFile(dir.filePath("netz/boot.py"), "# boot\n");
        writeFile(dir.filePath("netz/wetter.py"), "print('Wetterstation bereit')\n");
        VirtualBoard network("1.29", dir.filePath("netz"), QString(),
                             {"--webrepl", "0", "--password", "werkstatt", "--rx-buffer", "260"});
        qputenv("ZANDREL_WEBREPL_PASSWORD", "werkstatt");
        click(form.ui.btn_terminaldel);
        connectTo(form, network.webreplAddress());
        // The virtual board's WebREPL takes the password before its MicroPython has started.
        waitUntil([&] { return terminalText(form).contains("help()"); }, 10000);
        waitUntil([&] { return terminalText(form).endsWith(">>> "); }, 5000);
        typeInView(form, "import sys; sys.platform, sys.version");
        waitUntil(
            [&] {
                return terminalText(form).contains("MicroPython v1.29.0-6.gc763859f35 on "
                                                   "2026-08-25')\n>>> ");
            },
            5000);
        form.filetoupload = dir.filePath("projekt/main.py");
        form.uploadfile();
        transferEnds(form);
        listFiles(form);
        selectEntry(form, "main.py");
        pump(500);
        saved = form.grab().save(out.filePath("network.png")) && saved;
        click(form.ui.btn_connection); // Trennen
        qunsetenv("ZANDREL_WEBREPL_PASSWORD");
    }

    // The port list, as it shows with a Pico and a USB-UART adapter plugged in.
    click(form.ui.btn_terminaldel);
    form.connection().setPortSource([] {
        return QList<PortInfo>{{"/dev/ttyACM0", "Board in FS mode", "MicroPython", 0x2E8A, 0x0005},
                               {"/dev/ttyUSB0", "CP2102 USB to UART Bridge Controller",
                                "Silicon Labs", 0x10C4, 0xEA60},
                               {"/dev/ttyS0", "", "", std::nullopt, std::nullopt}};
    });
    click(form.ui.btn_ports);
    pump(500);
    saved = grabScreen(form, out.filePath("ports.png")) && saved;
    return saved ? 0 : 1;
}
