// The replies the upload, the download and the listing judge: any bytes are read without a
// crash, and a prompt is found only where the reply really ends with one.
#include "board/boardexchange.h"
#include "board/boardfile.h"
#include "board/replytext.h"
#include "text/utf8decoder.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    for (int lines = 0; lines <= 3; ++lines) {
        switch (promptAtEnd(bytes, lines)) {
        case BoardPrompt::None:
            break;
        case BoardPrompt::Primary:
            if (!bytes.endsWith(">>> ") || bytes.count('\n') < lines)
                std::abort();
            break;
        case BoardPrompt::Paste:
            if (!bytes.endsWith("=== ") || bytes.count('\n') < lines)
                std::abort();
            break;
        case BoardPrompt::Continuation:
            if (!bytes.endsWith(' ') || !bytes.contains("... ") || bytes.count('\n') < lines)
                std::abort();
            break;
        }
    }
    const std::optional<QString> text = Utf8Decoder::strict(bytes);
    if (!text)
        return 0;
    const QStringList output = replyOutput(*text);
    replyError(*text);
    errorInOutput(output);
    sizeInOutput(output);
    if (std::optional<QByteArray> digest = sha256InOutput(output); digest && digest->size() != 32)
        std::abort();
    try {
        const QByteArray content = decodeBase64Lines(output, 384);
        if (content.size() > output.size() * 384)
            std::abort();
    } catch (const BoardError&) {
        // A damaged transfer, as it should be reported.
    }
    return 0;
}
