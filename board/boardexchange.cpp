#include "board/boardexchange.h"

#include "line/linechannel.h"
#include "text/utf8decoder.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <algorithm>

namespace {

// A stop is looked at this often while a long reply comes.
constexpr qint64 stopCheckMs = 20;
// How much longer than its bound a reply may keep coming before the wait gives up.
constexpr int floodMs = 30000;
// Paste mode's banner, the answer to Ctrl-E at an empty prompt (with the line break before it,
// as the board prints it).
const QByteArray pasteBanner = "\npaste mode; Ctrl-C to cancel, Ctrl-D to finish";
const QByteArray interruptMark = "KeyboardInterrupt";
// Enough of the end of what came to find a KeyboardInterrupt split between reads.
constexpr int tailKept = 64;

// How many bytes of `line` the board has echoed, judged by the end of what came: the longest
// start of the line that `seen` ends with.
int echoedPrefix(const QByteArray& seen, const QByteArray& line, int written) {
    for (int length = std::min<int>(written, int(seen.size())); length > 0; --length)
        if (seen.endsWith(line.left(length)))
            return length;
    return 0;
}

// Where two prompts follow one another in `bytes`, the second right behind the first or after
// a line break (the answer to the LF of a line typed with CR LF): the last such place, -1 where
// there is none. promptsInARowLength() tells how long the pair there is.
int promptsInARow(const QByteArray& bytes) {
    const QByteArray prompt = ">>> ";
    for (int at = int(bytes.lastIndexOf(prompt)); at >= 0;
         at = at > 0 ? int(bytes.lastIndexOf(prompt, at - 1)) : -1) {
        int next = at + int(prompt.size());
        while (next < bytes.size() && bytes.at(next) == '\r')
            ++next;
        if (next < bytes.size() && bytes.at(next) == '\n')
            ++next;
        else
            next = at + int(prompt.size());
        if (bytes.mid(next, prompt.size()) == prompt)
            return at;
    }
    return -1;
}

int promptsInARowLength(const QByteArray& bytes) {
    const int at = promptsInARow(bytes);
    if (at < 0)
        return 0;
    return int(bytes.indexOf(">>> ", at + 4)) + 4 - at;
}

// Where the echo of a line begins that the board cut short and then went on to its prompt:
// `before` ends with the prompt after a line break, and holds the start of `anchor` (long
// enough not to be chance). -1 otherwise.
// Where in `before` the echo of `anchor` began, by a start long enough not to be chance; -1
// where it didn't (or the anchor is too short to tell).
int echoBegun(const QByteArray& before, const QByteArray& anchor) {
    constexpr int startKept = 12;
    return anchor.size() > startKept ? int(before.indexOf(anchor.left(startKept))) : -1;
}

int cutAnswerStart(const QByteArray& before, const QByteArray& anchor) {
    return promptAtEnd(before) == BoardPrompt::Primary ? echoBegun(before, anchor) : -1;
}

// Why a board that sent `arrivedBytes` in reply to Ctrl-C is not at its prompt.
QString unansweredReason(qint64 arrivedBytes, qint64 unreadableChars, qint64 chars) {
    if (arrivedBytes == 0)
        return QStringLiteral("Das Board antwortet nicht: nach Strg+C kam nichts zurück. Ist es "
                              "der richtige Port, läuft das Board (nicht im Bootloader) und hat "
                              "es MicroPython?");
    if (chars > 0 && unreadableChars * 2 > chars)
        return QStringLiteral("Das Board antwortet nicht: es kommen nur unlesbare Zeichen. Bitte "
                              "die Baudrate prüfen (MicroPython: meist 115200).");
    return QStringLiteral("Das Board antwortet nicht: nach zweimal Strg+C keine "
                          "Eingabeaufforderung. Fängt das laufende Programm Strg+C ab, oder ist "
                          "es kein MicroPython-Board?");
}

} // namespace

std::atomic<int> BoardExchange::s_replyQuietMs{BoardExchange::defaultReplyQuietMs};

BoardExchange::BoardExchange(LineChannel& line, const std::atomic<bool>* stop)
    : m_line(line), m_stop(stop) {}

void BoardExchange::show(const QByteArray& bytes) const {
    if (m_shown && !bytes.isEmpty())
        m_shown(bytes);
}

void BoardExchange::showStale(const QByteArray& bytes) {
    show(bytes);
}

void BoardExchange::write(const QByteArray& bytes) {
    m_atPrompt = false;
    m_line.write(bytes);
}

BoardReply BoardExchange::command(const QString& statement, int boundMs) {
    ReadBounds bounds;
    bounds.boundMs = boundMs;
    return typed((statement + QLatin1Char('\r')).toUtf8(), bounds, false);
}

QStringList BoardExchange::ask(const QString& statement) {
    const BoardReply reply = command(statement);
    if (!reply.complete())
        throw BoardError(BoardError::Kind::NoAnswer);
    return replyOutput(text(reply));
}

BoardReply BoardExchange::commandLong(const QString& statement, int quietMs,
                                      const std::function<void(qint64)>& arrived) {
    ReadBounds bounds;
    bounds.boundMs = quietMs;
    bounds.boundIsQuiet = true;
    return typed((statement + QLatin1Char('\r')).toUtf8(), bounds, false, arrived);
}

BoardReply BoardExchange::typeLines(const QStringList& lines, int lineFeeds, int boundMs,
                                    qint64 maxBytes, bool showing) {
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += (line + QStringLiteral("\r\n")).toUtf8();
    ReadBounds bounds;
    bounds.boundMs = boundMs;
    bounds.maxBytes = maxBytes;
    bounds.lines = lineFeeds;
    BoardReply reply;
    if (bytes.size() <= inputWindow) {
        // Back to back, as these lines always went.
        write(bytes);
        reply = read(lines.value(0).toUtf8() + '\r', bounds, showing, {});
    } else {
        // Too long to be taken at once: each line after the prompt of the one before.
        ReadBounds one = bounds;
        one.lines = 1;
        for (const QString& line : lines) {
            const BoardReply part = typed((line + QStringLiteral("\r\n")).toUtf8(), one, showing);
            reply.bytes += part.bytes;
            reply.prompt = part.prompt;
            if (!part.complete())
                return reply;
        }
    }
    // A board that ends a line at LF too printed a second prompt after the first line (right
    // behind the first, or on a line of its own); the last line's second prompt follows its
    // first at once.
    if (reply.prompt == BoardPrompt::Primary && promptsInARow(reply.bytes) >= 0 &&
        promptsInARow(reply.bytes) + promptsInARowLength(reply.bytes) != reply.bytes.size()) {
        ReadBounds second;
        second.boundMs = replyQuietMs();
        second.lines = 0;
        const BoardReply extra = read(QByteArray(), second, showing, {});
        reply.bytes += extra.bytes;
    }
    m_atPrompt = reply.prompt == BoardPrompt::Primary;
    return reply;
}

BoardReply BoardExchange::typed(const QByteArray& line, const ReadBounds& bounds, bool showing,
                                const std::function<void(qint64)>& arrived) {
    // The echo of the line (up to its end, which the board echoes as a line break) marks
    // where the answer begins.
    const int end = int(line.indexOf('\r'));
    const QByteArray anchor = line.left(end < 0 ? line.size() : end + 1);
    if (line.size() <= inputWindow) {
        write(line);
        return read(anchor, bounds, showing, arrived);
    }
    // A long line goes in pieces, each once the board has echoed enough of what went before.
    m_atPrompt = false;
    int written = inputWindow;
    m_line.write(line.left(written));
    QByteArray seen;
    while (written < line.size()) {
        if (!m_line.wait(bounds.boundIsQuiet ? bounds.boundMs : commandBoundMs))
            break; // no echo: the board isn't taking it; the read below tells
        seen += m_line.take();
        const int echoed = echoedPrefix(seen, line, written);
        const int room = echoed + inputWindow - written;
        if (room > 0) {
            m_line.write(line.mid(written, room));
            written += std::min<int>(room, int(line.size()) - written);
        }
    }
    m_line.putBack(seen);
    return read(anchor, bounds, showing, arrived);
}

BoardReply BoardExchange::read(const QByteArray& anchor, const ReadBounds& bounds, bool showing,
                               const std::function<void(qint64)>& arrived) {
    BoardReply reply;
    QByteArray before; // what came before the answer's start, not shown yet
    bool anchored = anchor.isEmpty();
    qint64 total = 0;
    QDeadlineTimer deadline(bounds.boundMs, Qt::PreciseTimer);
    // A board that sends on and on without its prompt is printing, not answering.
    const QDeadlineTimer flooded(bounds.boundMs + floodMs, Qt::PreciseTimer);
    for (;;) {
        const QByteArray more = m_line.take();
        if (!more.isEmpty()) {
            total += more.size();
            if (anchored) {
                reply.bytes += more;
                if (showing)
                    show(more);
            } else {
                before += more;
                int at = int(before.indexOf(anchor));
                // An answer that begins with a line break begins with the CR before its LF.
                while (at > 0 && anchor.startsWith('\n') && before.at(at - 1) == '\r')
                    --at;
                if (at >= 0) {
                    showStale(before.left(at));
                    reply.bytes = before.mid(at);
                    before.clear();
                    anchored = true;
                    if (showing)
                        show(reply.bytes);
                } else {
                    // The board's own output shows as it comes; only what may begin the
                    // answer waits (with the CRs a line break may begin with), or all from
                    // where the echo began.
                    const int begun = echoBegun(before, anchor);
                    const int keep =
                        begun >= 0 ? int(before.size()) - begun : int(anchor.size()) + 1;
                    if (before.size() > keep) {
                        showStale(before.left(before.size() - keep));
                        before = before.right(keep);
                    }
                }
            }
            if (bounds.boundIsQuiet)
                deadline.setRemainingTime(bounds.boundMs, Qt::PreciseTimer);
            else if (deadline.remainingTime() < replyQuietMs() && !flooded.hasExpired())
                deadline.setRemainingTime(replyQuietMs(), Qt::PreciseTimer);
            if (arrived && anchored)
                arrived(reply.bytes.size());
        }
        if (anchored) {
            reply.prompt = promptAtEnd(reply.bytes, bounds.lines);
            if (reply.complete())
                break;
        } else if (const int at = cutAnswerStart(before, anchor); at >= 0) {
            // The line's echo began and was cut short by something else that ended at the
            // prompt (the board reset in the middle of it): that is the answer it got.
            showStale(before.left(at));
            reply.bytes = before.mid(at);
            reply.prompt = BoardPrompt::Primary;
            anchored = true;
            break;
        }
        if (deadline.hasExpired() || (bounds.boundIsQuiet && stopped()) ||
            (bounds.maxBytes >= 0 && total >= bounds.maxBytes)) {
            if (!anchored)
                reply.bytes = before; // what came instead of an answer
            break;
        }
        qint64 wait = deadline.remainingTime();
        if (bounds.boundIsQuiet)
            wait = std::min(wait, stopCheckMs);
        m_line.wait(int(wait));
    }
    m_atPrompt = reply.prompt == BoardPrompt::Primary;
    return reply;
}

BoardReply BoardExchange::awaitPrompt(int boundMs, int lines) {
    ReadBounds bounds;
    bounds.boundMs = boundMs;
    bounds.lines = lines;
    return read(QByteArray(), bounds, false, {});
}

Interrupt BoardExchange::interrupt() {
    Interrupt result;
    QElapsedTimer since;
    since.start();
    write("\x03");
    bool secondSent = false;
    QByteArray tail;
    qint64 arrived = 0;
    qint64 chars = 0;
    qint64 unreadable = 0;
    for (;;) {
        const QByteArray more = m_line.take();
        if (!more.isEmpty()) {
            arrived += more.size();
            const QString text = QString::fromUtf8(more);
            chars += text.size();
            unreadable += text.count(QChar(QChar::ReplacementCharacter));
            tail += more;
            if (!result.interrupted && tail.contains(interruptMark))
                result.interrupted = true;
            if (tail.size() > tailKept)
                tail = tail.right(tailKept);
            show(more);
            // A prompt that came before Ctrl-C's own does no harm: the board takes Ctrl-C
            // in its turn, and every later answer is read from its own start.
            if (promptAtEnd(tail) == BoardPrompt::Primary) {
                result.ready = true;
                m_atPrompt = true;
                return result;
            }
        }
        const qint64 elapsed = since.elapsed();
        if (elapsed >= interruptBoundMs) {
            result.problem = unansweredReason(arrived, unreadable, chars);
            return result;
        }
        if (!secondSent && elapsed >= secondInterruptMs) {
            m_line.write("\x03");
            secondSent = true;
        }
        const qint64 next = secondSent ? interruptBoundMs : secondInterruptMs;
        m_line.wait(int(std::max<qint64>(1, next - elapsed)));
    }
}

BoardReply BoardExchange::enterPasteMode(int boundMs) {
    write("\x05");
    ReadBounds bounds;
    bounds.boundMs = boundMs;
    bounds.lines = 1;
    const BoardReply entered = read(pasteBanner, bounds, false, {});
    // What came instead is the board's own output.
    if (entered.prompt != BoardPrompt::Paste)
        show(entered.bytes);
    return entered;
}

QString BoardExchange::text(const BoardReply& reply) {
    if (std::optional<QString> text = Utf8Decoder::strict(reply.bytes))
        return *text;
    throw BoardError(BoardError::Kind::NotUtf8);
}
