#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One file to copy, and where to.
struct FileCopy {
    QString local;
    QString board;   // relative to the board's current folder, parts joined by '/'
    qint64 size = 0; // for downloads: the board's size, where known beforehand
};

// What an upload of local files and folders does on the board.
struct UploadPlan {
    QStringList folders;   // to make on the board, parents first
    QList<FileCopy> files; // each after the folder it goes into
    QStringList skipped;   // local paths left out, with the reason, for the log
};

// Plans the upload of `localPaths` (files and folders) into the board folder `into` (empty:
// the current folder). Folders go with their whole tree, leaving out names that start with "."
// and __pycache__ folders; a folder reached again through a symbolic link is left out too, so
// a link loop ends. A file chosen by name is taken whatever its name.
UploadPlan planUpload(const QStringList& localPaths, const QString& into = QString());

// Plans the upload of what the local folder `folder` holds (not the folder itself) into the
// board folder `into`, with the same rules as planUpload().
UploadPlan planContents(const QString& folder, const QString& into);

// `name` inside the board folder `folder` (empty: the current folder).
QString boardPath(const QString& folder, const QString& name);

// Whether a path the board named stays inside the folder it is downloaded into: relative, and
// no part empty, "." or "..".
bool staysInside(const QString& boardPath);
