#include "app/mainform.h"
#include "board/boardexchange.h"
#include "board/pyliteral.h"
#include "board/replytext.h"
#include "terminal/serialport.h"
#include "terminal/utf8decoder.h"

#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QSet>
#include <QStyle>
#include <QTimer>

namespace {

// Marks an entry of the file list as a folder; its text stays the exact name.
constexpr int folderRole = Qt::UserRole + 1;

// The current folder first, then the names of the folders among the current folder's entries.
// One statement for the whole listing, so a large folder costs one exchange.
const char* const foldersStatement =
    "print([os.getcwd()] + [n for n in os.listdir() if os.stat(n)[0] & 0x4000])";

} // namespace

bool MainForm::isFolder(const QListWidgetItem* item) {
    return item && item->data(folderRole).toBool();
}

void MainForm::showfolders(BoardExchange& board) {
    std::optional<QStringList> names;
    for (const QString& line : board.ask(QString::fromLatin1(foldersStatement)))
        if ((names = parsePyStringList(line)))
            break;
    if (!names || names->isEmpty())
        return;
    if (ui.lbl_boarddir)
        ui.lbl_boarddir->setText(names->first());
    const QSet<QString> folders(names->begin() + 1, names->end());
    const QIcon icon = style()->standardIcon(QStyle::SP_DirIcon);
    for (int i = 0; i < ui.filelist->count(); ++i) {
        QListWidgetItem* item = ui.filelist->item(i);
        if (folders.contains(item->text())) {
            item->setData(folderRole, true);
            item->setIcon(icon);
        }
    }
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
