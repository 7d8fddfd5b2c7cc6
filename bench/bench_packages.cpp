// Prints how long installing packages takes through "Pakete…" against the virtual board on a
// 115200-baud line, from the click on "Installieren" to the "Installiert:" line, first and
// again (nothing changed), against a local index that this program builds and serves.
//   bench_packages [version] [folder]   (run where zandrel.ui and icon.ico are)
// `folder` may hold real files of the index's packages for .mpy version 6 (bisect.mpy,
// aiohttp/__init__.mpy, aiohttp/aiohttp_ws.mpy); without it, stand-ins of their sizes are
// served, cut from a Python module of the system.
#include "app/mainform.h"
#include "httpserver.h"
#include "packageindex.h"
#include "uitest.h"
#include "virtualboard.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// The sizes of the .mpy files (version 6) that mpy-cross makes of micropython-lib's bisect
// 0.5.0 and aiohttp 0.0.8.
struct File {
    const char* target;
    int size;
};
const QList<File> bisectFiles{{"bisect.mpy", 555}};
const QList<File> aiohttpFiles{{"aiohttp/__init__.mpy", 3811}, {"aiohttp/aiohttp_ws.mpy", 3646}};

QByteArray standIn(int size, int offset) {
    for (const QString& lib : QDir("/usr/lib").entryList({"python3*"}, QDir::Dirs, QDir::Name))
        for (const QFileInfo& file :
             QDir("/usr/lib/" + lib).entryInfoList({"*.py"}, QDir::Files, QDir::Name)) {
            if (file.size() < size + offset)
                continue;
            QFile in(file.filePath());
            if (in.open(QIODevice::ReadOnly) && in.seek(offset))
                return in.read(size);
        }
    return QByteArray(size, 'x');
}

PackageIndexBuilder::Files files(const QList<File>& list, const QString& real, bool* isReal) {
    PackageIndexBuilder::Files out;
    int offset = 0;
    for (const File& file : list) {
        QFile in(QDir(real).filePath(file.target));
        if (!real.isEmpty() && in.open(QIODevice::ReadOnly)) {
            out.append({file.target, in.readAll()});
        } else {
            out.append({file.target, standIn(file.size, offset)});
            *isReal = false;
        }
        offset += file.size;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    qputenv("XDG_CACHE_HOME", dir.filePath("cache").toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    QApplication app(argc, argv);
    const QString version = argc > 1 ? argv[1] : "1.29";
    const QString real = argc > 2 ? argv[2] : QString();

    bool isReal = true;
    PackageIndexBuilder index(dir.filePath("index"));
    const PackageIndexBuilder::Files bisect = files(bisectFiles, real, &isReal);
    const PackageIndexBuilder::Files aiohttp = files(aiohttpFiles, real, &isReal);
    index.addPackage("bisect", "0.5.0", "6", bisect);
    index.addPackage("aiohttp", "0.0.8", "6", aiohttp);
    index.writeIndex();
    TestHttpServer server(index.root());
    if (!server.listen()) {
        std::fprintf(stderr, "no port for the index\n");
        return 1;
    }
    qputenv("ZANDREL_MIP_INDEX", server.url().toUtf8());

    VirtualBoard board(version, QString(), QString(), {"--baud", "115200"});
    if (board.path().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(board.error()));
        return 1;
    }
    MainForm form;
    if (!connectToPrompt(form, board.path())) {
        std::fprintf(stderr, "no prompt from the board\n");
        return 1;
    }
    click(form.ui.btn_packages);
    auto* dialog = form.findChild<QDialog*>("dlg_packages");
    auto* log = dialog->findChild<QPlainTextEdit*>("log_packages");
    auto* field = dialog->findChild<QLineEdit*>("ed_package");
    auto* install = dialog->findChild<QPushButton*>("btn_install");
    pump(500); // the list of the index is in

    std::printf("Installing packages, MicroPython %s, 115200 baud, local index (%s files):\n",
                qPrintable(version), isReal ? "real" : "stand-in");
    bool allGood = true;
    for (const auto& package :
         {std::make_pair(QString("bisect"), bisect), std::make_pair(QString("aiohttp"), aiohttp)}) {
        qint64 bytes = 0;
        for (const auto& file : package.second)
            bytes += file.second.size();
        for (const char* round : {"first", "again"}) {
            log->clear();
            field->setText(package.first);
            QElapsedTimer clock;
            clock.start();
            click(install);
            const bool done = waitUntil(
                [&] { return log->toPlainText().contains("Installiert: " + package.first); },
                30000);
            const double seconds = clock.nsecsElapsed() / 1e9;
            waitUntil([&] { return install->isEnabled() && !form.engine().busy(); }, 30000);
            const QString line = log->toPlainText().trimmed().split('\n').last();
            allGood = allGood && done;
            std::printf("  %-8s %-6s %2d files %6lld bytes  %5.2f s  %s\n",
                        qPrintable(package.first), round, int(package.second.size()),
                        static_cast<long long>(bytes), seconds, qPrintable(line));
        }
    }
    if (isReal) {
        // Real .mpy files: the board imports them.
        form.ui.ed_senddata->setText(
            "import bisect, aiohttp; print('import:', bisect.bisect([1, 3, 5], 4))");
        click(form.ui.btn_send);
        const bool imported =
            waitUntil([&] { return form.ui.terminal->toPlainText().contains("import: 2"); }, 5000);
        std::printf("  import bisect, aiohttp on the board: %s\n", imported ? "works" : "FAILED");
        allGood = allGood && imported;
    }
    return allGood ? 0 : 1;
}
