#include "scriptedboard.h"

#include "board/pyliteral.h"
#include "referencedeflate.h"

#include <QCryptographicHash>

namespace {

// The string arguments of a call such as `zi(['a', 'b'])` or `zr('a', 'b')`.
QStringList arguments(const QByteArray& line) {
    QString inner = QString::fromUtf8(line.mid(line.indexOf('(') + 1));
    inner.chop(1);
    if (inner.startsWith('['))
        inner = inner.mid(1, inner.size() - 2);
    return parsePyStringList("[" + inner + "]").value_or(QStringList());
}

} // namespace

QByteArray ScriptedBoard::state(const QString& path) const {
    if (folders.contains(path))
        return "d\r\n";
    if (!files.contains(path))
        return "-\r\n";
    QByteArray content = files.value(path);
    if (path.contains("/.") || path.startsWith('.')) {
        if (!statAnswer.isNull())
            return statAnswer;
        if (wrongHash && !content.isEmpty())
            content[0] = char(content[0] ^ 1);
    }
    const QByteArray hash =
        hashlib ? QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() : "-";
    return QByteArray::number(content.size()) + " " + hash + "\r\n";
}

QByteArray ScriptedBoard::answer(QByteArray line) {
    if (line.startsWith('\n'))
        line.remove(0, 1); // the LF of a line sent with CR LF, which ends no line here
    if (line == "\x04" && paste) {
        // What was pasted runs; the helpers leave their tags.
        for (const QByteArray& pastedLine : pasted.split('\n')) {
            if (pastedLine.startsWith("zv='"))
                helpers = pastedLine.mid(4, pastedLine.size() - 5);
            else if (pastedLine.startsWith("zv+='"))
                helpers += pastedLine.mid(5, pastedLine.size() - 6);
        }
        paste = false;
        return prompted("\r\n");
    }
    if (line == "\x04")
        helpers.clear(); // a soft reset takes every definition with it
    if (line == "\x03" || line == "\x04") {
        paste = false;
        return prompted("\r\n");
    }
    if (line == "\x05") {
        paste = true;
        pasted.clear();
        return prompted("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n", "=== ");
    }
    if (paste) {
        pasted += line + "\n";
        return prompted(line + "\r\n", "=== ");
    }
    if (line == "import os; print(repr(os.getcwd()))")
        return prompted(line + "\r\n'" + cwd.toUtf8() + "'\r\n");
    if (line == "import ubinascii; print(globals().get('zv'))")
        return prompted(line + "\r\n" + (helpers.isEmpty() ? "None" : helpers) + "\r\n");
    QByteArray result;
    if (line == "os.listdir()") {
        result = listing + "\r\n";
    } else if (line.startsWith("l = os.listdir(); print([os.getcwd()")) {
        // The listing's details: the folder, the count and total length of the names, then
        // each entry's size or 'd'.
        const QStringList names =
            parsePyStringList(QString::fromUtf8(listing)).value_or(QStringList());
        qint64 length = 0;
        QStringList fields{"/", QString::number(names.size()), QString()};
        for (const QString& n : names) {
            length += n.toUcs4().size();
            fields << (folders.contains(n) ? QString("d") : QString::number(files.value(n).size()));
        }
        fields[2] = QString::number(length);
        result = "[";
        for (int i = 0; i < fields.size(); ++i)
            result += (i ? ", " : "") + pyStringLiteral(fields[i]).toUtf8();
        result += "]\r\n";
    } else if (line.startsWith("f = open(")) {
        if (refuseOpen) {
            result = error("OSError: [Errno 30] EROFS");
        } else {
            const auto names =
                parsePyStringList("[" + QString::fromUtf8(line.mid(9, line.size() - 16)) + "]");
            opened = names && names->size() == 1 ? names->first() : QString("?");
            files[opened].clear();
            open = true;
        }
    } else if (line.startsWith("w('")) {
        ++chunks;
        if (chunks == refuseChunk)
            return prompted(line + "\r\n", "... ");
        if (chunks == failChunk)
            result = error("OSError: [Errno 28] ENOSPC");
        else if (!open)
            result = error("NameError: name 'f' isn't defined");
        else {
            const QByteArray data = QByteArray::fromBase64(line.mid(3, line.size() - 5));
            files[opened] += data;
            result = QByteArray::number(data.size()) + "\r\n";
        }
    } else if (line == "f.close()") {
        open = false;
    } else if (line == "import hashlib" && !hashlib) {
        result = error("ImportError: no module named 'hashlib'");
    } else if (line == "import deflate" && !deflate) {
        result = error("ImportError: no module named 'deflate'");
    } else if (line.startsWith("zc(")) {
        const QStringList names = arguments(line);
        if (!packs) {
            files[names.value(1)] = QByteArray();
            result = error("AttributeError: 'DeflateIO' object has no attribute 'write'");
        } else {
            // The board's packer: zlib's usual level, the 1 KiB window the program asks for.
            files[names.value(1)] = referenceDeflate(files.value(names.value(0)), 10);
            result = QByteArray::number(files[names.value(1)].size()) + "\r\n";
        }
    } else if (line.startsWith("zu(")) {
        const QStringList names = arguments(line);
        const QByteArray packed = files.take(names.value(0));
        // The board unpacks with the 1 KiB window it was asked for, as DeflateIO does.
        const std::optional<QByteArray> unpacked = referenceInflate(packed, 10);
        if (!unpackError.isNull()) {
            result = error(unpackError);
        } else if (!unpacked) {
            result = error("OSError: [Errno 22] EINVAL");
        } else {
            files[names.value(1)] = *unpacked;
            if (unpackWrongly && !unpacked->isEmpty())
                files[names.value(1)][0] = char(unpacked->at(0) ^ 1);
        }
    } else if (line.startsWith("zi(")) {
        for (const QString& path : arguments(line))
            result += state(path);
    } else if (line.startsWith("zm(")) {
        const QString path = arguments(line).value(0);
        if (unmakeable.contains(path) || files.contains(path))
            result = error("OSError: [Errno 17] EEXIST");
        else
            folders.insert(path);
    } else if (line.startsWith("zr(")) {
        const QStringList names = arguments(line);
        if (!failRename.isNull())
            result = error(failRename);
        else if (names.size() != 2 || !files.contains(names[0]) || folders.contains(names[1]))
            result = error("OSError: [Errno 2] ENOENT");
        else {
            files[names[1]] = files.take(names[0]);
            name = names[1];
            file = files[name];
        }
    } else if (line.startsWith("import os; os.remove(")) {
        if (!files.remove(arguments(line.mid(10)).value(0)))
            result = error("OSError: [Errno 2] ENOENT");
    } else if (line.startsWith("os.stat(")) {
        const QString path = arguments(line.left(line.indexOf(")[6]") + 1)).value(0);
        result = files.contains(path) ? QByteArray::number(files[path].size()) + "\r\n"
                                      : error("OSError: [Errno 2] ENOENT");
    } else if (line.startsWith("g = open(") || line.startsWith("h = hashlib.sha256(); g = open(")) {
        // A download's base64 lines of 384 bytes each, or the SHA-256 of the file.
        const int from = line.indexOf("open(") + 5;
        const QString path =
            parsePyStringList(
                "[" + QString::fromUtf8(line.mid(from, line.indexOf(", 'rb')") - from)) + "]")
                .value_or(QStringList())
                .value(0);
        const QByteArray content = files.value(path);
        if (line.startsWith("h = "))
            result = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() + "\r\n";
        else
            for (int i = 0; i < content.size(); i += 384)
                result += content.mid(i, 384).toBase64() + "\n";
    } else if (line.startsWith("zw(")) {
        for (const QString& root : arguments(line)) {
            for (const QString& folder : folders)
                if (folder == root || folder.startsWith(root + "/"))
                    result += "['d', " + pyStringLiteral(folder).toUtf8() + "]\r\n";
            for (auto it = files.begin(); it != files.end(); ++it)
                if (it.key() == root || it.key().startsWith(root + "/"))
                    result += "['f', " + pyStringLiteral(it.key()).toUtf8() + ", '" +
                              QByteArray::number(it.value().size()) + "']\r\n";
        }
    } else if (line.startsWith("zd(")) {
        const QString root = arguments(line).value(0);
        for (const QString& path : files.keys())
            if (path == root || path.startsWith(root + "/"))
                files.remove(path);
        for (const QString& path : folders.values())
            if (path == root || path.startsWith(root + "/"))
                folders.remove(path);
    }
    return prompted(line + "\r\n" + result);
}
