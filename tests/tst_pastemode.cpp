// Typing into the board's paste mode: the Ctrl-D that runs a paste goes out behind the text,
// without waiting for the echo before it, and never overfills the board's input buffer; what
// the board answers after the echo is left for the next read.
#include "board/boardexchange.h"
#include "line/linechannel.h"
#include "board/pastemode.h"

#include <QTest>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A board in paste mode on the far end of a channel. It echoes what it takes, a CR as the
// paste prompt's line break, but holds back the echo of the last `lag` bytes until more comes:
// a sender that waits for all of the echo before its Ctrl-D waits for ever. Ctrl-D brings the
// rest of the echo, the run's line break and the prompt, in one piece.
class LaggingPasteBoard {
public:
    // What a board's input buffer holds: more ahead of the echo would be lost.
    static constexpr qsizetype inputBuffer = 256;

    explicit LaggingPasteBoard(int lag) : m_lag(lag) {
        m_thread = std::thread([this] { run(); });
    }
    ~LaggingPasteBoard() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    LineChannel channel{[this](LineChannel*, const QByteArray& bytes) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inbox += bytes;
        m_received += bytes;
        m_mostAhead = std::max(m_mostAhead, m_received.size() - m_echoedInput);
        m_changed.notify_all();
    }};

    QByteArray received() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    // The most bytes that were on their way or in the board's buffer, their echo not yet sent.
    qsizetype mostAhead() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_mostAhead;
    }
    // Whether Ctrl-D arrived before the board had echoed all the text before it.
    bool endAheadOfEcho() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_endAheadOfEcho;
    }

private:
    static QByteArray echoOf(const QByteArray& input) {
        QByteArray echo = input;
        echo.replace("\r", "\r\n=== ");
        return echo;
    }

    void run() {
        QByteArray held; // taken, its echo not yet sent
        for (;;) {
            QByteArray input;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return m_done || !m_inbox.isEmpty(); });
                if (m_done)
                    return;
                input.swap(m_inbox);
            }
            const int end = int(input.indexOf('\x04'));
            held += end < 0 ? input : input.left(end);
            QByteArray out;
            qsizetype echoed = 0;
            if (end >= 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_endAheadOfEcho = !held.isEmpty();
            }
            if (end >= 0) {
                out = echoOf(held) + "\r\n>>> ";
                echoed = held.size() + 1;
                held.clear();
            } else if (held.size() > m_lag) {
                const QByteArray now = held.left(held.size() - m_lag);
                out = echoOf(now);
                echoed = now.size();
                held.remove(0, now.size());
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_echoedInput += echoed;
            }
            if (!out.isEmpty())
                channel.deliver(out);
        }
    }

    const int m_lag;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QByteArray m_inbox;
    QByteArray m_received;
    qsizetype m_echoedInput = 0;
    qsizetype m_mostAhead = 0;
    bool m_endAheadOfEcho = false;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace

class TestPasteMode : public QObject {
    Q_OBJECT
private slots:
    void endGoesOutBehindTheText_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("within the window") << 40;
        QTest::newRow("three windows") << 3 * pasteWindow;
        QTest::newRow("the window full to the last byte") << pasteWindow;
    }
    void endGoesOutBehindTheText() {
        QFETCH(int, size);
        QByteArray text;
        for (int i = 0; text.size() < size; ++i)
            text += "x=" + QByteArray::number(i) + "\r";
        text.truncate(size - 1);
        text += '\r';

        LaggingPasteBoard board(8);
        BoardExchange exchange(board.channel);
        QByteArray echo;
        QVERIFY(typePasted(
            exchange, text, {}, [&](const QByteArray& e) { echo += e; }, "\x04"));

        QCOMPARE(board.received(), text + "\x04");
        QVERIFY(board.endAheadOfEcho());
        QVERIFY2(board.mostAhead() <= LaggingPasteBoard::inputBuffer,
                 QByteArray::number(board.mostAhead()));
        // The echo went to its reader, the run's reply stays for the next one.
        QCOMPARE(echo, QByteArray(text).replace("\r", "\r\n=== "));
        const BoardReply ran = exchange.awaitPrompt(1000);
        QCOMPARE(ran.bytes, QByteArray("\r\n>>> "));
        QCOMPARE(ran.prompt, BoardPrompt::Primary);
    }
};

QTEST_GUILESS_MAIN(TestPasteMode)
#include "tst_pastemode.moc"
