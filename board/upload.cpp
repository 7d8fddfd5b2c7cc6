#include "app/mainform.h"
#include "board/pyliteral.h"
#include "board/replytext.h"
#include "terminal/serialport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressBar>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

constexpr qint64 chunkSize = 150;
// How long the board gets to answer the size query after the transfer.
constexpr int sizeReplyMs = 3000;

// A failure of the upload other than a refused chunk; what() is shown to the user.
class UploadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit UploadError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

QString decodeReply(const QByteArray& bytes) {
    if (std::optional<QString> text = strictUtf8(bytes))
        return *text;
    throw UploadError(QStringLiteral("Antwort des Boards ist kein gültiges UTF-8"));
}

void printFailure(const char* what) {
    std::fprintf(stdout, "%s\n", what);
    std::fflush(stdout);
}

} // namespace

void MainForm::uploadprepare() {
    // The dialog is application-modal but doesn't run an event loop of its own: the click that
    // opens it usually arrives inside a tick of the receive poll, and a poll nested in a modal
    // loop there could not tick, so the board's output would stop showing while it is open.
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("Datei hochladen"), QString(),
                                   QStringLiteral("Python Skripte (*.py);;Alle Dateien (*)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    m_uploadDialog = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        const QStringList chosen = dialog->selectedFiles();
        filetoupload =
            result == QDialog::Accepted && !chosen.isEmpty() ? chosen.first() : QString();
        // The upload runs once the dialog is gone, not inside its closing.
        if (!filetoupload->isEmpty() && !m_closing)
            QTimer::singleShot(0, this, &MainForm::uploadfile);
    });
    dialog->open();
}

void MainForm::savesleep(double delay) {
    // The window keeps being painted and serviced, but the loop sleeps between events.
    QEventLoop loop;
    QTimer::singleShot(std::max(0, int(delay * 1000)), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void MainForm::uploadfile() {
    if (!serial->isOpen() || !filetoupload)
        return;

    auto espwr = [this](const QString& data) { serial->writeAll(data.toUtf8()); };
    auto ctrl = [](char key) { return QString(QChar(QChar(key).toUpper().unicode() - 64)); };
    auto command = [&](const QString& data = QString()) {
        espwr(data + QLatin1Char('\r'));
        QThread::msleep(1000); // the board gets its second; no events meanwhile
        return decodeReply(serial->readLine());
    };
    auto reset_esp = [&] { espwr(ctrl('c')); };
    auto prepare_transfer = [&] {
        command(QStringLiteral("import ubinascii"));
        espwr(ctrl('e'));
        espwr(QStringLiteral("def w(d):\r"));
        espwr(QStringLiteral("    return f.write(ubinascii.a2b_base64(d))\r"));
        espwr(ctrl('d'));
        command();
    };
    // No LF inside the quotes: current boards end the typed line at an LF.
    auto transfer_chunk = [&](const QByteArray& chunk) {
        const QString reply = command("w('" + QString::fromLatin1(chunk.toBase64()) + "')");
        return !reply.contains(QStringLiteral("..."));
    };
    // Asks the board for the size of the file it now holds; -1 when it gives no number.
    auto boardFileSize = [&](const QString& nameLiteral) -> qint64 {
        savesleep(0.3);
        serial->discardInput();
        espwr(QStringLiteral("import os\r"));
        espwr("os.stat(" + nameLiteral + ")[6]\r");
        static const QRegularExpression number(QStringLiteral("^\\s*(\\d+)\\s*$"));
        bool askedYet = false;
        const QDeadlineTimer deadline(sizeReplyMs);
        while (!deadline.hasExpired()) {
            const QString line = decodeReply(serial->readLine());
            // Only a number after the echo of our question counts, not a late chunk reply.
            if (line.contains(QStringLiteral("os.stat(")))
                askedYet = true;
            const QRegularExpressionMatch match = number.match(line);
            if (askedYet && match.hasMatch())
                return match.captured(1).toLongLong();
        }
        return -1;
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
            savesleep(1);
            addlog(QStringLiteral("vorbereiten..."));
            prepare_transfer();
            savesleep(1);
            addlog(QStringLiteral("übertragen..."));
            const QString destination = QFileInfo(*filetoupload).fileName();
            const QString nameLiteral = pyStringLiteral(destination);

            // The local file is opened before the board opens its file, so an unreadable file
            // can't truncate a file of that name on the board.
            QFile local(*filetoupload);
            if (!local.open(QIODevice::ReadOnly))
                throw UploadError(QStringLiteral("Datei kann nicht gelesen werden: ") +
                                  local.errorString());
            const qint64 size = local.size();

            bool refused = false;
            bool failed = false;
            try {
                command("f = open(" + nameLiteral + ", 'wb')");
                ui.progbar_upload->setRange(0, int(std::min<qint64>(size, INT_MAX)));
                qint64 sent = 0;
                for (;;) {
                    const QByteArray chunk = local.read(chunkSize);
                    if (chunk.isEmpty()) {
                        if (local.error() != QFileDevice::NoError)
                            throw UploadError(QStringLiteral("Datei kann nicht gelesen werden: ") +
                                              local.errorString());
                        break;
                    }
                    if (!transfer_chunk(chunk)) {
                        addlog(QStringLiteral("Fehler beim übertragen!"));
                        espwr(ctrl('c'));
                        refused = true;
                        break;
                    }
                    sent += chunk.size();
                    ui.progbar_upload->setValue(int(std::min<qint64>(sent, INT_MAX)));
                    QCoreApplication::processEvents();
                    if (m_closing)
                        throw UploadError(QStringLiteral("Fenster geschlossen"));
                }
            } catch (const std::exception& error) {
                fail(QString::fromUtf8(error.what()));
                failed = true;
            }
            local.close();
            command(QStringLiteral("f.close()"));

            if (!refused && !failed) {
                const qint64 onBoard = boardFileSize(nameLiteral);
                if (onBoard == size) {
                    succeeded = true;
                } else if (onBoard < 0) {
                    fail(QStringLiteral("Das Board nennt keine Größe für %1").arg(destination));
                } else {
                    fail(QStringLiteral("Auf dem Board %1 statt %2 Bytes").arg(onBoard).arg(size));
                }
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
    try {
        serial->discardInput();
    } catch (const PortError&) {
        // The port is gone; nothing is waiting to be discarded.
    }
    setEnabled(true);
    resumePoll();
}
