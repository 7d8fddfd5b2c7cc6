#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// A byte pipe to the board: a serial port, or a network board's WebREPL socket. It moves bytes
// and nothing else; whoever owns it decides what they mean. It lives in the window's thread and
// never blocks: opening, reading and writing all go by signals.
class Link : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Begins opening. A serial port answers before this returns (opened() or failed()); a
    // network board once its connection and password are through.
    virtual void open() = 0;
    // Closes, politely where the far end expects it (a WebSocket close). No signal follows.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Everything that arrived and wasn't read yet.
    virtual QByteArray readAll() = 0;
    // Queues `bytes` for the board, to leave as fast as the device or socket takes them. False
    // when the link refuses them (then writeFailed() may follow too).
    virtual bool write(const QByteArray& bytes) = 0;
    // Bytes written that haven't left yet.
    virtual qint64 bytesToWrite() const = 0;
    // Drops whatever arrived and wasn't read, also what the device or socket holds already.
    virtual void discardInput() = 0;

signals:
    // Open: bytes may go both ways.
    void opened();
    // Opening failed; `reason` is a line for the user.
    void failed(const QString& reason);
    void readyRead();
    // Bytes left for the board; bytesToWrite() says how many still wait.
    void bytesWritten();
    // The open link went away under its user (a pulled cable, a board that reset, a dropped
    // connection); `reason` says how.
    void lost(const QString& reason);
    // The device or socket refused bytes already queued.
    void writeFailed(const QString& reason);
};
