// Prints the plotter's and the recorder's figures: a board printing 1,000 lines a second with
// four values each, with the plot shown, for a while (the longest frame, the longest stall of
// the window, the memory it grows by); a flood of lines with the plot shown and a recording
// running (throughput, nothing lost); and the CPU while idle with the plot shown.
//   bench_plot [seconds of lines, default 600] [flood megabytes, default 50]
#include "app/mainform.h"
#include "app/plotpane.h"
#include "app/recordpane.h"
#include "benchprobe.h"
#include "fakeboard.h"
#include "plot/plotterdock.h"
#include "record/recorder.h"
#include "uitest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <qcustomplot.h>

namespace {

QByteArray sensorLine(qint64 i) {
    return "temp:" + QByteArray::number(20.0 + double(i % 100) / 10.0, 'f', 2) +
           " druck:" + QByteArray::number(1000 + i % 37) +
           " feuchte:" + QByteArray::number(40 + i % 13) +
           " licht:" + QByteArray::number(i % 1024) + "\r\n";
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    const int floodMb = argc > 2 ? std::atoi(argv[2]) : 50;

    FakeBoard board;
    MainForm form;
    form.resize(1400, 700);
    form.show();
    connectTo(form, board.path());
    click(form.ui.btn_plotter);
    PlotterDock* plotter = form.plotPane().plotter();

    // 1,000 lines a second, four values each, sent in batches of ten every 10 ms.
    qint64 sent = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer source;
    source.setTimerType(Qt::PreciseTimer);
    QObject::connect(&source, &QTimer::timeout, [&] {
        QByteArray batch;
        while (sent < clock.elapsed()) // one line per millisecond since the start
            batch += sensorLine(sent++);
        board.send(batch);
    });
    double longestFrameMs = 0;
    const long rssBefore = residentKiB();
    source.start(10);
    StallProbe probe(
        [&] { longestFrameMs = std::max(longestFrameMs, plotter->plot()->replotTime(false)); });
    long rssAfterFirstMinute = -1;
    while (clock.elapsed() < qint64(seconds) * 1000) {
        pump(1000);
        if (rssAfterFirstMinute < 0 && clock.elapsed() >= 60000)
            rssAfterFirstMinute = residentKiB();
    }
    source.stop();
    pump(300);
    probe.stop();
    const long rssAfter = residentKiB();
    std::printf("1,000 lines a second, 4 values each, plot shown, %d s: %lld lines sent, %d "
                "plotted; longest frame %.1f ms, longest stall %lld ms, memory %ld -> %ld MB "
                "(+%ld MB)\n",
                seconds, static_cast<long long>(sent), plotter->data().rows(), longestFrameMs,
                static_cast<long long>(probe.longestMs()), rssBefore / 1024, rssAfter / 1024,
                (rssAfter - rssBefore) / 1024);
    std::fflush(stdout);

    // A flood with the plot shown and a recording running, until the recording holds it all.
    plotter->clear();
    QTemporaryDir dir;
    const QString path = dir.filePath("mitschnitt.bin");
    form.recordPane().startRecording(path);
    QByteArray flood;
    for (qint64 i = 0; flood.size() < qint64(floodMb) * 1024 * 1024; ++i)
        flood += i % 4 == 0 ? sensorLine(i) : "Zeile " + QByteArray::number(i) + ": grün ✓ ok\r\n";
    QElapsedTimer floodClock;
    floodClock.start();
    board.send(flood);
    waitUntil([&] { return QFileInfo(path).size() >= flood.size(); }, 600000);
    const double floodSeconds = double(floodClock.elapsed()) / 1000.0;
    form.recordPane().recorder()->stop();
    QFile recorded(path);
    const bool same = recorded.open(QIODevice::ReadOnly) && recorded.readAll() == flood;
    std::printf(
        "flood of %d MB, plot shown, recording: %.1f MB/s, recording %s, %d lines plotted\n",
        floodMb, double(flood.size()) / 1e6 / floodSeconds, same ? "identical" : "DIFFERS",
        plotter->data().rows());
    std::fflush(stdout);

    // Idle with the plot shown.
    pump(500);
    // Without pump()'s own polling timer, which would cost more than the window.
    QEventLoop idleLoop;
    QTimer::singleShot(5000, Qt::PreciseTimer, &idleLoop, &QEventLoop::quit);
    const double before = processCpuSeconds();
    idleLoop.exec();
    const double idle = (processCpuSeconds() - before) / 5.0;
    std::printf("idle with the plot shown: %.1f %% of a core\n", idle * 100.0);
    return same ? 0 : 1;
}
