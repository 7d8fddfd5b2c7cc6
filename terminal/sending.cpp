#include "app/mainform.h"
#include "terminal/serialport.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

void MainForm::senddata() {
    const QString text = ui.ed_senddata->text();
    if (!text.isEmpty())
        ui.history->addItem(text);
    const QByteArray bytes = (text + lineending).toUtf8();
    if (serial->isOpen())
        writeTyped(bytes);
    else
        addlog(QStringLiteral("Port nicht geöffnet!"));
    ui.ed_senddata->clear();
}

void MainForm::btn_send_clicked() {
    senddata();
}

void MainForm::keyRelEvent(QKeyEvent* event) {
    // Only the main Return key sends, on release; the keypad's Enter does not.
    if (event->key() == Qt::Key_Return)
        senddata();
}

void MainForm::changelineending() {
    if (ui.rad_crlf->isChecked())
        lineending = QStringLiteral("\r\n");
    if (ui.rad_lf->isChecked())
        lineending = QStringLiteral("\n");
    if (ui.rad_none->isChecked())
        lineending = QString();
}

void MainForm::history_itemSelectionChanged() {
    // While the list is being cleared the current entry is already deselected; the input then
    // keeps what the user typed.
    QListWidgetItem* item = ui.history->currentItem();
    if (item && item->isSelected())
        ui.ed_senddata->setText(item->text());
}

void MainForm::delhistory() {
    ui.history->clear();
}

void MainForm::sendctrlc() {
    if (serial->isOpen())
        writeTyped(QByteArray(1, '\x03'));
}

void MainForm::writeTyped(const QByteArray& bytes) {
    try {
        serial->writeAll(bytes);
    } catch (const PortError&) {
        addlog(QStringLiteral("Senden fehlgeschlagen!"));
    }
}
