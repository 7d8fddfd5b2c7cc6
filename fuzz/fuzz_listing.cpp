// The listing: any reply to "import os" + "os.listdir()" gives a list of names without a crash,
// and a list the board could print parses to names that, written back as literals, parse to
// the same names.
#include "board/listing.h"
#include "board/pyliteral.h"
#include "text/utf8decoder.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QList<QByteArray> lines = linesOf(bytes);
    if (std::optional<QString> listing = Utf8Decoder::strict(lines.value(listingIndex(lines))))
        namesOfListing(*listing);

    if (std::optional<QString> text = Utf8Decoder::strict(bytes)) {
        if (std::optional<QStringList> names = parsePyStringList(*text)) {
            QStringList literals;
            for (const QString& name : *names)
                literals << pyStringLiteral(name);
            if (parsePyStringList("[" + literals.join(", ") + "]") != names)
                std::abort();
        }
    }
    return 0;
}
