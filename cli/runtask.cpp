#include "cli/runtask.h"

#include "cli/commandreport.h"
#include "cli/console.h"
#include "transfer/boardoperations.h"

using Operation = TransferEngine::Operation;

void RunTask::start(BoardSession& session) {
    // What the script prints after the paste's Ctrl-D reaches the line once the operation gives
    // it back, in the same turn: this takes it from the start.
    QObject::connect(&session.line(), &Line::received, &session,
                     [this, &session](const QByteArray& bytes) { received(session, bytes); });
    const QByteArray script = m_script;
    session.engine().submit(Operation::returning(
        &Operation::run,
        [script](Board& board, JobReport& engineReport) {
            // runPasted() tells only what went wrong: a paste that said nothing runs.
            CommandReport report(engineReport);
            runPasted(board, report, script, false);
            return !report.logged();
        },
        [this, &session](bool running) {
            m_pasting = false;
            if (!session.ran())
                return;
            if (!running) {
                session.fail(session.interrupted() ? QStringLiteral("abgebrochen")
                                                   : session.lastMessage());
                return;
            }
            m_running = true;
            if (m_interrupted)
                session.line().send("\x03");
            if (m_output.ended())
                ended(session);
        }));
}

void RunTask::received(BoardSession& session, const QByteArray& bytes) {
    if (session.isFinished())
        return;
    session.console().output(session.port(), m_output.feed(bytes));
    if (m_output.ended() && m_running)
        ended(session);
}

void RunTask::ended(BoardSession& session) {
    session.console().output(session.port(), m_output.rest());
    if (const std::optional<QString> exception = m_output.endingTraceback())
        session.fail(QStringLiteral("Traceback: ") + exception->trimmed());
    else
        session.succeed();
}

void RunTask::interrupt(BoardSession& session) {
    m_interrupted = true;
    if (m_pasting)
        session.engine().stop(); // none of it runs
    else if (m_running)
        session.line().send("\x03");
}
