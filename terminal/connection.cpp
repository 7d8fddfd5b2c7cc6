#include "app/mainform.h"
#include "terminal/serialport.h"
#include "terminal/terminalwriter.h"
#include "terminal/utf8decoder.h"
#include "transfer/boardfiles.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

void MainForm::btn_con_clicked() {
    if (serial->isOpen()) {
        ui.btn_connection->setText(QStringLiteral("Verbinden"));
        m_output->flush();
        serial->close();
        sertimer->stop();
        reconnecttimer->stop();
        return;
    }

    const QString portName = ui.ed_port->text();
    serial = std::make_unique<SerialPort>();

    bool isNumber = false;
    const int baud = ui.ed_baud->text().trimmed().toInt(&isNumber);
    if (!isNumber || !openPort(*serial, portName, baud)) {
        addlog(portName + QStringLiteral(" konnte nicht geöffnet werden!"));
        return;
    }
    addlog(portName + QStringLiteral(" geöffnet"));
    ui.btn_connection->setText(QStringLiteral("Trennen"));
    sertimer->start();
}

bool MainForm::openPort(SerialPort& port, const QString& name, qint32 baud) {
    if (!port.open(name, baud))
        return false;
    m_portName = name;
    m_baud = baud;
    connect(&port, &SerialPort::lost, this, [this] {
        addlog(QStringLiteral("Gerät nicht mehr erreichbar!"));
        // Boards with native USB vanish when they reset and come back under the same name.
        reconnecttimer->start();
    });
    // A fresh decoder per connection: nothing half-decoded from an earlier session leaks in.
    m_decoder = std::make_unique<Utf8Decoder>();
    // Another board may be behind the port now.
    m_abilities = std::make_shared<BoardAbilities>();
    return true;
}

void MainForm::tryreconnect() {
    // Only between board exchanges, which stop the receive poll and hold on to the port.
    if (!serial->isLost() || !sertimer->isActive())
        return;
    auto port = std::make_unique<SerialPort>();
    if (!openPort(*port, m_portName, m_baud))
        return;
    reconnecttimer->stop();
    serial = std::move(port);
    addlog(QStringLiteral("Verbindung wiederhergestellt"));
}
