#include "line/serialline.h"

#include "line/linechannel.h"

#include <QSerialPort>
#include <QTimer>

namespace {

// How often a vanished device is looked for: a few cheap open attempts a second.
constexpr int reopenIntervalMs = 500;

// A write that hasn't left the port after this long is reported.
constexpr int drainBoundMs = 2000;

// Enough to see the board's prompt at the end of what it sent.
constexpr int lastReceivedKept = 256;
// A board that ends a typed line at LF too answers the LF of an operation's CR LF with a prompt
// of its own, which may come after the operation gave the line back, and in pieces.
constexpr int latePromptMs = 2000;

bool onlyPromptPieces(const QByteArray& bytes) {
    for (const char c : bytes)
        if (c != '>' && c != ' ')
            return false;
    return !bytes.isEmpty();
}

const char* const goneReason = "Gerät nicht mehr erreichbar";
const char* const closedReason = "Port nicht geöffnet";

} // namespace

SerialLine::SerialLine(QObject* parent)
    : QObject(parent), m_reopen(new QTimer(this)), m_drained(new QTimer(this)) {
    m_reopen->setInterval(reopenIntervalMs);
    connect(m_reopen, &QTimer::timeout, this, &SerialLine::tryReopen);
    m_drained->setSingleShot(true);
    m_drained->setInterval(drainBoundMs);
    connect(m_drained, &QTimer::timeout, this, [this] {
        if (m_port->isOpen() && m_port->bytesToWrite() > 0)
            emit writeStalled();
    });
    makePort();
}

SerialLine::~SerialLine() {
    // The operation's thread may still write; cutting first makes its next write throw.
    cutHolder(QString::fromUtf8(closedReason));
    close();
}

void SerialLine::makePort() {
    if (m_port) {
        m_port->disconnect(this);
        m_port->close();
        m_port->deleteLater(); // this may run inside one of the old port's signals
    }
    m_port = new QSerialPort(this);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    connect(m_port, &QSerialPort::readyRead, this, &SerialLine::drain);
    connect(m_port, &QSerialPort::bytesWritten, this, [this] {
        if (m_port->bytesToWrite() == 0)
            m_drained->stop();
    });
    connect(m_port, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { onError(int(error)); });
}

bool SerialLine::open(const QString& name, qint32 baud) {
    close();
    makePort(); // every attempt starts from a fresh port
    if (baud <= 0 || !m_port->setBaudRate(baud))
        return false;
    m_port->setPortName(name);
    if (!m_port->open(QIODevice::ReadWrite))
        return false;
    m_name = name;
    m_baud = baud;
    m_state = State::Open;
    emit opened();
    return true;
}

void SerialLine::close() {
    const bool wasOpen = isOpen();
    m_reopen->stop();
    m_drained->stop();
    m_state = State::Closed;
    m_waiting.clear();
    m_lastReceived.clear();
    cutHolder(QString::fromUtf8(closedReason));
    // The channel belongs to this connection: an operation still winding down on it neither
    // gets the next board's bytes nor drops them when it lets go.
    m_holder.reset();
    if (m_port->isOpen())
        m_port->close();
    if (wasOpen)
        emit closed();
}

bool SerialLine::watchingForReturn() const {
    return m_reopen->isActive();
}

SerialLine::Sent SerialLine::send(const QByteArray& bytes) {
    if (m_state == State::Closed)
        return Sent::NotOpen;
    if (m_state == State::Lost)
        return Sent::Lost;
    if (m_holder) {
        m_waiting += bytes;
        return Sent::Later;
    }
    return writeNow(bytes) ? Sent::Now : Sent::Failed;
}

bool SerialLine::writeNow(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return true;
    if (!m_port->isOpen() || m_port->write(bytes) != bytes.size())
        return false;
    // Whatever the board said before, it may be busy with these bytes now.
    m_lastReceived.clear();
    if (m_port->bytesToWrite() > 0 && !m_drained->isActive())
        m_drained->start();
    // Out at once, as far as the device takes it now; the port writes the rest as it can.
    m_port->flush();
    return true;
}

void SerialLine::drain() {
    if (!m_port->isOpen())
        return;
    const QByteArray bytes = m_port->readAll();
    if (!bytes.isEmpty())
        route(bytes);
}

void SerialLine::noteReceived(const QByteArray& bytes) {
    m_lastReceived += bytes;
    if (m_lastReceived.size() > lastReceivedKept)
        m_lastReceived = m_lastReceived.right(lastReceivedKept);
}

void SerialLine::route(const QByteArray& bytes) {
    noteReceived(bytes);
    if (!m_holder) {
        if (m_sinceWork.isValid() && m_sinceWork.elapsed() < latePromptMs &&
            onlyPromptPieces(bytes))
            emit receivedAfterWork(bytes);
        else
            emit received(bytes);
        return;
    }
    m_holder->deliver(bytes);
}

std::shared_ptr<LineChannel> SerialLine::hold() {
    auto channel =
        std::make_shared<LineChannel>([this](LineChannel* writer, const QByteArray& bytes) {
            // Runs in the operation's thread; the port is written in the owner's, in order.
            QMetaObject::invokeMethod(
                this,
                [this, writer, bytes] {
                    if (m_holder.get() == writer && !writeNow(bytes))
                        writer->cut(QStringLiteral("Schreiben fehlgeschlagen: ") +
                                    m_port->errorString());
                },
                Qt::QueuedConnection);
        });
    if (!m_port->isOpen())
        channel->cut(QString::fromUtf8(isLost() ? goneReason : closedReason));
    m_holder = channel;
    return channel;
}

void SerialLine::release(const std::shared_ptr<LineChannel>& channel, Leftover leftover) {
    if (!channel || channel != m_holder)
        return;
    m_holder.reset();
    m_sinceWork.start();
    const QByteArray left = channel->leftover();
    if (leftover == Leftover::Show) {
        if (!left.isEmpty())
            emit receivedAfterWork(left);
    } else if (m_port->isOpen()) {
        // Late replies that nobody reads: what the board does now is not known any more.
        const bool late = !m_port->readAll().isEmpty() || !left.isEmpty();
        if (late)
            m_lastReceived.clear();
        m_port->clear(QSerialPort::Input);
    }
    const QByteArray waiting = m_waiting;
    m_waiting.clear();
    if (!waiting.isEmpty() && !writeNow(waiting))
        emit sendFailed();
}

void SerialLine::cutHolder(const QString& reason) {
    if (m_holder)
        m_holder->cut(reason);
}

void SerialLine::onError(int error) {
    // A vanished device keeps signalling readable and then fails every read (a pulled USB cable
    // reports a resource error, a closed pseudo-terminal a read error); closing the handle stops
    // that busy loop. The user still sees an open port and disconnects as usual.
    const auto kind = QSerialPort::SerialPortError(error);
    if ((kind == QSerialPort::ResourceError || kind == QSerialPort::ReadError) &&
        m_port->isOpen()) {
        m_state = State::Lost;
        m_drained->stop();
        m_lastReceived.clear();
        m_waiting.clear();
        m_port->close();
        cutHolder(QString::fromUtf8(goneReason));
        emit lost();
        // Boards with native USB vanish when they reset and come back under the same name.
        m_reopen->start();
    } else if (kind == QSerialPort::WriteError) {
        if (m_holder)
            cutHolder(QStringLiteral("Schreiben fehlgeschlagen: ") + m_port->errorString());
        else
            emit sendFailed();
    }
}

void SerialLine::tryReopen() {
    // A board operation still winding down keeps the old line until it has ended.
    if (m_state != State::Lost || m_holder)
        return;
    const QString name = m_name;
    const qint32 baud = m_baud;
    makePort();
    m_port->setBaudRate(baud);
    m_port->setPortName(name);
    if (!m_port->open(QIODevice::ReadWrite))
        return;
    m_reopen->stop();
    m_state = State::Open;
    m_lastReceived.clear();
    emit opened();
    emit restored();
}
