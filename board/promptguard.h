#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class BoardExchange;

// Most boards run their main.py from the moment they are plugged in: reading a sensor,
// blinking, printing. Every piece of board work first makes sure the board waits at its
// prompt. Where the last thing the board sent was its prompt and nothing went to it since,
// nothing is sent; otherwise Ctrl-C interrupts what runs, a second Ctrl-C follows after half a
// second without the prompt, and a board that shows no prompt within three seconds of the
// first is given up on.
struct PromptCheck {
    bool ready = false;       // the board waits at its prompt
    bool interrupted = false; // a running program was stopped (its KeyboardInterrupt came)
    QString problem;          // why the board isn't ready: a line for the user
};

// Gets the board to its primary prompt (see above). `lastReceived` is the end of what the board
// sent since anything was last sent to it. `shown` gets what the board sends meanwhile, as it
// comes: a program's last output, its KeyboardInterrupt lines, the prompt. Throws PortError
// when the line fails.
PromptCheck ensurePrompt(BoardExchange& board, const QByteArray& lastReceived,
                         const std::function<void(const QByteArray&)>& shown);
