#include "board/boardexchange.h"

#include "terminal/linechannel.h"
#include "terminal/utf8decoder.h"

#include <QDeadlineTimer>
#include <algorithm>

namespace {

// A stop is looked at this often while a long reply comes.
constexpr qint64 stopCheckMs = 20;

} // namespace

BoardExchange::BoardExchange(LineChannel& line, const std::atomic<bool>* stop)
    : m_line(line), m_stop(stop) {}

void BoardExchange::write(const QByteArray& bytes) {
    m_line.write(bytes);
}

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
    m_line.write(bytes);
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
    for (;;) {
        const QByteArray more = m_line.take();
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
        qint64 wait = deadline.remainingTime();
        if (boundIsQuiet)
            wait = std::min(wait, stopCheckMs);
        m_line.wait(int(wait));
    }
}
