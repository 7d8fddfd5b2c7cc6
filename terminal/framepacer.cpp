/*
 * Shows at once when the last show is 12 ms or more ago, otherwise sets one timer for the rest.
 */
#include "terminal/framepacer.h"

#include <QTimer>

FramePacer::FramePacer(std::function<void()> show, QObject* parent)
    : QObject(parent), m_show(std::move(show)), m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &FramePacer::showNow);
}

void FramePacer::queued(bool tooLarge) {
    const qint64 since = m_sinceShown.isValid() ? m_sinceShown.elapsed() : frameMs;
    if (tooLarge || since >= frameMs) {
        showNow();
        return;
    }
    // Queued 5 ms after a show, it waits 7 ms; later calls join that wait.
    if (!m_timer->isActive())
        m_timer->start(int(frameMs - since));
}

void FramePacer::showNow() {
    m_timer->stop();
    m_show();
    m_sinceShown.start();
}
