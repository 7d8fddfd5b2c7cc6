#pragma once

#include "board/board.h"
#include "line/line.h"
#include "transfer/jobreport.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class LineChannel;
class QThread;

// The command layer: every piece of board work (a listing, a statement, a rename, an upload of
// many files, a pasted script) is an operation queued here and run one after another in a
// thread of the engine's own. An operation holds the line while it runs, so what the board
// sends goes to it and nothing else writes meanwhile; it is plain sequential code that waits
// for each prompt, and it reports through queued signals, so the window never waits for the
// board and no event loop is nested.
class TransferEngine : public QObject {
    Q_OBJECT
public:
    // Runs in the engine's thread with the board's files (and through them the exchange,
    // whether a stop was asked, what the board can do) and a report to the window: a job sees
    // nothing else of the engine. An exception that escapes it ends the job with a log line.
    using Job = std::function<void(Board& board, JobReport& report)>;

    struct Operation {
        Job job;
        // Runs in the window's thread once the operation ended and gave the line back.
        std::function<void()> done;
        // What the board sent that the operation didn't read: shown, or dropped with what the
        // port still holds (after a transfer, whose late replies mean nothing to the user).
        Line::Leftover leftover = Line::Leftover::Show;
        // Long work with progress; the window's board controls wait while one runs.
        bool isTransfer = false;

        // A short exchange; what the board sends after it shows in the terminal.
        static Operation quick(Job job, std::function<void()> done = {}) {
            return {std::move(job), std::move(done), Line::Leftover::Show, false};
        }
        // Long work with progress, whose late replies are dropped.
        static Operation transfer(Job job, std::function<void()> done = {}) {
            return {std::move(job), std::move(done), Line::Leftover::Drop, true};
        }
        // Long work with progress that leaves code running: its output shows as it comes.
        static Operation run(Job job, std::function<void()> done = {}) {
            return {std::move(job), std::move(done), Line::Leftover::Show, true};
        }
        // An operation of the kind `make` makes (quick, transfer) whose job returns what it
        // produces: `use` gets it in the window's thread once the operation ended (a value
        // made by default when the job didn't run).
        template <typename Produce, typename Use>
        static Operation returning(Operation (*make)(Job, std::function<void()>), Produce produce,
                                   Use use) {
            using Result = std::decay_t<std::invoke_result_t<Produce, Board&, JobReport&>>;
            auto result = std::make_shared<Result>();
            return make([produce, result](Board& board,
                                          JobReport& report) { *result = produce(board, report); },
                        [use, result] { use(*result); });
        }
    };

    explicit TransferEngine(Line& line, QObject* parent = nullptr);
    ~TransferEngine() override;

    void submit(Operation operation);
    // An operation is running or waiting.
    bool busy() const { return m_running || !m_queue.empty(); }
    // A transfer is running or waiting.
    bool transferRunning() const;
    // In an operation's `done`: whether the board was at its prompt, so the operation ran.
    // Operations that waited behind one whose board didn't answer end with it, unrun.
    bool boardAnswered() const { return m_answered; }
    // Asks the running operation to stop after the board's current line.
    void stop() { m_stop = true; }
    // Drops what waits and stops what runs; idle() follows once it has ended. Nothing is taken
    // from then on.
    void shutDown();

signals:
    void message(const QString& line);
    void progress(qint64 done, qint64 total);
    void shown(const QByteArray& bytes);
    // An operation began; `transfer` as its Operation's isTransfer says.
    void started(bool transfer);
    // An operation is over and gives the line back: `atPrompt` when it left the board waiting
    // at its prompt (hidden work), false when code it started runs on (a file, a pasted block)
    // or the board didn't answer. Comes before what the board sent after the operation shows.
    void settled(bool atPrompt);
    // An operation ended (after its `done`).
    void finished();
    // Nothing runs and nothing waits.
    void idle();

private:
    void startNext();
    void ended(bool answered, bool atPrompt);
    void runJob(const Job& job, const std::shared_ptr<LineChannel>& channel,
                const QByteArray& lastReceived);
    void assertWindowThread() const;

    Line& m_line;
    // What the connected board can do, learned by the operations of this connection; only the
    // running operation touches it.
    BoardAbilities m_abilities;
    bool m_newConnection = false;
    std::deque<Operation> m_queue;
    std::optional<Operation> m_current;
    std::shared_ptr<LineChannel> m_channel;
    QThread* m_thread;
    QObject* m_worker;
    std::atomic<bool> m_stop{false};
    bool m_running = false;
    bool m_ending = false; // an operation's `done` runs: what it submits waits for `finished`
    bool m_answered = true;
    bool m_shutDown = false;
};
