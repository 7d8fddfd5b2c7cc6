/*
 * Measures what a benchmark costs the program: event-loop gaps from a timer's late ticks, memory
 * and processor time from the system; it also writes a script whose printed sum can be checked.
 */
#include "benchprobe.h"

#include <QFile>
#include <algorithm>
#include <ctime>

StallProbe::StallProbe(std::function<void()> tick) : m_tick(std::move(tick)) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        // The clock restarts before m_tick runs, so a slow tick counts towards the next gap.
        m_longestMs = std::max(m_longestMs, m_sinceTick.restart());
        if (m_tick)
            m_tick();
    });
    start();
}

void StallProbe::start() {
    m_sinceTick.start();
    m_timer.start(5);
}

void StallProbe::stop() {
    m_timer.stop();
}

long residentKiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS:   5120 kB" gives 5120.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QString summingBlock(qint64& sum) {
    QString block = "summe = 0\n";
    sum = 0;
    for (int i = 0; block.size() < 12 * 1024; ++i) {
        block += QString("summe += %1  # Zeile %1\n").arg(i);
        sum += i;
    }
    return block + "print('summe', summe)\n";
}
