#pragma once

#include "transfer/jobreport.h"

#include <QString>
#include <functional>

class BoardError;
struct TransferCounts;

// What a command's job tells, passed on to the engine's report, without the window's step
// lines ("Alles unterbrechen...", "vorbereiten...", "Fertig: ..."): the command line closes
// with a line of its own. It keeps the first failure a job logged, for that closing line.
class CommandReport : public JobReport {
public:
    explicit CommandReport(JobReport& to) : m_to(to) {}
    void log(const QString& line) override;
    void reportProgress(qint64 done, qint64 total) override { m_to.reportProgress(done, total); }
    void show(const QByteArray& bytes) override { m_to.show(bytes); }

    // Whether anything was logged at all (runPasted() logs only what went wrong).
    bool logged() const { return m_logged; }
    QString firstFailure() const { return m_firstFailure; }

private:
    JobReport& m_to;
    QString m_firstFailure;
    bool m_logged = false;
};

// How a job of files went, as the closing line tells it: "3 hochgeladen, 2 unverändert".
QString countsText(const TransferCounts& counts, const QString& doneWord);

// Runs `work` in a job; an error it throws becomes the returned reason ("abgebrochen" for a
// stop), nothing when it went through.
QString reasonOfFailure(const std::function<void()>& work);
