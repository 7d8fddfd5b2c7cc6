/*
 * Turns a typed package name or address, or a dependency entry, into a PackageRequest and derives
 * download addresses and board paths from it. parsePackageRequest() first splits off the version,
 * then tries web address, hosted prefix and index name in that order. packageUrl() and
 * packageBase() both build on unrewrittenUrl(), so relative entries resolve beside the description
 * that was fetched. The "github:" and "gitlab:" forms stay in the request as they are;
 * rewriteSourceUrl() replaces them late, when the ref is known. Target paths and hashes have their
 * own checks, which the path and URL builders don't call themselves.
 */
#include "packages/packagerequest.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

const QString githubPrefix = QStringLiteral("github:");
const QString gitlabPrefix = QStringLiteral("gitlab:");

bool isWebUrl(const QString& text) {
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

// The comparison is case-sensitive, as in isWebUrl(): "GitHub:org/repo" matches neither and ends
// up refused as an index name because of its colon.
bool isHostedUrl(const QString& text) {
    return text.startsWith(githubPrefix) || text.startsWith(gitlabPrefix);
}

// Returns false so that a check can record its reason and refuse in one statement. A null `why` is
// allowed; the reason is then dropped.
bool fail(QString* why, const QString& text) {
    if (why)
        *why = text;
    return false;
}

// org/repo[/path], each part plain: no empty part, no "." or "..".
bool hostedPathFine(const QString& rest, QString* why) {
    static const QRegularExpression part(QStringLiteral("^[A-Za-z0-9_.+-]+$"));
    // split() keeps empty parts, so "org/repo/" gives a third, empty part and is refused by the
    // pattern in the loop.
    const QStringList parts = rest.split(QLatin1Char('/'));
    if (parts.size() < 2)
        return fail(why, QStringLiteral("Organisation und Repository fehlen"));
    for (const QString& p : parts)
        if (!part.match(p).hasMatch() || p == QLatin1String(".") || p == QLatin1String(".."))
            return fail(why, QStringLiteral("unzulässiger Pfadteil \"%1\"").arg(p));
    return true;
}

QString unrewrittenUrl(const PackageRequest& request, const QString& index, const QString& mpy) {
    if (request.kind == PackageRequest::Index)
        return QStringLiteral("%1/package/%2/%3/%4.json")
            .arg(normalizedIndex(index), mpy, request.source,
                 request.version.isEmpty() ? QStringLiteral("latest") : request.version);
    if (request.singleFile() || request.source.endsWith(QLatin1String(".json")))
        return request.source;
    QString url = request.source;
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url + QStringLiteral("/package.json");
}

} // namespace

bool PackageRequest::singleFile() const {
    if (kind != Url)
        return false;
    const QString path = isWebUrl(source) ? QUrl(source).path() : source;
    return path.endsWith(QLatin1String(".py")) || path.endsWith(QLatin1String(".mpy"));
}

std::optional<PackageRequest> parsePackageRequest(const QString& text, QString* why) {
    static const QRegularExpression versionPattern(QStringLiteral("^[A-Za-z0-9_.+-]+$"));
    // No slash or colon is allowed, so the name fills exactly one segment of the index address.
    static const QRegularExpression namePattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]*$"));
    PackageRequest request;
    request.source = text.trimmed();
    // "@" ends the source only where what follows is no host or path: a URL's user part stays.
    const int at = request.source.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString after = request.source.mid(at + 1);
        if (!after.contains(QLatin1Char('/')) && !after.contains(QLatin1Char(':'))) {
            // The pattern needs at least one character, so "name@" is refused rather than read as
            // "the latest".
            if (!versionPattern.match(after).hasMatch()) {
                fail(why, QStringLiteral("unzulässige Version \"%1\"").arg(after));
                return std::nullopt;
            }
            request.version = after;
            request.source.truncate(at);
        }
    }
    // Checked after the split, since "@1.0" leaves an empty source just as blank input does.
    if (request.source.isEmpty()) {
        fail(why, QStringLiteral("kein Paket angegeben"));
        return std::nullopt;
    }
    if (isWebUrl(request.source)) {
        const QUrl url(request.source, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty()) {
            fail(why, QStringLiteral("ungültige Adresse"));
            return std::nullopt;
        }
        // The version of a web address counts in key(), but packageUrl() doesn't put it into the
        // address.
        request.kind = PackageRequest::Url;
        return request;
    }
    if (isHostedUrl(request.source)) {
        const QString rest = request.source.mid(request.source.indexOf(QLatin1Char(':')) + 1);
        if (!hostedPathFine(rest, why))
            return std::nullopt;
        request.kind = PackageRequest::Url;
        return request;
    }
    if (!namePattern.match(request.source).hasMatch()) {
        fail(why, QStringLiteral("weder Paketname noch Adresse"));
        return std::nullopt;
    }
    request.kind = PackageRequest::Index;
    return request;
}

std::optional<PackageRequest> dependencyRequest(const QString& name, const QString& version,
                                                QString* why) {
    // Without this check a name such as "foo@1" with an empty version would bring in a version
    // through the name.
    if (name.contains(QLatin1Char('@'))) {
        fail(why, QStringLiteral("unzulässige Abhängigkeit \"%1\"").arg(name));
        return std::nullopt;
    }
    return parsePackageRequest(version.isEmpty() ? name : name + QLatin1Char('@') + version, why);
}

QString rewriteSourceUrl(const QString& url, const QString& ref, const QString& githubBase) {
    const bool github = url.startsWith(githubPrefix);
    if (!github && !url.startsWith(gitlabPrefix))
        return url;
    const QStringList parts = url.mid(url.indexOf(QLatin1Char(':')) + 1).split(QLatin1Char('/'));
    const QString branch = ref.isEmpty() ? QStringLiteral("HEAD") : ref;
    const QString path = parts.mid(2).join(QLatin1Char('/'));
    QString base = github ? githubBase : QStringLiteral("https://gitlab.com");
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // value() gives an empty string for a missing part instead of reading out of range; addresses
    // coming through entryUrl() need not have passed hostedPathFine().
    const QString repo = parts.value(0) + QLatin1Char('/') + parts.value(1);
    return github ? QStringLiteral("%1/%2/%3/%4").arg(base, repo, branch, path)
                  : QStringLiteral("%1/%2/-/raw/%3/%4").arg(base, repo, branch, path);
}

QString packageUrl(const PackageRequest& request, const QString& index, const QString& mpy,
                   const QString& githubBase) {
    const QString url = unrewrittenUrl(request, index, mpy);
    return request.kind == PackageRequest::Index
               ? url
               : rewriteSourceUrl(url, request.version, githubBase);
}

QString packageBase(const PackageRequest& request, const QString& index, const QString& mpy) {
    // "github:org/repo" leads to "github:org/repo/package.json" and so to the base
    // "github:org/repo". The prefix has to survive here, because entryUrl() appends the entry
    // first and inserts the ref afterwards.
    const QString url = unrewrittenUrl(request, index, mpy);
    return url.left(url.lastIndexOf(QLatin1Char('/')));
}

QString entryUrl(const QString& url, const QString& base, const QString& ref,
                 const QString& githubBase) {
    if (isWebUrl(url) || isHostedUrl(url))
        return rewriteSourceUrl(url, ref, githubBase);
    return rewriteSourceUrl(base + QLatin1Char('/') + url, ref, githubBase);
}

QString indexFileUrl(const QString& index, const QString& shortHash) {
    // The first two digits name the folder: "ab12cd34" is found at "{index}/file/ab/ab12cd34".
    return QStringLiteral("%1/file/%2/%3")
        .arg(normalizedIndex(index), shortHash.left(2), shortHash);
}

QString singleFileTarget(const PackageRequest& request) {
    const QString path = isWebUrl(request.source) ? QUrl(request.source).path() : request.source;
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

std::optional<QString> targetPathProblem(const QString& path) {
    if (path.isEmpty())
        return QStringLiteral("leerer Zielpfad");
    if (path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')))
        return QStringLiteral("Zielpfad außerhalb des Bibliotheksordners: %1").arg(path);
    // This message leaves the path out, so the control characters don't end up in the text shown.
    for (const QChar c : path)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("Steuerzeichen im Zielpfad");
    // Whole parts are compared, so "..foo" passes while "a/../b" doesn't. A double or trailing
    // slash shows up as an empty part.
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return QStringLiteral("Zielpfad außerhalb des Bibliotheksordners: %1").arg(path);
        if (part.isEmpty() || part == QLatin1String("."))
            return QStringLiteral("unzulässiger Zielpfad: %1").arg(path);
    }
    return std::nullopt;
}

bool isShortHash(const QString& hash) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{4,64}$"));
    return pattern.match(hash).hasMatch();
}

QString targetOnBoard(const QString& folder, const QString& path) {
    if (folder.isEmpty())
        return path;
    // Both "/lib" and "/lib/" with "a.py" give "/lib/a.py"; the root "/" gives "/a.py".
    return folder.endsWith(QLatin1Char('/')) ? folder + path : folder + QLatin1Char('/') + path;
}

QString normalizedIndex(const QString& index) {
    QString text = index.trimmed();
    // Drops however many slashes there are, since the callers append "/package/…" or "/file/…"
    // themselves.
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}
