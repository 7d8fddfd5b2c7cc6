#pragma once

#include <QByteArray>
#include <optional>

// Raw deflate streams (no zlib or gzip header) with a small window, as MicroPython's
// deflate.DeflateIO(stream, deflate.RAW, windowBits) reads and writes them. A board needs
// 2^windowBits bytes of memory for the window, so uploads use the smallest window that still
// packs source code well.
constexpr int boardWindowBits = 10;

// `data` packed at the highest level with a window of 2^windowBits bytes.
QByteArray rawDeflate(const QByteArray& data, int windowBits = boardWindowBits);

// The unpacked bytes of a whole raw deflate stream, or nothing when the stream is damaged,
// incomplete, followed by anything, or would unpack to more than `maxSize` bytes.
std::optional<QByteArray> rawInflate(const QByteArray& packed, qint64 maxSize,
                                     int windowBits = boardWindowBits);
