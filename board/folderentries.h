#pragma once

#include <QList>
#include <QString>
#include <optional>

// What the board holds under one path, asked in one line: a file's size, or a folder's
// entries with what each is and each file's size. For listing a folder other than the current
// one without going there (the command line's ls).

// One entry of a listed folder.
struct FolderEntry {
    QString name;
    bool folder = false;
    qint64 size = -1; // files only
};

// A file, or a folder with its entries in the board's order.
struct PathEntries {
    bool folder = true;
    qint64 size = -1; // a file's size
    QList<FolderEntry> entries;
};

// Prints what `path` is and holds as one list of strings (see readPathEntries()); an empty path
// is the current folder. Relies on nothing imported.
QString pathEntriesStatement(const QString& path);
// What pathEntriesStatement() printed; nothing when the lines don't read as its list.
std::optional<PathEntries> readPathEntries(const QStringList& output);
