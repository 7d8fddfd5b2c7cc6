// The plotter's lines: any text reads as a line of numbers or as nothing, quickly and without a
// crash; what it reads has one name per value, at most a line's worth, and finite values or
// NaN (a gap).
#include "plot/lineparser.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    if (const std::optional<PlotLine> parsed = parsePlotLine(line)) {
        if (parsed->names.size() != parsed->values.size() || parsed->values.isEmpty())
            std::abort();
        for (const double v : parsed->values)
            if (std::isinf(v))
                std::abort();
        for (const QString& name : parsed->names)
            if (name.isEmpty())
                std::abort();
    }
    return 0;
}
