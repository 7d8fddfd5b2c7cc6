#include "packageindex.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

PackageIndexBuilder::PackageIndexBuilder(const QString& root) : m_root(root) {}

QString PackageIndexBuilder::shortHash(const QByteArray& content) {
    return QString::fromLatin1(
        QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex().left(8));
}

void PackageIndexBuilder::writeRaw(const QString& path, const QByteArray& content) {
    const QString full = QDir(m_root).filePath(path);
    QDir().mkpath(QFileInfo(full).path());
    QFile out(full);
    if (out.open(QIODevice::WriteOnly))
        out.write(content);
}

void PackageIndexBuilder::addPackage(const QString& name, const QString& version,
                                     const QString& mpy, const Files& files,
                                     const QList<QPair<QString, QString>>& deps,
                                     const QString& description) {
    QJsonArray hashes;
    for (const auto& file : files) {
        const QString hash = shortHash(file.second);
        writeRaw(QStringLiteral("file/%1/%2").arg(hash.left(2), hash), file.second);
        hashes.append(QJsonArray{file.first, hash});
    }
    QJsonObject package{{"v", 1}, {"hashes", hashes}, {"version", version}};
    if (!deps.isEmpty()) {
        QJsonArray list;
        for (const auto& dep : deps)
            list.append(QJsonArray{dep.first, dep.second});
        package.insert("deps", list);
    }
    const QByteArray json = QJsonDocument(package).toJson(QJsonDocument::Compact);
    for (const QString& as : {QStringLiteral("latest"), version})
        writeRaw(QStringLiteral("package/%1/%2/%3.json").arg(mpy, name, as), json);
    m_listed.insert(name, {version, description});
}

void PackageIndexBuilder::writeIndex() {
    QJsonArray packages;
    for (auto it = m_listed.begin(); it != m_listed.end(); ++it)
        packages.append(QJsonObject{{"name", it.key()},
                                    {"version", it.value().first},
                                    {"description", it.value().second},
                                    {"license", "MIT"},
                                    {"author", ""}});
    writeRaw(QStringLiteral("index.json"),
             QJsonDocument(QJsonObject{{"v", 2}, {"updated", 0}, {"packages", packages}})
                 .toJson(QJsonDocument::Compact));
}
