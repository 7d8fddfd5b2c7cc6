#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// The far end of a pseudo-terminal, playing a board. A thread records every byte the program
// writes; an optional responder answers each line (the bytes up to a CR, without it) and each
// Ctrl-C, Ctrl-D or Ctrl-E at the start of a line (alone) as a board would, which lets
// blocking exchanges of the program be tested without a real device.
class FakeBoard {
public:
    using Responder = std::function<QByteArray(const QByteArray& line)>;

    FakeBoard();
    ~FakeBoard();
    FakeBoard(const FakeBoard&) = delete;
    FakeBoard& operator=(const FakeBoard&) = delete;

    QString path() const { return m_path; }
    void setResponder(Responder responder);

    // Bytes from the board to the program, written by the board's thread in order.
    void send(const QByteArray& bytes);
    // Everything sent so far is on the device (waiting there if the program hasn't opened it).
    bool allSent() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_outgoing.isEmpty();
    }
    // Everything the program wrote so far, once it has written nothing more for quietMs (the
    // program's event loop runs meanwhile).
    QByteArray received(int quietMs = 30);
    // Waits (running the program's event loop) until `needle` has been received, or timeoutMs
    // passed.
    bool waitForReceived(const QByteArray& needle, int timeoutMs = 3000);
    void clearReceived();
    // How many lines (or control keys) arrived while the board still had not sent its answer
    // to the one before: a program that waits for each answer sends none.
    int linesAhead();
    // The most bytes the program sent while the board's answer to what came before was still
    // on its way: what a board's input buffer must hold (common boards take 256 bytes).
    int maxBytesAhead();
    // Prints `line` again and again, as fast as the program reads, like a program in an endless
    // printing loop, until a Ctrl-C arrives (which then goes to the responder as usual).
    void chatter(const QByteArray& line);
    // The same, with the text from `next` each time (called on the board's thread).
    void chatterWith(std::function<QByteArray()> next);
    // Closes the far end, as when a USB cable is pulled.
    void unplug();
    // From a responder: the cable comes out while the board works on this line. Its answer
    // never leaves, and the far end closes as soon as the responder returns.
    void pullCable() { m_pulled = true; }
    // From a responder: runs `act` on the program's thread, as a user's click that lands while
    // the board works on this line, and waits until it ran; the board's answer is held back
    // meanwhile. False when it didn't run within timeoutMs (the test's thread must not wait
    // for the board's lock meanwhile).
    static bool meanwhile(const std::function<void()>& act, int timeoutMs = 5000);
    // Runs `access` under the board's lock, the one the responder runs under: what a responder
    // keeps is read and changed from the test's thread only this way.
    template <typename Access> auto locked(Access access) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return access();
    }

private:
    void readLoop();

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    std::mutex m_mutex;
    QByteArray m_received;
    QByteArray m_pendingLine;
    QByteArray m_outgoing;
    Responder m_responder;
    int m_linesAhead = 0;
    int m_ahead = 0;
    int m_maxAhead = 0;
    std::function<QByteArray()> m_chatter;
    bool m_pulled = false;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};
