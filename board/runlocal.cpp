#include "app/mainform.h"
#include "board/boardexchange.h"
#include "board/replytext.h"
#include "terminal/serialport.h"
#include "terminal/utf8decoder.h"

#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>

namespace {

// How long the board gets to enter paste mode, and to echo one pasted line.
constexpr int pasteModeBoundMs = 1000;
constexpr int pasteLineBoundMs = 2000;

// The script's lines as paste mode takes them, or why the file can't be sent. Paste mode takes
// every byte but two: Ctrl-C cancels it and Ctrl-D ends it. A NUL is never meant in a script.
std::optional<QStringList> scriptLines(const QByteArray& bytes, QString* why) {
    if (bytes.contains('\0') || bytes.contains('\x03') || bytes.contains('\x04')) {
        *why = QStringLiteral("enthält ein Steuerzeichen (NUL, Strg+C oder Strg+D)");
        return std::nullopt;
    }
    const std::optional<QString> text = Utf8Decoder::strict(bytes);
    if (!text) {
        *why = QStringLiteral("ist kein gültiges UTF-8");
        return std::nullopt;
    }
    QStringList lines = text->split(QLatin1Char('\n'));
    if (lines.last().isEmpty())
        lines.removeLast(); // the file's last line end
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return lines;
}

} // namespace

void MainForm::runlocalprepare() {
    chooseFile(QStringLiteral("Skript ausführen"), scriptFilters, false, QString(),
               [this](const QString& path) {
                   if (!path.isEmpty())
                       QTimer::singleShot(0, this, [this, path] { runlocal(path); });
               });
}

void MainForm::runlocal(const QString& path) {
    if (!serial->isOpen())
        return;
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        addlog(QStringLiteral("Skript nicht ausgeführt: %1 kann nicht gelesen werden (%2)")
                   .arg(name, file.errorString()));
        return;
    }
    QString why;
    const std::optional<QStringList> lines = scriptLines(file.readAll(), &why);
    if (!lines) {
        addlog(QStringLiteral("Skript nicht ausgeführt: %1 %2").arg(name, why));
        return;
    }

    addlog(QStringLiteral("Skript ausführen: ") + name);
    sertimer->stop();
    // "Abbrechen" stays usable: a stop leaves paste mode with Ctrl-C, so nothing of the script
    // runs.
    setTransferring(true);
    m_stopScript = false;
    m_scriptRunning = true;
    ui.progbar_upload->setRange(0, std::max(1, int(lines->size())));
    ui.progbar_upload->setValue(0);
    // Each line goes out after the board's "=== " for the one before, so a small input buffer
    // never overflows. The echo of the pasted lines is not shown, just what the script prints.
    BoardExchange board(*serial, QEventLoop::AllEvents);
    try {
        const BoardReply entered = board.exchange("\x05", pasteModeBoundMs);
        if (entered.prompt != BoardPrompt::Paste) {
            showReceived(entered.bytes);
            addlog(QStringLiteral("Das Board wartet nicht an seiner Eingabeaufforderung; "
                                  "erst Strg+C drücken"));
        } else {
            bool stopped = false;
            for (int i = 0; i < lines->size() && !stopped; ++i) {
                board.exchange((lines->at(i) + QLatin1Char('\r')).toUtf8(), pasteLineBoundMs);
                ui.progbar_upload->setValue(i + 1);
                stopped = m_stopScript || m_closing;
            }
            if (stopped) {
                board.exchange("\x03", BoardExchange::interruptBoundMs);
                addlog(QStringLiteral("Abgebrochen"));
            } else {
                serial->writeAll("\x04");
            }
        }
    } catch (const PortError&) {
        addlog(QStringLiteral("Senden fehlgeschlagen!"));
    }
    m_scriptRunning = false;
    setTransferring(false);
    resumePoll();
}

void MainForm::softreset() {
    if (!serial->isOpen())
        return;
    sertimer->stop();
    try {
        // Ctrl-D soft-resets only at an empty prompt, so whatever runs is interrupted first.
        BoardExchange board(*serial, QEventLoop::ExcludeUserInputEvents);
        showReceived(board.exchange("\x03", BoardExchange::interruptBoundMs).bytes);
        serial->writeAll("\x04");
    } catch (const PortError&) {
        addlog(QStringLiteral("Senden fehlgeschlagen!"));
    }
    resumePoll();
}
