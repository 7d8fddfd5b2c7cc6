#pragma once

#include "board/replytext.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <stdexcept>

class LineChannel;

// A board operation that can't go on; what() is a reason to show the user.
class BoardError : public std::runtime_error {
public:
    explicit BoardError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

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
// It runs in a board operation's thread, on the line that operation holds: the waits block
// that thread only. A long reply (awaitLongReply) ends early, without its prompt, once `stop`
// is set; every other wait runs to its prompt, so a stop takes effect between lines.
class BoardExchange {
public:
    // A typed statement gets at most the second the board always had plus the second of a
    // line read; its reply usually ends with the board's prompt long before.
    static constexpr int commandBoundMs = 2000;
    // After Ctrl-C, the board's fresh prompt comes within a second.
    static constexpr int interruptBoundMs = 1000;
    // A slow board is not a silent one: a wait for a reply goes on while the board keeps
    // sending, until it has been quiet this long (or the reply is complete).
    static constexpr int defaultReplyQuietMs = 1000;
    static int replyQuietMs() { return s_replyQuietMs.load(); }
    // A test that trickles a reply sets a longer quiet, so that a piece a loaded machine sends
    // late isn't taken for a board gone silent. For every exchange from then on.
    static void setReplyQuietMs(int ms) { s_replyQuietMs = ms; }

    BoardExchange(LineChannel& line, const std::atomic<bool>* stop = nullptr);

    bool stopped() const { return m_stop && m_stop->load(); }
    LineChannel& line() { return m_line; }

    // Writes `bytes` as they are. Throws PortError.
    void write(const QByteArray& bytes);
    // Types `statement` (ended by CR alone) and reads its reply. Throws PortError.
    BoardReply command(const QString& statement, int boundMs = commandBoundMs);
    // Types `statement` and returns what the board printed in reply (replyOutput()). Throws
    // PortError, or BoardError when the reply isn't valid UTF-8 or didn't end with a prompt.
    QStringList ask(const QString& statement);
    // The reply as text. Throws BoardError when it isn't valid UTF-8.
    static QString text(const BoardReply& reply);

    // Writes `bytes`, then reads the reply as awaitPrompt() does. Throws PortError.
    BoardReply exchange(const QByteArray& bytes, int boundMs);
    // Reads until the bytes that arrived end with a prompt after at least `lines` line feeds,
    // or until boundMs have passed and the board has been quiet for replyQuietMs(), or (with
    // maxBytes) until that much has arrived without a prompt: a board that floods the line
    // isn't answering. Throws PortError.
    BoardReply awaitPrompt(int boundMs, int lines = 1, qint64 maxBytes = -1);
    // Reads a long reply up to its prompt, however long the board keeps sending: the wait
    // ends early only when nothing arrives for quietMs. `arrived` is told the size of the
    // reply so far whenever it grew. Throws PortError.
    BoardReply awaitLongReply(int quietMs, const std::function<void(qint64)>& arrived);

private:
    BoardReply read(int boundMs, int lines, qint64 maxBytes, bool boundIsQuiet,
                    const std::function<void(qint64)>& arrived);

    static std::atomic<int> s_replyQuietMs;

    LineChannel& m_line;
    const std::atomic<bool>* m_stop = nullptr;
};
