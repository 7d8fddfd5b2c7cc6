/*
 * Sends GET requests and turns each ending into a FetchResult. An open request is an entry in
 * m_pending, keyed by its reply; the timer and the progress handler set a flag there and abort,
 * and finish() removes the entry, reads the flags and calls the handler. A reply without an entry
 * has been dropped and is ignored. Hosts that gave nothing are kept in m_unreachable, and get()
 * answers for them without using the network.
 */
#include "packages/packagenetwork.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {

// Scheme and port are part of the key, so a failure over https doesn't block http on the same
// host.
QString hostOf(const QUrl& url) {
    return url.scheme() + QStringLiteral("://") + url.authority();
}

} // namespace

PackageNetwork::PackageNetwork(QObject* parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)) {}

// Runs while m_pending still exists, so the open replies end without calling their handlers.
PackageNetwork::~PackageNetwork() {
    abortAll();
}

void PackageNetwork::get(const QString& address, qint64 maxBytes, Done then) {
    const QUrl url(address);
    const auto down = m_unreachable.constFind(hostOf(url));
    if (down != m_unreachable.constEnd() || !url.isValid() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        FetchResult result;
        result.outcome = FetchResult::Unreachable;
        result.reason =
            down != m_unreachable.constEnd() ? *down : QStringLiteral("ungültige Adresse");
        // A zero timer defers the call to the event loop, so get() has returned before the handler
        // runs.
        QTimer::singleShot(0, this, [then, result] { then(result); });
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    QNetworkReply* reply = m_network->get(request);
    m_pending.insert(reply, Pending{std::move(then), maxBytes});

    // Quiet for too long: the request ends; every byte that arrives starts the wait anew.
    auto* quiet = new QTimer(reply);
    quiet->setSingleShot(true);
    quiet->start(m_quietLimitMs);
    connect(quiet, &QTimer::timeout, this, [this, reply] {
        auto it = m_pending.find(reply);
        if (it != m_pending.end()) {
            // Set before abort(), which emits finished(): finish() would otherwise see just a
            // cancelled request.
            it->timedOut = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply, quiet](qint64 received, qint64 total) {
                quiet->start(m_quietLimitMs);
                // total is the announced length, or -1 when unknown: with a limit of 1048576 and
                // 5000000 announced, the request ends at the first signal instead of after the
                // limit is passed. The iterator must not be used after abort(), as finish() erases
                // the entry.
                auto it = m_pending.find(reply);
                if (it != m_pending.end() && !it->tooBig &&
                    (received > it->maxBytes || total > it->maxBytes)) {
                    it->tooBig = true;
                    reply->abort();
                }
            });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void PackageNetwork::finish(QNetworkReply* reply) {
    reply->deleteLater();
    auto it = m_pending.find(reply);
    if (it == m_pending.end())
        return;
    // Taken out before the handler runs, since that may call get() or abortAll() and change
    // m_pending.
    const Pending pending = std::move(*it);
    m_pending.erase(it);

    FetchResult result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.status = status.isValid() ? status.toInt() : 0;
    // Both flags are tested before reply->error(), which reports a mere cancellation for the
    // aborts made here.
    if (pending.tooBig) {
        result.outcome = FetchResult::TooBig;
        result.reason = QStringLiteral("größer als %1 Bytes").arg(pending.maxBytes);
    } else if (pending.timedOut) {
        result.outcome = FetchResult::Unreachable;
        result.reason = QStringLiteral("keine Antwort in %1 s").arg(m_quietLimitMs / 1000.0);
    } else if (reply->error() == QNetworkReply::NoError && result.status >= 200 &&
               result.status < 300) {
        result.bytes = reply->readAll();
        if (result.bytes.size() > pending.maxBytes) {
            result.bytes.clear();
            result.outcome = FetchResult::TooBig;
            result.reason = QStringLiteral("größer als %1 Bytes").arg(pending.maxBytes);
        } else {
            result.outcome = FetchResult::Ok;
        }
    } else if (result.status >= 400) {
        result.outcome = FetchResult::HttpError;
        result.reason = QStringLiteral("HTTP %1").arg(result.status);
    } else {
        // With a status the answer had begun.
        result.outcome = result.status != 0 ? FetchResult::Broken : FetchResult::Unreachable;
        result.reason = reply->error() == QNetworkReply::NoError
                            ? QStringLiteral("unerwartete Antwort (HTTP %1)").arg(result.status)
                            : reply->errorString();
    }
    // Only a host that gave nothing at all is taken for down; one that broke off mid-way may
    // answer the next request.
    const bool nothingCame =
        reply->error() == QNetworkReply::ConnectionRefusedError ||
        reply->error() == QNetworkReply::HostNotFoundError ||
        (pending.timedOut && reply->bytesAvailable() == 0 && result.status == 0) ||
        reply->error() == QNetworkReply::TemporaryNetworkFailureError ||
        reply->error() == QNetworkReply::NetworkSessionFailedError ||
        reply->error() == QNetworkReply::UnknownNetworkError;
    // A time-out after a status came is Unreachable too but isn't remembered, as the host did
    // answer. The key comes from the requested URL, not from a redirect's target, so it matches
    // the lookup in get().
    if (result.outcome == FetchResult::Unreachable && nothingCame)
        m_unreachable.insert(hostOf(reply->request().url()), result.reason);
    pending.then(result);
}

void PackageNetwork::abortAll() {
    const QList<QNetworkReply*> replies = m_pending.keys();
    // Emptied first: abort() emits finished(), and finish() then finds no entry and calls no
    // handler.
    m_pending.clear();
    for (QNetworkReply* reply : replies) {
        reply->abort();
        reply->deleteLater();
    }
}
