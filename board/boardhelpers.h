#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Small Python functions that a transfer defines on the board once (through paste mode, which
// takes compound statements), so that each question about many files costs one typed line.
// Names and paths are passed as they are; the statements quote them.

// The helpers come in groups, each pasted when a job of the connection first needs it (and
// again after a soft reset, which takes them).
enum class HelperGroup {
    // w() (the upload's chunk writer), `os`, `hashlib` where the board has it, `deflate` where
    // it is known to be there, zi() (state of files), zr() (rename over a file). Every job
    // needs it.
    Base,
    Folder, // zm() (make a folder), for uploads that bring folders
    Tree,   // zw() (walk folders), zd() (delete a tree)
    Pack,   // zu() (unpack), zc() (pack); with `deflate`
};
// The lines to paste for `group`; `withDeflate` (Base) imports deflate.
QStringList helperLines(HelperGroup group, bool withDeflate = false);
// A tag of the group's text. The board keeps the tags of the groups it holds in `zv`, comma
// after comma, so that a board holding these very helpers is known by one question.
QString helperTag(HelperGroup group, bool withDeflate = false);

// What the board holds under one name.
struct BoardFileState {
    enum Kind { Missing, Folder, File };
    Kind kind = Missing;
    qint64 size = 0;
    QByteArray sha256; // empty where the board can't hash
    bool operator==(const BoardFileState& o) const {
        return kind == o.kind && size == o.size && sha256 == o.sha256;
    }
};

// Prints one line for each of the names: its state (see fileStates()).
QString fileStatesStatement(const QStringList& paths);
// The states from the lines printed in reply, one per name; nothing when the reply doesn't
// hold exactly `count` well-formed lines.
std::optional<QList<BoardFileState>> fileStates(const QStringList& output, int count);

// Makes the folder and every missing folder on the way to it; fails where a file has one of
// their names.
QString ensureFolderStatement(const QString& path);
// Renames `from` to `to`, replacing a file `to` also where the file system refuses to rename
// over it (FAT: the old file is removed first); never replaces a folder.
QString renameStatement(const QString& from, const QString& to);
// Removes a file; prints nothing and fails silently (in output) when it is not there.
QString removeQuietlyStatement(const QString& path);
// Removes the file or folder with everything in it.
QString removeTreeStatement(const QString& path);

// One entry of a board folder tree.
struct BoardEntry {
    QString path; // relative to the board's current folder, parts joined by '/'
    bool folder = false;
    qint64 size = 0;
};
// Prints every listed entry and, for folders, everything inside them, folders before their
// content.
QString walkStatement(const QStringList& paths);
// The entries printed in reply; nothing when a line is not an entry.
std::optional<QList<BoardEntry>> walkEntries(const QStringList& output);

// The temporary name an upload of `path` writes first, in the same folder.
QString temporaryName(const QString& path);
// Where the packed bytes of an upload of `path` go before the board unpacks them.
QString packedName(const QString& path);
// Packs the file `from` into `to` as a raw deflate stream and prints the packed size.
QString packStatement(const QString& from, const QString& to);
// Unpacks the raw deflate file `from` into `to` and removes `from`, whatever happens.
QString unpackStatement(const QString& from, const QString& to);
