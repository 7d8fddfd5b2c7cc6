#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// The index's JSON documents, read as untrusted input: bounded in size, every field checked
// for its type before it is used.

// A package.json larger than this is refused unread.
constexpr qint64 maxManifestBytes = 1024 * 1024;
// index.json lists every package of the index; it may be larger.
constexpr qint64 maxIndexBytes = 8 * 1024 * 1024;
// A package's single file larger than this is refused.
constexpr qint64 maxPackageFileBytes = 4 * 1024 * 1024;

// A package's description: {"hashes": [[path, hash]], "urls": [[path, url]],
// "deps": [[name, version]], "version": "…"}.
struct PackageManifest {
    QList<QPair<QString, QString>> hashes; // target path, leading hex digits of its SHA-256
    QList<QPair<QString, QString>> urls;   // target path, URL
    QList<QPair<QString, QString>> deps;   // name or URL, version (may be empty)
    QString version;
};

// The description in `bytes`; nothing, with `why` set, when it isn't one (HTML, not JSON, no
// "hashes", "urls" or "deps", an entry of the wrong shape, a hash that isn't hex). Target
// paths are checked by the installer, which names the file in its line.
std::optional<PackageManifest> parsePackageManifest(const QByteArray& bytes, QString* why);

// One package as index.json lists it.
struct IndexEntry {
    QString name;
    QString version;
    QString description;
};
// The packages of index.json, sorted by name; nothing, with `why` set, when it isn't one.
std::optional<QList<IndexEntry>> parsePackageIndex(const QByteArray& bytes, QString* why);
