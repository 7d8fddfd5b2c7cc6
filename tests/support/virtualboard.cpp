/*
 * Runs a virtual board as a child process and learns from its standard output where its
 * pseudo-terminal is. The constructor does the whole start and blocks until the board has printed
 * its device line, or with --webrepl two lines. On each failure it returns early with m_error set
 * and m_path still empty, so a test looks at either before using the board. The destructor stops
 * the process first and then removes the link, if the constructor chose it.
 */
#include "virtualboard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <csignal>

namespace {
const char* installHint = "install Node.js and the pinned MicroPython packages: ./test does both, "
                          "or apt-get install nodejs npm && npm ci --prefix tools/virtual-board";
}

VirtualBoard::VirtualBoard(const QString& version, const QString& filesDir,
                           const QString& exportDir, const QStringList& options) {
    if (QStandardPaths::findExecutable("node").isEmpty()) {
        m_error = QString("Node.js not found; %1").arg(installHint);
        return;
    }
    if (!QFileInfo::exists(ZANDREL_VIRTUAL_BOARD_DIR "/node_modules/micropython-" + version)) {
        m_error = QString("MicroPython %1 package not installed; %2").arg(version, installHint);
        return;
    }
    QStringList args = options;
    // Opened through a link of its own unless the test names one: pseudo-terminal numbers come
    // again, and a window of another test process watching for its vanished board to return
    // would take a new board that got the old number.
    QString link;
    if (!options.contains("--link")) {
        static int boards = 0;
        // The process id keeps test processes apart and the counter the boards within one: the
        // second board of process 4711 gets zandrel-virtualboard-4711-2.
        link = QDir(QDir::tempPath())
                   .filePath(QString("zandrel-virtualboard-%1-%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(++boards));
        QFile::remove(link);
        args << "--link" << link;
    }
    args << "--version" << version;
    if (!filesDir.isEmpty())
        args << "--files" << filesDir;
    if (!exportDir.isEmpty())
        args << "--export" << exportDir;
    const bool webrepl = options.contains("--webrepl");
    m_process.setProcessChannelMode(webrepl ? QProcess::SeparateChannels
                                            : QProcess::ForwardedErrorChannel);
    m_process.start(ZANDREL_VIRTUAL_BOARD_EXE, args);
    m_process.waitForStarted(5000);
    // The device path, then with --webrepl the address.
    const int lines = webrepl ? 2 : 1;
    // peek() leaves the lines buffered for the readLine() calls below. The loop also ends when 10
    // s pass without output or the process exits, hence the second count.
    while (m_process.peek(4096).count('\n') < lines && m_process.waitForReadyRead(10000)) {
    }
    if (m_process.peek(4096).count('\n') < lines) {
        m_error = "virtual board did not start: " + m_process.errorString() + " " +
                  QString::fromLocal8Bit(m_process.readAllStandardError());
        return;
    }
    m_device = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    if (webrepl)
        m_webreplAddress = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    m_path = link.isEmpty() ? m_device : link;
    m_ownLink = !link.isEmpty();
}

QString VirtualBoard::errorOutput() {
    // Each read empties the process's buffer, so the bytes are collected here and every call
    // returns the whole text.
    m_errorOutput += m_process.readAllStandardError();
    return QString::fromLocal8Bit(m_errorOutput);
}

void VirtualBoard::replug() {
    ::kill(pid_t(m_process.processId()), SIGUSR2);
}

void VirtualBoard::kill() {
    m_process.kill();
    m_process.waitForFinished(5000);
}

void VirtualBoard::reset() {
    ::kill(pid_t(m_process.processId()), SIGUSR1);
}

VirtualBoard::~VirtualBoard() {
    stop();
    if (m_ownLink)
        QFile::remove(m_path);
}

void VirtualBoard::stop() {
    // The destructor comes here again after a test's own stop().
    if (m_process.state() == QProcess::NotRunning)
        return;
    // SIGTERM first, as the board writes its exported files while stopping; it is killed only
    // after 10 s.
    m_process.terminate();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
    m_process.waitForFinished(2000);
}
