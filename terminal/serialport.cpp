/*
 * Wraps a QSerialPort at 8 data bits, no parity and one stop bit, and turns failed reads and
 * writes into PortError. When the device vanishes, onError() closes the handle but sets m_lost, so
 * isOpen() stays true until close() or a new open(). In that state bytesWaiting() gives 0 and the
 * reading and writing calls throw.
 */
#include "terminal/serialport.h"

#include <QSerialPort>
#include <algorithm>

SerialPort::SerialPort(QObject* parent) : QObject(parent), m_port(new QSerialPort(this)) {
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    connect(m_port, &QSerialPort::errorOccurred, this, &SerialPort::onError);
}

SerialPort::~SerialPort() {
    close();
}

bool SerialPort::open(const QString& name, qint32 baud) {
    if (baud <= 0 || !m_port->setBaudRate(baud))
        return false;
    m_port->setPortName(name);
    m_lost = false;
    return m_port->open(QIODevice::ReadWrite);
}

void SerialPort::close() {
    m_lost = false;
    if (m_port->isOpen())
        m_port->close();
}

bool SerialPort::isOpen() const {
    return m_lost || m_port->isOpen();
}

void SerialPort::onError() {
    // A vanished device keeps signalling readable and then fails every read (a pulled USB cable
    // reports a resource error, a closed pseudo-terminal a read error); closing the handle stops
    // that busy loop. The user still sees an open port and disconnects as usual.
    const auto error = m_port->error();
    if ((error == QSerialPort::ResourceError || error == QSerialPort::ReadError) &&
        m_port->isOpen()) {
        // Set before the close, so isOpen() doesn't turn false on the way; with the handle closed,
        // a further error can't emit lost() again.
        m_lost = true;
        m_port->close();
        emit lost();
    }
}

void SerialPort::requireOpen() const {
    // Asked first, since a lost port's handle is closed too and would give the other message.
    if (m_lost)
        throw PortError("Gerät nicht mehr erreichbar");
    if (!m_port->isOpen())
        throw PortError("Port nicht geöffnet");
}

PortError SerialPort::failure(const QString& what) const {
    return PortError((what + ": " + m_port->errorString()).toStdString());
}

qint64 SerialPort::bytesWaiting() const {
    return m_port->isOpen() ? m_port->bytesAvailable() : 0;
}

char SerialPort::readByte() {
    requireOpen();
    char c = 0;
    if (!m_port->getChar(&c))
        throw failure("Lesen fehlgeschlagen");
    return c;
}

QByteArray SerialPort::readAvailable() {
    requireOpen();
    return m_port->readAll();
}

bool SerialPort::waitForInput(int ms) {
    requireOpen();
    // A negative time would make Qt wait without limit. A device that vanishes during this wait
    // reaches onError(), so m_lost is looked at again below.
    if (m_port->waitForReadyRead(std::max(ms, 0)))
        return true;
    // Running out of time is an ordinary false, so its error is cleared and doesn't count as a
    // failure.
    if (m_port->error() == QSerialPort::TimeoutError)
        m_port->clearError();
    if (m_lost || !m_port->isOpen())
        throw PortError("Gerät nicht mehr erreichbar");
    if (m_port->error() != QSerialPort::NoError)
        throw failure("Lesen fehlgeschlagen");
    return false;
}

void SerialPort::writeAll(const QByteArray& data) {
    requireOpen();
    if (data.isEmpty())
        return;
    if (m_port->write(data) != data.size())
        throw failure("Schreiben fehlgeschlagen");
    // The time limit holds for each wait, not for the data as a whole.
    while (m_port->bytesToWrite() > 0) {
        if (!m_port->waitForBytesWritten(writeTimeoutMs))
            throw failure("Schreiben fehlgeschlagen");
    }
}

void SerialPort::discardInput() {
    requireOpen();
    if (!m_port->clear(QSerialPort::Input))
        throw failure("Empfangspuffer leeren fehlgeschlagen");
}
