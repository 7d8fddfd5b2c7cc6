#include "transfer/transferengine.h"

#include "terminal/serialport.h"
#include "transfer/boardfiles.h"

#include <QCoreApplication>
#include <QThread>

TransferEngine::TransferEngine(QObject* parent) : QObject(parent) {}

TransferEngine::~TransferEngine() {
    stopAndWait();
}

void TransferEngine::start(SerialPort& port, Job job) {
    if (m_running)
        return;
    m_running = true;
    m_stop = false;
    QThread* home = thread();
    m_thread = QThread::create([this, &port, home, job] {
        {
            BoardFiles board(port, m_stop);
            job(board, *this);
        }
        // Handed back before the window hears of the end.
        port.moveToThread(home);
    });
    // The port's notifiers and signals follow it into the job's thread and back.
    port.moveToThread(m_thread);
    connect(m_thread, &QThread::finished, this, &TransferEngine::ended);
    m_thread->start();
}

void TransferEngine::ended() {
    if (!m_thread)
        return;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_running = false;
    emit finished();
}

void TransferEngine::stopAndWait() {
    if (!m_thread)
        return;
    m_stop = true;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_running = false;
}
