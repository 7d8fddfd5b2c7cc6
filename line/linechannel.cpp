/*
 * Passes bytes between an operation's thread and the line's owner through one buffer under one
 * mutex; deliver() and cut() wake a waiting reader.
 */
#include "line/linechannel.h"

#include "line/porterror.h"

#include <algorithm>
#include <chrono>

// Reads m_cutReason without locking, so the caller must hold m_mutex.
void LineChannel::throwCut() const {
    throw PortError(m_cutReason.toStdString());
}

void LineChannel::write(const QByteArray& bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_cut)
        throwCut();
    // Runs under the lock, which isn't recursive: a writer that called cut() right here would
    // deadlock, so it has to queue its work.
    if (!bytes.isEmpty())
        m_writer(this, bytes);
}

QByteArray LineChannel::take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // With "OK" buffered before the cut, the first take() returns it and the second throws.
    if (m_bytes.isEmpty() && m_cut)
        throwCut();
    QByteArray bytes;
    bytes.swap(m_bytes);
    return bytes;
}

bool LineChannel::wait(int ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_arrived.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                       [this] { return !m_bytes.isEmpty() || m_cut; });
    if (m_bytes.isEmpty() && m_cut)
        throwCut();
    return !m_bytes.isEmpty();
}

void LineChannel::putBack(const QByteArray& bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bytes.prepend(bytes);
}

void LineChannel::deliver(const QByteArray& bytes) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bytes += bytes;
    }
    m_arrived.notify_all();
}

void LineChannel::cut(const QString& reason) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The first reason stays, so closing a line already lost doesn't replace it.
        if (m_cut)
            return;
        m_cut = true;
        m_cutReason = reason;
    }
    m_arrived.notify_all();
}

// Unlike take(), this doesn't throw on a cut channel.
QByteArray LineChannel::leftover() {
    std::lock_guard<std::mutex> lock(m_mutex);
    QByteArray bytes;
    bytes.swap(m_bytes);
    return bytes;
}

bool LineChannel::hasUnread() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_bytes.isEmpty();
}

bool LineChannel::isCut() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cut;
}
