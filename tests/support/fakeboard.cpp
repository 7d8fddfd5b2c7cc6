#include "fakeboard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

FakeBoard::FakeBoard() {
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    // Raw from the start: no echo or line editing before the program opens its end.
    termios tio{};
    tcgetattr(m_slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(m_slave, TCSANOW, &tio);
    // Opened through a link of its own: pseudo-terminal numbers come again, and a window of
    // another test process watching for its vanished device to return would take a new board
    // that got the old number.
    static std::atomic<int> boards{0};
    m_path = QDir(QDir::tempPath())
                 .filePath(QString("zandrel-fakeboard-%1-%2")
                               .arg(QCoreApplication::applicationPid())
                               .arg(++boards));
    QFile::remove(m_path);
    if (!QFile::link(QString::fromLocal8Bit(name), m_path))
        throw std::runtime_error("cannot link the pseudo-terminal");
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_reader = std::thread([this] { readLoop(); });
}

FakeBoard::~FakeBoard() {
    QFile::remove(m_path);
    m_stop = true;
    if (m_reader.joinable())
        m_reader.join();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

void FakeBoard::setResponder(Responder responder) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_responder = std::move(responder);
}

void FakeBoard::send(const QByteArray& bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outgoing += bytes;
}

void FakeBoard::chatter(const QByteArray& line) {
    chatterWith([line] { return line; });
}

void FakeBoard::chatterWith(std::function<QByteArray()> next) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chatter = std::move(next);
}

void FakeBoard::readLoop() {
    char buffer[4096];
    while (!m_stop) {
        short events = POLLIN;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            while (m_chatter && m_outgoing.size() < 4096)
                m_outgoing += m_chatter();
            if (!m_outgoing.isEmpty())
                events |= POLLOUT;
        }
        pollfd pfd{m_master, events, 0};
        if (::poll(&pfd, 1, 5) <= 0)
            continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (pfd.revents & POLLOUT) {
            const ssize_t n = ::write(m_master, m_outgoing.constData(), size_t(m_outgoing.size()));
            if (n > 0)
                m_outgoing.remove(0, int(n));
        }
        if (!(pfd.revents & POLLIN))
            continue;
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        m_received.append(buffer, int(n));
        // Bytes that came while an answer was still on its way were sent ahead of it.
        if (m_outgoing.isEmpty())
            m_ahead = 0;
        bool answered = !m_outgoing.isEmpty();
        for (ssize_t i = 0; i < n; ++i) {
            if (answered) {
                ++m_ahead;
                m_maxAhead = std::max(m_maxAhead, m_ahead);
            }
            // A running program takes what is typed as its own input; Ctrl-C interrupts it.
            if (m_chatter && buffer[i] != 0x03)
                continue;
            m_chatter = nullptr;
            if (!m_responder)
                continue;
            // Ctrl-C, Ctrl-D and Ctrl-E at the start of a line act at once, as at a prompt.
            if (m_pendingLine.isEmpty() && buffer[i] >= 0x03 && buffer[i] <= 0x05) {
                m_linesAhead += m_outgoing.isEmpty() ? 0 : 1;
                m_outgoing += m_responder(QByteArray(1, buffer[i]));
                answered = !m_outgoing.isEmpty();
                if (m_pulled)
                    break;
                continue;
            }
            m_pendingLine.append(buffer[i]);
            if (buffer[i] == '\r') {
                m_linesAhead += m_outgoing.isEmpty() ? 0 : 1;
                m_pendingLine.chop(1);
                m_outgoing += m_responder(m_pendingLine);
                m_pendingLine.clear();
                answered = !m_outgoing.isEmpty();
            }
            if (m_pulled)
                break;
        }
        if (m_pulled) {
            // What the board would have answered is lost with the cable.
            QFile::remove(m_path);
            ::close(m_master);
            m_master = -1;
            ::close(m_slave);
            m_slave = -1;
            return;
        }
    }
}

QByteArray FakeBoard::received(int quietMs) {
    QByteArray last;
    for (;;) {
        QDeadlineTimer quiet(quietMs);
        while (!quiet.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            QThread::msleep(1);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_received == last)
            return m_received;
        last = m_received;
    }
}

bool FakeBoard::waitForReceived(const QByteArray& needle, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_received.contains(needle))
                return true;
        }
        // The program writes and reads in its event loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::msleep(1);
    }
    return false;
}

int FakeBoard::maxBytesAhead() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxAhead;
}

int FakeBoard::linesAhead() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_linesAhead;
}

void FakeBoard::clearReceived() {
    received(10);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.clear();
    m_pendingLine.clear();
}

void FakeBoard::unplug() {
    QFile::remove(m_path);
    m_stop = true;
    if (m_reader.joinable())
        m_reader.join();
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
    // The program's end must see the hang-up, so the board keeps no handle of its own either.
    if (m_slave >= 0)
        ::close(m_slave);
    m_slave = -1;
}

bool FakeBoard::meanwhile(const std::function<void()>& act, int timeoutMs) {
    // Shared with the posted call, which may outlive a wait that gave up.
    auto ran = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        qApp,
        [act, ran] {
            act();
            ran->release();
        },
        Qt::QueuedConnection);
    return ran->tryAcquire(1, timeoutMs);
}
