#include "line/seriallink.h"

#include "line/porterror.h"

#include <QFileInfo>
#include <QSerialPort>

void ModemLines::setDataTerminalReady(QSerialPort& port, bool set) {
    port.setDataTerminalReady(set);
}

void ModemLines::setRequestToSend(QSerialPort& port, bool set) {
    port.setRequestToSend(set);
}

SerialLink::SerialLink(const QString& name, qint32 baud, std::shared_ptr<ModemLines> modemLines,
                       QObject* parent)
    : Link(parent), m_port(new QSerialPort(this)), m_name(name), m_baud(baud),
      m_modemLines(modemLines ? std::move(modemLines) : std::make_shared<ModemLines>()) {
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    connect(m_port, &QSerialPort::readyRead, this, &Link::readyRead);
    connect(m_port, &QSerialPort::bytesWritten, this, &Link::bytesWritten);
    connect(m_port, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { onError(int(error)); });
}

SerialLink::~SerialLink() {
    m_port->disconnect(this);
    close();
}

void SerialLink::open() {
    if (m_baud <= 0 || !m_port->setBaudRate(m_baud)) {
        emit failed(QStringLiteral("ungültige Baudrate"));
        return;
    }
    m_port->setPortName(m_name);
    if (!m_port->open(QIODevice::ReadWrite)) {
        emit failed(openFailure());
        return;
    }
    m_modemLines->setDataTerminalReady(*m_port, true);
    m_modemLines->setRequestToSend(*m_port, true);
    emit opened();
}

QString SerialLink::openFailure() const {
    switch (m_port->error()) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("Port nicht gefunden");
    case QSerialPort::PermissionError: {
        // Qt reports a port that another program holds (its lock, or a COM port in use) as a
        // permission error too; a device file that may be read and written is held.
        const QFileInfo device(m_name);
        if (device.exists() && !(device.isReadable() && device.isWritable()))
            return QStringLiteral("keine Berechtigung für den Port");
        return QString::fromUtf8(portBusyReason);
    }
    default:
        return m_port->errorString();
    }
}

void SerialLink::close() {
    if (!m_port->isOpen())
        return;
    m_modemLines->setRequestToSend(*m_port, false);
    m_modemLines->setDataTerminalReady(*m_port, false);
    m_port->close();
}

bool SerialLink::isOpen() const {
    return m_port->isOpen();
}

QByteArray SerialLink::readAll() {
    return m_port->isOpen() ? m_port->readAll() : QByteArray();
}

bool SerialLink::write(const QByteArray& bytes) {
    if (!m_port->isOpen() || m_port->write(bytes) != bytes.size())
        return false;
    // Out at once, as far as the device takes it now; the port writes the rest as it can.
    m_port->flush();
    return true;
}

qint64 SerialLink::bytesToWrite() const {
    return m_port->bytesToWrite();
}

void SerialLink::discardInput() {
    if (!m_port->isOpen())
        return;
    m_port->readAll();
    m_port->clear(QSerialPort::Input);
}

void SerialLink::onError(int error) {
    // A vanished device keeps signalling readable and then fails every read (a pulled USB cable
    // reports a resource error, a closed pseudo-terminal a read error); closing the handle stops
    // that busy loop.
    const auto kind = QSerialPort::SerialPortError(error);
    if ((kind == QSerialPort::ResourceError || kind == QSerialPort::ReadError) &&
        m_port->isOpen()) {
        m_port->close();
        emit lost(m_port->errorString());
    } else if (kind == QSerialPort::WriteError) {
        emit writeFailed(m_port->errorString());
    }
}
