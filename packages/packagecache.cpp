/*
 * Keeps fetched content in three folders below one root and reads it back within size limits. A
 * file is named by the hash of its bytes, so a lookup by hash can check the content against the
 * name. A lookup by URL reads a small note holding that hash and then takes the same checked path.
 * Documents are found directly by the hash of their URL.
 */
#include "packages/packagecache.h"

#include "packages/packagemanifest.h"
#include "packages/packagerequest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

bool writeWhole(const QString& path, const QByteArray& content) {
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    // QSaveFile writes aside and replaces the target on commit(), so a write that fails half-way
    // leaves the earlier file as it was.
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(content) == content.size() && out.commit();
}

std::optional<QByteArray> readBounded(const QString& path, qint64 limit) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly) || in.size() > limit)
        return std::nullopt;
    return in.readAll();
}

// A URL holds slashes and can be very long; its hash is a plain file name of 64 characters.
QString urlKey(const QString& url) {
    return QString::fromLatin1(sha256Hex(url.toUtf8()));
}

} // namespace

QByteArray sha256Hex(const QByteArray& content) {
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
}

PackageCache::PackageCache(const QString& folder) : m_folder(folder) {}

QString PackageCache::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
           QStringLiteral("/packages");
}

std::optional<QString> PackageCache::storeFile(const QByteArray& content) {
    const QString hex = QString::fromLatin1(sha256Hex(content));
    const QString path = QStringLiteral("%1/files/%2/%3").arg(m_folder, hex.left(2), hex);
    if (!writeWhole(path, content))
        return std::nullopt;
    return path;
}

// The hash test comes first because the text goes into a path and a wildcard. Several names can
// share the prefix: they are tried in name order, and one that is too large or whose bytes no
// longer give its name is passed over.
std::optional<QString> PackageCache::fileByHash(const QString& shortHash) const {
    if (!isShortHash(shortHash))
        return std::nullopt;
    const QDir folder(QStringLiteral("%1/files/%2").arg(m_folder, shortHash.left(2)));
    const QStringList names =
        folder.entryList({shortHash + QLatin1Char('*')}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = folder.filePath(name);
        const std::optional<QByteArray> content = readBounded(path, maxPackageFileBytes);
        if (content && QString::fromLatin1(sha256Hex(*content)) == name)
            return path;
    }
    return std::nullopt;
}

void PackageCache::rememberUrl(const QString& url, const QByteArray& sha256Hex) {
    writeWhole(QStringLiteral("%1/urls/%2").arg(m_folder, urlKey(url)), sha256Hex);
}

std::optional<QString> PackageCache::fileByUrl(const QString& url) const {
    const std::optional<QByteArray> hex =
        readBounded(QStringLiteral("%1/urls/%2").arg(m_folder, urlKey(url)), 64);
    // A full SHA-256 has exactly 64 hex digits, so a note of another length counts as none.
    if (!hex || hex->size() != 64)
        return std::nullopt;
    return fileByHash(QString::fromLatin1(*hex));
}

void PackageCache::storeDocument(const QString& url, const QByteArray& content) {
    writeWhole(QStringLiteral("%1/documents/%2").arg(m_folder, urlKey(url)), content);
}

std::optional<QByteArray> PackageCache::document(const QString& url) const {
    return readBounded(QStringLiteral("%1/documents/%2").arg(m_folder, urlKey(url)), maxIndexBytes);
}
