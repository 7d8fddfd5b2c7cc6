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
// Paste mode echoes a CR as a line break and this prompt.
const QByteArray pastePrompt = "=== ";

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
    QByteArray unmatched; // what came back and isn't matched with a byte written yet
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
            written += piece.size();
        }
        if (!end.isEmpty() && !endSent && written == bytes.size() &&
            written - taken + end.size() <= pasteWindow) {
            board.write(end);
            endSent = true;
        }
        if (line.wait(20)) {
            unmatched += line.take();
            sinceEcho.restart();
        } else if (sinceEcho.elapsed() > echoStallMs) {
            board.interrupt();
            throw BoardError(BoardError::Kind::NotTaking);
        }
        // Each byte comes back as itself, a CR as a line break and the paste prompt (whatever
        // line break the board's console makes of it).
        const qint64 before = taken;
        int used = 0;
        while (taken < written) {
            if (bytes.at(int(taken)) == '\r') {
                const int at = int(unmatched.indexOf(pastePrompt, used));
                if (at < 0)
                    break;
                used = at + int(pastePrompt.size());
            } else if (used < unmatched.size()) {
                ++used;
            } else {
                break;
            }
            ++taken;
        }
        if (used > 0) {
            if (echo)
                echo(unmatched.left(used));
            unmatched.remove(0, used);
        }
        if (taken != before && sent)
            sent(taken);
    }
    // After `end`, the board's reply to it follows the echo: it stays for the next read.
    line.putBack(unmatched);
    if (!endSent)
        board.write(end);
    return true;
}
