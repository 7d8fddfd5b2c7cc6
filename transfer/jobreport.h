#pragma once

#include <QByteArray>
#include <QString>

// What a job, running in the engine's thread, may tell the window: everything it says goes
// through here and is posted to the window's thread, so a job never touches the window.
class JobReport {
public:
    virtual ~JobReport() = default;
    // A line for the log.
    virtual void log(const QString& line) = 0;
    // How far the job has come.
    virtual void reportProgress(qint64 done, qint64 total) = 0;
    // Bytes from the board for the terminal, in their place among the line's output.
    virtual void show(const QByteArray& bytes) = 0;
};
