/*
 * Tells board paths from local ones by the leading colon and reduces them to a plain form, working
 * on the text alone.
 */
#include "cli/boardpath.h"

bool isBoardPath(const QString& argument) {
    return argument.startsWith(QLatin1Char(':'));
}

QString boardPathOf(const QString& argument) {
    QString path = isBoardPath(argument) ? argument.mid(1) : argument;
    // Stopping at one character keeps the root: ":/lib//" becomes "/lib", while ":/" stays "/".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path == QLatin1String("."))
        return QString();
    if (path.startsWith(QLatin1String("./")))
        path.remove(0, 2);
    return path;
}

bool namesFolder(const QString& argument) {
    // Drops the first character unchecked, so the argument must have its colon.
    const QString path = argument.mid(1);
    return path.isEmpty() || path == QLatin1String(".") || path.endsWith(QLatin1Char('/'));
}

QString baseName(const QString& boardPath) {
    if (boardPath == QLatin1String("/"))
        return QString();
    return boardPath.mid(boardPath.lastIndexOf(QLatin1Char('/')) + 1);
}
