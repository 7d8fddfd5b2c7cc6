#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// Writes everything the board sends to a file, in a thread of its own so the receive path only
// hands bytes over. Exactly as received, or, with time stamps, as text lines each starting with
// the local time of its first byte to the millisecond ("2026-12-15 14:03:07.123 "). The file is
// flushed at least once a second; a write error stops the recording (what was written stays)
// and is reported once.
class Recorder : public QObject {
    Q_OBJECT
public:
    explicit Recorder(QObject* parent = nullptr);
    ~Recorder() override;

    // Opens (replaces) `path`; false with `error` set when it can't be written.
    bool start(const QString& path, bool timestamps, QString* error);
    // Writes what is still queued and closes the file.
    void stop();
    bool recording() const { return m_running; }
    void feed(const QByteArray& bytes);

signals:
    // The recording stopped on a write error; from the writer's thread, queued to the window.
    void failed(const QString& reason);

private:
    void writeLoop();
    QByteArray stamped(const QByteArray& bytes);

    bool m_running = false;
    bool m_timestamps = false;
    bool m_atLineStart = true;
    std::unique_ptr<class QFile> m_file;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    QByteArray m_queue;
    bool m_stop = false;
    bool m_failed = false;
    std::thread m_writer;
};
