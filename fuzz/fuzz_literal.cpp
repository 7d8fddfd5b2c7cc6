// Names as literals: for any name, the literal is printable ASCII (what the board's line
// editor keeps) and reads back as exactly that name.
#include "board/pyliteral.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Any bytes give valid Unicode here: what isn't UTF-8 becomes U+FFFD.
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const QString literal = pyStringLiteral(name);
    for (const QChar c : literal)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            std::abort();
    if (parsePyStringList("[" + literal + "]") != QStringList{name})
        std::abort();
    return 0;
}
