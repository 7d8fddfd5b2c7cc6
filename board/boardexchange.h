#pragma once

#include "board/boarderror.h"
#include "board/replytext.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

class LineChannel;

// What came back from the board for one question.
struct BoardReply {
    QByteArray bytes;
    BoardPrompt prompt = BoardPrompt::None; // None: the wait ended at its bound
    bool complete() const { return prompt != BoardPrompt::None; }
};

// How an interrupt went.
struct Interrupt {
    bool ready = false;       // the board waits at its prompt
    bool interrupted = false; // a running program was stopped (its KeyboardInterrupt came)
    QString problem;          // why the board isn't ready: a line for the user
};

// The one place that talks to the board's prompt. It asks one question at a time (a typed line,
// Ctrl-C, Ctrl-E) and reads the answer to that question, up to the board's next prompt, for a
// bounded time. An answer is always taken from what the board sent after its question: the
// echo of a typed line or the banner of paste mode mark where it begins, and what came before
// (a program's last lines, a banner, the prompt after an earlier Ctrl-C) is the board's own
// output, handed to `shown` for the terminal.
//
// The next line goes out only after the prompt (or the bound), and no line is ever more than
// inputWindow bytes ahead of the board's echo: a board takes its input into a buffer of 256
// bytes (a network board's into a ring that silently drops what doesn't fit) and reads none
// while it runs a statement.
//
// It runs in a board operation's thread, on the line that operation holds: the waits block
// that thread only. A long reply (commandLong) ends early, without its prompt, once `stop` is
// set; every other wait runs to its prompt, so a stop takes effect between lines.
class BoardExchange {
public:
    // A typed statement gets at most the second the board always had plus the second of a
    // line read; its reply usually ends with the board's prompt long before.
    static constexpr int commandBoundMs = 2000;
    // A slow board is not a silent one: a wait for a reply goes on while the board keeps
    // sending, until it has been quiet this long (or the reply is complete).
    static constexpr int defaultReplyQuietMs = 1000;
    static int replyQuietMs() { return s_replyQuietMs.load(); }
    // A test that trickles a reply sets a longer quiet, so that a piece a loaded machine sends
    // late isn't taken for a board gone silent. For every exchange from then on.
    static void setReplyQuietMs(int ms) { s_replyQuietMs = ms; }
    // Ctrl-C's answer comes within this long, or the board doesn't answer.
    static constexpr int interruptBoundMs = 3000;
    // The second Ctrl-C, for a program that was between statements or caught the first.
    static constexpr int secondInterruptMs = 500;
    // Bytes that may be on their way to the board ahead of its echo: a ring of 256 holds 255.
    static constexpr int inputWindow = 255;

    BoardExchange(LineChannel& line, const std::atomic<bool>* stop = nullptr);

    bool stopped() const { return m_stop && m_stop->load(); }
    LineChannel& line() { return m_line; }
    // Where the board's own output goes: what it sent before the answer to a question, and
    // what a verb shows of its answers.
    void setShown(std::function<void(const QByteArray&)> shown) { m_shown = std::move(shown); }
    void show(const QByteArray& bytes) const;
    // The last answer ended with the board's primary prompt and nothing was sent since.
    bool atPrompt() const { return m_atPrompt; }

    // Writes `bytes` as they are (a control key, a script's Ctrl-D). Throws PortError.
    void write(const QByteArray& bytes);

    // Types `statement` (ended by CR alone) and reads its reply: its echo, what it printed and
    // the prompt. Throws PortError.
    BoardReply command(const QString& statement, int boundMs = commandBoundMs);
    // Types `statement` and returns what the board printed in reply (replyOutput()). Throws
    // PortError, or BoardError when the reply isn't valid UTF-8 or didn't end with a prompt.
    QStringList ask(const QString& statement);
    // Types `statement` and reads a long reply up to its prompt, however long the board keeps
    // sending: the wait ends early only when nothing arrives for quietMs, or at a stop.
    // `arrived` is told the size of the reply so far whenever it grew. Throws PortError.
    BoardReply commandLong(const QString& statement, int quietMs,
                           const std::function<void(qint64)>& arrived = {});
    // Types `lines` back to back, each ended by CR LF as boards and users have long seen them,
    // and reads their replies up to the prompt after the last, with at least `lineFeeds` line
    // feeds before it: a board that ends a line at LF too answers each LF with a prompt of its
    // own, and that one is read as well. With `showing`, the replies are shown as they come.
    // At most `maxBytes` are read without a prompt (a board printing on and on isn't
    // answering). Throws PortError.
    BoardReply typeLines(const QStringList& lines, int lineFeeds, int boundMs, qint64 maxBytes,
                         bool showing);

    // Ctrl-C, and the board's fresh prompt: a second Ctrl-C after secondInterruptMs without
    // it, and given up interruptBoundMs after the first. What the board sends meanwhile shows.
    // Throws PortError.
    Interrupt interrupt();
    // Ctrl-E, and paste mode's banner up to its "=== " (the reply's prompt is Paste). When it
    // didn't come within boundMs (the board isn't at an empty prompt, or runs a program), what
    // came instead shows.
    BoardReply enterPasteMode(int boundMs);

    // Reads until the bytes that arrived end with a prompt after at least `lines` line feeds
    // (see read()): the answer to bytes written with write(). Throws PortError.
    BoardReply awaitPrompt(int boundMs, int lines = 1);

    // The reply as text. Throws BoardError when it isn't valid UTF-8.
    static QString text(const BoardReply& reply);

private:
    // How a read ends besides its prompt.
    struct ReadBounds {
        int boundMs = commandBoundMs;
        bool boundIsQuiet = false; // the bound counts from the last byte, however long
        qint64 maxBytes = -1;      // this much without a prompt ends it
        int lines = 1;             // line feeds before the prompt
    };
    // Writes `line` (a typed line and its end), never more than inputWindow bytes ahead of
    // the echo, and reads its answer from its echo on.
    BoardReply typed(const QByteArray& line, const ReadBounds& bounds, bool showing,
                     const std::function<void(qint64)>& arrived = {});
    // Reads the answer that begins with `anchor` (everything before it shows) up to a prompt,
    // or to the bounds. With an empty anchor, from the first byte.
    BoardReply read(const QByteArray& anchor, const ReadBounds& bounds, bool showing,
                    const std::function<void(qint64)>& arrived);
    // What arrived before the answer's start: the board's own output.
    void showStale(const QByteArray& bytes);

    static std::atomic<int> s_replyQuietMs;

    LineChannel& m_line;
    const std::atomic<bool>* m_stop = nullptr;
    std::function<void(const QByteArray&)> m_shown;
    bool m_atPrompt = false;
};
