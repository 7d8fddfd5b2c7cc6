#include "app/connectionpane.h"

#include "app/mainformui.h"
#include "terminal/serialline.h"
#include "transfer/boardoperations.h"
#include "transfer/transferengine.h"

#include <QCompleter>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QStringListModel>

ConnectionPane::ConnectionPane(const MainFormUi& ui, SerialLine& line, TransferEngine& engine,
                               QObject* parent)
    : QObject(parent), ui(ui), m_line(line), m_engine(engine) {
    connect(ui.btn_connection, &QPushButton::clicked, this, &ConnectionPane::btn_con_clicked);
    if (ui.btn_softreset)
        connect(ui.btn_softreset, &QPushButton::clicked, this, &ConnectionPane::softreset);
    connect(&line, &SerialLine::lost, this,
            [this] { emit log(QStringLiteral("Gerät nicht mehr erreichbar!")); });
    connect(&line, &SerialLine::restored, this,
            [this] { emit log(QStringLiteral("Verbindung wiederhergestellt")); });
    // ./run names the virtual board's port here, so a newcomer only clicks "Verbinden".
    const QString port = qEnvironmentVariable("ZANDREL_PORT");
    ui.ed_port->setText(port.isEmpty() ? QStringLiteral("COM3") : port);
    ui.ed_baud->setText(QStringLiteral("115200"));
    refreshPortCompletions();
    ui.ed_port->installEventFilter(this);
}

void ConnectionPane::btn_con_clicked() {
    if (m_line.isOpen()) {
        ui.btn_connection->setText(QStringLiteral("Verbinden"));
        m_line.close();
        return;
    }
    const QString portName = ui.ed_port->text();
    bool isNumber = false;
    const int baud = ui.ed_baud->text().trimmed().toInt(&isNumber);
    if (!isNumber || !m_line.open(portName, baud)) {
        emit log(portName + QStringLiteral(" konnte nicht geöffnet werden!"));
        return;
    }
    emit log(portName + QStringLiteral(" geöffnet"));
    ui.btn_connection->setText(QStringLiteral("Trennen"));
}

void ConnectionPane::softreset() {
    if (!m_line.isOpen())
        return;
    m_engine.submit(
        {[](BoardFiles& board, TransferEngine& engine) { softReset(board, engine); }, {}});
}

bool ConnectionPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui.ed_port && event->type() == QEvent::FocusIn)
        refreshPortCompletions();
    return QObject::eventFilter(watched, event);
}

void ConnectionPane::refreshPortCompletions() {
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names << info.systemLocation() << info.portName();
    names.removeDuplicates();
    if (!m_completer) {
        m_completer = new QCompleter(new QStringListModel(this), this);
        m_completer->setCaseSensitivity(Qt::CaseInsensitive);
        ui.ed_port->setCompleter(m_completer);
    }
    static_cast<QStringListModel*>(m_completer->model())->setStringList(names);
}
