// A script's sequence of typed reads over a packet body: only the end-of-data
// error may escape, and the position never passes the end.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "engine/Debug.h"
#include "net/BufferReader.h"
#include "net/EndOfDataError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (engine::Debug::SetConsoleEnabled(false), true);
    (void)quiet;
    FuzzedDataProvider in(data, size);
    std::string ops = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 64));
    std::string body = in.ConsumeRemainingBytesAsString();
    net::BufferReader reader(body, "fuzz");
    for (size_t i = 0; i < ops.size(); ++i) {
        uint8_t op = static_cast<uint8_t>(ops[i]);
        int32_t count = static_cast<int8_t>(i + 1 < ops.size() ? ops[i + 1] : 0) * 37;
        try {
            switch (op % 14) {
                case 0:
                    reader.ReadByte();
                    break;
                case 1:
                    reader.ReadSByte();
                    break;
                case 2:
                    reader.ReadShort();
                    break;
                case 3:
                    reader.ReadUShort();
                    break;
                case 4:
                    reader.ReadInt();
                    break;
                case 5:
                    reader.ReadUInt();
                    break;
                case 6:
                    reader.ReadLong();
                    break;
                case 7:
                    reader.ReadULong();
                    break;
                case 8:
                    reader.ReadFloat();
                    break;
                case 9:
                    reader.ReadDouble();
                    break;
                case 10:
                    reader.ReadBool();
                    break;
                case 11: {
                    std::string b = reader.ReadBytes(count);
                    if (b.size() != static_cast<size_t>(count < 0 ? 0 : count)) std::abort();
                    break;
                }
                case 12:
                    reader.ReadUnicodeString(count);
                    break;
                case 13:
                    reader.ReadString(count * 1000);
                    break;
            }
        } catch (const net::EndOfDataError&) {
        }
        if (reader.Position() > reader.Length()) std::abort();
    }
    return 0;
}
