#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What the board tells about the entries of its current folder after a listing: the folder,
// for each listed name in the listing's order whether it is a folder or else its size, and the
// file system's numbers where the board has os.statvfs.

// One statement for the whole folder, so a large folder costs one exchange; the names aren't
// sent again. Relies on `os` being imported.
QString folderDetailsStatement();

struct EntryDetails {
    bool folder = false;
    qint64 size = -1; // -1: not known
};

struct FolderDetails {
    QString folder;                     // the board's current folder
    QList<EntryDetails> entries;        // one for each listed name, in the listing's order
    std::optional<QStringList> statvfs; // os.statvfs('.') as printed, where the board has it
};

// The details printed in reply to folderDetailsStatement() about the listed `names`. Nothing,
// with `problem` saying why, when the reply can't be used: cut short, garbled, or about
// another folder than the one listed (the count and the names' total length differ).
std::optional<FolderDetails> readFolderDetails(const QStringList& output, const QStringList& names,
                                               QString* problem);

// Free and total bytes of the file system from os.statvfs() as printed (f_frsize × f_bavail and
// f_frsize × f_blocks); nothing when the numbers aren't usable.
struct FreeSpace {
    qint64 free = 0;
    qint64 total = 0;
};
std::optional<FreeSpace> freeSpaceOf(const std::optional<QStringList>& statvfs);
