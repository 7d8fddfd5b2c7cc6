#include "board/folderdetails.h"

#include "board/pyliteral.h"
#include "board/replytext.h"

QString folderDetailsStatement() {
    // The current folder, the count and total length of the names (to show the folder is the
    // one listed), then for each name 'd' or its size; then the file system's numbers, or an
    // error after the entries where the board has no statvfs.
    return QStringLiteral(
        "l = os.listdir(); print([os.getcwd(), str(len(l)), str(sum(len(n) for n in l))] + "
        "['d' if os.stat(n)[0] & 0x4000 else str(os.stat(n)[6]) for n in l]); "
        "print(['v'] + [str(v) for v in os.statvfs('.')])");
}

std::optional<FolderDetails> readFolderDetails(const QStringList& output, const QStringList& names,
                                               QString* problem) {
    std::optional<QStringList> details;
    std::optional<QStringList> space;
    for (const QString& line : output) {
        const std::optional<QStringList> fields = parsePyStringList(line);
        if (!fields || fields->isEmpty())
            continue; // the error of a board without statvfs
        if (fields->first() == QLatin1String("v") && details)
            space = fields->mid(1);
        else if (!details && fields->size() >= 3)
            details = fields;
    }
    qint64 nameLength = 0;
    for (const QString& name : names)
        nameLength += name.toUcs4().size();
    const int count = int(names.size());
    if (!details || details->at(1) != QString::number(count) ||
        details->at(2) != QString::number(nameLength) || details->size() != count + 3) {
        *problem =
            errorInOutput(output).value_or(details ? QStringLiteral("der Ordner hat sich geändert")
                                                   : QStringLiteral("keine Antwort"));
        return std::nullopt;
    }
    FolderDetails result;
    result.folder = details->first();
    result.statvfs = space;
    for (int i = 0; i < count; ++i) {
        const QString& what = details->at(i + 3);
        EntryDetails entry;
        bool isSize = false;
        const qint64 size = what.toLongLong(&isSize);
        if (what == QLatin1String("d"))
            entry.folder = true;
        else if (isSize && size >= 0)
            entry.size = size;
        result.entries << entry;
    }
    return result;
}

std::optional<FreeSpace> freeSpaceOf(const std::optional<QStringList>& statvfs) {
    // f_frsize, f_blocks and f_bavail of os.statvfs().
    bool ok = statvfs && statvfs->size() >= 5;
    const qint64 unit = ok ? statvfs->at(1).toLongLong(&ok) : 0;
    const qint64 blocks = ok ? statvfs->at(2).toLongLong(&ok) : 0;
    const qint64 available = ok ? statvfs->at(4).toLongLong(&ok) : 0;
    if (!ok || unit <= 0 || blocks <= 0)
        return std::nullopt;
    return FreeSpace{available * unit, blocks * unit};
}
