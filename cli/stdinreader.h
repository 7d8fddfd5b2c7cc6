#pragma once

#include <QByteArray>
#include <QObject>
#include <memory>

// Reads standard input in a plain thread of its own (a notifier on standard input doesn't work
// everywhere) and hands what comes to the main thread as signals. A read blocks until input
// comes, so the thread may outlive this object; from then on it hands nothing on.
class StdinReader : public QObject {
    Q_OBJECT
public:
    explicit StdinReader(QObject* parent = nullptr);
    ~StdinReader() override;
    void start();

signals:
    void received(const QByteArray& bytes);
    // Standard input has ended (or can't be read).
    void ended();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
