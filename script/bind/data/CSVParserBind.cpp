// Lua exposure of the CSV tables with macros. The separator is a
// one-character string.
#include <utf8.h>

#include "data/CSVParser.h"
#include "script/BindSupport.h"

namespace brio::lua {

void BindCSVParser() {
    using S = const std::string&;
    Binder<CSVParser> b;
    b.Name("CSVParser")
        .Constructor<>()
        .Property(
            "SplitChar",
            [](const CSVParser& p) {
                std::u16string s(1, p.SplitChar());
                return utf8::utf16to8(s);
            },
            [](CSVParser& p, const std::string& c) {
                std::u16string s = utf8::utf8to16(c);
                if (s.size() != 1)
                    throw std::invalid_argument("CSVParser.SplitChar takes one character");
                p.SetSplitChar(s[0]);
            })
        .MethodOf("ParseFile", [](CSVParser& p, S path) { p.ParseFile(path); })
        .Method("ParseFile", &CSVParser::ParseFile)
        .MethodOf("ParseFromBuffer", [](CSVParser& p, S data) { p.ParseFromBuffer(data); })
        .MethodOf("ParseFromBuffer",
                  [](CSVParser& p, S data, bool defaultFormat) {
                      p.ParseFromBuffer(data, defaultFormat);
                  })
        .Method("ParseMacroFile", &CSVParser::ParseMacroFile)
        .Method("ParseMacroFileData", [](S text) { return CSVParser::ParseMacroFileData(text); })
        .Method("GetCharNum",
                [](S str, S key) {
                    std::u16string k = utf8::utf8to16(key);
                    return k.size() == 1 ? CSVParser::GetCharNum(str, k[0]) : 0;
                })
        .Fast<&CSVParser::GetRowSize>("GetRowSize")
        .Fast<&CSVParser::GetColSize>("GetColSize")
        .Fast<&CSVParser::GetString>("GetString")
        .Fast<&CSVParser::GetInt>("GetInt")
        .Fast<&CSVParser::GetUInt>("GetUInt")
        .Fast<&CSVParser::GetFloat>("GetFloat")
        .Fast<&CSVParser::GetDouble>("GetDouble")
        .Fast<&CSVParser::GetBool>("GetBool")
        .Method("GetTypeArray", &CSVParser::GetTypeArray)
        .Method("Clear", &CSVParser::Clear)
        .StaticProperty("m_MacroStr", [] { return std::string(CSVParser::m_MacroStr); });
}

}  // namespace brio::lua
