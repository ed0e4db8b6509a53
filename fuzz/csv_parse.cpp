// CSVParser::ParseFromBuffer on arbitrary bytes, with and without the default
// format, then every getter over the table and just past its edges.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "data/CSVParser.h"
#include "engine/Debug.h"
#include "storage/StorageErrors.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Debug::SetConsoleEnabled(false);
    return 0;
}

namespace {

void Walk(const CSVParser& p) {
    int rows = p.GetRowSize();
    int cols = p.GetColSize();
    for (int x = -1; x <= rows && x < 64; ++x) {
        for (int y = -1; y <= cols + 1 && y < 64; ++y) {
            (void)p.GetString(x, y);
            (void)p.GetBool(x, y);
            try {
                (void)p.GetInt(x, y);
            } catch (const CSVFormatError&) {
            }
            try {
                (void)p.GetUInt(x, y);
            } catch (const CSVFormatError&) {
            }
            try {
                (void)p.GetDouble(x, y);
            } catch (const CSVFormatError&) {
            }
            try {
                (void)p.GetFloat(x, y);
            } catch (const CSVFormatError&) {
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char16_t kSplits[] = {u',', u'\t', u'|', u'，'};
    char16_t split = kSplits[data[0] % 4];
    bool defineMacros = data[0] & 0x80;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    if (defineMacros) (void)CSVParser::ParseMacroFileData(text);
    for (bool defaultFormat : {true, false}) {
        CSVParser p;
        p.SetSplitChar(split);
        try {
            p.ParseFromBuffer(text, defaultFormat);
        } catch (const CSVFormatError&) {
        } catch (const Custom::IOError&) {  // an include naming a file that is not there
        }
        Walk(p);
        (void)CSVParser::GetCharNum(text, split);
    }
    return 0;
}
