#pragma once

#include "board/boardhelpers.h"
#include "transfer/localtree.h"

#include <QList>
#include <QString>
#include <QStringList>

// Uploads planned into the board folder `destination` (empty: the current folder, "/": the
// root, "lib": made where it is missing), as the transfer plans them.
// The local files and folders `localPaths` into it, each under its own name.
UploadPlan pathsInto(const QStringList& localPaths, const QString& destination);
// What the local `folder` holds, into it.
UploadPlan contentsInto(const QString& folder, const QString& destination);

// What a mirror with --delete removes: the entries under the board folder `destination` (empty:
// the current folder) that `plan`, the mirror's upload, doesn't bring, or brings as the other
// kind (a file where the board has a folder). Only the highest path of what goes, only paths
// inside `destination` (never it, never anything beside it), and never a name the mirror leaves
// out (starting with ".", or a __pycache__ folder), which the mirror doesn't own.
QStringList extraEntries(const QList<BoardEntry>& onBoard, const QString& destination,
                         const UploadPlan& plan);
