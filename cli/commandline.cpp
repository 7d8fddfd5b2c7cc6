/*
 * Runs one command on one or several boards and turns the outcome into an exit status.
 * runCommandLine() parses the arguments, resolves the ports and has the command prepared, and each
 * of these steps can end the program before a session starts. CommandRun then gives each port its
 * own session and task and stays in the Qt event loop until the last session has finished. The
 * sessions share one Console, and a timer in the same thread polls for Ctrl-C, so the application
 * object has to exist before CommandRun does.
 */
#include "cli/commandline.h"

#include "cli/boardsession.h"
#include "cli/commandtasks.h"
#include "cli/console.h"
#include "cli/consoleio.h"
#include "cli/helptext.h"
#include "cli/invocation.h"
#include "line/portcatalog.h"
#include "transfer/jobs.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// How often the main thread looks whether Ctrl-C came.
constexpr int interruptCheckMs = 50;

int usageError(const QString& why) {
    Console::plain(stderr, QStringLiteral("zandrel: ") + why);
    Console::plain(stderr, QStringLiteral("Hilfe: zandrel --help"));
    return 2;
}

// Finding no port is not a failure: the remark goes to standard error, standard output stays empty
// and the status is still 0.
int listPorts() {
    const QList<PortEntry> entries = describePorts(presentPorts());
    if (entries.isEmpty())
        Console::plain(stderr, QStringLiteral("Keine seriellen Ports gefunden"));
    for (const PortEntry& entry : entries)
        Console::plain(stdout, entry.label);
    return 0;
}

// The ports named, with "all" as every known MicroPython board plugged in.
QStringList resolvePorts(const QStringList& named) {
    // Keeps the order given and drops repeats, so a port that is named and also covered by "all"
    // gets one session instead of two competing for the same line. The result is empty when "all"
    // matches nothing.
    QStringList ports;
    for (const QString& port : named) {
        if (port != QLatin1String("all")) {
            if (!ports.contains(port))
                ports << port;
            continue;
        }
        for (const PortEntry& entry : describePorts(presentPorts()))
            if (entry.micropython && !ports.contains(entry.port))
                ports << entry.port;
    }
    return ports;
}

// The boards of one command, each at its own pace, and Ctrl-C for all of them.
class CommandRun : public QObject {
public:
    CommandRun(const QStringList& ports, qint32 baud, const PreparedCommand& command)
        : m_console(ports.size() > 1), m_tellsCounts(command.tellsCounts) {
        for (const QString& port : ports) {
            auto session = std::make_unique<BoardSession>(port, baud, m_console);
            connect(session.get(), &BoardSession::finished, this, &CommandRun::boardFinished);
            m_sessions.push_back(std::move(session));
        }
        // Kept as a factory, because each session takes ownership of a task of its own.
        m_makeTask = command.makeTask;
        connect(&m_interrupts, &QTimer::timeout, this, &CommandRun::checkInterrupts);
    }

    int run() {
        catchInterrupts();
        m_interrupts.start(interruptCheckMs);
        for (const auto& session : m_sessions)
            session->start(m_makeTask());
        // A session can finish while it is being started, and exit() does nothing before exec()
        // runs. Entering the loop with all sessions finished would leave nobody to end it.
        if (!allFinished())
            QCoreApplication::exec();
        m_interrupts.stop();
        return closingLines();
    }

private:
    bool allFinished() const {
        for (const auto& session : m_sessions)
            if (!session->isFinished())
                return false;
        return true;
    }

    void boardFinished() {
        // A session marks itself finished before it emits the signal, so the last one is already
        // counted here.
        if (allFinished())
            QCoreApplication::exit(0);
    }

    void checkInterrupts() {
        const int count = takeInterrupts();
        if (count == 0)
            return;
        // The count adds up over the checks. Two presses found in a single check give 2 at once,
        // so the program then leaves without asking the boards to stop.
        m_interruptCount += count;
        if (m_interruptCount > 1) {
            // A second Ctrl-C doesn't wait for the boards.
            QCoreApplication::exit(1);
            return;
        }
        // Sessions that have finished only note the interrupt; the others end through their task,
        // and the last of them ends the loop.
        for (const auto& session : m_sessions)
            session->interrupt();
    }

    int closingLines() {
        // Any Ctrl-C makes the status 1, even if every board still succeeded.
        bool allOk = m_interruptCount == 0;
        const bool several = m_sessions.size() > 1;
        for (const auto& session : m_sessions) {
            allOk = allOk && session->succeeded();
            // Left open when a second Ctrl-C ended the loop. Such a session hasn't succeeded
            // either, so allOk is already false.
            if (!session->isFinished()) {
                m_console.note(session->port(), QStringLiteral("FEHLER: abgebrochen"));
                continue;
            }
            // A single board that succeeded stays silent unless the command has counts to tell;
            // with several boards each gets its closing line.
            if (several || !session->succeeded() || m_tellsCounts)
                m_console.note(session->port(), session->summary());
        }
        return allOk ? 0 : 1;
    }

    // Declared before the sessions, which hold a reference to it and so must be destroyed first.
    Console m_console;
    bool m_tellsCounts;
    std::vector<std::unique_ptr<BoardSession>> m_sessions;
    std::function<std::unique_ptr<BoardTask>()> m_makeTask;
    QTimer m_interrupts;
    int m_interruptCount = 0;
};

} // namespace

bool isCommandLine(int argc, char** argv) {
    // Decoded by hand, since QCoreApplication::arguments() needs an application object and there
    // is none yet.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return wantsCommandLine(arguments);
}

int runCommandLine(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    prepareConsole();
    // The launcher starts the program in its own folder; local paths are the user's.
    const QString startedIn = qEnvironmentVariable("ZANDREL_START_DIR");
    // Has to come before prepareCommand(), which checks and reads relative local paths against the
    // current folder.
    if (!startedIn.isEmpty())
        QDir::setCurrent(startedIn);

    QString error;
    const std::optional<Invocation> invocation =
        parseInvocation(QCoreApplication::arguments().mid(1), &error);
    if (!invocation)
        return usageError(error);
    if (invocation->help) {
        const QString text =
            invocation->command.isEmpty() ? overviewHelp() : commandHelp(invocation->command);
        std::fputs(text.toUtf8().constData(), stdout);
        return 0;
    }
    if (invocation->command == QLatin1String("ports"))
        return listPorts();

    const QStringList ports = resolvePorts(invocation->ports);
    if (ports.isEmpty()) {
        Console::plain(stderr, QStringLiteral("zandrel: kein MicroPython-Board angeschlossen"));
        return 1;
    }
    // Counted after "all" is resolved, since that one word can stand for several boards. No board
    // at all was dealt with above, so this reports two or more.
    if (invocation->command == QLatin1String("repl") && ports.size() != 1)
        return usageError(QStringLiteral("repl: genau ein Port, nicht %1 (%2)")
                              .arg(ports.size())
                              .arg(ports.join(QStringLiteral(", "))));

    const PreparedCommand command = prepareCommand(*invocation);
    // Has to be tested before the run: a command with an error has no makeTask to call.
    if (!command.error.isEmpty()) {
        if (command.usage)
            return usageError(command.error);
        Console::plain(stderr, QStringLiteral("zandrel: ") + command.error);
        return 1;
    }
    // Standard output is the boards' alone.
    setFailuresPrinted(false);
    CommandRun run(ports, invocation->baud, command);
    return run.run();
}
