#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The lines the file list and the upload type at the board's prompt, each built from plain
// names and paths (quoted here as Python literals). Where a line's bytes are what boards and
// users have long seen (the listing, a removal, running a file) they stay exactly so.

// "import os" and "os.listdir()", typed each ended by CR LF.
QStringList listingLines();
// Prints the board's current folder as a literal.
QString currentFolderStatement();
// The folder printed in reply to currentFolderStatement(); empty when there is none.
QString currentFolderIn(const QStringList& output);
// Makes `path` the board's current folder ("..": the parent).
QString changeFolderStatement(const QString& path);
// Makes the new folder `path`; fails where anything has that name.
QString newFolderStatement(const QString& path);
// Renames the entry `from` to `to` unless `to` exists, which it prints instead (see
// renameRefused()): checked and renamed in one line, so nothing comes between. Either may be a
// path; a target in another folder is looked for in that folder.
QString renameIfFreeStatement(const QString& from, const QString& to);
bool renameRefused(const QStringList& output);
// The call that removes the file `path`; `os` must be imported.
QString removeFileCall(const QString& path);
// "import os" and the removal of `path`, typed each ended by CR LF.
QStringList removeFileLines(const QString& path);
// Runs the board file `path` with execfile(), ended by CR LF.
QByteArray runFileLines(const QString& path);

// Prints the tags of the helper groups the board holds (None: none).
QString helperTagsStatement();
// Fails where the board has no deflate module.
QString deflateProbeStatement();
// Opens `path` for writing as `f`, which the upload's w() writes to.
QString openForWritingStatement(const QString& path);
// Writes `bytes` (at most a few hundred) to `f`, as base64.
QString chunkStatement(const QByteArray& bytes);
QString closeFileStatement();
