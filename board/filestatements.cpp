/*
 * Builds the Python text typed at the board's prompt and picks the answer out of two of the
 * replies. Paths enter a statement only as pyStringLiteral() output. Nothing is remembered here,
 * so the order is up to the caller: removeFileCall() needs os imported, and closeFileStatement()
 * needs the f that openForWritingStatement() sets.
 */
#include "board/filestatements.h"

#include "board/pyliteral.h"

namespace {

const char* const renameRefusal = "zandrel: exists";

} // namespace

QStringList listingLines() {
    return {QStringLiteral("import os"), QStringLiteral("os.listdir()")};
}

QString currentFolderStatement() {
    return QStringLiteral("import os; print(repr(os.getcwd()))");
}

// The brackets turn the printed literal into a one-element list for parsePyStringList(). Lines
// that don't give one absolute path are passed over; of several that do, the last wins.
QString currentFolderIn(const QStringList& output) {
    QString folder;
    for (const QString& line : output)
        if (const std::optional<QStringList> name = parsePyStringList("[" + line + "]");
            name && name->size() == 1 && name->first().startsWith(QLatin1Char('/')))
            folder = name->first();
    return folder;
}

QString changeFolderStatement(const QString& path) {
    return "import os; os.chdir(" + pyStringLiteral(path) + ")";
}

QString newFolderStatement(const QString& path) {
    return "import os; os.mkdir(" + pyStringLiteral(path) + ")";
}

QString renameIfFreeStatement(const QString& from, const QString& to) {
    const QString target = pyStringLiteral(to);
    // A target in another folder is looked for there.
    const int slash = int(to.lastIndexOf(QLatin1Char('/')));
    // For "lib/a.py" the slash is at 3, so a.py is looked for in lib; for "/a.py" it is at 0 and
    // the folder is "/". Without a slash the argument stays empty and os.listdir() lists the
    // current folder.
    const QString folder =
        slash < 0 ? QString() : pyStringLiteral(slash == 0 ? QStringLiteral("/") : to.left(slash));
    const QString name = slash < 0 ? target : pyStringLiteral(to.mid(slash + 1));
    // arg() runs before the names are appended, so a "%1" in a name stays as it is.
    return QStringLiteral("import os; print('%1') if ").arg(QLatin1String(renameRefusal)) + name +
           " in os.listdir(" + folder + ") else os.rename(" + pyStringLiteral(from) + ", " +
           target + ")";
}

bool renameRefused(const QStringList& output) {
    return output.contains(QLatin1String(renameRefusal));
}

QString removeFileCall(const QString& path) {
    return "os.remove(" + pyStringLiteral(path) + ")";
}

QStringList removeFileLines(const QString& path) {
    return {QStringLiteral("import os"), removeFileCall(path)};
}

QByteArray runFileLines(const QString& path) {
    return ("execfile(" + pyStringLiteral(path) + ", globals())\r\n").toUtf8();
}

QString helperTagsStatement() {
    return QStringLiteral("import ubinascii; print(globals().get('zv'))");
}

QString deflateProbeStatement() {
    return QStringLiteral("import deflate");
}

QString openForWritingStatement(const QString& path) {
    return "f = open(" + pyStringLiteral(path) + ", 'wb')";
}

// Base64 has neither quotes nor backslashes, so the text needs no escaping.
QString chunkStatement(const QByteArray& bytes) {
    return "w('" + QString::fromLatin1(bytes.toBase64()) + "')";
}

QString closeFileStatement() {
    return QStringLiteral("f.close()");
}
