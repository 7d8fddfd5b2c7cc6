/*
 * Takes a typed WebREPL address apart by hand and accepts it only if each piece passes its own
 * check. The scheme and one closing slash come off first, then the host is split from the port: at
 * the bracket for IPv6, at the first colon otherwise. The form of the host decides which check it
 * faces. The failure paths inside return nothing, and one place at the end turns that into the
 * user's line. No state is kept between calls.
 */
#include "line/webrepladdress.h"

#include <QHostAddress>
#include <QStringList>

namespace {

bool isDigit(QChar c) {
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// The digit loop is needed besides toInt(), which also takes a sign or surrounding spaces: "+12"
// would pass as 12. Leading zeros are accepted within three digits, so "010" counts as 10.
bool isIpv4(const QString& host) {
    const QStringList octets = host.split(QLatin1Char('.'));
    if (octets.size() != 4)
        return false;
    for (const QString& octet : octets) {
        bool number = false;
        if (octet.isEmpty() || octet.size() > 3 || octet.toInt(&number) > 255 || !number)
            return false;
        for (const QChar c : octet)
            if (!isDigit(c))
                return false;
    }
    return true;
}

bool isHostName(const QString& host) {
    if (host.isEmpty() || host.size() > 253)
        return false;
    // split() keeps empty parts, so "a..b", ".a" and "a." each yield an empty label and are
    // refused.
    for (const QString& label : host.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) ||
            label.endsWith(QLatin1Char('-')))
            return false;
        for (const QChar c : label) {
            const char16_t u = c.unicode();
            const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                                 (u >= '0' && u <= '9') || u == '-' || u == '_';
            if (!allowed)
                return false;
        }
    }
    return true;
}

bool isIpv6(const QString& host) {
    QHostAddress address;
    return address.setAddress(host) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

// Digits only, 1 to 65535.
std::optional<quint16> readPort(const QString& text) {
    // Five characters keep toInt() far from overflow; "65536" still gets this far and is refused
    // by the range below.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    for (const QChar c : text)
        if (!isDigit(c))
            return std::nullopt;
    const int port = text.toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

std::optional<WebReplAddress> readAddress(QString text) {
    static const QString scheme = QStringLiteral("ws://");
    if (!text.startsWith(scheme, Qt::CaseInsensitive))
        return std::nullopt;
    text = text.mid(scheme.size());
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);

    WebReplAddress address;
    QString portText;
    bool hasPort = false;
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        // For "[::1]:80" the bracket closes at index 4: the host is "::1", the rest ":80" and the
        // port text "80".
        address.host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            return std::nullopt;
        // Kept apart from the port text so that a bare colon, as in "[::1]:", is refused as an
        // empty port instead of falling back to the default.
        hasPort = !rest.isEmpty();
        portText = rest.mid(1);
        if (!isIpv6(address.host))
            return std::nullopt;
    } else {
        const int colon = text.indexOf(QLatin1Char(':'));
        address.host = colon < 0 ? text : text.left(colon);
        hasPort = colon >= 0;
        portText = colon < 0 ? QString() : text.mid(colon + 1);
        // A name may not be all numbers, so what looks like an IPv4 address must be one.
        bool numeric = true;
        // An empty host stays numeric and fails as IPv4. So does an unbracketed "::1", whose host
        // ends at the first colon.
        for (const QChar c : address.host)
            numeric = numeric && (isDigit(c) || c == QLatin1Char('.'));
        if (numeric ? !isIpv4(address.host) : !isHostName(address.host))
            return std::nullopt;
    }
    if (hasPort) {
        const std::optional<quint16> port = readPort(portText);
        if (!port)
            return std::nullopt;
        address.port = *port;
    }
    return address;
}

} // namespace

QString WebReplAddress::hostAndPort() const {
    // A colon in the host can only mean IPv6 here, since names and IPv4 addresses are parsed
    // without one.
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shownHost + QLatin1Char(':') + QString::number(port);
}

std::optional<WebReplAddress> parseWebReplAddress(const QString& text, QString* error) {
    std::optional<WebReplAddress> address = readAddress(text.trimmed());
    if (!address && error)
        *error = QStringLiteral("Ungültige WebREPL-Adresse „%1“: erwartet ws://HOST oder "
                                "ws://HOST:PORT (HOST ein Name, eine IPv4-Adresse oder eine "
                                "[IPv6]-Adresse, PORT 1 bis 65535, ohne Angabe 8266)")
                     .arg(text.trimmed());
    return address;
}
