#include "board/boardexchange.h"
#include "terminal/serialport.h"
#include "terminal/utf8decoder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <algorithm>

BoardExchange::BoardExchange(SerialPort& port, QEventLoop::ProcessEventsFlags events)
    : m_port(port), m_events(events) {}

BoardExchange::BoardExchange(SerialPort& port, const std::atomic<bool>* stop)
    : m_port(port), m_serviceEvents(false), m_stop(stop) {}

BoardReply BoardExchange::command(const QString& statement, int boundMs) {
    return exchange((statement + QLatin1Char('\r')).toUtf8(), boundMs);
}

QStringList BoardExchange::ask(const QString& statement) {
    return replyOutput(text(command(statement)));
}

QString BoardExchange::text(const BoardReply& reply) {
    if (std::optional<QString> text = Utf8Decoder::strict(reply.bytes))
        return *text;
    throw BoardError(QStringLiteral("Antwort des Boards ist kein gültiges UTF-8"));
}

BoardReply BoardExchange::exchange(const QByteArray& bytes, int boundMs) {
    m_port.writeAll(bytes);
    return awaitPrompt(boundMs);
}

BoardReply BoardExchange::awaitPrompt(int boundMs, int lines, qint64 maxBytes) {
    return read(boundMs, lines, maxBytes, false, {});
}

BoardReply BoardExchange::awaitLongReply(int quietMs, const std::function<void(qint64)>& arrived) {
    return read(quietMs, 1, -1, true, arrived);
}

BoardReply BoardExchange::read(int boundMs, int lines, qint64 maxBytes, bool boundIsQuiet,
                               const std::function<void(qint64)>& arrived) {
    BoardReply reply;
    QDeadlineTimer deadline(boundMs, Qt::PreciseTimer);
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    for (;;) {
        const QByteArray more = m_port.readAvailable();
        if (!more.isEmpty()) {
            reply.bytes += more;
            if (boundIsQuiet)
                deadline.setRemainingTime(boundMs, Qt::PreciseTimer);
            if (arrived)
                arrived(reply.bytes.size());
        }
        reply.prompt = promptAtEnd(reply.bytes, lines);
        if (reply.complete() || deadline.hasExpired() || (boundIsQuiet && stopped()) ||
            (maxBytes >= 0 && reply.bytes.size() >= maxBytes))
            return reply;
        const qint64 wait = std::min<qint64>(deadline.remainingTime(), eventSliceMs);
        m_port.waitForInput(int(wait));
        if (m_serviceEvents && sinceEvents.elapsed() >= eventSliceMs) {
            // May close the port (the window is closing); the next read then throws.
            QCoreApplication::processEvents(m_events);
            sinceEvents.restart();
        }
    }
}
