#pragma once

#include "board/boardexchange.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// Text typed into the board's paste mode (Ctrl-E … Ctrl-D): the board takes every byte there
// as it stands, with no auto-indent, and compiles the whole text at Ctrl-D. Paste mode has no
// flow control: the board echoes each byte it took, and the echo is the only sign that its
// small input buffer has room again.

// `text` as paste mode takes it: each line ended by CR alone (CR LF, LF and CR all end a line),
// tabs and indentation kept. Nothing, with `why` set, when the text holds a byte that paste
// mode can't take as text (Ctrl-C cancels it, Ctrl-D ends it; a NUL is never meant) or isn't
// UTF-8.
std::optional<QByteArray> pasteBytes(const QByteArray& text, QString* why);

// Sends `bytes` (from pasteBytes()) in paste mode, never more than pasteWindow bytes ahead of
// the board's echo; `sent` is told the bytes the board has taken, `echo` gets the echo as it
// comes. `end` (the Ctrl-D that runs the paste) follows the last byte as soon as the window has
// room, without waiting for the echo before it; what the board sends after the echo stays on
// the line for the next read. On a stop before `end` went out the paste is cancelled with
// the exchange's interrupt() and false is returned: the board runs none of it. Throws PortError, or BoardError
// (after Ctrl-C) when the echo stops coming.
bool typePasted(BoardExchange& board, const QByteArray& bytes,
                const std::function<void(qint64 taken)>& sent,
                const std::function<void(const QByteArray&)>& echo, const QByteArray& end = {});

// The echo of a byte leaves when it has left the board's input buffer, so this many bytes
// ahead of the echo never overflow it.
constexpr int pasteWindow = BoardExchange::inputWindow;
