/*
 * Answers HTTP requests from a folder, all through signals, so the event loop of the server's
 * thread must run. Each new connection leads its incoming data to serve(), which gathers the head
 * on the socket itself, records the path, looks up its behaviour and answers once. listen() has to
 * succeed before url() names a usable address.
 */
#include "httpserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

TestHttpServer::TestHttpServer(const QString& root, QObject* parent)
    : QObject(parent), m_root(root), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

TestHttpServer::~TestHttpServer() = default;

bool TestHttpServer::listen(quint16 port) {
    if (!m_server->listen(QHostAddress::LocalHost, port))
        return false;
    // With port 0 the system chooses, so the real number is read back. It stays set after stop(),
    // so listen(port()) can ask for the same address again.
    m_port = m_server->serverPort();
    return true;
}

void TestHttpServer::stop() {
    m_server->close();
    // abort() drops unsent data and emits disconnected; deleteLater() frees the sockets only
    // later, so the list stays valid during the loop.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>())
        socket->abort();
}

QString TestHttpServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void TestHttpServer::serve(QTcpSocket* socket) {
    // The whole request head first; requests have no body here.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    // A head may come in pieces, so what has arrived is kept until the empty line ends it.
    socket->setProperty("head", head);
    if (!head.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    // "GET /a%20b HTTP/1.1" gives the path "/a b"; requests() and setBehaviour() use this decoded
    // form, with any query still in it.
    const QList<QByteArray> first = head.left(head.indexOf("\r\n")).split(' ');
    const QString path = QUrl::fromPercentEncoding(first.value(1));
    m_requests << path;
    const Behaviour behaviour = m_behaviours.value(path, m_default);
    if (behaviour == Behaviour::Silent)
        return;

    // `length` is separate from the body so that the header can promise more than is sent.
    auto answer = [socket](const QByteArray& status, const QByteArray& type, const QByteArray& body,
                           qint64 length) {
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                      QByteArray::number(length) + "\r\nConnection: close\r\n\r\n" + body);
    };
    if (behaviour == Behaviour::Html) {
        answer("200 OK", "text/html", "<!DOCTYPE html><html><body>Bitte anmelden</body></html>",
               55);
        // disconnectFromHost() first lets the written bytes go out.
        socket->disconnectFromHost();
        return;
    }
    QFile file(QDir(m_root).filePath(path.mid(1)));
    const bool inside = first.value(0) == "GET" && path.startsWith(QLatin1Char('/')) &&
                        !path.split(QLatin1Char('/')).contains(QStringLiteral(".."));
    // A method other than GET gets the same 404 as a missing file.
    if (!inside || !file.open(QIODevice::ReadOnly) || QFileInfo(file).isDir()) {
        answer("404 Not Found", "text/plain", "not found", 9);
        socket->disconnectFromHost();
        return;
    }
    const QByteArray body = file.readAll();
    const QByteArray type =
        path.endsWith(QLatin1String(".json")) ? "application/json" : "application/octet-stream";
    if (behaviour == Behaviour::CloseMidway) {
        // Of 1001 bytes, 500 are sent under a Content-Length of 1001.
        answer("200 OK", type, body.left(body.size() / 2), body.size());
        socket->disconnectFromHost();
        return;
    }
    answer("200 OK", type, body, body.size());
    socket->disconnectFromHost();
}
