/*
 * Turns downloaded JSON into package descriptions and index entries. Both parsers go through
 * readJson(), which bounds the size and makes sure of an object, and then take their fields by
 * type. They differ in strictness: one malformed entry refuses a whole description, while the
 * index leaves out a name that can't be requested and keeps the rest. A refusal comes back as
 * nothing, with a German reason in why.
 */
#include "packages/packagemanifest.h"

#include "packages/packagerequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>

namespace {

std::optional<QJsonDocument> readJson(const QByteArray& bytes, qint64 limit, QString* why) {
    if (bytes.size() > limit) {
        *why = QStringLiteral("zu groß (%1 Bytes)").arg(bytes.size());
        return std::nullopt;
    }
    // A web page served in place of the JSON usually starts with "<"; testing for that gives a
    // clearer reason than the parser's error would.
    const QByteArray start = bytes.trimmed().left(1);
    if (start == "<") {
        *why = QStringLiteral("HTML statt JSON");
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        *why = QStringLiteral("kein gültiges JSON (%1)").arg(error.errorString());
        return std::nullopt;
    }
    if (!document.isObject()) {
        *why = QStringLiteral("kein JSON-Objekt");
        return std::nullopt;
    }
    return document;
}

// A list of [string, string] pairs; `optionalSecond` lets the second be missing or null.
bool readPairs(const QJsonObject& object, const char* key, bool optionalSecond,
               QList<QPair<QString, QString>>& out, QString* why) {
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing or null list counts as empty.
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isArray()) {
        *why = QStringLiteral("\"%1\" ist keine Liste").arg(QLatin1String(key));
        return false;
    }
    for (const QJsonValue& entry : value.toArray()) {
        // toArray() gives an empty array for another type and at() an undefined value past the
        // end, so both can be read before the shape is tested below.
        const QJsonArray pair = entry.toArray();
        const QJsonValue second = pair.at(1);
        // For deps, ["x"] and ["x", null] pass with an empty version and ["x", 1] doesn't; for
        // hashes and urls the second has to be a string.
        const bool secondFine =
            second.isString() || (optionalSecond && (second.isNull() || second.isUndefined()));
        if (!entry.isArray() || pair.size() < 1 || pair.size() > 2 || !pair.at(0).isString() ||
            !secondFine) {
            *why = QStringLiteral("unzulässiger Eintrag in \"%1\"").arg(QLatin1String(key));
            return false;
        }
        out.append({pair.at(0).toString(), second.toString()});
    }
    return true;
}

} // namespace

std::optional<PackageManifest> parsePackageManifest(const QByteArray& bytes, QString* why) {
    QString problem;
    const std::optional<QJsonDocument> document = readJson(bytes, maxManifestBytes, &problem);
    if (!document) {
        *why = QStringLiteral("keine gültige Paketbeschreibung: ") + problem;
        return std::nullopt;
    }
    const QJsonObject object = document->object();
    // One key is enough, even with null as its value: a package of dependencies alone is accepted,
    // an object with just a version is not.
    if (!object.contains(QLatin1String("hashes")) && !object.contains(QLatin1String("urls")) &&
        !object.contains(QLatin1String("deps"))) {
        *why = QStringLiteral("keine gültige Paketbeschreibung: weder \"hashes\" noch \"urls\" "
                              "noch \"deps\"");
        return std::nullopt;
    }
    PackageManifest manifest;
    if (!readPairs(object, "hashes", false, manifest.hashes, &problem) ||
        !readPairs(object, "urls", false, manifest.urls, &problem) ||
        !readPairs(object, "deps", true, manifest.deps, &problem)) {
        *why = QStringLiteral("keine gültige Paketbeschreibung: ") + problem;
        return std::nullopt;
    }
    // These strings later go to indexFileUrl() and the cache's lookup by hash, so anything
    // isShortHash() rejects stops here. The message quotes at most 80 characters of it.
    for (const auto& entry : manifest.hashes) {
        if (!isShortHash(entry.second)) {
            *why = QStringLiteral("keine gültige Paketbeschreibung: \"%1\" ist kein Hash")
                       .arg(entry.second.left(80));
            return std::nullopt;
        }
    }
    // Another type is ignored rather than refused; readManifest() then falls back to the requested
    // version.
    const QJsonValue version = object.value(QLatin1String("version"));
    if (version.isString())
        manifest.version = version.toString();
    return manifest;
}

std::optional<QList<IndexEntry>> parsePackageIndex(const QByteArray& bytes, QString* why) {
    QString problem;
    const std::optional<QJsonDocument> document = readJson(bytes, maxIndexBytes, &problem);
    if (!document) {
        *why = QStringLiteral("kein Paketindex: ") + problem;
        return std::nullopt;
    }
    const QJsonValue packages = document->object().value(QLatin1String("packages"));
    if (!packages.isArray()) {
        *why = QStringLiteral("kein Paketindex: \"packages\" fehlt");
        return std::nullopt;
    }
    QList<IndexEntry> entries;
    for (const QJsonValue& value : packages.toArray()) {
        const QJsonObject package = value.toObject();
        const QString name = package.value(QLatin1String("name")).toString();
        // An entry that can't be installed by name isn't offered.
        if (!parsePackageRequest(name) ||
            parsePackageRequest(name)->kind != PackageRequest::Index ||
            name.contains(QLatin1Char('@')))
            continue;
        entries.append({name, package.value(QLatin1String("version")).toString(),
                        package.value(QLatin1String("description")).toString()});
    }
    // QString compares by code unit, so capitals sort before small letters.
    std::sort(entries.begin(), entries.end(),
              [](const IndexEntry& a, const IndexEntry& b) { return a.name < b.name; });
    return entries;
}
