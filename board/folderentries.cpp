#include "board/folderentries.h"

#include "board/pyliteral.h"

#include <QStringList>

QString pathEntriesStatement(const QString& path) {
    // A flat list, so that the reply reads as one list of strings: 'dir' or 'file' first, then
    // for a folder two strings an entry ('d' or 'f' before the name; the size, empty for a
    // folder), for a file its size. ilistdir() types an entry without a stat() of its own.
    const QString listed = path.isEmpty() ? QString() : pyStringLiteral(path);
    // How an entry's name becomes a path the board can stat.
    QString join;
    if (path.isEmpty())
        join = QStringLiteral("e[0]");
    else if (path.endsWith(QLatin1Char('/')))
        join = pyStringLiteral(path) + QStringLiteral("+e[0]");
    else
        join = pyStringLiteral(path + QLatin1Char('/')) + QStringLiteral("+e[0]");
    const QString entries =
        QStringLiteral("['dir']+[s for e in os.ilistdir(%1) for s in (('d' if e[1]&0x4000 else "
                       "'f')+e[0], '' if e[1]&0x4000 else str(os.stat(%2)[6]))]")
            .arg(listed, join);
    if (path.isEmpty())
        return QStringLiteral("import os; print(%1)").arg(entries);
    return QStringLiteral("import os; zs=os.stat(%1); print(['file', str(zs[6])] if not "
                          "zs[0]&0x4000 else %2)")
        .arg(listed, entries);
}

std::optional<PathEntries> readPathEntries(const QStringList& output) {
    for (const QString& line : output) {
        const std::optional<QStringList> fields = parsePyStringList(line);
        if (!fields || fields->isEmpty())
            continue;
        PathEntries result;
        bool ok = true;
        if (fields->first() == QLatin1String("file") && fields->size() == 2) {
            result.folder = false;
            result.size = fields->at(1).toLongLong(&ok);
            return ok && result.size >= 0 ? std::optional<PathEntries>(result) : std::nullopt;
        }
        if (fields->first() != QLatin1String("dir") || fields->size() % 2 != 1)
            return std::nullopt;
        for (int i = 1; i + 1 < fields->size(); i += 2) {
            const QString& named = fields->at(i);
            FolderEntry entry;
            entry.name = named.mid(1);
            if (named.startsWith(QLatin1Char('d')))
                entry.folder = true;
            else if (named.startsWith(QLatin1Char('f')))
                entry.size = fields->at(i + 1).toLongLong(&ok);
            else
                ok = false;
            if (!ok || entry.name.isEmpty())
                return std::nullopt;
            result.entries << entry;
        }
        return result;
    }
    return std::nullopt;
}
