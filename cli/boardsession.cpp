#include "cli/boardsession.h"

#include "cli/console.h"

void BoardTask::interrupt(BoardSession& session) {
    session.engine().stop();
}

BoardSession::BoardSession(const QString& port, qint32 baud, Console& console, QObject* parent)
    : QObject(parent), m_port(port), m_baud(baud), m_console(console), m_engine(m_line) {
    connect(&m_line, &Line::opened, this, &BoardSession::opened);
    connect(&m_line, &Line::openFailed, this, [this](const QString& reason) {
        fail(reason.isEmpty() ? QStringLiteral("lässt sich nicht öffnen")
                              : QStringLiteral("lässt sich nicht öffnen: ") + reason);
    });
    connect(&m_line, &Line::lost, this, [this] {
        m_lost = true;
        note(QStringLiteral("Gerät nicht mehr erreichbar!"));
        // Work under way ends by itself (its line is cut) and tells; between operations the
        // board's work ends here.
        if (!m_engine.busy())
            fail(QStringLiteral("Gerät nicht mehr erreichbar"));
    });
    connect(&m_engine, &TransferEngine::message, this, [this](const QString& line) {
        m_lastMessage = line;
        note(line);
    });
    connect(&m_engine, &TransferEngine::progress, this, [this](qint64 done, qint64 total) {
        if (m_task && m_task->showsProgress())
            m_console.progress(m_port, done, total);
    });
}

BoardSession::~BoardSession() = default;

void BoardSession::start(std::unique_ptr<BoardTask> task) {
    m_task = std::move(task);
    // A network board's password comes from the environment, as for the window.
    m_line.open(m_port, m_baud, qEnvironmentVariable("ZANDREL_WEBREPL_PASSWORD"));
}

void BoardSession::opened() {
    // The line also opens again after its device came back; the work doesn't start twice.
    if (m_started || m_finished)
        return;
    m_started = true;
    m_task->start(*this);
}

void BoardSession::interrupt() {
    m_interrupted = true;
    if (m_finished)
        return;
    if (!m_started) {
        fail(QStringLiteral("abgebrochen"));
        return;
    }
    m_task->interrupt(*this);
}

void BoardSession::result(const QString& text) {
    m_console.result(m_port, text);
}

void BoardSession::note(const QString& text) {
    m_console.note(m_port, text);
}

bool BoardSession::ran() {
    if (m_finished)
        return false;
    if (m_lost) {
        fail(QStringLiteral("Gerät nicht mehr erreichbar"));
        return false;
    }
    if (!m_engine.boardAnswered()) {
        fail(m_lastMessage.isEmpty() ? QStringLiteral("Das Board antwortet nicht") : m_lastMessage);
        return false;
    }
    return true;
}

void BoardSession::succeed(const QString& what) {
    end(true, what);
}

void BoardSession::fail(const QString& why) {
    end(false, why);
}

void BoardSession::end(bool ok, const QString& text) {
    if (m_finished)
        return;
    m_finished = true;
    m_ok = ok;
    m_text = text;
    m_console.progressOver(m_port);
    m_console.endOutput(m_port);
    // Nothing more starts; the port is free for the next program at once.
    m_engine.shutDown();
    m_line.close();
    emit finished();
}

QString BoardSession::summary() const {
    if (!m_ok)
        return QStringLiteral("FEHLER: ") + m_text;
    return m_text.isEmpty() ? QStringLiteral("OK") : QStringLiteral("OK: ") + m_text;
}
