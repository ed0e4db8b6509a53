#include "data/CSVParser.h"

#include <utf8cpp/utf8.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <stdexcept>

#include "engine/Debug.h"
#include "engine/FileRead.h"
#include "engine/Text.h"
#include "storage/StorageErrors.h"

using engine::Debug;

std::map<std::string, std::string> CSVParser::s_DictMacro;
std::vector<std::string> CSVParser::s_ListMacroFileName;

namespace {

// Hands out lines the way a text reader does: "\n", "\r\n" and "\r" end a line,
// a leading byte-order mark is skipped, and nothing follows a final line end.
class LineReader {
public:
    explicit LineReader(std::string_view text) : m_Text(text) {
        if (m_Text.starts_with("\xEF\xBB\xBF")) m_Text.remove_prefix(3);
    }
    std::optional<std::string_view> Next() {
        if (m_Pos >= m_Text.size()) return std::nullopt;
        size_t end = m_Text.find_first_of("\r\n", m_Pos);
        if (end == std::string_view::npos) end = m_Text.size();
        std::string_view line = m_Text.substr(m_Pos, end - m_Pos);
        bool crlf = end + 1 < m_Text.size() && m_Text[end] == '\r' && m_Text[end + 1] == '\n';
        m_Pos = end + (crlf ? 2 : 1);
        return line;
    }

private:
    std::string_view m_Text;
    size_t m_Pos = 0;
};

std::optional<std::string> Utf8Of(char16_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) return std::nullopt;
    std::string out;
    utf8::append(static_cast<uint32_t>(c), std::back_inserter(out));
    return out;
}

// Macro files are small; the cap keeps a table naming a device or a /proc file
// from reading without end.
constexpr size_t kMaxMacroFileBytes = 16u << 20;

// The engine's bounded read; what it refuses is an IOError here.
std::string ReadBytes(const std::string& path, size_t limit) {
    std::optional<std::string> bytes;
    try {
        bytes = engine::ReadRegularFile(path, limit);
    } catch (const engine::FileReadError& e) {
        throw Custom::IOError(e.what());
    }
    if (!bytes) throw Custom::IOError("Cannot find the file", path);
    return std::move(*bytes);
}

}  // namespace

void CSVParser::SetSplitChar(char16_t splitChar) {
    auto utf8 = Utf8Of(splitChar);
    if (!utf8) throw std::invalid_argument("CSVParser.SplitChar: a lone surrogate is no character");
    m_SplitChar = splitChar;
    m_Separator = *utf8;
}

std::vector<std::string> CSVParser::Split(std::string_view line) const {
    std::vector<std::string> cells;
    size_t pos = 0;
    while (true) {
        size_t at = line.find(m_Separator, pos);
        if (at == std::string_view::npos) break;
        cells.emplace_back(line.substr(pos, at - pos));
        pos = at + m_Separator.size();
    }
    cells.emplace_back(line.substr(pos));
    return cells;
}

void CSVParser::ParseFile(const std::string& filePath, bool defaultCSVFormat) {
    ParseFromBuffer(ReadBytes(filePath, engine::MaxReadBytes()), defaultCSVFormat);
}

void CSVParser::ParseFromBuffer(std::string_view data, bool defaultCSVFormat) {
    LineReader reader(data);
    if (defaultCSVFormat) {
        auto first = reader.Next();
        if (first && first->find("#include") != std::string_view::npos) {
            const std::string spaced =
                engine::ReplaceAll(engine::ReplaceAll(*first, "#include", ""), m_Separator, " ");
            std::string path(engine::TrimBlanks(spaced));
            ParseMacroFile(path);
            first = reader.Next();  // the header
        }
        auto types = first ? reader.Next() : std::nullopt;
        if (!types) throw CSVFormatError("CsvParser.Parse: the table has no type line");
        m_TypeArray = Split(*types);
    }
    size_t firstRow = m_ListFileContent.size();
    while (auto line = reader.Next()) {
        if (line->empty()) continue;
        ++m_RowSize;
        m_ListFileContent.push_back(Split(*line));
    }
    if (!m_ListFileContent.empty()) m_ColSize = static_cast<int32_t>(m_ListFileContent[0].size());
    SubstituteMacros(firstRow);
}

// Only the rows of this parse: cells of earlier parses were substituted already.
void CSVParser::SubstituteMacros(size_t firstRow) {
    if (s_DictMacro.empty() || !m_TypeArray) return;
    const auto& types = *m_TypeArray;
    size_t cols = std::min(types.size(), static_cast<size_t>(std::max(m_ColSize, 0)));
    for (size_t i = 0; i < cols; ++i) {
        if (engine::ToLowerAscii(types[i]) != m_MacroStr) continue;
        for (size_t r = firstRow; r < m_ListFileContent.size(); ++r) {
            auto& row = m_ListFileContent[r];
            if (i >= row.size() || row[i].empty()) continue;
            auto it = s_DictMacro.find(row[i]);
            if (it != s_DictMacro.end())
                row[i] = it->second;
            else
                Debug::LogErrorFormat("CsvParser.Parse: macro error, can not find macro {0}",
                                      row[i]);
        }
    }
}

bool CSVParser::ParseMacroFile(const std::string& path) {
    if (std::find(s_ListMacroFileName.begin(), s_ListMacroFileName.end(), path) !=
        s_ListMacroFileName.end())
        return true;
    std::string bytes = ReadBytes(path, kMaxMacroFileBytes);
    // Remembered once read, so a file that failed is tried again next time.
    s_ListMacroFileName.push_back(path);
    return ParseMacroFileData(bytes);
}

bool CSVParser::ParseMacroFileData(std::string_view text) {
    try {
        LineReader reader(text);
        while (auto line = reader.Next()) {
            if (line->find("#define") == std::string_view::npos) continue;
            std::string rest = engine::ReplaceAll(*line, "#define", "");
            size_t eq = rest.find('=');
            if (eq == std::string::npos || rest.find('=', eq + 1) != std::string::npos) {
                Debug::LogErrorFormat("CsvParser.ParseMacroDataImp: MacroData {0} error", rest);
                continue;
            }
            std::string name(engine::TrimBlanks(std::string_view(rest).substr(0, eq)));
            std::string value(engine::TrimBlanks(std::string_view(rest).substr(eq + 1)));
            if (s_DictMacro.count(name)) {
                Debug::LogErrorFormat("CsvParser.ParseMacroDataImp: {0} 宏定义重复", name);
                continue;
            }
            s_DictMacro.emplace(std::move(name), std::move(value));
        }
        return true;
    } catch (const std::exception& e) {
        Debug::LogException(e);
        return false;
    }
}

int32_t CSVParser::GetCharNum(std::string_view str, char16_t key) {
    auto needle = Utf8Of(key);
    if (!needle) return 0;
    int32_t count = 0;
    for (size_t at = str.find(*needle); at != std::string_view::npos;
         at = str.find(*needle, at + needle->size()))
        ++count;
    return count;
}

std::string_view CSVParser::Cell(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || static_cast<size_t>(x) >= m_ListFileContent.size()) return {};
    const auto& row = m_ListFileContent[static_cast<size_t>(x)];
    if (static_cast<size_t>(y) >= row.size()) return {};
    return row[static_cast<size_t>(y)];
}

std::string CSVParser::GetString(int32_t x, int32_t y) const {
    return engine::ReplaceAll(Cell(x, y), "<br>", "\n");
}

void CSVParser::Clear() {
    m_ListFileContent.clear();
    m_RowSize = 0;
    m_ColSize = 0;
    m_TypeArray.reset();
}
