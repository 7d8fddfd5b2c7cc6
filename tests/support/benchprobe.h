#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>

// The longest time the event loop went without running a 5-ms timer, from construction (or
// start()) to stop(): the longest stall of the window while a benchmark runs.
class StallProbe {
public:
    // `tick`, when given, runs on each of the probe's ticks too.
    explicit StallProbe(std::function<void()> tick = {});
    void start();
    void stop();
    qint64 longestMs() const { return m_longestMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longestMs = 0;
    std::function<void()> m_tick;
};

// The process's resident memory in KiB (Linux), or -1.
long residentKiB();

// The processor time this process used so far, in seconds.
double processCpuSeconds();

// A block of Python of about 12 KiB that sums 0, 1, 2, … line by line and prints
// "summe <sum>" at the end; `sum` gets that sum.
QString summingBlock(qint64& sum);
