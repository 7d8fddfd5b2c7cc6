#include "benchprobe.h"

#include <QFile>
#include <algorithm>

StallProbe::StallProbe(std::function<void()> tick) : m_tick(std::move(tick)) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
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
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}
