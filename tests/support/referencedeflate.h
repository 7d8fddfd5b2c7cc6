#pragma once

#include <QByteArray>
#include <optional>

// Raw deflate streams made and read with zlib directly, as the other side of the line (a board's
// deflate module) would: the tests judge the program's packing against these, not against the
// program's own functions.

// `data` as a raw deflate stream with a window of 2^windowBits bytes, at zlib's `level`.
QByteArray referenceDeflate(const QByteArray& data, int windowBits, int level = 6);
// The bytes of a whole raw deflate stream read with a window of 2^windowBits bytes; nothing
// when zlib refuses it (damaged, or reaching further back than the window).
std::optional<QByteArray> referenceInflate(const QByteArray& packed, int windowBits);
