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

// Whether the board's file has the SHA-256 `digest`: nothing when it has, or when the board
// can't tell (no hashlib, or none with SHA-256); else why not. Imports hashlib on the board.
// Throws PortError or BoardError.
std::optional<QString> sha256Differs(BoardExchange& board, const QString& name, qint64 size,
                                     const QByteArray& digest);
