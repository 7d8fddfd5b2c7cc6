#include "line/line.h"

#include "line/linechannel.h"
#include "line/seriallink.h"
#include "line/webrepllink.h"

#include <QTimer>

namespace {

// How often a vanished device is looked for: a few cheap attempts a second.
constexpr int reopenIntervalMs = 500;

// Enough to see the board's prompt at the end of what it sent.
constexpr int lastReceivedKept = 256;

const char* const goneReason = "Gerät nicht mehr erreichbar";
const char* const closedReason = "Port nicht geöffnet";

} // namespace

Line::Line(QObject* parent)
    : QObject(parent), m_userCredit(new QTimer(this)), m_reopen(new QTimer(this)),
      m_drained(new QTimer(this)) {
    m_userCredit->setSingleShot(true);
    m_userCredit->setInterval(userCreditMs);
    connect(m_userCredit, &QTimer::timeout, this, [this] {
        m_userAhead.clear();
        pumpUser();
    });
    m_reopen->setInterval(reopenIntervalMs);
    connect(m_reopen, &QTimer::timeout, this, &Line::tryReopen);
    m_drained->setSingleShot(true);
    m_drained->setInterval(stallBoundMs);
    connect(m_drained, &QTimer::timeout, this, [this] {
        if (m_link && m_link->isOpen() && m_link->bytesToWrite() > 0)
            emit writeStalled();
    });
}

Line::~Line() {
    // The operation's thread may still write; cutting first makes its next write throw.
    cutHolder(QString::fromUtf8(closedReason));
    close();
}

bool Line::isNetworkName(const QString& name) {
    return name.trimmed().contains(QLatin1String("://"));
}

void Line::setModemLines(std::shared_ptr<ModemLines> modemLines) {
    m_modemLines = std::move(modemLines);
}

Link* Line::makeLink() {
    Link* link = nullptr;
    if (const std::optional<WebReplAddress> address = parseWebReplAddress(m_name))
        link = new WebReplLink(*address, m_password, this);
    else
        link = new SerialLink(m_name, m_baud, m_modemLines, this);
    connect(link, &Link::readyRead, this, &Line::drain);
    connect(link, &Link::bytesWritten, this, [this] {
        if (m_link && m_link->bytesToWrite() == 0)
            m_drained->stop();
    });
    connect(link, &Link::opened, this, &Line::onOpened);
    connect(link, &Link::failed, this, &Line::onFailed);
    connect(link, &Link::lost, this, &Line::onLost);
    connect(link, &Link::writeFailed, this, [this](const QString& reason) {
        if (m_holder)
            cutHolder(QStringLiteral("Schreiben fehlgeschlagen: ") + reason);
        else
            emit sendFailed();
    });
    return link;
}

void Line::dropLink() {
    if (!m_link)
        return;
    m_link->disconnect(this);
    m_link->close();
    m_link->deleteLater(); // this may run inside one of the old link's signals
    m_link = nullptr;
}

void Line::open(const QString& name, qint32 baud, const QString& password) {
    close();
    if (isNetworkName(name)) {
        QString why;
        if (!parseWebReplAddress(name, &why)) {
            emit openFailed(why);
            return;
        }
    }
    m_name = name;
    m_baud = baud;
    m_password = password;
    m_state = State::Opening;
    m_link = makeLink();
    m_link->open();
}

void Line::onOpened() {
    const bool back = m_state == State::Lost;
    m_reopen->stop();
    m_reopening = false;
    m_state = State::Open;
    m_lastReceived.clear();
    emit opened();
    if (back)
        emit restored();
}

void Line::onFailed(const QString& reason) {
    if (m_state == State::Lost) {
        // Not back yet: the next attempt follows.
        m_reopening = false;
        dropLink();
        return;
    }
    dropLink();
    m_state = State::Closed;
    m_password.clear();
    emit openFailed(reason);
}

void Line::close() {
    const bool wasOpen = isOpen();
    m_reopen->stop();
    m_drained->stop();
    m_reopening = false;
    m_state = State::Closed;
    m_waiting.clear();
    m_userQueue.clear();
    m_userAhead.clear();
    m_lastReceived.clear();
    m_password.clear();
    cutHolder(QString::fromUtf8(closedReason));
    // The channel belongs to this connection: an operation still winding down on it neither
    // gets the next board's bytes nor drops them when it lets go.
    m_holder.reset();
    dropLink();
    if (wasOpen)
        emit closed();
}

bool Line::watchingForReturn() const {
    return m_reopen->isActive();
}

Line::Sent Line::send(const QByteArray& bytes) {
    if (m_state == State::Closed || m_state == State::Opening)
        return Sent::NotOpen;
    if (m_state == State::Lost)
        return Sent::Lost;
    if (m_holder) {
        m_waiting += bytes;
        return Sent::Later;
    }
    if (isNetworkName(m_name)) {
        m_userQueue += bytes;
        pumpUser();
        return m_state == State::Open ? Sent::Now : Sent::Failed;
    }
    return writeNow(bytes) ? Sent::Now : Sent::Failed;
}

void Line::pumpUser() {
    if (m_holder || m_state != State::Open)
        return;
    const qint64 room = userWindow - m_userAhead.size();
    if (room > 0 && !m_userQueue.isEmpty()) {
        const QByteArray piece = m_userQueue.left(int(room));
        m_userQueue.remove(0, int(piece.size()));
        if (!writeNow(piece)) {
            m_userQueue.clear();
            emit sendFailed();
            return;
        }
        m_userAhead += piece;
    }
    if (!m_userAhead.isEmpty())
        m_userCredit->start();
}

void Line::userEcho(const QByteArray& bytes) {
    // A printable byte comes back as itself; a control byte as some control bytes (CR as a
    // line break, DEL as a backspace): output in between doesn't count.
    const auto printable = [](char c) { return uchar(c) >= 0x20 && uchar(c) < 0x7f; };
    int matched = 0;
    for (const char c : bytes) {
        if (matched == m_userAhead.size())
            break;
        const char awaited = m_userAhead.at(matched);
        if (printable(awaited) ? c == awaited : !printable(c))
            ++matched;
    }
    m_userAhead.remove(0, matched);
}

bool Line::writeNow(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return true;
    if (!m_link || m_state != State::Open || !m_link->write(bytes))
        return false;
    // The write may have found the device gone, and the link with it.
    if (!m_link || m_state != State::Open)
        return false;
    // Whatever the board said before, it may be busy with these bytes now.
    m_lastReceived.clear();
    if (m_link->bytesToWrite() > 0 && !m_drained->isActive())
        m_drained->start();
    return true;
}

void Line::drain() {
    if (!m_link || m_state != State::Open)
        return;
    const QByteArray bytes = m_link->readAll();
    if (!bytes.isEmpty())
        route(bytes);
}

void Line::noteReceived(const QByteArray& bytes) {
    m_lastReceived += bytes;
    if (m_lastReceived.size() > lastReceivedKept)
        m_lastReceived = m_lastReceived.right(lastReceivedKept);
}

void Line::route(const QByteArray& bytes) {
    noteReceived(bytes);
    if (m_holder) {
        m_holder->deliver(bytes);
        return;
    }
    emit received(bytes);
    if (!m_userAhead.isEmpty()) {
        userEcho(bytes);
        pumpUser();
    }
}

std::shared_ptr<LineChannel> Line::hold() {
    auto channel =
        std::make_shared<LineChannel>([this](LineChannel* writer, const QByteArray& bytes) {
            // Runs in the operation's thread; the link is written in the owner's, in order.
            QMetaObject::invokeMethod(
                this,
                [this, writer, bytes] {
                    if (m_holder.get() == writer && !writeNow(bytes))
                        writer->cut(QStringLiteral("Schreiben fehlgeschlagen"));
                },
                Qt::QueuedConnection);
        });
    if (m_state != State::Open)
        channel->cut(QString::fromUtf8(isLost() ? goneReason : closedReason));
    m_holder = channel;
    return channel;
}

void Line::release(const std::shared_ptr<LineChannel>& channel, Leftover leftover) {
    if (!channel || channel != m_holder)
        return;
    m_holder.reset();
    const QByteArray left = channel->leftover();
    if (leftover == Leftover::Show) {
        if (!left.isEmpty())
            emit received(left);
    } else if (m_link && m_state == State::Open) {
        // Late replies that nobody reads: what the board does now is not known any more.
        const bool late = !m_link->readAll().isEmpty() || !left.isEmpty();
        if (late)
            m_lastReceived.clear();
        m_link->discardInput();
    }
    const QByteArray waiting = m_waiting;
    m_waiting.clear();
    if (!waiting.isEmpty() && send(waiting) == Sent::Failed)
        emit sendFailed();
    pumpUser();
}

void Line::cutHolder(const QString& reason) {
    if (m_holder)
        m_holder->cut(reason);
}

void Line::onLost() {
    if (m_state != State::Open)
        return;
    m_state = State::Lost;
    m_drained->stop();
    m_lastReceived.clear();
    m_waiting.clear();
    m_userQueue.clear();
    m_userAhead.clear();
    dropLink();
    cutHolder(QString::fromUtf8(goneReason));
    emit lost();
    // Boards with native USB vanish when they reset and come back under the same name; a
    // network board restarts its network.
    m_reopen->start();
}

void Line::tryReopen() {
    // A board operation still winding down keeps the old line until it has ended.
    if (m_state != State::Lost || m_holder || m_reopening)
        return;
    m_reopening = true;
    m_link = makeLink();
    m_link->open();
}
