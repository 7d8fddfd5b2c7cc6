/*
 * Works through a queue of packages one at a time, while the files of the current package are
 * requested together. A description, where there is one, adds its dependencies to the queue and
 * names the files, which come from the cache or the network. Work::waiting counts the open files
 * down, and the last one leads to packageDone(), which starts the next package. Handlers hold a
 * weak pointer to their Work, so a reply that comes after it was dropped does nothing. A problem
 * is kept with its package and doesn't stop the others.
 */
#include "packages/packagefetcher.h"

#include "packages/packagecache.h"
#include "packages/packagemanifest.h"
#include "packages/packagenetwork.h"

#include <QUrl>

// The package being fetched: its description read, its files coming in.
struct PackageFetcher::Work {
    FetchedPackage package;
    QString ref; // github:/gitlab: URLs of the package are read at this
    QString base;
    struct File {
        QString target;
        QString url;
        QString shortHash; // empty: not from the index, known by its URL
    };
    QList<File> files;
    QList<std::optional<QString>> locals; // one for each of files, once fetched
    QStringList problems;
    int waiting = 0;
};

PackageFetcher::PackageFetcher(PackageNetwork& network, PackageCache& cache, QObject* parent)
    : QObject(parent), m_network(network), m_cache(cache) {}

// With no roots, next() emits finished() from within start(), so it has to be connected
// beforehand.
void PackageFetcher::start(const QList<PackageRequest>& roots, const FetchSettings& settings) {
    m_settings = settings;
    m_settings.index = normalizedIndex(settings.index);
    m_queue.clear();
    m_known.clear();
    m_roots.clear();
    m_packages.clear();
    m_toldDown.clear();
    m_network.forgetUnreachable();
    m_running = true;
    for (const PackageRequest& request : roots)
        enqueue(request, &m_roots);
    next();
}

void PackageFetcher::stop() {
    if (!m_running)
        return;
    // Pending handlers are dropped first, so none can run while the rest is marked as failed.
    // Resetting m_current also makes a completion already queued by fileDone() do nothing.
    m_network.abortAll();
    if (m_current) {
        m_current->package.problem = QStringLiteral("abgebrochen");
        m_packages.append(m_current->package);
        m_current.reset();
    }
    for (const PackageRequest& request : m_queue)
        m_packages.append(FetchedPackage{request.key(),
                                         request.displayName(),
                                         request.version,
                                         {},
                                         {},
                                         QStringLiteral("abgebrochen")});
    m_queue.clear();
    // Cleared before the signal, so that a slot calling start() doesn't have its new state
    // overwritten.
    m_running = false;
    emit finished();
}

void PackageFetcher::enqueue(const PackageRequest& request, QStringList* deps) {
    // The key is noted even for a package already known, as planInstall() needs the dependency
    // itself. Marking a package known when it is queued, not when it is fetched, ends loops: two
    // packages that need each other are queued once each.
    deps->append(request.key());
    if (m_known.contains(request.key()))
        return;
    m_known.insert(request.key());
    m_queue.push_back(request);
}

void PackageFetcher::next() {
    if (!m_running)
        return;
    if (m_queue.empty()) {
        m_running = false;
        emit finished();
        return;
    }
    // Copied, because pop_front() destroys the element that front() refers to.
    const PackageRequest request = m_queue.front();
    m_queue.pop_front();
    fetchPackage(request);
}

// Takes the package by value: callers pass the one inside m_current, which reset() may destroy.
void PackageFetcher::packageDone(FetchedPackage package) {
    m_current.reset();
    m_packages.append(std::move(package));
    next();
}

QString PackageFetcher::failure(const QString& url, const FetchResult& result) {
    // Broken also counts as sourceDown(), so it has to be tested first to get its own text.
    if (result.outcome == FetchResult::Broken)
        return QStringLiteral("unvollständig übertragen (%1)").arg(result.reason);
    if (result.sourceDown()) {
        const QUrl address(url);
        const QString place = address.scheme() + QStringLiteral("://") + address.authority();
        if (!m_toldDown.contains(place)) {
            m_toldDown.insert(place);
            emit log(
                QStringLiteral("Paketquelle nicht erreichbar: %1 (%2)").arg(url, result.reason));
        }
        return QStringLiteral("Paketquelle nicht erreichbar");
    }
    if (result.outcome == FetchResult::HttpError && result.status == 404)
        return QStringLiteral("nicht gefunden: ") + url;
    return QStringLiteral("%1: %2").arg(url, result.reason);
}

void PackageFetcher::fetchPackage(const PackageRequest& request) {
    m_current = std::make_shared<Work>();
    Work& work = *m_current;
    work.package.key = request.key();
    work.package.name = request.displayName();
    work.package.version = request.version;
    work.ref = request.version;
    const QString url =
        packageUrl(request, m_settings.index, m_settings.mpy, m_settings.githubBase);
    // A single file has no description to read and no hash to compare, so it becomes a package of
    // one file known by its URL.
    if (request.singleFile()) {
        const QString target = singleFileTarget(request);
        if (const std::optional<QString> problem = targetPathProblem(target)) {
            work.package.problem = *problem;
            packageDone(work.package);
            return;
        }
        work.files.append({target, url, QString()});
        fetchFiles(m_current);
        return;
    }
    work.base = packageBase(request, m_settings.index, m_settings.mpy);
    std::weak_ptr<Work> alive = m_current;
    m_network.get(url, maxManifestBytes, [this, request, url, alive](const FetchResult& result) {
        if (alive.expired())
            return;
        if (result.outcome == FetchResult::Ok) {
            readManifest(request, url, result.bytes);
            return;
        }
        // A 404 is an answer, so the kept description isn't used for it, just for a server that is
        // unreachable, breaks off or fails with 500 or more.
        if (result.sourceDown()) {
            if (const std::optional<QByteArray> kept = m_cache.document(url)) {
                emit log(QStringLiteral("%1: aus dem Zwischenspeicher (%2)")
                             .arg(request.displayName(), result.reason));
                readManifest(request, QString(), *kept);
                return;
            }
        }
        FetchedPackage package = m_current->package;
        package.problem = result.outcome == FetchResult::HttpError && result.status == 404
                              ? QStringLiteral("Paket nicht gefunden (%1)").arg(url)
                              : failure(url, result);
        packageDone(package);
    });
}

// `url` is empty where the description came from the cache (it is kept there already).
void PackageFetcher::readManifest(const PackageRequest& request, const QString& url,
                                  const QByteArray& bytes) {
    // The reference holds until packageDone() resets m_current, so each failing branch returns
    // right after that call.
    Work& work = *m_current;
    QString why;
    const std::optional<PackageManifest> manifest = parsePackageManifest(bytes, &why);
    if (!manifest) {
        work.package.problem = why;
        packageDone(work.package);
        return;
    }
    // Stored once it has parsed, so a wrong answer doesn't replace a good kept description.
    if (!url.isEmpty())
        m_cache.storeDocument(url, bytes);
    // The description's own version wins over the requested one; an index package with neither is
    // shown as latest.
    if (!manifest->version.isEmpty())
        work.package.version = manifest->version;
    else if (request.kind == PackageRequest::Index && request.version.isEmpty())
        work.package.version = QStringLiteral("latest");
    for (const auto& entry : manifest->hashes)
        work.files.append(
            {entry.first, indexFileUrl(m_settings.index, entry.second), entry.second});
    for (const auto& entry : manifest->urls)
        work.files.append({entry.first,
                           entryUrl(entry.second, work.base, work.ref, m_settings.githubBase),
                           QString()});
    // Targets are tested before a dependency is queued or a file requested, so a bad path costs no
    // downloads.
    for (const Work::File& file : work.files) {
        if (const std::optional<QString> problem = targetPathProblem(file.target)) {
            work.package.problem = *problem;
            packageDone(work.package);
            return;
        }
    }
    // Dependencies join the queue before the files are fetched; those queued ahead of an unusable
    // one stay in it.
    for (const auto& dep : manifest->deps) {
        const std::optional<PackageRequest> depRequest =
            dependencyRequest(dep.first, dep.second, &why);
        if (!depRequest) {
            work.package.problem = QStringLiteral("Abhängigkeit %1: %2").arg(dep.first, why);
            packageDone(work.package);
            return;
        }
        enqueue(*depRequest, &work.package.deps);
    }
    fetchFiles(m_current);
}

// Three files with one in the cache: waiting starts at 4, the kept file brings it to 3, the call
// after the loop to 2 and the two replies to 0. That closing call also completes a package with no
// files or with all of them kept, for which no reply would come.
void PackageFetcher::fetchFiles(const std::shared_ptr<Work>& work) {
    work->locals.clear();
    for (int i = 0; i < work->files.size(); ++i)
        work->locals.append(std::nullopt);
    work->waiting = int(work->files.size()) + 1; // one more until every request is out
    std::weak_ptr<Work> alive = work;
    for (int i = 0; i < work->files.size(); ++i) {
        const Work::File file = work->files[i];
        // A file of the index never changes under its hash: a kept copy needs no network.
        if (!file.shortHash.isEmpty()) {
            if (const std::optional<QString> kept = m_cache.fileByHash(file.shortHash)) {
                work->locals[i] = kept;
                --work->waiting;
                continue;
            }
        }
        m_network.get(
            file.url, maxPackageFileBytes, [this, alive, i, file](const FetchResult& result) {
                const std::shared_ptr<Work> work = alive.lock();
                if (!work)
                    return;
                if (result.outcome == FetchResult::Ok) {
                    const QByteArray hex = sha256Hex(result.bytes);
                    if (!file.shortHash.isEmpty() && !hex.startsWith(file.shortHash.toLatin1())) {
                        work->problems.append(
                            QStringLiteral("Hash stimmt nicht: %1 (erwartet %2, erhalten %3)")
                                .arg(file.target, file.shortHash,
                                     QString::fromLatin1(hex.left(file.shortHash.size()))));
                    } else if (const std::optional<QString> kept =
                                   m_cache.storeFile(result.bytes)) {
                        work->locals[i] = kept;
                        // Noted after storing, so the URL leads to a file the cache has taken.
                        // Files with a hash are found by it and need no note.
                        if (file.shortHash.isEmpty())
                            m_cache.rememberUrl(file.url, hex);
                    } else {
                        work->problems.append(
                            QStringLiteral("Zwischenspeicher %1 nicht beschreibbar")
                                .arg(m_cache.folder()));
                    }
                } else if (result.sourceDown() && file.shortHash.isEmpty() &&
                           m_cache.fileByUrl(file.url)) {
                    // A file with a hash was already looked up before the request, so just those
                    // known by URL fall back here.
                    work->locals[i] = m_cache.fileByUrl(file.url);
                } else {
                    work->problems.append(
                        QStringLiteral("%1: %2").arg(file.target, failure(file.url, result)));
                }
                fileDone(work);
            });
    }
    fileDone(work);
}

void PackageFetcher::fileDone(const std::shared_ptr<Work>& work) {
    if (--work->waiting > 0)
        return;
    FetchedPackage package = work->package;
    // The first problem to arrive is reported, which need not be the first in file order. The
    // other branch reads locals without a test, so it relies on each file having filled its slot
    // or left a problem.
    if (!work->problems.isEmpty()) {
        package.problem = work->problems.first();
    } else {
        for (int i = 0; i < work->files.size(); ++i)
            package.files.append({work->files[i].target, *work->locals[i]});
    }
    // Later, not from within the last request's handler, which the network still runs.
    QMetaObject::invokeMethod(
        this,
        [this, work, package] {
            // The lambda keeps work alive, so a newer Work can't have the same address; once
            // stop() has reset m_current the comparison fails and the result is dropped.
            if (m_current == work)
                packageDone(package);
        },
        Qt::QueuedConnection);
}
