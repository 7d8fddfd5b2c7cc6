#include "app/mainform.h"
#include "board/boardexchange.h"
#include "board/filelistview.h"
#include "board/pyliteral.h"
#include "board/replytext.h"
#include "terminal/serialport.h"
#include "terminal/utf8decoder.h"

#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <QTimer>

namespace {

// The current folder; then, one line each, the entries of the current folder with what they
// are and a file's size; then the file system's numbers where the board has os.statvfs (a board
// without it, or whose statvfs fails, ends the line with an error after the entries). One
// statement for the whole listing, so a large folder costs one exchange.
const char* const detailsStatement =
    "l = os.listdir(); print([os.getcwd(), str(len(l)), str(sum(len(n) for n in l))] + "
    "['d' if os.stat(n)[0] & 0x4000 else str(os.stat(n)[6]) for n in l]); "
    "print(['v'] + [str(v) for v in os.statvfs('.')])";

} // namespace

bool MainForm::isFolder(const QListWidgetItem* item) {
    return item && item->data(folderRole).toBool();
}

void MainForm::showdetails(BoardExchange& board) {
    // The names came with the listing just before; here each entry is told in the same order,
    // so a large folder costs its names on the line once. The count and the names' total
    // length show that the folder is still the one listed.
    const QStringList output = board.ask(QString::fromLatin1(detailsStatement));
    std::optional<QStringList> details;
    std::optional<QStringList> space;
    for (const QString& line : output) {
        const std::optional<QStringList> fields = parsePyStringList(line);
        if (!fields || fields->isEmpty())
            continue; // the error of a board without statvfs
        if (fields->first() == QLatin1String("v") && details)
            space = fields->mid(1);
        else if (!details && fields->size() >= 3)
            details = fields;
    }
    qint64 nameLength = 0;
    for (int i = 0; i < ui.filelist->count(); ++i)
        nameLength += ui.filelist->item(i)->text().toUcs4().size();
    const int count = ui.filelist->count();
    if (!details || details->at(1) != QString::number(count) ||
        details->at(2) != QString::number(nameLength) || details->size() != count + 3) {
        addlog(QStringLiteral("Ordner und Größen nicht lesbar: ") +
               errorInOutput(output).value_or(details
                                                  ? QStringLiteral("der Ordner hat sich geändert")
                                                  : QStringLiteral("keine Antwort")));
        return;
    }
    if (ui.lbl_boarddir)
        ui.lbl_boarddir->setText(details->first());
    const QIcon icon = style()->standardIcon(QStyle::SP_DirIcon);
    for (int i = 0; i < count; ++i) {
        QListWidgetItem* item = ui.filelist->item(i);
        const QString& what = details->at(i + 3);
        bool isSize = false;
        const qint64 size = what.toLongLong(&isSize);
        if (what == QLatin1String("d")) {
            item->setData(folderRole, true);
            item->setIcon(icon);
        } else if (isSize && size >= 0) {
            item->setData(sizeRole, size);
        }
    }
    sortEntries(ui.filelist);
    showfreespace(space);
}

void MainForm::showfreespace(const std::optional<QStringList>& statvfs) {
    if (!ui.lbl_freespace)
        return;
    // f_frsize, f_blocks and f_bavail of os.statvfs().
    bool ok = statvfs && statvfs->size() >= 5;
    const qint64 unit = ok ? statvfs->at(1).toLongLong(&ok) : 0;
    const qint64 blocks = ok ? statvfs->at(2).toLongLong(&ok) : 0;
    const qint64 available = ok ? statvfs->at(4).toLongLong(&ok) : 0;
    if (!ok || unit <= 0 || blocks <= 0) {
        ui.lbl_freespace->clear();
        return;
    }
    ui.lbl_freespace->setText(
        QStringLiteral("frei: %1 von %2")
            .arg(readableSize(available * unit), readableSize(blocks * unit)));
}

void MainForm::boardstatement(const QString& statement) {
    sertimer->stop();
    try {
        BoardExchange board(*serial, QEventLoop::ExcludeUserInputEvents);
        const BoardReply reply = board.command(statement);
        const std::optional<QString> text = Utf8Decoder::strict(reply.bytes);
        if (!text || replyError(*text))
            showReceived(reply.bytes);
    } catch (const PortError&) {
        addlog(QStringLiteral("Senden fehlgeschlagen!"));
    }
    resumePoll();
}

void MainForm::enterdir(QListWidgetItem* item) {
    if (!serial->isOpen() || !isFolder(item))
        return;
    boardstatement("import os; os.chdir(" + pyStringLiteral(item->text()) + ")");
    listfiles();
}

void MainForm::dirup() {
    if (!serial->isOpen())
        return;
    boardstatement(QStringLiteral("import os; os.chdir('..')"));
    listfiles();
}

void MainForm::mkdirprepare() {
    if (!serial->isOpen())
        return;
    // Without a nested event loop, for the reason the file dialogs have none.
    auto* dialog = new QInputDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Neuer Ordner"));
    dialog->setLabelText(QStringLiteral("Name des neuen Ordners auf dem Board:"));
    connect(dialog, &QInputDialog::textValueSelected, this, [this](const QString& name) {
        QTimer::singleShot(0, this, [this, name] { makedir(name); });
    });
    dialog->open();
}

void MainForm::makedir(const QString& name) {
    if (!serial->isOpen() || name.isEmpty())
        return;
    boardstatement("import os; os.mkdir(" + pyStringLiteral(name) + ")");
    listfiles();
}

void MainForm::renameprepare() {
    QListWidgetItem* item = ui.filelist->currentItem();
    if (!serial->isOpen() || transferRunning() || !item)
        return;
    const QString from = item->text();
    // Without a nested event loop, for the reason the file dialogs have none.
    auto* dialog = new QInputDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Umbenennen"));
    dialog->setLabelText(QStringLiteral("Neuer Name für %1:").arg(from));
    dialog->setTextValue(from);
    connect(dialog, &QInputDialog::textValueSelected, this, [this, from](const QString& to) {
        QTimer::singleShot(0, this, [this, from, to] { renameentry(from, to); });
    });
    dialog->open();
}

void MainForm::renameentry(const QString& from, const QString& to) {
    if (!serial->isOpen() || transferRunning() || to == from)
        return;
    if (to.trimmed().isEmpty()) {
        addlog(QStringLiteral("Nicht umbenannt: der neue Name ist leer"));
        return;
    }
    if (to.contains(QLatin1Char('/')) || to == QLatin1String(".") || to == QLatin1String("..")) {
        addlog(QStringLiteral("Nicht umbenannt: „%1“ ist kein Name im aktuellen Ordner").arg(to));
        return;
    }
    // The board is asked in the same line, so nothing can come between the check and the rename.
    const QString target = pyStringLiteral(to);
    sertimer->stop();
    try {
        BoardExchange board(*serial, QEventLoop::ExcludeUserInputEvents);
        const QStringList output = board.ask("import os; print('zandrel: exists') if " + target +
                                             " in os.listdir() else os.rename(" +
                                             pyStringLiteral(from) + ", " + target + ")");
        if (output.contains(QStringLiteral("zandrel: exists")))
            addlog(QStringLiteral("Nicht umbenannt: „%1“ gibt es schon").arg(to));
        else if (const std::optional<QString> error = errorInOutput(output))
            addlog(QStringLiteral("Nicht umbenannt: ") + *error);
    } catch (const std::exception& error) {
        addlog(QStringLiteral("Nicht umbenannt: ") + QString::fromUtf8(error.what()));
    }
    resumePoll();
    listfiles();
}
