#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>

class BoardFiles;
class QThread;
class SerialPort;

// Runs one board job at a time (an upload of many files, a download, a deletion) in a thread
// of its own, so the window never waits for the board and no event loop is nested: the job is
// plain sequential code that waits for each prompt, and reports through queued signals.
//
// For the job's duration the port belongs to the job's thread; the window must not touch it
// until finished() (the port is back in the window's thread by then).
class TransferEngine : public QObject {
    Q_OBJECT
public:
    // Runs in the engine's thread. Throws nothing: the job reports its own failures.
    using Job = std::function<void(BoardFiles& board, TransferEngine& engine)>;

    explicit TransferEngine(QObject* parent = nullptr);
    ~TransferEngine() override;

    bool running() const { return m_running; }
    void start(SerialPort& port, Job job);
    // Asks the job to stop after the board's current line.
    void stop() { m_stop = true; }
    bool stopRequested() const { return m_stop; }
    // Stops the job and waits for its end (closing the window); finished() is not emitted.
    void stopAndWait();

    // For the job, from its thread.
    void log(const QString& line) { emit message(line); }
    void reportProgress(qint64 done, qint64 total) { emit progress(done, total); }

signals:
    void message(const QString& line);
    void progress(qint64 done, qint64 total);
    void finished();

private:
    void ended();

    QThread* m_thread = nullptr;
    std::atomic<bool> m_stop{false};
    bool m_running = false;
};
