/*
 * Asks the board for three facts in one line and reads them back by position, so the order of the
 * prints and the indexes in readPackageTarget() must change together.
 */
#include "board/packagetarget.h"

#include "board/pyliteral.h"

QString packageTargetStatement() {
    return QStringLiteral(
        "import sys,os;print(getattr(sys.implementation,'_mpy',0)&0xFF);"
        "print([p for p in sys.path if p.endswith('/lib') and not p.startswith('/rom')][:1]);"
        "print([os.getcwd()])");
}

std::optional<PackageTarget> readPackageTarget(const QStringList& output) {
    if (output.size() != 3)
        return std::nullopt;
    bool number = false;
    PackageTarget target;
    target.mpyVersion = output[0].trimmed().toInt(&number);
    const std::optional<QStringList> libs = parsePyStringList(output[1]);
    const std::optional<QStringList> folder = parsePyStringList(output[2]);
    if (!number || target.mpyVersion < 0 || target.mpyVersion > 255 || !libs || !folder ||
        folder->size() != 1)
        return std::nullopt;
    // The statement cuts the list to one entry at most: ['/flash/lib'] gives that folder with
    // onPath true, [] gives "/lib" with onPath false.
    target.onPath = !libs->isEmpty() && !libs->first().isEmpty();
    target.libraryFolder = target.onPath ? libs->first() : QStringLiteral("/lib");
    target.currentFolder = folder->first();
    return target;
}
