#include "app/connectionpane.h"

#include "app/dialogs.h"
#include "app/mainformui.h"
#include "line/line.h"
#include "line/porterror.h"
#include "line/webrepladdress.h"
#include "transfer/boardoperations.h"
#include "transfer/transferengine.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

namespace {

// While no port is open the list follows what is plugged in, about once a second.
constexpr int watchIntervalMs = 1000;
// The entries show what a port is; completing puts in its name.
constexpr int portNameRole = Qt::UserRole + 1;
// Boards with a "1200 baud touch" jump to their bootloader when a port at this rate closes.
constexpr int touchBaud = 1200;
// Network boards opened before, remembered for the list (without their passwords).
const char* const addressesSetting = "connection/networkBoards";
constexpr int addressesKept = 10;

QSettings settings() {
    return QSettings(QStringLiteral("Zandrel"), QStringLiteral("Zandrel"));
}

} // namespace

ConnectionPane::ConnectionPane(const MainFormUi& ui, Line& line, TransferEngine& engine,
                               Dialogs& dialogs, QObject* parent)
    : QObject(parent), ui(ui), m_line(line), m_engine(engine), m_dialogs(dialogs),
      m_source(presentPorts), m_fingerprint(portsFingerprint),
      m_model(new QStandardItemModel(this)), m_completer(new QCompleter(m_model, this)),
      m_watch(new QTimer(this)) {
    connect(ui.btn_connection, &QPushButton::clicked, this, &ConnectionPane::btn_con_clicked);
    if (ui.btn_softreset)
        connect(ui.btn_softreset, &QPushButton::clicked, this, &ConnectionPane::restartBoard);
    connect(&line, &Line::lost, this,
            [this] { emit log(QStringLiteral("Gerät nicht mehr erreichbar!")); });
    connect(&line, &Line::restored, this,
            [this] { emit log(QStringLiteral("Verbindung wiederhergestellt")); });

    // The pop-up shows what each port is; choosing one puts in its name.
    m_completer->setCompletionRole(portNameRole);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setFilterMode(Qt::MatchContains);
    ui.ed_port->setCompleter(m_completer);
    ui.ed_port->installEventFilter(this);
    if (ui.btn_ports)
        connect(ui.btn_ports, &QToolButton::clicked, this, &ConnectionPane::showPorts);
    m_watch->setInterval(watchIntervalMs);
    connect(m_watch, &QTimer::timeout, this, &ConnectionPane::refreshPorts);
    connect(&line, &Line::opened, this, [this] { m_watch->stop(); });
    connect(&line, &Line::opened, this, &ConnectionPane::opened);
    connect(&line, &Line::openFailed, this, &ConnectionPane::openFailed);

    refreshPorts();
    // ./run names the virtual board's port here, so a newcomer only clicks "Verbinden"; else
    // the one MicroPython board plugged in, where there is exactly one.
    QString port = qEnvironmentVariable("ZANDREL_PORT");
    if (port.isEmpty())
        port = boardPort(m_entries).value_or(QStringLiteral("COM3"));
    ui.ed_port->setText(port);
    ui.ed_baud->setText(QStringLiteral("115200"));
    m_watch->start();
}

void ConnectionPane::btn_con_clicked() {
    if (m_line.isOpen() || m_line.isOpening()) {
        ui.btn_connection->setText(QStringLiteral("Verbinden"));
        m_opening.clear();
        m_line.close();
        refreshPorts();
        m_watch->start();
        return;
    }
    const QString portName = ui.ed_port->text();
    // The rate means nothing to a network board.
    if (Line::isNetworkName(portName)) {
        openNetwork(portName);
        return;
    }
    bool isNumber = false;
    const int baud = ui.ed_baud->text().trimmed().toInt(&isNumber);
    if (!isNumber) {
        emit log(portName + QStringLiteral(" konnte nicht geöffnet werden!"));
        return;
    }
    if (baud == touchBaud)
        emit log(QStringLiteral("Hinweis: 1200 Baud lässt manche Boards (SAMD, einige nRF und "
                                "RP2040) beim Schließen des Ports in ihren Bootloader springen"));
    m_opening = portName;
    m_line.open(portName, baud);
}

void ConnectionPane::openNetwork(const QString& typed) {
    QString why;
    const std::optional<WebReplAddress> address = parseWebReplAddress(typed, &why);
    if (!address) {
        emit log(why);
        return;
    }
    const QString name = QStringLiteral("ws://") + address->hostAndPort();
    const auto open = [this, name](const QString& password) {
        if (m_line.isOpen() || m_line.isOpening())
            return;
        m_opening = name;
        // A network board takes a while: the button stops it meanwhile.
        ui.btn_connection->setText(QStringLiteral("Trennen"));
        m_line.open(name, 0, password);
    };
    const QString fromEnvironment = qEnvironmentVariable("ZANDREL_WEBREPL_PASSWORD");
    if (!fromEnvironment.isEmpty()) {
        open(fromEnvironment);
        return;
    }
    m_dialogs.askPassword(QStringLiteral("WebREPL-Passwort"),
                          QStringLiteral("Passwort für %1:").arg(name), open);
}

QStringList ConnectionPane::knownAddresses() const {
    return settings().value(QLatin1String(addressesSetting)).toStringList();
}

void ConnectionPane::remember(const QString& address) {
    QStringList known = knownAddresses();
    known.removeAll(address);
    known.prepend(address);
    settings().setValue(QLatin1String(addressesSetting), QStringList(known.mid(0, addressesKept)));
}

void ConnectionPane::opened() {
    // The line also opens by itself once a vanished device is back; that is told as restored.
    if (m_opening.isNull())
        return;
    if (Line::isNetworkName(m_opening)) {
        remember(m_opening);
        refreshPorts();
    }
    emit log(m_opening + QStringLiteral(" geöffnet"));
    m_opening.clear();
    ui.btn_connection->setText(QStringLiteral("Trennen"));
}

void ConnectionPane::openFailed(const QString& reason) {
    const QString portName = m_opening;
    m_opening.clear();
    ui.btn_connection->setText(QStringLiteral("Verbinden"));
    if (Line::isNetworkName(portName) && !reason.isEmpty())
        emit log(reason);
    else if (reason == QLatin1String(portBusyReason))
        emit log(portName + QStringLiteral(" konnte nicht geöffnet werden! (%1)").arg(reason));
    else
        emit log(portName + QStringLiteral(" konnte nicht geöffnet werden!"));
}

void ConnectionPane::restartBoard() {
    if (!m_line.isOpen())
        return;
    m_engine.submit(TransferEngine::Operation::quick(
        [](Board& board, JobReport& report) { softReset(board, report); }));
}

void ConnectionPane::setPortSource(std::function<QList<PortInfo>()> source) {
    m_source = std::move(source);
    m_fingerprint = {};
    refreshPorts();
}

void ConnectionPane::refreshPorts() {
    if (m_fingerprint) {
        const QString sign = m_fingerprint();
        if (!sign.isEmpty() && sign == m_lastFingerprint && m_shown == shownLabels())
            return; // nothing plugged in or out
        m_lastFingerprint = sign;
    }
    const QList<PortEntry> before = m_entries;
    m_entries = describePorts(m_source());
    if (shownLabels() == m_shown)
        return;
    m_shown = shownLabels();
    m_model->clear();
    for (const PortEntry& entry : m_entries) {
        auto* item = new QStandardItem(entry.label);
        item->setData(entry.port, portNameRole);
        item->setToolTip(entry.label);
        m_model->appendRow(item);
    }
    // Network boards opened before, under a heading of their own that can't be chosen.
    const QStringList addresses = knownAddresses();
    if (!addresses.isEmpty()) {
        auto* heading = new QStandardItem(QStringLiteral("Netzwerk-Boards (WebREPL)"));
        heading->setFlags(Qt::NoItemFlags);
        heading->setData(QString(), portNameRole);
        m_model->appendRow(heading);
    }
    for (const QString& address : addresses) {
        auto* item = new QStandardItem(address);
        item->setData(address, portNameRole);
        m_model->appendRow(item);
    }
    // A board plugged in while the field names a port that isn't there: proposed, not opened.
    if (m_line.isOpen())
        return;
    const QString named = ui.ed_port->text();
    for (const PortEntry& entry : m_entries)
        if (entry.port == named)
            return;
    QList<PortEntry> plugged;
    for (const PortEntry& entry : m_entries) {
        bool isNew = true;
        for (const PortEntry& old : before)
            isNew = isNew && old.port != entry.port;
        if (entry.micropython && isNew)
            plugged << entry;
    }
    // Several at once leave the choice to the user.
    if (plugged.size() == 1) {
        ui.ed_port->setText(plugged.first().port);
        emit log(QStringLiteral("Board gefunden: ") + plugged.first().label);
    }
}

QStringList ConnectionPane::shownLabels() const {
    QStringList labels;
    for (const PortEntry& entry : m_entries)
        labels << entry.label;
    return labels + knownAddresses();
}

void ConnectionPane::showPorts() {
    refreshPorts();
    if (m_entries.isEmpty() && knownAddresses().isEmpty()) {
        emit log(QStringLiteral("Keine seriellen Ports gefunden"));
        return;
    }
    ui.ed_port->setFocus();
    // Every port, whatever the field holds, each with all it says.
    m_completer->setCompletionPrefix(QString());
    QAbstractItemView* popup = m_completer->popup();
    int widest = 0;
    for (const QString& label : m_shown)
        widest = std::max(widest, popup->fontMetrics().horizontalAdvance(label));
    const int frame = popup->frameWidth() * 2 + popup->verticalScrollBar()->sizeHint().width();
    // Wider than the field, it reaches to the left, into the window, not past its edge.
    const int width = std::max(ui.ed_port->width(), widest + frame + 16);
    m_completer->complete(QRect(ui.ed_port->width() - width, 0, width, ui.ed_port->height()));
}

bool ConnectionPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui.ed_port && event->type() == QEvent::FocusIn)
        refreshPorts();
    return QObject::eventFilter(watched, event);
}
