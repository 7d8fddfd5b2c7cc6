#pragma once

#include "packages/installplan.h"
#include "packages/packagerequest.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <memory>

class PackageCache;
class PackageNetwork;
struct FetchResult;

// Where packages come from and for which board.
struct FetchSettings {
    QString index = QString::fromLatin1(defaultPackageIndex);
    QString githubBase = QString::fromLatin1(defaultGithubBase);
    QString mpy = QStringLiteral("py"); // the board's .mpy version, or "py" for the source
};

// Fetches packages and everything they depend on into the cache, checking every byte, before
// anything goes to the board. Asynchronous in its thread (the window's): start() returns at
// once, finished() tells the end. Each package is fetched once however often it is named;
// a file whose bytes don't match the hash its package lists is refused, and a target path that
// would leave the library folder makes the package fail. Where the source can't be reached,
// what the cache holds from earlier stands in.
class PackageFetcher : public QObject {
    Q_OBJECT
public:
    PackageFetcher(PackageNetwork& network, PackageCache& cache, QObject* parent = nullptr);

    void start(const QList<PackageRequest>& roots, const FetchSettings& settings);
    // Ends the fetch; finished() follows at once and every package not fetched fails.
    void stop();
    bool running() const { return m_running; }

    // After finished(): the keys of the packages asked for, and every package fetched.
    QStringList roots() const { return m_roots; }
    QList<FetchedPackage> packages() const { return m_packages; }

signals:
    // A line for the user: a source that can't be reached, a package taken from the cache.
    void log(const QString& line);
    void finished();

private:
    struct Work;
    void next();
    void fetchPackage(const PackageRequest& request);
    void readManifest(const PackageRequest& request, const QString& url, const QByteArray& bytes);
    // Fetches the files of `work`'s package, all at once.
    void fetchFiles(const std::shared_ptr<Work>& work);
    void fileDone(const std::shared_ptr<Work>& work);
    void packageDone(FetchedPackage package);
    // Why the source of `url` failed, with one line for the user for each place out of reach.
    QString failure(const QString& url, const FetchResult& result);
    void enqueue(const PackageRequest& request, QStringList* deps);

    PackageNetwork& m_network;
    PackageCache& m_cache;
    FetchSettings m_settings;
    std::deque<PackageRequest> m_queue;
    QSet<QString> m_known; // keys queued or fetched
    QStringList m_roots;
    QList<FetchedPackage> m_packages;
    std::shared_ptr<Work> m_current;
    QSet<QString> m_toldDown; // places reported out of reach
    bool m_running = false;
};
