#pragma once
// A simple delimited text table: rows of text cells with typed getters.
//
// Default format (UTF-8, a leading byte-order mark skipped, lines ended by "\n",
// "\r\n" or "\r"):
//   #include <macro file>     optional; names a file of "#define NAME = VALUE" lines
//   header line               ignored
//   type line                 a column typed "macro" (any case) holds macro names
//   data lines                one row each; empty lines skipped
// Cells are cut at every separator; there is no quoting. Macros are shared by every
// parser and live for the rest of the process. Main thread only.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/CSVCell.h"

class CSVParser {
public:
    // The separator, a UTF-16 character (default ","); set it before parsing.
    // Throws std::invalid_argument for a lone surrogate.
    char16_t SplitChar() const { return m_SplitChar; }
    void SetSplitChar(char16_t splitChar);

    // Parses a file (IOError when it cannot be read) or bytes. Rows are appended
    // to those of earlier parses. In the default format a text without a type line,
    // or an include line whose macro file cannot be read, throws CSVFormatError /
    // IOError; macro problems inside the text are only logged.
    void ParseFile(const std::string& filePath, bool defaultCSVFormat = true);
    void ParseFromBuffer(std::string_view data, bool defaultCSVFormat = true);

    // Reads a macro file once per process (true at once for a file already read).
    // Throws IOError when the file cannot be read.
    static bool ParseMacroFile(const std::string& path);
    // Reads "#define" lines from a text; false (logged) when reading fails.
    static bool ParseMacroFileData(std::string_view text);
    // Occurrences of the character `key` in the UTF-8 text `str`.
    static int32_t GetCharNum(std::string_view str, char16_t key);

    int32_t GetRowSize() const { return m_RowSize; }
    int32_t GetColSize() const { return m_ColSize; }

    // Cell x (row), y (column), both from 0, with each "<br>" turned into "\n".
    // A cell beyond the table or beyond its row reads as the empty text.
    std::string GetString(int32_t x, int32_t y) const;
    // The raw cell as a number; an empty cell gives 0; others throw CSVFormatError.
    int32_t GetInt(int32_t x, int32_t y) const { return CSVCell::ToInt(Cell(x, y)); }
    uint32_t GetUInt(int32_t x, int32_t y) const { return CSVCell::ToUInt(Cell(x, y)); }
    float GetFloat(int32_t x, int32_t y) const { return CSVCell::ToFloat(Cell(x, y)); }
    double GetDouble(int32_t x, int32_t y) const { return CSVCell::ToDouble(Cell(x, y)); }
    // False for an empty cell, "0" and "false" in any letter case.
    bool GetBool(int32_t x, int32_t y) const { return CSVCell::ToBool(Cell(x, y)); }

    // The cells of the last type line read, if any.
    const std::optional<std::vector<std::string>>& GetTypeArray() const { return m_TypeArray; }

    // Forgets rows, sizes and the type line; macros stay.
    void Clear();

    static constexpr std::string_view m_MacroStr = "macro";

private:
    std::string_view Cell(int32_t x, int32_t y) const;
    std::vector<std::string> Split(std::string_view line) const;
    void SubstituteMacros(size_t firstRow);

    char16_t m_SplitChar = u',';
    std::string m_Separator = ",";  // m_SplitChar in UTF-8
    std::vector<std::vector<std::string>> m_ListFileContent;
    int32_t m_RowSize = 0;
    int32_t m_ColSize = 0;
    std::optional<std::vector<std::string>> m_TypeArray;

    static std::map<std::string, std::string> s_DictMacro;
    static std::vector<std::string> s_ListMacroFileName;
};
