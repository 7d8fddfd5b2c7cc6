#include "board/pastemode.h"

#include "board/boardexchange.h"
#include "board/replytext.h"
#include "line/linechannel.h"
#include "line/porterror.h"
#include "text/utf8decoder.h"

#include <QElapsedTimer>
#include <algorithm>
#include <deque>

namespace {

// The echo of the bytes ahead stops for this long: the board isn't taking them.
constexpr qint64 echoStallMs = 3000;
// Paste mode echoes a CR as a line break and its prompt.
const QByteArray pasteLineEcho = "\r\n=== ";

} // namespace

std::optional<QByteArray> pasteBytes(const QByteArray& text, QString* why) {
    if (text.contains('\0') || text.contains('\x03') || text.contains('\x04')) {
        *why = QStringLiteral("enthält ein Steuerzeichen (NUL, Strg+C oder Strg+D)");
        return std::nullopt;
    }
    if (!Utf8Decoder::strict(text)) {
        *why = QStringLiteral("ist kein gültiges UTF-8");
        return std::nullopt;
    }
    QByteArray bytes = text;
    bytes.replace("\r\n", "\r");
    bytes.replace('\n', '\r');
    if (!bytes.isEmpty() && !bytes.endsWith('\r'))
        bytes += '\r';
    return bytes;
}

bool typePasted(BoardExchange& board, const QByteArray& bytes,
                const std::function<void(qint64)>& sent,
                const std::function<void(const QByteArray&)>& echo, const QByteArray& end) {
    LineChannel& line = board.line();
    // For each byte written and not yet echoed: how many echo bytes complete it.
    std::deque<int> awaited;
    qint64 echoSoFar = 0; // echo bytes that arrived for the oldest awaited byte
    qint64 echoOwed = 0;  // echo bytes still to come for all bytes written
    qint64 written = 0;
    qint64 taken = 0;
    bool endSent = false;
    QElapsedTimer sinceEcho;
    sinceEcho.start();
    while (taken < bytes.size()) {
        // Once `end` is out the board runs the paste: a stop comes too late for it.
        if (!endSent && board.stopped()) {
            board.interrupt();
            return false;
        }
        // Fill the window.
        const qint64 room = pasteWindow - (written - taken);
        if (room > 0 && written < bytes.size()) {
            const QByteArray piece = bytes.mid(int(written), int(room));
            board.write(piece);
            for (const char c : piece) {
                const int echoed = c == '\r' ? int(pasteLineEcho.size()) : 1;
                awaited.push_back(echoed);
                echoOwed += echoed;
            }
            written += piece.size();
        }
        if (!end.isEmpty() && !endSent && written == bytes.size() &&
            written - taken + end.size() <= pasteWindow) {
            board.write(end);
            endSent = true;
        }
        if (line.wait(20)) {
            QByteArray more = line.take();
            // After `end`, the board's reply to it follows the echo (echoOwed > 0 here).
            if (endSent && more.size() > echoOwed) {
                line.putBack(more.mid(int(echoOwed)));
                more.truncate(int(echoOwed));
            }
            if (echo)
                echo(more);
            echoSoFar += more.size();
            echoOwed -= more.size();
            sinceEcho.restart();
        } else if (sinceEcho.elapsed() > echoStallMs) {
            board.interrupt();
            throw BoardError(BoardError::Kind::NotTaking);
        }
        const qint64 before = taken;
        while (!awaited.empty() && echoSoFar >= awaited.front()) {
            echoSoFar -= awaited.front();
            awaited.pop_front();
            ++taken;
        }
        if (taken != before && sent)
            sent(taken);
    }
    if (!endSent)
        board.write(end);
    return true;
}
