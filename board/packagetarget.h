#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the package installer needs to know of the board before it fetches anything.
struct PackageTarget {
    int mpyVersion = 0;    // sys.implementation._mpy & 0xFF; 0: the board loads no .mpy
    QString libraryFolder; // the first sys.path entry ending in "/lib", not under /rom
    bool onPath = false;   // false: none on sys.path, "/lib" taken instead
    QString currentFolder; // os.getcwd(), for whether the file list shows what changed
};

// One line that prints the .mpy version, the library folders on sys.path and the current
// folder, each on a line of its own.
QString packageTargetStatement();
// The target from what packageTargetStatement() printed; nothing when the lines are not
// those.
std::optional<PackageTarget> readPackageTarget(const QStringList& output);
