#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <stdexcept>

class QSerialPort;

// A failed port operation; what() holds a readable reason.
class PortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one serial port of the program: 8N1, a fixed 1-second write time-out, and just the
// operations the terminal and the board exchanges need. Nothing else touches QSerialPort.
class SerialPort : public QObject {
    Q_OBJECT
public:
    static constexpr int writeTimeoutMs = 1000;

    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    // Opens `name` at `baud`. Returns false when the rate or the port is refused.
    bool open(const QString& name, qint32 baud);
    void close();
    bool isOpen() const;

    // True once the device went away under an open port (an unplugged cable). The port then
    // stays logically open, reads nothing and refuses writes, until it is closed.
    bool isLost() const { return m_lost; }

    qint64 bytesWaiting() const;
    char readByte();
    // Everything that has arrived, possibly nothing; never waits.
    QByteArray readAvailable();
    // Waits at most `ms` for bytes to arrive; false when none came in time.
    bool waitForInput(int ms);
    void writeAll(const QByteArray& data);
    void discardInput();

signals:
    // The device disappeared while the port was open.
    void lost();

private:
    void onError();
    void requireOpen() const;
    PortError failure(const QString& what) const;

    QSerialPort* m_port;
    bool m_lost = false;
};
