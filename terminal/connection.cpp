#include "app/mainform.h"
#include "terminal/serialport.h"
#include "terminal/terminalwriter.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTextCodec>
#include <QTimer>

void MainForm::btn_con_clicked() {
    if (serial->isOpen()) {
        ui.btn_connection->setText(QStringLiteral("Verbinden"));
        m_output->flush();
        serial->close();
        sertimer->stop();
        return;
    }

    const QString portName = ui.ed_port->text();
    serial = std::make_unique<SerialPort>();
    connect(serial.get(), &SerialPort::lost, this,
            [this] { addlog(QStringLiteral("Gerät nicht mehr erreichbar!")); });

    bool isNumber = false;
    const int baud = ui.ed_baud->text().trimmed().toInt(&isNumber);
    if (!isNumber || !serial->open(portName, baud)) {
        addlog(portName + QStringLiteral(" konnte nicht geöffnet werden!"));
        return;
    }

    // A fresh decoder per connection: nothing half-decoded from an earlier session leaks in.
    // IgnoreHeader keeps a leading byte-order mark visible instead of swallowing it.
    m_decoder.reset(QTextCodec::codecForName("UTF-8")->makeDecoder(QTextCodec::IgnoreHeader));
    addlog(portName + QStringLiteral(" geöffnet"));
    ui.btn_connection->setText(QStringLiteral("Trennen"));
    sertimer->start();
}
