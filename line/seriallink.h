#pragma once

#include "line/link.h"

#include <QString>
#include <memory>

class QSerialPort;

// How the modem lines of an open port are set. Boards with native USB (Pico, ESP32-S2/S3, SAMD,
// nRF) send their output only while DTR is set, and not every system sets it on open; on an
// ESP32 dev board's auto-reset circuit RTS alone pulls the chip's enable low (a reset) and DTR
// alone only its boot pin. So DTR goes up before RTS, and RTS down before DTR: the board never
// sees RTS alone. A test replaces this to watch the order.
class ModemLines {
public:
    virtual ~ModemLines() = default;
    virtual void setDataTerminalReady(QSerialPort& port, bool set);
    virtual void setRequestToSend(QSerialPort& port, bool set);
};

// A serial port at a rate, 8 data bits, no parity, 1 stop bit. It opens at once (opened() or
// failed() before open() returns); a device that vanishes under the open port is lost().
class SerialLink : public Link {
    Q_OBJECT
public:
    SerialLink(const QString& name, qint32 baud, std::shared_ptr<ModemLines> modemLines,
               QObject* parent = nullptr);
    ~SerialLink() override;

    void open() override;
    void close() override;
    bool isOpen() const override;
    QByteArray readAll() override;
    bool write(const QByteArray& bytes) override;
    qint64 bytesToWrite() const override;
    void discardInput() override;

private:
    void onError(int error);
    // Why the port didn't open, as a line for the user.
    QString openFailure() const;

    QSerialPort* m_port;
    QString m_name;
    qint32 m_baud;
    std::shared_ptr<ModemLines> m_modemLines;
};
