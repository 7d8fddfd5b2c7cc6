#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for the tests: GET answers with the files of a folder
// (404 for what isn't there), one connection per request. Single paths can be made to
// misbehave as servers on the way do.
class TestHttpServer : public QObject {
    Q_OBJECT
public:
    enum class Behaviour {
        Serve,
        CloseMidway, // the headers promise the whole file, half of it comes, then the
                     // connection closes
        Silent,      // takes the request and never answers
        Html,        // answers 200 with an HTML page, as a captive portal does
    };

    explicit TestHttpServer(const QString& root, QObject* parent = nullptr);
    ~TestHttpServer() override;

    // Listens on a free port (or `port`); false when it can't.
    bool listen(quint16 port = 0);
    // Stops listening and drops every connection: the server is gone.
    void stop();
    QString url() const;
    quint16 port() const { return m_port; }

    void setBehaviour(const QString& path, Behaviour behaviour) { m_behaviours[path] = behaviour; }
    // Every path for which no path was set behaves so.
    void setDefaultBehaviour(Behaviour behaviour) { m_default = behaviour; }
    // The paths asked for so far, in order.
    QStringList requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

private:
    void serve(QTcpSocket* socket);

    QString m_root;
    QTcpServer* m_server;
    quint16 m_port = 0;
    QHash<QString, Behaviour> m_behaviours;
    Behaviour m_default = Behaviour::Serve;
    QStringList m_requests;
};
