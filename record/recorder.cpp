/*
 * Takes bytes from the caller's thread through feed() and writes them to a file from a second
 * thread. The queue, m_stop and m_failed are shared under m_mutex; the other state belongs to the
 * caller's thread, except the file, which the writer uses until stop() has joined it.
 */
#include "record/recorder.h"

#include <QFile>
#include <chrono>

Recorder::Recorder(QObject* parent) : QObject(parent) {}

Recorder::~Recorder() {
    stop();
}

bool Recorder::start(const QString& path, bool timestamps, QString* error) {
    stop();
    m_file = std::make_unique<QFile>(path);
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = m_file->errorString();
        m_file.reset();
        return false;
    }
    // No lock is needed here: the writer starts only after these are set.
    m_timestamps = timestamps;
    m_atLineStart = true;
    m_stop = false;
    m_failed = false;
    m_queue.clear();
    m_running = true;
    m_writer = std::thread(&Recorder::writeLoop, this);
    return true;
}

void Recorder::stop() {
    if (!m_running)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    // The file is closed only after the join, since the writer may still be writing the last
    // batch.
    m_writer.join();
    m_file->close();
    m_file.reset();
    m_running = false;
}

QByteArray Recorder::stamped(const QByteArray& bytes) {
    // The time a line's first byte came in starts that line.
    const QByteArray now =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toUtf8();
    QByteArray out;
    out.reserve(bytes.size() + 32);
    // m_atLineStart outlasts the call: "ab\ncd" and then "ef\n" give two stamps, before a and
    // before c.
    for (const char c : bytes) {
        if (m_atLineStart && c != '\n') {
            out += now;
            m_atLineStart = false;
        }
        out += c;
        if (c == '\n')
            m_atLineStart = true;
    }
    return out;
}

void Recorder::feed(const QByteArray& bytes) {
    if (!m_running || bytes.isEmpty())
        return;
    const QByteArray data = m_timestamps ? stamped(bytes) : bytes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // After a write error nobody empties the queue, so new bytes are dropped.
        if (m_failed)
            return;
        m_queue += data;
    }
    m_wake.notify_one();
}

void Recorder::writeLoop() {
    using namespace std::chrono_literals;
    auto lastFlush = std::chrono::steady_clock::now();
    for (;;) {
        QByteArray batch;
        bool stopping = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The timeout lets written data be flushed when nothing new comes. Queue and m_stop
            // are read under one lock, so bytes fed before stop() are in the last batch.
            m_wake.wait_for(lock, 200ms, [this] { return m_stop || !m_queue.isEmpty(); });
            batch.swap(m_queue);
            stopping = m_stop;
        }
        bool ok = batch.isEmpty() || m_file->write(batch) == batch.size();
        const auto now = std::chrono::steady_clock::now();
        if (ok && (stopping || now - lastFlush >= 1s)) {
            ok = m_file->flush();
            lastFlush = now;
        }
        if (!ok) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_failed = true;
                m_queue.clear();
            }
            emit failed(m_file->errorString());
            return;
        }
        if (stopping)
            return;
    }
}
