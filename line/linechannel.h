#pragma once

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>

// The line to the board as a board operation sees it while it holds the line, from a thread
// of its own: what the board sends arrives here instead of in the terminal view, and what the
// operation writes goes out through the port's owner, which alone touches the port. The owner
// cuts the channel when the port is lost or closed; from then on every wait and write throws.
class LineChannel {
public:
    // Hands bytes to the port's owner; called under the channel's lock, so the owner can't go
    // away while it runs (it cuts the channel first).
    using Writer = std::function<void(LineChannel* channel, const QByteArray& bytes)>;

    explicit LineChannel(Writer writer) : m_writer(std::move(writer)) {}

    // The operation's side.
    // Sends `bytes` after everything written before. Throws PortError when the line is cut.
    void write(const QByteArray& bytes);
    // Everything that arrived and wasn't taken yet; never waits. Throws PortError when the line
    // is cut and nothing is left.
    QByteArray take();
    // Waits until bytes arrive, the line is cut or `ms` passed; true when bytes are waiting.
    bool wait(int ms);
    // Puts bytes taken but meant for the next reader back in front of what waits.
    void putBack(const QByteArray& bytes);

    // The owner's side.
    void deliver(const QByteArray& bytes);
    // From now on the operation's waits and writes throw PortError(`reason`).
    void cut(const QString& reason);
    // What arrived and was never taken; the channel holds nothing afterwards.
    QByteArray leftover();
    // Bytes arrived that nobody took yet.
    bool hasUnread();
    bool isCut();

private:
    [[noreturn]] void throwCut() const;

    std::mutex m_mutex;
    std::condition_variable m_arrived;
    QByteArray m_bytes;
    QString m_cutReason;
    bool m_cut = false;
    Writer m_writer;
};
