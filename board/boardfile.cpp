/*
 * Builds one-line Python statements that make the board print a file's size, checksum or base64
 * content, and reads the printed lines back into values. Each statement has a matching reader, and
 * sha256Check() is the one that sends its statement itself. The size passed in fixes how many
 * pieces the board reads, so it has to be the file's present size: one too small leaves the tail
 * unread.
 */
#include "board/boardfile.h"
#include "board/boardexchange.h"
#include "board/pyliteral.h"
#include "board/replytext.h"

#include <QRegularExpression>

namespace {

// The board hashes its file in pieces of this size.
constexpr qint64 hashPieceSize = 256;

// Rounds up so that a partial last piece counts: 513 bytes in pieces of 256 give (513 + 255) / 256
// = 3. An empty file gives 0, so the board's loop reads nothing.
qint64 pieces(qint64 size, qint64 pieceSize) {
    return (size + pieceSize - 1) / pieceSize;
}

} // namespace

QString sizeStatement(const QString& name) {
    return "os.stat(" + pyStringLiteral(name) + ")[6]";
}

std::optional<qint64> sizeInOutput(const QStringList& output) {
    // Anchored at both ends, so digits inside an echoed statement or a file name are not taken for
    // the size.
    static const QRegularExpression number(QStringLiteral("^\\s*(\\d+)\\s*$"));
    for (const QString& line : output) {
        const QRegularExpressionMatch match = number.match(line);
        if (match.hasMatch())
            return match.captured(1).toLongLong();
    }
    return std::nullopt;
}

// No compound statement fits on one typed line, so the pieces are taken by a generator that
// any() runs to its end (every update() returns None).
QString sha256Statement(const QString& name, qint64 size) {
    return "h = hashlib.sha256(); g = open(" + pyStringLiteral(name) +
           ", 'rb'); z = any(h.update(g.read(" + QString::number(hashPieceSize) +
           ")) for i in range(" + QString::number(pieces(size, hashPieceSize)) +
           ")); g.close(); print(ubinascii.hexlify(h.digest()).decode())";
}

std::optional<QByteArray> sha256InOutput(const QStringList& output) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    for (const QString& line : output)
        if (hex.match(line).hasMatch())
            return QByteArray::fromHex(line.toLatin1());
    return std::nullopt;
}

// b2a_base64() already ends its text with a newline, hence end=''. A second newline would put
// blank lines between the pieces, which decodeBase64Lines() rejects as empty.
QString base64Statement(const QString& name, qint64 size, int pieceSize) {
    return "g = open(" + pyStringLiteral(name) +
           ", 'rb'); z = any(print(ubinascii.b2a_base64(g.read(" + QString::number(pieceSize) +
           ")).decode(), end='') for i in range(" + QString::number(pieces(size, pieceSize)) +
           ")); g.close()";
}

void sha256Check(BoardExchange& board, const QString& name, qint64 size,
                 const QByteArray& digest) {
    // An import that fails means there is nothing to compare with, so the check ends without an
    // error.
    if (replyError(BoardExchange::text(board.command(QStringLiteral("import hashlib")))))
        return;
    const QStringList output = board.ask(sha256Statement(name, size));
    if (const std::optional<QByteArray> onBoard = sha256InOutput(output)) {
        if (*onBoard == digest)
            return;
        throw BoardError(BoardError::Kind::ChecksumDiffers);
    }
    // A board whose hashlib has no SHA-256 says so.
    if (errorInOutput(output).value_or(QString()).startsWith(QLatin1String("AttributeError")))
        return;
    throw BoardError(BoardError::Kind::NoChecksum);
}

QByteArray decodeBase64Lines(const QStringList& lines, int pieceSize) {
    QByteArray content;
    for (int i = 0; i < lines.size(); ++i) {
        const auto decoded = QByteArray::fromBase64Encoding(
            lines[i].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        const bool last = i == lines.size() - 1;
        const int size = int(decoded.decoded.size());
        // A short line is accepted only at the end: 600 bytes in pieces of 256 arrive as 256, 256
        // and 88.
        if (!decoded || size == 0 || size > pieceSize || (!last && size != pieceSize))
            throw BoardError(BoardError::Kind::Damaged,
                             QStringLiteral("Zeile %1 der Übertragung ist beschädigt").arg(i + 1));
        content += decoded.decoded;
    }
    return content;
}
