#include "board/boardexchange.h"

#include "line/linechannel.h"
#include "text/utf8decoder.h"

#include <QDeadlineTimer>
#include <algorithm>

namespace {

// A stop is looked at this often while a long reply comes.
constexpr qint64 stopCheckMs = 20;
// How much longer than its bound a reply may keep coming before the wait gives up.
constexpr int floodMs = 30000;

} // namespace

std::atomic<int> BoardExchange::s_replyQuietMs{BoardExchange::defaultReplyQuietMs};

BoardExchange::BoardExchange(LineChannel& line, const std::atomic<bool>* stop)
    : m_line(line), m_stop(stop) {}

void BoardExchange::write(const QByteArray& bytes) {
    m_line.write(bytes);
}

BoardReply BoardExchange::command(const QString& statement, int boundMs) {
    return exchange((statement + QLatin1Char('\r')).toUtf8(), boundMs);
}

QStringList BoardExchange::ask(const QString& statement) {
    const BoardReply reply = command(statement);
    if (!reply.complete())
        throw BoardError(QStringLiteral("Das Board antwortet nicht rechtzeitig"));
    return replyOutput(text(reply));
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
    const int quietMs = replyQuietMs();
    QDeadlineTimer deadline(boundMs, Qt::PreciseTimer);
    // A board that sends on and on without its prompt is printing, not answering.
    const QDeadlineTimer flooded(boundMs + floodMs, Qt::PreciseTimer);
    for (;;) {
        const QByteArray more = m_line.take();
        if (!more.isEmpty()) {
            reply.bytes += more;
            if (boundIsQuiet)
                deadline.setRemainingTime(boundMs, Qt::PreciseTimer);
            else if (deadline.remainingTime() < quietMs && !flooded.hasExpired())
                deadline.setRemainingTime(quietMs, Qt::PreciseTimer);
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
