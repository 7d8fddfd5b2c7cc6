#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

// A package index in MicroPython's layout, built in a folder for a test or a benchmark to
// serve: index.json, package/{mpy}/{name}/{version}.json and latest.json, and every file under
// file/{h[:2]}/{h} by the first 8 hex digits of its SHA-256.
class PackageIndexBuilder {
public:
    using Files = QList<QPair<QString, QByteArray>>; // target path, content

    explicit PackageIndexBuilder(const QString& root);

    // Adds `name` for the .mpy version `mpy` ("6", "py", …): its files in file/ and its
    // description as latest and as `version`.
    void addPackage(const QString& name, const QString& version, const QString& mpy,
                    const Files& files, const QList<QPair<QString, QString>>& deps = {},
                    const QString& description = QString());
    // Writes `content` under `path` in the index's folder, as it is.
    void writeRaw(const QString& path, const QByteArray& content);
    // index.json, listing every package added.
    void writeIndex();

    QString root() const { return m_root; }
    static QString shortHash(const QByteArray& content);

private:
    QString m_root;
    QMap<QString, QPair<QString, QString>> m_listed; // name → version, description
};
