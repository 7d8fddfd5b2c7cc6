// What the transfer's helpers print, and packed streams: any reply reads as states and entries
// or as nothing, without a crash; every entry read is a usable path; any bytes pack and unpack
// to themselves, and any stream unpacks within its bound or not at all.
#include "board/boardhelpers.h"
#include "board/compression.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (const auto states = fileStates(lines, int(lines.size()))) {
        for (const BoardFileState& state : *states)
            if (state.size < 0 || (!state.sha256.isEmpty() && state.sha256.size() != 32))
                std::abort();
    }
    if (const auto entries = walkEntries(lines)) {
        for (const BoardEntry& entry : *entries)
            if (entry.path.isEmpty() || entry.size < 0)
                std::abort();
    }
    if (const auto unpacked = rawInflate(bytes, 1 << 16))
        if (unpacked->size() > (1 << 16))
            std::abort();
    if (rawInflate(rawDeflate(bytes), bytes.size()) != bytes)
        std::abort();
    return 0;
}
