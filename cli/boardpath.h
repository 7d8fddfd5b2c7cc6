#pragma once

#include <QString>

// Board paths on the command line are written with a leading colon (":main.py", ":lib/", ":"
// for the board's current folder); a path without one is local.

bool isBoardPath(const QString& argument);
// The board path of `argument` without its colon, relative to the board's current folder or
// absolute, with no '/' at its end (but "/" itself); empty for the current folder.
QString boardPathOf(const QString& argument);
// Whether the board path, as written, names a folder to copy into (":", ":lib/", ":/").
bool namesFolder(const QString& argument);
// The last part of a board path ("lib/x.py" → "x.py"); empty for the current folder and "/".
QString baseName(const QString& boardPath);
