#include "app/mainform.h"
#include "board/pyliteral.h"
#include "board/replytext.h"
#include "terminal/serialport.h"

#include <QListWidget>
#include <QTimer>

namespace {

// The names of a listing line the board printed. A proper list gives the exact names; anything
// else (silence, an error message) is cut into pieces at the commas as it is.
QStringList namesOfListing(const QString& listing) {
    if (std::optional<QStringList> names = parsePyStringList(listing))
        return *names;
    QString rest = listing;
    rest.remove(QStringLiteral("\r\n"));
    for (const QChar c : {QChar('['), QChar(']'), QChar('\''), QChar(' ')})
        rest.remove(c);
    return rest.split(QLatin1Char(','));
}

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
        serial->readLine();
        serial->readLine();
        if (std::optional<QString> listing = strictUtf8(serial->readLine())) {
            const QStringList names = namesOfListing(*listing);
            ui.filelist->clear();
            ui.filelist->addItems(names);
        }
    } catch (const PortError&) {
        // A failed read leaves the list as it was.
    }
    resumePoll();
}

void MainForm::delfile() {
    if (!serial->isOpen())
        return;
    if (QListWidgetItem* item = ui.filelist->currentItem())
        writeTyped(("import os\r\nos.remove(" + pyStringLiteral(item->text()) + ")\r\n").toUtf8());
}

void MainForm::runfile() {
    if (!serial->isOpen())
        return;
    if (QListWidgetItem* item = ui.filelist->currentItem())
        writeTyped(("execfile(" + pyStringLiteral(item->text()) + ", globals())\r\n").toUtf8());
}
