#include "board/promptguard.h"

#include "board/boardexchange.h"
#include "board/replytext.h"
#include "line/linechannel.h"

#include <QElapsedTimer>
#include <algorithm>

namespace {

// Enough of the end of what came to find the prompt and a KeyboardInterrupt split between reads.
constexpr int tailKept = 64;
const QByteArray interruptMark = "KeyboardInterrupt";
// Ctrl-C's answer comes within this long, or the board doesn't answer.
constexpr int promptBoundMs = 3000;
// The second Ctrl-C, for a program that was between statements or caught the first.
constexpr int secondInterruptMs = 500;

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

PromptCheck ensurePrompt(BoardExchange& board, const QByteArray& lastReceived,
                         const std::function<void(const QByteArray&)>& shown) {
    PromptCheck check;
    if (promptAtEnd(lastReceived) == BoardPrompt::Primary) {
        check.ready = true;
        return check;
    }
    LineChannel& line = board.line();
    QElapsedTimer since;
    since.start();
    line.write("\x03");
    bool secondSent = false;
    QByteArray tail;
    qint64 arrived = 0;
    qint64 chars = 0;
    qint64 unreadable = 0;
    for (;;) {
        const QByteArray more = line.take();
        if (!more.isEmpty()) {
            arrived += more.size();
            const QString text = QString::fromUtf8(more);
            chars += text.size();
            unreadable += text.count(QChar(QChar::ReplacementCharacter));
            tail += more;
            if (!check.interrupted && tail.contains(interruptMark))
                check.interrupted = true;
            if (tail.size() > tailKept)
                tail = tail.right(tailKept);
            if (shown)
                shown(more);
            if (promptAtEnd(tail) == BoardPrompt::Primary) {
                check.ready = true;
                return check;
            }
        }
        const qint64 elapsed = since.elapsed();
        if (elapsed >= promptBoundMs) {
            check.problem = unansweredReason(arrived, unreadable, chars);
            return check;
        }
        if (!secondSent && elapsed >= secondInterruptMs) {
            line.write("\x03");
            secondSent = true;
        }
        const qint64 next = secondSent ? promptBoundMs : secondInterruptMs;
        line.wait(int(std::max<qint64>(1, next - elapsed)));
    }
}
