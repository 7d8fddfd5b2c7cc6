#include "transfer/transferengine.h"

#include "board/board.h"
#include "line/linechannel.h"
#include "line/porterror.h"

#include <QThread>

namespace {

// A job's report: posted to the window's thread through the engine's signals.
class EngineReport : public JobReport {
public:
    explicit EngineReport(TransferEngine& engine) : m_engine(engine) {}
    void log(const QString& line) override { emit m_engine.message(line); }
    void reportProgress(qint64 done, qint64 total) override { emit m_engine.progress(done, total); }
    void show(const QByteArray& bytes) override { emit m_engine.shown(bytes); }

private:
    TransferEngine& m_engine;
};

} // namespace

TransferEngine::TransferEngine(Line& line, QObject* parent)
    : QObject(parent), m_line(line), m_thread(new QThread), m_worker(new QObject) {
    m_worker->moveToThread(m_thread);
    // Another board may be behind the port now.
    connect(&line, &Line::opened, this, [this] { m_newConnection = true; });
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

TransferEngine::~TransferEngine() {
    m_queue.clear();
    m_stop = true;
    // A running operation's next wait or write throws, so it ends at once.
    if (m_channel)
        m_channel->cut(QStringLiteral("Programm wird beendet"));
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    if (m_channel)
        m_line.release(m_channel, Line::Leftover::Drop);
}

void TransferEngine::assertWindowThread() const {
    Q_ASSERT(QThread::currentThread() == thread());
}

bool TransferEngine::transferRunning() const {
    if (m_running && m_current->isTransfer)
        return true;
    for (const Operation& waiting : m_queue)
        if (waiting.isTransfer)
            return true;
    return false;
}

void TransferEngine::submit(Operation operation) {
    assertWindowThread();
    // Closing: nothing new starts, whoever asks (a watch's timer, a listing after a job).
    if (m_shutDown)
        return;
    m_queue.push_back(std::move(operation));
    startNext();
}

void TransferEngine::shutDown() {
    assertWindowThread();
    m_shutDown = true;
    m_queue.clear();
    m_stop = true;
    if (!m_running)
        emit idle();
}

void TransferEngine::startNext() {
    if (m_running || m_ending || m_queue.empty())
        return;
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    m_running = true;
    m_stop = false;
    if (m_newConnection)
        m_abilities = BoardAbilities();
    m_newConnection = false;
    // Taken before the line is held: from then on the board's bytes go to the operation.
    const QByteArray lastReceived = m_line.lastReceived();
    m_channel = m_line.hold();
    emit started(m_current->isTransfer);
    QMetaObject::invokeMethod(
        m_worker,
        [this, job = m_current->job, channel = m_channel, lastReceived] {
            runJob(job, channel, lastReceived);
        },
        Qt::QueuedConnection);
}

void TransferEngine::runJob(const Job& job, const std::shared_ptr<LineChannel>& channel,
                            const QByteArray& lastReceived) {
    bool answered = false;
    bool atPrompt = false;
    try {
        Board board(*channel, m_stop);
        board.useAbilities(&m_abilities);
        EngineReport report(*this);
        board.setShown([&report](const QByteArray& bytes) { report.show(bytes); });
        // On a line that is gone already the operation tells its own failure, as it always did.
        Interrupt check;
        check.ready = true;
        if (!channel->isCut())
            check = board.ensurePrompt(lastReceived);
        if (check.interrupted)
            report.log(QStringLiteral("Programm auf dem Board unterbrochen"));
        answered = check.ready;
        if (check.ready)
            job(board, report);
        else
            report.log(check.problem);
        atPrompt = board.exchange().atPrompt();
    } catch (const PortError&) {
        // The lost or closed line is reported by the connection.
    } catch (const std::exception& error) {
        // Operations report their own failures; one that escaped ends the operation, not the
        // program, and the engine goes on.
        emit message(QStringLiteral("Interner Fehler: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        emit message(QStringLiteral("Interner Fehler"));
    }
    QMetaObject::invokeMethod(
        this, [this, answered, atPrompt] { ended(answered, atPrompt); }, Qt::QueuedConnection);
}

void TransferEngine::ended(bool answered, bool atPrompt) {
    // Whether the board waits at its prompt is told before what it sent meanwhile shows: bytes
    // that came after the operation's last answer mean it doesn't.
    emit settled(atPrompt && !m_channel->hasUnread());
    m_line.release(m_channel, m_current->leftover);
    m_channel.reset();
    const std::function<void()> done = std::move(m_current->done);
    m_current.reset();
    m_running = false;
    m_answered = answered;
    m_ending = true;
    if (done)
        done();
    // What waited behind work on a board that didn't answer ends with it: the next click tries
    // again.
    if (!answered) {
        std::deque<Operation> dropped;
        dropped.swap(m_queue);
        for (Operation& operation : dropped)
            if (operation.done)
                operation.done();
    }
    m_answered = true;
    m_ending = false;
    emit finished();
    startNext();
    if (!busy())
        emit idle();
}
