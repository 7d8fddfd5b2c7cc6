#include "board/boardexchange.h"
#include "terminal/serialport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <algorithm>

BoardExchange::BoardExchange(SerialPort& port, QEventLoop::ProcessEventsFlags events)
    : m_port(port), m_events(events) {}

BoardReply BoardExchange::exchange(const QByteArray& bytes, int boundMs, int lines) {
    m_port.writeAll(bytes);
    return awaitPrompt(boundMs, lines);
}

BoardReply BoardExchange::awaitPrompt(int boundMs, int lines) {
    BoardReply reply;
    const QDeadlineTimer deadline(boundMs, Qt::PreciseTimer);
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    for (;;) {
        reply.bytes += m_port.readAvailable();
        reply.prompt = promptAtEnd(reply.bytes, lines);
        if (reply.complete() || deadline.hasExpired())
            return reply;
        const qint64 wait = std::min<qint64>(deadline.remainingTime(), eventSliceMs);
        m_port.waitForInput(int(wait));
        if (sinceEvents.elapsed() >= eventSliceMs) {
            // May close the port (the window is closing); the next read then throws.
            QCoreApplication::processEvents(m_events);
            sinceEvents.restart();
        }
    }
}
