#pragma once

#include "board/replytext.h"

#include <QByteArray>
#include <QEventLoop>

class SerialPort;

// What came back from the board for one exchange.
struct BoardReply {
    QByteArray bytes;
    BoardPrompt prompt = BoardPrompt::None; // None: the wait ended at its bound
    bool complete() const { return prompt != BoardPrompt::None; }
};

// The one place that talks to the board's prompt: send a line, then read the board's reply up
// to its next prompt, for a bounded time. The next line goes out only after that prompt (or
// the bound), so the board, whose input buffer may hold just 256 bytes and which reads no
// input while it runs a statement, never gets more than one line at a time.
//
// The window keeps being serviced while the reply comes in: pending events are processed
// about every `eventSliceMs`, with the given flags.
class BoardExchange {
public:
    static constexpr int eventSliceMs = 15;

    BoardExchange(SerialPort& port, QEventLoop::ProcessEventsFlags events);

    // Writes `bytes`, then reads the reply as awaitPrompt() does. Throws PortError.
    BoardReply exchange(const QByteArray& bytes, int boundMs, int lines = 1);
    // Reads until the bytes that arrived end with a prompt after at least `lines` line feeds,
    // or until boundMs have passed. Throws PortError.
    BoardReply awaitPrompt(int boundMs, int lines = 1);

private:
    SerialPort& m_port;
    QEventLoop::ProcessEventsFlags m_events;
};
