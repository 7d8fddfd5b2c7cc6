#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What a script run through paste mode prints, read from the board's bytes after the paste's
// Ctrl-D: the board's own line break for that Ctrl-D first, then the script's output, then the
// prompt once it has ended. The output goes on as it comes, with the board's CR LF as LF (a lone
// CR, as a progress line uses it, stays); the prompt is the board's, not the script's, and is
// dropped.
class ProgramOutput {
public:
    // What of `bytes` can be written now; a possible start of the prompt, or a CR that may
    // begin a CR LF, waits for the next bytes.
    QByteArray feed(const QByteArray& bytes);
    // The board's prompt came: the script has ended.
    bool ended() const { return m_ended; }
    // What waits, at the end of the output (a line cut off without the prompt).
    QByteArray rest();
    // The exception line when the output ends in a traceback ("ZeroDivisionError: divide by
    // zero", "KeyboardInterrupt: "); nothing otherwise.
    std::optional<QString> endingTraceback() const;

private:
    QByteArray m_held;
    QByteArray m_tail; // the end of the output, for the traceback
    bool m_started = false;
    bool m_ended = false;
};
