// A soak: a board prints mixed text at full speed for a given time, and every minute (or a given
// interval) the user interrupts it, lists the files and uploads a file, and the board goes on
// printing. Prints the resident memory at the start and the end, whether every printed line
// arrived in order, and whether every upload was verified.
//   bench_soak [seconds, default 3600] [interval seconds, default 60]
#include "app/mainform.h"
#include "benchprobe.h"
#include "fakeboard.h"
#include "line/line.h"
#include "scriptedboard.h"
#include "uitest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <mutex>
#include <random>

namespace {

// The numbers of the board's lines the view holds must follow one another; a gap is a lost line.
// Returns the number of gaps, and the highest number seen.
int gapsInView(const MainForm& form, qint64* highest) {
    static const QRegularExpression numbered(QStringLiteral("^Messung (\\d+):"));
    int gaps = 0;
    qint64 last = -1;
    for (const QString& line : form.ui.terminal->toPlainText().split('\n')) {
        const QRegularExpressionMatch match = numbered.match(line);
        if (!match.hasMatch())
            continue;
        const qint64 n = match.captured(1).toLongLong();
        if (last >= 0 && n != last + 1)
            ++gaps;
        last = n;
    }
    *highest = last;
    return gaps;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 3600;
    const int interval = argc > 2 ? std::atoi(argv[2]) : 60;

    FakeBoard board;
    ScriptedBoard script;
    script.listing = "['messwerte.csv', 'main.py']";
    std::mutex scriptMutex;
    board.setResponder([&](const QByteArray& line) {
        std::lock_guard<std::mutex> lock(scriptMutex);
        return script.answer(line);
    });
    MainForm form;
    form.show();
    connectTo(form, board.path());
    if (!form.serial->isOpen())
        return 1;

    QTemporaryDir dir;
    std::mt19937 random(7);
    qint64 lineNumber = 0;
    const auto printing = [&] {
        // Numbered lines, each a new number, so a lost line shows as a gap.
        QByteArray lines;
        for (int i = 0; i < 50; ++i)
            lines += QString::fromUtf8("Messung %1: Temperatur 21,5 °C, Luftdruck 1013 hPa, ok\r\n")
                         .arg(lineNumber++, 8, 10, QLatin1Char('0'))
                         .toUtf8();
        return lines;
    };

    const long rssStart = residentKiB();
    std::printf("soak for %d s, an interruption, a listing and an upload every %d s\n", seconds,
                interval);
    std::printf("resident memory at the start: %ld KiB\n", rssStart);
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    int rounds = 0;
    int verified = 0;
    int gapsTotal = 0;
    long rssFirstRound = 0;
    while (clock.elapsed() < qint64(seconds) * 1000) {
        // The board prints at full speed, as a running program does.
        board.chatterWith(printing);
        pump(interval * 1000);

        click(form.ui.btn_ctrlc);
        pump(200);
        qint64 highest = 0;
        gapsTotal += gapsInView(form, &highest);
        click(form.ui.btn_listfiles);
        boardIdle(form);
        const bool listed = form.ui.filelist->model()->rowCount() == 2;

        QByteArray content(20000, '\0');
        for (char& c : content)
            c = char(random());
        const QString path = dir.filePath(QString("upload%1.bin").arg(rounds));
        writeFile(path, content);
        form.filetoupload = path;
        form.uploadfile();
        boardIdle(form, 60000);
        bool same = false;
        {
            std::lock_guard<std::mutex> lock(scriptMutex);
            same = script.file == content;
        }
        const bool reported = form.ui.terminal->toPlainText().contains("Erfolg!\n");
        verified += same && reported ? 1 : 0;
        if (++rounds == 1)
            rssFirstRound = residentKiB(); // the view is full from here on
        std::printf("%5.0f s: %lld lines printed, view in order up to %lld, listing %s, upload %s, "
                    "resident %ld KiB\n",
                    double(clock.elapsed()) / 1000.0, static_cast<long long>(lineNumber),
                    static_cast<long long>(highest), listed ? "ok" : "WRONG",
                    same && reported ? "verified" : "FAILED", residentKiB());
        std::fflush(stdout);
    }
    const long rssEnd = residentKiB();
    std::printf("resident memory after the first round: %ld KiB, at the end: %ld KiB (%+ld KiB); "
                "%lld lines printed; gaps: %d; uploads verified: %d of %d\n",
                rssFirstRound, rssEnd, rssEnd - rssFirstRound, static_cast<long long>(lineNumber),
                gapsTotal, verified, rounds);
    return gapsTotal == 0 && verified == rounds ? 0 : 1;
}
