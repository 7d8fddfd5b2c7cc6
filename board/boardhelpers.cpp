#include "board/boardhelpers.h"

#include "board/filestatements.h"
#include "board/pyliteral.h"

#include <QCryptographicHash>
#include <QRegularExpression>

// Each pasted line costs its echo and the paste prompt after it on the line, so the helpers are
// written tight: one-space indentation, and a suite on the line of its statement where it fits.
namespace {

QStringList packHelperLines();

QStringList uploadHelperLines() {
    return {
        // zi: "-" missing, "d" folder, "<size> <sha256 hex>" a file ("<size> -" without hashlib).
        QStringLiteral("def zi(ns):"),
        QStringLiteral(" for n in ns:"),
        QStringLiteral("  try:s=os.stat(n)"),
        QStringLiteral("  except OSError:print('-');continue"),
        QStringLiteral("  if s[0]&0x4000:print('d');continue"),
        QStringLiteral("  try:"),
        QStringLiteral("   h=hashlib.sha256();g=open(n,'rb')"),
        QStringLiteral("   for i in range(s[6]//256+1):h.update(g.read(256))"),
        QStringLiteral("   g.close();print(s[6],ubinascii.hexlify(h.digest()).decode())"),
        QStringLiteral("  except Exception:print(s[6],'-')"),
        // zr: FAT refuses to rename over a file; then the checked new file replaces it at once.
        QStringLiteral("def zr(a,b):"),
        QStringLiteral(" try:os.rename(a,b)"),
        QStringLiteral(" except OSError:"),
        QStringLiteral("  if os.stat(b)[0]&0x4000:raise"),
        QStringLiteral("  os.remove(b);os.rename(a,b)"),
    };
}

QStringList folderHelperLines() {
    return {
        // zm: every folder on the way is made where it is missing (a library folder under a
        // home folder that has none yet); one that is there already is fine, a file of that
        // name is not.
        QStringLiteral("def zm(p):"),
        QStringLiteral(" q=''"),
        QStringLiteral(" for e in p.split('/'):"),
        QStringLiteral("  q+=e"),
        QStringLiteral("  if e:"),
        QStringLiteral("   try:os.mkdir(q)"),
        QStringLiteral("   except OSError:"),
        QStringLiteral("    if not os.stat(q)[0]&0x4000:raise"),
        QStringLiteral("  q+='/'"),
    };
}

QStringList unpackHelperLines() {
    return {
        // zu: a raw deflate stream with a 1 KiB window, unpacked in small pieces.
        QStringLiteral("def zu(a,b):"),
        QStringLiteral(" s=open(a,'rb')"),
        QStringLiteral(" try:"),
        QStringLiteral("  o=open(b,'wb')"),
        QStringLiteral("  try:"),
        QStringLiteral("   d=deflate.DeflateIO(s,deflate.RAW,10)"),
        QStringLiteral("   while 1:"),
        QStringLiteral("    c=d.read(512)"),
        QStringLiteral("    if not c:break"),
        QStringLiteral("    o.write(c)"),
        QStringLiteral("  finally:o.close()"),
        QStringLiteral(" finally:s.close();os.remove(a)"),
    };
}

QStringList treeHelperLines() {
    return {
        // zw: ['d', path] for a folder, then its content; ['f', path, size] for a file.
        QStringLiteral("def zw(ns):"),
        QStringLiteral(" for n in ns:"),
        QStringLiteral("  if os.stat(n)[0]&0x4000:print(['d',n]);zw([n+'/'+e[0] for e in "
                       "os.ilistdir(n)])"),
        QStringLiteral("  else:print(['f',n,str(os.stat(n)[6])])"),
        // zd: the names are read before anything is removed, so no listing runs over a change.
        QStringLiteral("def zd(p):"),
        QStringLiteral(" if os.stat(p)[0]&0x4000:"),
        QStringLiteral("  for e in [e[0] for e in os.ilistdir(p)]:zd(p+'/'+e)"),
        QStringLiteral("  os.rmdir(p)"),
        QStringLiteral(" else:os.remove(p)"),
    };
}

} // namespace

QStringList helperLines(HelperGroup group, bool withDeflate) {
    switch (group) {
    case HelperGroup::Base:
        return QStringList{
                   QStringLiteral("def w(d):"),
                   QStringLiteral("    return f.write(ubinascii.a2b_base64(d))"),
                   withDeflate ? QStringLiteral("import os,deflate") : QStringLiteral("import os"),
                   // Without hashlib, zi() reports sizes alone and the size decides.
                   QStringLiteral("try:import hashlib"),
                   QStringLiteral("except ImportError:pass"),
               } +
               uploadHelperLines();
    case HelperGroup::Folder:
        return folderHelperLines();
    case HelperGroup::Tree:
        return treeHelperLines();
    case HelperGroup::Pack:
        return unpackHelperLines() + packHelperLines();
    }
    return {};
}

QString helperTag(HelperGroup group, bool withDeflate) {
    const QByteArray text = helperLines(group, withDeflate).join(QLatin1Char('\n')).toUtf8();
    return QString::fromLatin1(
        QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(12));
}

QString fileStatesStatement(const QStringList& paths) {
    return "zi([" + pyStringLiterals(paths).join(QStringLiteral(", ")) + "])";
}

std::optional<QList<BoardFileState>> fileStates(const QStringList& output, int count) {
    static const QRegularExpression file(QStringLiteral("^(\\d{1,15}) ([0-9a-f]{64}|-)$"));
    QList<BoardFileState> states;
    for (const QString& line : output) {
        BoardFileState state;
        if (line == QLatin1String("-")) {
            state.kind = BoardFileState::Missing;
        } else if (line == QLatin1String("d")) {
            state.kind = BoardFileState::Folder;
        } else if (const QRegularExpressionMatch m = file.match(line); m.hasMatch()) {
            state.kind = BoardFileState::File;
            state.size = m.captured(1).toLongLong();
            if (m.captured(2) != QLatin1String("-"))
                state.sha256 = QByteArray::fromHex(m.captured(2).toLatin1());
        } else {
            return std::nullopt;
        }
        states << state;
    }
    if (states.size() != count)
        return std::nullopt;
    return states;
}

QString ensureFolderStatement(const QString& path) {
    return "zm(" + pyStringLiteral(path) + ")";
}

QString renameStatement(const QString& from, const QString& to) {
    return "zr(" + pyStringLiteral(from) + ", " + pyStringLiteral(to) + ")";
}

QString removeQuietlyStatement(const QString& path) {
    // Also after a soft reset, which takes the imported os with it.
    return "import os; " + removeFileCall(path);
}

QString removeTreeStatement(const QString& path) {
    return "zd(" + pyStringLiteral(path) + ")";
}

QString walkStatement(const QStringList& paths) {
    return "zw([" + pyStringLiterals(paths).join(QStringLiteral(", ")) + "])";
}

std::optional<QList<BoardEntry>> walkEntries(const QStringList& output) {
    QList<BoardEntry> entries;
    for (const QString& line : output) {
        const std::optional<QStringList> fields = parsePyStringList(line);
        if (!fields || fields->isEmpty())
            return std::nullopt;
        BoardEntry entry;
        bool sizeOk = true;
        if (fields->size() == 2 && fields->at(0) == QLatin1String("d")) {
            entry.folder = true;
        } else if (fields->size() == 3 && fields->at(0) == QLatin1String("f")) {
            entry.size = fields->at(2).toLongLong(&sizeOk);
        } else {
            return std::nullopt;
        }
        entry.path = fields->at(1);
        if (!sizeOk || entry.size < 0 || entry.path.isEmpty())
            return std::nullopt;
        entries << entry;
    }
    return entries;
}

QString temporaryName(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return path.left(slash + 1) + QLatin1Char('.') + path.mid(slash + 1) + QStringLiteral(".part");
}

QString packedName(const QString& path) {
    return temporaryName(path) + QStringLiteral(".z");
}

QString unpackStatement(const QString& from, const QString& to) {
    return "zu(" + pyStringLiteral(from) + ", " + pyStringLiteral(to) + ")";
}

namespace {

QStringList packHelperLines() {
    return {
        // zc: packs a file into another as a raw deflate stream and prints the packed size.
        QStringLiteral("def zc(a,b):"),
        QStringLiteral(" s=open(a,'rb');o=open(b,'wb')"),
        QStringLiteral(" try:"),
        QStringLiteral("  d=deflate.DeflateIO(o,deflate.RAW,10)"),
        QStringLiteral("  while 1:"),
        QStringLiteral("   c=s.read(512)"),
        QStringLiteral("   if not c:break"),
        QStringLiteral("   d.write(c)"),
        QStringLiteral("  d.close()"),
        QStringLiteral(" finally:s.close();o.close()"),
        QStringLiteral(" print(os.stat(b)[6])"),
    };
}

} // namespace

QString packStatement(const QString& from, const QString& to) {
    return "zc(" + pyStringLiteral(from) + ", " + pyStringLiteral(to) + ")";
}
