#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// Statements that ask the board about one of its files, and how to read their answers. The
// name is given as it is; the statements quote it. They rely on `os` and `ubinascii`
// being imported, and on `hashlib` for the checksum.

// Prints the file's size in bytes.
QString sizeStatement(const QString& name);
// The size printed in reply to sizeStatement(), or nothing.
std::optional<qint64> sizeInOutput(const QStringList& output);

// Prints the SHA-256 of the file of `size` bytes in hex, read in small pieces so that a large
// file fits in a small board's memory.
QString sha256Statement(const QString& name, qint64 size);
// The digest printed in reply to sha256Statement() (32 bytes), or nothing.
std::optional<QByteArray> sha256InOutput(const QStringList& output);

// Prints the file as base64 lines, each for `pieceSize` bytes of the file (the last for the
// rest), and nothing else.
QString base64Statement(const QString& name, qint64 size, int pieceSize);

// The file's bytes from the lines printed in reply to base64Statement(), each checked: every
// line decodes, and every line but the last holds exactly `pieceSize` bytes. Throws BoardError
// naming the first line that doesn't.
QByteArray decodeBase64Lines(const QStringList& lines, int pieceSize);

class BoardExchange;

// Checks that the board's file has the SHA-256 `digest`, where the board can tell (it has
// hashlib with SHA-256). Imports hashlib on the board. Throws BoardError when the board's
// checksum differs or it names none, PortError when the line fails.
void sha256Check(BoardExchange& board, const QString& name, qint64 size, const QByteArray& digest);
