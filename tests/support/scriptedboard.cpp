#include "scriptedboard.h"

#include "referencedeflate.h"
#include "testliteral.h"

#include <QCryptographicHash>
#include <QStringList>
#include <optional>

namespace {

// The string arguments of a call such as `zi(['a', 'b'])` or `zr('a', 'b')`.
QStringList arguments(const QByteArray& line) {
    QByteArray inner = line.mid(line.indexOf('(') + 1);
    inner.chop(1);
    if (inner.startsWith('['))
        inner = inner.mid(1, inner.size() - 2);
    return TestLiteral::readList("[" + inner + "]").value_or(QStringList());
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

QByteArray ScriptedBoard::ranPaste(const QByteArray& lines) {
    for (const QByteArray& line : lines.split('\n')) {
        if (line.startsWith("zv='"))
            helpers = line.mid(4, line.size() - 5);
        else if (line.startsWith("zv+='"))
            helpers += line.mid(5, line.size() - 6);
    }
    return QByteArray();
}

ScriptedBoard::ScriptedBoard() {
    on("import os; print(repr(os.getcwd()))",
       [this](const QByteArray&) { return "'" + cwd.toUtf8() + "'\r\n"; });
    on("import ubinascii; print(globals().get('zv'))", [this](const QByteArray&) {
        return (helpers.isEmpty() ? QByteArray("None") : helpers) + "\r\n";
    });
    on("os.listdir()", [this](const QByteArray&) { return listing + "\r\n"; });
    // Where packages go: .mpy version 6, the library folder /lib.
    on("import sys,os;print(getattr(sys.implementation,'_mpy'", [this](const QByteArray&) {
        return "6\r\n['/lib']\r\n['" + cwd.toUtf8() + "']\r\n";
    });
    on("l = os.listdir(); print([os.getcwd()", [this](const QByteArray&) {
        // The listing's details: the folder, the count and total length of the names, then
        // each entry's size or 'd'.
        const QStringList names = TestLiteral::readList(listing).value_or(QStringList());
        qint64 length = 0;
        QStringList fields{"/", QString::number(names.size()), QString()};
        for (const QString& n : names) {
            length += n.toUcs4().size();
            fields << (folders.contains(n) ? QString("d") : QString::number(files.value(n).size()));
        }
        fields[2] = QString::number(length);
        return TestLiteral::writeList(fields) + "\r\n";
    });
    on("f = open(", [this](const QByteArray& line) -> Output {
        if (refuseOpen)
            return error("OSError: [Errno 30] EROFS");
        opened = TestLiteral::read(line.mid(9, line.size() - 16)).value_or("?");
        files[opened].clear();
        open = true;
        return {};
    });
    on("w('", [this](const QByteArray& line) -> Output {
        ++chunks;
        if (chunks == refuseChunk) {
            Output continuation;
            continuation.prompt = "... ";
            return continuation;
        }
        if (chunks == failChunk)
            return error("OSError: [Errno 28] ENOSPC");
        if (chunks == silentChunk) {
            Output silent;
            silent.prompt.clear();
            return silent;
        }
        if (!open)
            return error("NameError: name 'f' isn't defined");
        const QByteArray data = QByteArray::fromBase64(line.mid(3, line.size() - 5));
        files[opened] += data;
        return QByteArray::number(data.size()) + "\r\n";
    });
    on("f.close()", [this](const QByteArray&) {
        open = false;
        return Output();
    });
    on("import hashlib", [this](const QByteArray&) {
        return hashlib ? Output() : error("ImportError: no module named 'hashlib'");
    });
    on("import deflate", [this](const QByteArray&) {
        return deflate ? Output() : error("ImportError: no module named 'deflate'");
    });
    on("zc(", [this](const QByteArray& line) -> Output {
        const QStringList names = arguments(line);
        if (!packs) {
            files[names.value(1)] = QByteArray();
            return error("AttributeError: 'DeflateIO' object has no attribute 'write'");
        }
        // The board's packer: zlib's usual level, the 1 KiB window the program asks for.
        files[names.value(1)] = referenceDeflate(files.value(names.value(0)), 10);
        return QByteArray::number(files[names.value(1)].size()) + "\r\n";
    });
    on("zu(", [this](const QByteArray& line) -> Output {
        const QStringList names = arguments(line);
        const QByteArray packed = files.take(names.value(0));
        // The board unpacks with the 1 KiB window it was asked for, as DeflateIO does.
        const std::optional<QByteArray> unpacked = referenceInflate(packed, 10);
        if (!unpackError.isNull())
            return error(unpackError);
        if (!unpacked)
            return error("OSError: [Errno 22] EINVAL");
        files[names.value(1)] = *unpacked;
        if (unpackWrongly && !unpacked->isEmpty())
            files[names.value(1)][0] = char(unpacked->at(0) ^ 1);
        return {};
    });
    on("zi(", [this](const QByteArray& line) {
        QByteArray result;
        for (const QString& path : arguments(line))
            result += state(path);
        return result;
    });
    on("zm(", [this](const QByteArray& line) -> Output {
        const QString path = arguments(line).value(0);
        if (unmakeable.contains(path) || files.contains(path))
            return error("OSError: [Errno 17] EEXIST");
        folders.insert(path);
        return {};
    });
    on("zr(", [this](const QByteArray& line) -> Output {
        const QStringList names = arguments(line);
        if (!failRename.isNull())
            return error(failRename);
        if (names.size() != 2 || !files.contains(names[0]) || folders.contains(names[1]))
            return error("OSError: [Errno 2] ENOENT");
        files[names[1]] = files.take(names[0]);
        name = names[1];
        file = files[name];
        return {};
    });
    on("import os; os.remove(", [this](const QByteArray& line) -> Output {
        if (!files.remove(arguments(line.mid(10)).value(0)))
            return error("OSError: [Errno 2] ENOENT");
        return {};
    });
    on("os.stat(", [this](const QByteArray& line) -> Output {
        const QString path = arguments(line.left(line.indexOf(")[6]") + 1)).value(0);
        return files.contains(path) ? QByteArray::number(files[path].size()) + "\r\n"
                                    : error("OSError: [Errno 2] ENOENT");
    });
    // A download's base64 lines of 384 bytes each, or the SHA-256 of the file.
    const Handler download = [this](const QByteArray& line) {
        const int from = int(line.indexOf("open(")) + 5;
        const QString path =
            TestLiteral::read(line.mid(from, line.indexOf(", 'rb')") - from)).value_or(QString());
        const QByteArray content = files.value(path);
        if (line.startsWith("h = "))
            return Output(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() +
                          "\r\n");
        QByteArray result;
        for (int i = 0; i < content.size(); i += 384)
            result += content.mid(i, 384).toBase64() + "\n";
        return Output(result);
    };
    on("g = open(", download);
    on("h = hashlib.sha256(); g = open(", download);
    on("zw(", [this](const QByteArray& line) {
        QByteArray result;
        for (const QString& root : arguments(line)) {
            for (const QString& folder : folders)
                if (folder == root || folder.startsWith(root + "/"))
                    result += TestLiteral::writeList({"d", folder}) + "\r\n";
            for (auto it = files.begin(); it != files.end(); ++it)
                if (it.key() == root || it.key().startsWith(root + "/"))
                    result += TestLiteral::writeList(
                                  {"f", it.key(), QString::number(it.value().size())}) +
                              "\r\n";
        }
        return result;
    });
    on("zd(", [this](const QByteArray& line) {
        const QString root = arguments(line).value(0);
        for (const QString& path : files.keys())
            if (path == root || path.startsWith(root + "/"))
                files.remove(path);
        for (const QString& path : folders.values())
            if (path == root || path.startsWith(root + "/"))
                folders.remove(path);
        return Output();
    });
}
