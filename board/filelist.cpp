#include "app/mainform.h"
#include "board/boardexchange.h"
#include "board/listing.h"
#include "board/pyliteral.h"
#include "board/replytext.h"
#include "terminal/serialport.h"
#include "terminal/utf8decoder.h"
#include "transfer/boardfiles.h"
#include "transfer/jobs.h"
#include "transfer/transferengine.h"

#include <QListWidget>
#include <QTimer>

namespace {

// Three line reads of a second each was all a silent board could cost; it still is.
constexpr int listingBoundMs = 3000;
// A listing is a few lines; a board that sends more without a prompt is busy printing.
constexpr qint64 listingMaxBytes = 256 * 1024;

} // namespace

void MainForm::listfiles() {
    if (!serial->isOpen())
        return;
    sertimer->stop();
    try {
        serial->writeAll("import os\r\nos.listdir()\r\n");
    } catch (const PortError&) {
        addlog(QStringLiteral("Senden fehlgeschlagen!"));
        resumePoll();
        return;
    }
    try {
        // What the user does meanwhile waits until the listing is in.
        BoardExchange board(*serial, QEventLoop::ExcludeUserInputEvents);
        const QByteArray reply = board.awaitPrompt(listingBoundMs, 3, listingMaxBytes).bytes;
        const QList<QByteArray> lines = linesOf(reply);
        int index = listingIndex(lines);
        if (index < 0 && !reply.trimmed().isEmpty()) {
            // No echo of the listing: the board is busy printing (a running program took our
            // lines as its input). That is its output, not names; it shows in the terminal.
            showReceived(reply);
            resumePoll();
            return;
        }
        if (index < 0)
            index = 2; // a silent board: the list gets one empty entry, as always
        const QByteArray listing = lines.value(index);
        const std::optional<QString> text = Utf8Decoder::strict(listing);
        if (text) {
            const QStringList names = namesOfListing(*text);
            ui.filelist->clear();
            ui.filelist->addItems(names);
        }
        // The prompt after the listing shows in the terminal, as the poll would have shown it.
        QByteArray after;
        for (int i = index + 1; i < lines.size(); ++i)
            after += lines[i];
        showReceived(after);
        // Only a board that answered with a proper list is asked about its folders.
        if (text && parsePyStringList(*text))
            showdetails(board);
    } catch (const std::exception&) {
        // A failed read leaves the list as it was.
    }
    resumePoll();
}

void MainForm::delfile() {
    if (!serial->isOpen() || transferRunning())
        return;
    QList<QListWidgetItem*> items = ui.filelist->selectedItems();
    if (items.isEmpty() && ui.filelist->currentItem())
        items << ui.filelist->currentItem();
    if (items.isEmpty())
        return;
    // One file goes at once, its reply showing in the terminal.
    if (items.size() == 1 && !isFolder(items.first())) {
        writeTyped(("import os\r\nos.remove(" + pyStringLiteral(items.first()->text()) + ")\r\n")
                       .toUtf8());
        return;
    }
    QStringList names;
    for (const QListWidgetItem* item : items)
        names << item->text();
    // Several entries, or a folder: what they hold is counted first, for the question.
    walkentries(names, [this, names](const QList<BoardEntry>& entries) {
        // Only what the chosen folders hold is asked about.
        int files = 0;
        int folders = 0;
        for (const BoardEntry& entry : entries)
            if (!names.contains(entry.path))
                (entry.folder ? folders : files) += 1;
        deleteentries(names,
                      files + folders == 0
                          ? QString()
                          : QStringLiteral("%1 Dateien und %2 Ordner").arg(files).arg(folders));
    });
}

void MainForm::deleteentries(const QStringList& names, const QString& what) {
    auto run = [this, names] {
        startTransfer(
            [names](BoardFiles& board, TransferEngine& engine) {
                TransferCounts counts; // the job logs its own summary
                runDelete(board, engine, names, counts);
            },
            [this] {
                // A vanished device is reported already; nothing to list until it is back.
                if (!serial->isLost())
                    listfiles();
            });
    };
    if (what.isEmpty()) {
        run();
        return;
    }
    confirm(QStringLiteral("Löschen"),
            QStringLiteral("%1 mit allem, was darin ist (%2), auf dem Board löschen?")
                .arg(names.size() == 1 ? names.first()
                                       : QStringLiteral("%1 Einträge").arg(names.size()))
                .arg(what),
            run);
}

void MainForm::runfile() {
    if (!serial->isOpen())
        return;
    if (QListWidgetItem* item = ui.filelist->currentItem())
        writeTyped(("execfile(" + pyStringLiteral(item->text()) + ", globals())\r\n").toUtf8());
}
