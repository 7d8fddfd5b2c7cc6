#include "transfer/transferengine.h"

#include "terminal/linechannel.h"
#include "transfer/boardfiles.h"

#include <QThread>

TransferEngine::TransferEngine(SerialLine& line, QObject* parent)
    : QObject(parent), m_line(line), m_thread(new QThread), m_worker(new QObject) {
    m_worker->moveToThread(m_thread);
    // Another board may be behind the port now.
    connect(&line, &SerialLine::opened, this, [this] { m_newConnection = true; });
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
        m_line.release(m_channel, SerialLine::Leftover::Drop);
}

bool TransferEngine::transferRunning() const {
    if (m_running && m_current->transfer)
        return true;
    for (const Operation& waiting : m_queue)
        if (waiting.transfer)
            return true;
    return false;
}

void TransferEngine::submit(Operation operation) {
    // Closing: nothing new starts, whoever asks (a watch's timer, a listing after a job).
    if (m_shutDown)
        return;
    m_queue.push_back(std::move(operation));
    startNext();
}

void TransferEngine::shutDown() {
    m_shutDown = true;
    m_queue.clear();
    m_stop = true;
    if (!m_running)
        emit idle();
}

void TransferEngine::startNext() {
    if (m_running || m_queue.empty())
        return;
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    m_running = true;
    m_stop = false;
    if (m_newConnection)
        m_abilities = BoardAbilities();
    m_newConnection = false;
    m_channel = m_line.hold();
    emit started(m_current->transfer);
    QMetaObject::invokeMethod(
        m_worker,
        [this, job = m_current->job, channel = m_channel] {
            {
                BoardFiles board(*channel, m_stop);
                board.useAbilities(&m_abilities);
                job(board, *this);
            }
            QMetaObject::invokeMethod(this, &TransferEngine::ended, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void TransferEngine::ended() {
    m_line.release(m_channel, m_current->leftover);
    m_channel.reset();
    const std::function<void()> done = std::move(m_current->done);
    m_current.reset();
    m_running = false;
    if (done)
        done();
    emit finished();
    startNext();
    if (!busy())
        emit idle();
}
