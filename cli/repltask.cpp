#include "cli/repltask.h"

#include "cli/console.h"
#include "cli/stdinreader.h"

using Operation = TransferEngine::Operation;

namespace {

// Ctrl-], as telnet and serial terminals leave with it.
constexpr char leaveKey = '\x1d';

} // namespace

void ReplTask::start(BoardSession& session) {
    // An operation with nothing to do: the engine gets the board to its prompt first, and a
    // running program is interrupted, as for every command.
    session.engine().submit(Operation::quick(
        [](Board&, JobReport&) {},
        [this, &session] {
            if (!session.ran())
                return;
            m_interactive = true;
            QObject::connect(&session.line(), &Line::received, &session,
                             [&session](const QByteArray& bytes) {
                                 session.console().output(session.port(), bytes);
                             });
            session.note(QStringLiteral("Verbunden mit %1; Strg+] beendet").arg(session.port()));
            m_raw = std::make_unique<RawInput>();
            m_input = new StdinReader(&session);
            QObject::connect(m_input, &StdinReader::received, &session,
                             [this, &session](const QByteArray& bytes) { typed(session, bytes); });
            QObject::connect(m_input, &StdinReader::ended, &session,
                             [this, &session] { leave(session); });
            m_input->start();
            // The prompt the interrupt ended with was the engine's to read: a fresh one shows.
            session.line().send("\r");
        }));
}

void ReplTask::typed(BoardSession& session, const QByteArray& bytes) {
    if (session.isFinished())
        return;
    const int leaveAt = int(bytes.indexOf(leaveKey));
    const QByteArray keys = leaveAt < 0 ? bytes : bytes.left(leaveAt);
    if (!keys.isEmpty())
        session.line().send(keys);
    if (leaveAt >= 0)
        leave(session);
}

void ReplTask::leave(BoardSession& session) {
    m_raw.reset();
    delete m_input;
    m_input = nullptr;
    // What was typed last leaves before the line closes.
    QMetaObject::invokeMethod(
        &session, [&session] { session.succeed(); }, Qt::QueuedConnection);
}

void ReplTask::interrupt(BoardSession& session) {
    if (m_interactive)
        session.line().send("\x03");
    else
        session.engine().stop();
}
