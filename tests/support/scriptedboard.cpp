#include "scriptedboard.h"

#include "board/pyliteral.h"

#include <QCryptographicHash>

QByteArray ScriptedBoard::answer(QByteArray line) {
    if (line.startsWith('\n'))
        line.remove(0, 1); // the LF of a line sent with CR LF, which ends no line here
    if (line == "\x03" || line == "\x04") {
        paste = false;
        return prompted("\r\n");
    }
    if (line == "\x05") {
        paste = true;
        return prompted("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n", "=== ");
    }
    if (paste)
        return prompted(line + "\r\n", "=== ");
    QByteArray result;
    if (line == "os.listdir()") {
        result = listing + "\r\n";
    } else if (line.startsWith("print([os.getcwd()]")) {
        result = "['/']\r\n";
    } else if (line.startsWith("f = open(")) {
        if (refuseOpen) {
            result = error("OSError: [Errno 30] EROFS");
        } else {
            const auto names =
                parsePyStringList("[" + QString::fromUtf8(line.mid(9, line.size() - 16)) + "]");
            name = names && names->size() == 1 ? names->first() : QString("?");
            file.clear();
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
            file += data;
            result = QByteArray::number(data.size()) + "\r\n";
        }
    } else if (line == "f.close()") {
        open = false;
    } else if (line.startsWith("os.stat(")) {
        result = !statAnswer.isNull() ? statAnswer
                 : refuseOpen         ? error("OSError: [Errno 2] ENOENT")
                                      : QByteArray::number(file.size()) + "\r\n";
    } else if (line == "import hashlib" && !hashlib) {
        result = error("ImportError: no module named 'hashlib'");
    } else if (line.startsWith("h = hashlib.sha256()")) {
        QByteArray hashed = file;
        if (wrongHash)
            hashed[0] = char(hashed[0] ^ 1);
        result = QCryptographicHash::hash(hashed, QCryptographicHash::Sha256).toHex() + "\r\n";
    }
    return prompted(line + "\r\n" + result);
}
