#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// How one request went.
struct FetchResult {
    enum Outcome {
        Ok,
        HttpError,   // the server answered with a status of 400 or more
        Unreachable, // no answer: no connection, no reply in time
        Broken,      // the answer began, but the connection ended before all of it came
        TooBig,      // larger than the request allowed; refused unread
    };
    Outcome outcome = Unreachable;
    int status = 0; // the HTTP status, where one came
    QByteArray bytes;
    QString reason; // for the user, when not Ok
    // Whether the cache may stand in: the server could not be asked, or failed itself.
    bool sourceDown() const {
        return outcome == Unreachable || outcome == Broken ||
               (outcome == HttpError && status >= 500);
    }
};

// Asynchronous GETs for the package installer, in the thread it lives in: redirects followed
// (never from https to http), a request that receives nothing for a while ended, answers
// larger than allowed refused as they come. A host that could not be reached is not asked
// again until forgetUnreachable(), so an installation without the network fails (or falls
// back to the cache) at once for every further file instead of waiting each time.
class PackageNetwork : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const FetchResult&)>;

    explicit PackageNetwork(QObject* parent = nullptr);
    ~PackageNetwork() override;

    // `then` runs once, later (never from within get()), unless abortAll() comes first.
    void get(const QString& url, qint64 maxBytes, Done then);
    // Ends every request; none of their `then` runs.
    void abortAll();
    void forgetUnreachable() { m_unreachable.clear(); }

private:
    void finish(QNetworkReply* reply);

    QNetworkAccessManager* m_network;
    struct Pending {
        Done then;
        qint64 maxBytes = 0;
        bool tooBig = false;
        bool timedOut = false;
    };
    QHash<QNetworkReply*, Pending> m_pending;
    QHash<QString, QString> m_unreachable; // host → why
    // A request that receives nothing for this long ends as unreachable.
    int m_quietLimitMs = 10000;
};
