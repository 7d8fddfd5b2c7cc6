#include "app/mainform.h"
#include "board/boardexchange.h"
#include "board/boardfile.h"
#include "board/pyliteral.h"
#include "board/replytext.h"
#include "terminal/serialport.h"

#include <QCryptographicHash>
#include <QListWidget>
#include <QProgressBar>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace {

// The board prints its file as base64 lines for this many bytes each (512 characters).
constexpr int linePieceSize = 384;
// While the file comes, a pause this long without a byte means the board has stopped.
constexpr int quietMs = 2000;

} // namespace

void MainForm::downloadprepare() {
    if (!serial->isOpen())
        return;
    QListWidgetItem* item = ui.filelist->currentItem();
    if (!item)
        return;
    const QString boardName = item->text();
    chooseFile(QStringLiteral("Datei herunterladen"), QStringLiteral("Alle Dateien (*)"), true,
               boardName, [this, boardName](const QString& path) {
                   if (!path.isEmpty())
                       QTimer::singleShot(
                           0, this, [this, boardName, path] { downloadfile(boardName, path); });
               });
}

void MainForm::downloadfile(const QString& boardName, const QString& localPath) {
    if (!serial->isOpen())
        return;
    sertimer->stop();
    setEnabled(false);
    ui.progbar_upload->setValue(0);
    addlog(QStringLiteral("herunterladen..."));

    // The window is disabled meanwhile; painting and the progress bar go on.
    BoardExchange board(*serial, QEventLoop::AllEvents);
    try {
        board.exchange("\x03", BoardExchange::interruptBoundMs);
        BoardExchange::text(board.command(QStringLiteral("import os, ubinascii")));
        const QString literal = pyStringLiteral(boardName);
        const QString sizeReply = BoardExchange::text(board.command(sizeStatement(literal)));
        if (std::optional<QString> error = replyError(sizeReply))
            throw BoardError(*error);
        const std::optional<qint64> size = sizeInOutput(replyOutput(sizeReply));
        if (!size)
            throw BoardError(QStringLiteral("Das Board nennt keine Größe für %1").arg(boardName));
        ui.progbar_upload->setRange(0, int(std::min<qint64>(*size, INT_MAX)));

        serial->writeAll((base64Statement(literal, *size, linePieceSize) + '\r').toUtf8());
        const BoardReply reply = board.awaitLongReply(quietMs, [&](qint64 received) {
            ui.progbar_upload->setValue(int(std::min<qint64>(received * 3 / 4, *size)));
        });
        if (!reply.complete())
            throw BoardError(QStringLiteral("Das Board hat die Übertragung nicht beendet"));
        const QString text = BoardExchange::text(reply);
        if (std::optional<QString> error = replyError(text))
            throw BoardError(*error);
        const QByteArray content = decodeBase64Lines(replyOutput(text), linePieceSize);
        if (content.size() != *size)
            throw BoardError(
                QStringLiteral("%1 statt %2 Bytes empfangen").arg(content.size()).arg(*size));
        const QByteArray digest = QCryptographicHash::hash(content, QCryptographicHash::Sha256);
        if (std::optional<QString> differs = sha256Differs(board, literal, *size, digest))
            throw BoardError(*differs);

        // Written in full or not at all: an existing file of that name stays as it was until
        // the new content is complete.
        QSaveFile out(localPath);
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() ||
            !out.commit())
            throw BoardError(QStringLiteral("%1 kann nicht geschrieben werden (%2)")
                                 .arg(localPath, out.errorString()));
        ui.progbar_upload->setValue(ui.progbar_upload->maximum());
        addlog(QStringLiteral("Gespeichert: ") + localPath);
    } catch (const std::exception& error) {
        addlog(QStringLiteral("Fehler beim herunterladen! ") + QString::fromUtf8(error.what()));
    }
    endTransfer();
}
