// Pops of random sizes and records from a fixed array: never past its end, and
// IsEnd once the position is pinned there.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "engine/Debug.h"
#include "net/MemoryInputStream.h"

namespace {
struct Record {
    int32_t a;
    int16_t b;
    uint8_t c[5];
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (engine::Debug::SetConsoleEnabled(false), true);
    (void)quiet;
    FuzzedDataProvider in(data, size);
    int32_t declared = in.ConsumeIntegral<int32_t>();
    int32_t start = in.ConsumeIntegralInRange<int32_t>(-4, 300);
    std::string ops = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 64));
    std::string buffer = in.ConsumeRemainingBytesAsString();
    net::MemoryInputStream stream(buffer, declared, start);
    for (size_t i = 0; i < ops.size(); ++i) {
        int8_t op = static_cast<int8_t>(ops[i]);
        switch (static_cast<uint8_t>(op) % 4) {
            case 0: {
                auto bytes = stream.PopByteArray(op);
                if (bytes && bytes->size() != static_cast<size_t>(op)) std::abort();
                if (op < 0 && bytes) std::abort();
                break;
            }
            case 1:
                stream.Pop<int32_t>();
                break;
            case 2:
                stream.Pop<Record>();
                break;
            case 3:
                stream.Pop<uint8_t>();
                break;
        }
        if (stream.Position() > static_cast<int32_t>(buffer.size()) && !stream.IsEnd())
            std::abort();
    }
    return 0;
}
