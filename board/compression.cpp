/*
 * Packs and unpacks raw deflate data in memory through zlib. Both functions take the whole input
 * at once; packing needs one call, unpacking loops over a fixed buffer. A failure gives an empty
 * array from rawDeflate() and no value from rawInflate().
 */
#include "board/compression.h"

#include <zlib.h>

#include <climits>

QByteArray rawDeflate(const QByteArray& data, int windowBits) {
    z_stream stream{};
    // The negative window size is how zlib is told to leave out header and checksum.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -windowBits, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return QByteArray();
    // deflateBound() gives the worst-case size, so the single Z_FINISH call has room to reach
    // Z_STREAM_END.
    QByteArray packed(int(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = uInt(packed.size());
    const int result = deflate(&stream, Z_FINISH);
    packed.resize(int(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END ? packed : QByteArray();
}

std::optional<QByteArray> rawInflate(const QByteArray& packed, qint64 maxSize, int windowBits) {
    z_stream stream{};
    if (inflateInit2(&stream, -windowBits) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    stream.avail_in = uInt(packed.size());
    QByteArray out;
    char buffer[16384];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            break;
        out.append(buffer, int(sizeof buffer - stream.avail_out));
        // Checked after each buffer, so output passes the limit by at most 16 KiB before unpacking
        // stops.
        if (out.size() > maxSize || out.size() > INT_MAX / 2) {
            result = Z_DATA_ERROR;
            break;
        }
        // A full buffer may mean more output is waiting, so only spare room with no input left
        // counts as a cut stream.
        if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            result = Z_BUF_ERROR; // the stream ended early
            break;
        }
    }
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole)
        return std::nullopt;
    return out;
}
