#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What was fetched from a package index, kept on this computer so that a package installed
// once installs again without the network: each file under the full hex of its SHA-256, each
// package description under a hash of its URL. Every read is checked: a file whose content no
// longer matches its name is not used.
class PackageCache {
public:
    // The cache in `folder`; created on the first store.
    explicit PackageCache(const QString& folder = defaultFolder());
    // "packages" in the program's cache location.
    static QString defaultFolder();

    QString folder() const { return m_folder; }

    // Keeps `content` and returns the path of the kept file (nothing when it can't be written).
    std::optional<QString> storeFile(const QByteArray& content);
    // The path of a kept file whose SHA-256 in hex starts with `shortHash`.
    std::optional<QString> fileByHash(const QString& shortHash) const;
    // Notes that `url` gave the file kept as `sha256Hex`.
    void rememberUrl(const QString& url, const QByteArray& sha256Hex);
    // The path of the file `url` gave last.
    std::optional<QString> fileByUrl(const QString& url) const;

    void storeDocument(const QString& url, const QByteArray& content);
    std::optional<QByteArray> document(const QString& url) const;

private:
    QString m_folder;
};

// The SHA-256 of `content` in lower-case hex.
QByteArray sha256Hex(const QByteArray& content);
