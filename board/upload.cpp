#include "app/mainform.h"
#include "board/boardexchange.h"
#include "board/boardfile.h"
#include "board/pyliteral.h"
#include "board/replytext.h"
#include "terminal/serialport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

constexpr qint64 chunkSize = 150;
// The pause after the definition ends at the board's prompt, at the latest after its second
// (the one after Ctrl-C is BoardExchange::interruptBoundMs).
constexpr int pauseMs = 1000;
// The four steps of paste mode share the second of the pause after the definition.
constexpr int pasteStepMs = 250;

// Why the board refused the line it answered with `reply`, or nothing when it took it.
std::optional<QString> refusal(const BoardReply& reply, const QString& text) {
    if (reply.prompt == BoardPrompt::Continuation)
        return QString();
    return replyError(text);
}

void printFailure(const char* what) {
    std::fprintf(stdout, "%s\n", what);
    std::fflush(stdout);
}

} // namespace

void MainForm::uploadprepare() {
    chooseFile(QStringLiteral("Datei hochladen"), scriptFilters, false, QString(),
               [this](const QString& path) {
                   filetoupload = path;
                   // The upload runs once the dialog is gone, not inside its closing.
                   if (!path.isEmpty())
                       QTimer::singleShot(0, this, &MainForm::uploadfile);
               });
}

void MainForm::uploadfile() {
    if (!serial->isOpen() || !filetoupload)
        return;

    // The window is disabled meanwhile, so what the user does while the board answers is
    // dropped; painting and the progress bar go on.
    BoardExchange board(*serial, QEventLoop::AllEvents);
    auto espwr = [this](const QString& data) { serial->writeAll(data.toUtf8()); };
    auto ctrl = [](char key) { return QString(QChar(QChar(key).toUpper().unicode() - 64)); };
    auto command = [&](const QString& data = QString()) {
        espwr(data + QLatin1Char('\r'));
        return board.awaitPrompt(BoardExchange::commandBoundMs);
    };
    auto replyText = [](const BoardReply& reply) { return BoardExchange::text(reply); };
    // Ctrl-C, then the pause until the board's fresh prompt.
    auto reset_esp = [&] {
        espwr(ctrl('c'));
        board.awaitPrompt(BoardExchange::interruptBoundMs);
    };
    // Returns the reply to the last line, whose prompt ends the pause after the definition.
    auto prepare_transfer = [&] {
        replyText(command(QStringLiteral("import ubinascii")));
        for (const QString& step :
             {ctrl('e'), QStringLiteral("def w(d):\r"),
              QStringLiteral("    return f.write(ubinascii.a2b_base64(d))\r"), ctrl('d')}) {
            espwr(step);
            board.awaitPrompt(pasteStepMs);
        }
        const BoardReply last = command();
        replyText(last);
        return last;
    };
    // No LF inside the quotes: current boards end the typed line at an LF. Returns why the
    // board refused the chunk, or nothing when it took it.
    auto transfer_chunk = [&](const QByteArray& chunk) -> std::optional<QString> {
        const BoardReply reply = command("w('" + QString::fromLatin1(chunk.toBase64()) + "')");
        const QString text = replyText(reply);
        if (text.contains(QStringLiteral("...")))
            return QString();
        return refusal(reply, text);
    };
    // Whether the board's copy is the local file: its size, and its SHA-256 where the board
    // has hashlib. Returns why not, or nothing.
    auto verify = [&](const QString& nameLiteral, const QString& destination, qint64 size,
                      const QByteArray& sha256) -> std::optional<QString> {
        command(QStringLiteral("import os"));
        const std::optional<qint64> onBoard =
            sizeInOutput(replyOutput(replyText(command(sizeStatement(nameLiteral)))));
        if (!onBoard)
            return QStringLiteral("Das Board nennt keine Größe für %1").arg(destination);
        if (*onBoard != size)
            return QStringLiteral("Auf dem Board %1 statt %2 Bytes").arg(*onBoard).arg(size);
        // Without hashlib the size decides.
        return sha256Differs(board, nameLiteral, size, sha256);
    };

    auto work = [&] {
        bool succeeded = false;
        auto fail = [&](const QString& reason) {
            printFailure(reason.toUtf8().constData());
            addlog(QStringLiteral("Fehler beim übertragen! ") + reason);
        };
        try {
            addlog(QStringLiteral("Alles unterbrechen..."));
            reset_esp();
            addlog(QStringLiteral("vorbereiten..."));
            if (!prepare_transfer().complete())
                board.awaitPrompt(pauseMs);
            addlog(QStringLiteral("übertragen..."));
            const QString destination = QFileInfo(*filetoupload).fileName();
            const QString nameLiteral = pyStringLiteral(destination);

            // The local file is opened before the board opens its file, so an unreadable file
            // can't truncate a file of that name on the board.
            QFile local(*filetoupload);
            if (!local.open(QIODevice::ReadOnly))
                throw BoardError(QStringLiteral("Datei kann nicht gelesen werden: ") +
                                 local.errorString());
            const qint64 size = local.size();
            QCryptographicHash sha256(QCryptographicHash::Sha256);

            bool refused = false;
            bool failed = false;
            // A refused line: the board's reason, Ctrl-C to leave whatever state it is in.
            auto refuse = [&](const QString& reason) {
                addlog(reason.isEmpty() ? QStringLiteral("Fehler beim übertragen!")
                                        : QStringLiteral("Fehler beim übertragen! ") + reason);
                reset_esp();
                refused = true;
            };
            try {
                const BoardReply opened = command("f = open(" + nameLiteral + ", 'wb')");
                if (std::optional<QString> reason = refusal(opened, replyText(opened)))
                    refuse(*reason);
                ui.progbar_upload->setRange(0, int(std::min<qint64>(size, INT_MAX)));
                qint64 sent = 0;
                while (!refused) {
                    const QByteArray chunk = local.read(chunkSize);
                    if (chunk.isEmpty()) {
                        if (local.error() != QFileDevice::NoError)
                            throw BoardError(QStringLiteral("Datei kann nicht gelesen werden: ") +
                                             local.errorString());
                        break;
                    }
                    if (std::optional<QString> reason = transfer_chunk(chunk)) {
                        refuse(*reason);
                        break;
                    }
                    sha256.addData(chunk);
                    sent += chunk.size();
                    ui.progbar_upload->setValue(int(std::min<qint64>(sent, INT_MAX)));
                    QCoreApplication::processEvents();
                    if (m_closing)
                        throw BoardError(QStringLiteral("Fenster geschlossen"));
                }
            } catch (const std::exception& error) {
                fail(QString::fromUtf8(error.what()));
                failed = true;
            }
            local.close();
            replyText(command(QStringLiteral("f.close()")));

            if (!refused && !failed) {
                if (std::optional<QString> reason =
                        verify(nameLiteral, destination, size, sha256.result()))
                    fail(*reason);
                else
                    succeeded = true;
            }
        } catch (const std::exception& error) {
            fail(QString::fromUtf8(error.what()));
        }
        if (succeeded) {
            ui.progbar_upload->setValue(ui.progbar_upload->maximum());
            addlog(QStringLiteral("Erfolg!"));
        }
    };

    sertimer->stop();
    setEnabled(false);
    ui.progbar_upload->setValue(0);
    work();
    endTransfer();
}

void MainForm::endTransfer() {
    // What the board sent after the last reply that was read is dropped, not shown.
    try {
        serial->discardInput();
    } catch (const PortError&) {
        // The port is gone; nothing is waiting to be discarded.
    }
    setEnabled(true);
    resumePoll();
}
