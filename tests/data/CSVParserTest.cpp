/*
 * Feeds small tables to CSVParser, from strings and temporary files, and compares the cells read
 * back by row and column, the exceptions and the logged errors. A table is made of optional
 * #include lines, a header line, a type line and then rows; a column typed "macro" has its cells
 * replaced by macro values during the parse. Macros are shared by all parsers and outlive them, so
 * a name defined in one test is still known in later ones, and a new test needs names of its own.
 * Rows belong to one parser and pile up until Clear.
 */
#include "data/CSVParser.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/Debug.h"
#include "storage/StorageErrors.h"
#include "support/TempDir.h"

using engine::LogLevel;

namespace {

// Reads as many cells as GetColSize says, which comes from the first row parsed: a longer later
// row is cut here and a shorter one is filled up with empty strings.
std::vector<std::string> Row(const CSVParser& p, int x) {
    std::vector<std::string> out;
    for (int y = 0; y < p.GetColSize(); ++y) out.push_back(p.GetString(x, y));
    return out;
}

using V = std::vector<std::string>;

TEST(CSVParser, IncludedMacrosReplaceCellsOfMacroColumns) {
    brio::test::TempDir dir;
    // The definitions vary in form: a CR LF ending, a blank line, a comment, two spaces after
    // #define, no spaces around the equals sign and a trailing space. None of them may log an
    // error.
    auto macros =
        dir.Write("macros.txt", "#define SEVEN = 7\r\n\n// comment\n#define  NAME=Bob \n");
    auto table = dir.Write(
        "t.csv", "#include " + macros + "\nid,name,count\nint,string,MACRO\n1,NAME,SEVEN\n");

    engine::LogCapture log;
    CSVParser p;
    p.ParseFile(table);
    ASSERT_EQ(p.GetRowSize(), 1);
    EXPECT_EQ(Row(p, 0), (V{"1", "NAME", "7"}));  // only the macro column is replaced
    EXPECT_EQ(p.GetInt(0, 2), 7);
    EXPECT_EQ(p.GetTypeArray(), (V{"int", "string", "MACRO"}));

    // Separators in the include line count as spaces; unknown names are kept and logged.
    CSVParser q;
    // The last row has an empty cell in the macro column. It stays empty and isn't looked up as a
    // name, so the log holds one entry in all, the one for UNKNOWN.
    q.ParseFromBuffer("#include," + macros + ",\nh,h\nmacro,x\nSEVEN,a\nUNKNOWN,b\n,c\n");
    EXPECT_EQ(q.GetString(0, 0), "7");
    EXPECT_EQ(q.GetString(1, 0), "UNKNOWN");
    EXPECT_EQ(q.GetString(2, 0), "");
    EXPECT_EQ(
        log.Count("CsvParser.Parse: macro error, can not find macro UNKNOWN", LogLevel::Error), 1u)
        << log.Dump();
    EXPECT_EQ(log.Entries().size(), 1u) << log.Dump();
}

TEST(CSVParser, MacroFilesAreReadOnceAndKeepTheFirstDefinition) {
    brio::test::TempDir dir;
    // A second definition of A is logged and ignored, and a line with two equals signs is logged
    // and skipped. Neither makes ParseMacroFile return false.
    auto path = dir.Write("m.txt", "#define A = 1\n#define A = 2\n#define B = 1 = 2\n");
    engine::LogCapture log;
    EXPECT_TRUE(CSVParser::ParseMacroFile(path));
    EXPECT_EQ(log.Count("CsvParser.ParseMacroDataImp: A 宏定义重复", LogLevel::Error), 1u);
    EXPECT_EQ(log.Count("CsvParser.ParseMacroDataImp: MacroData  B = 1 = 2 error", LogLevel::Error),
              1u)
        << log.Dump();

    dir.Write("m.txt", "#define A = 9\n#define C = 3\n");  // not read again
    CSVParser p;
    p.ParseFromBuffer("#include " + path + "\nh,h\nmacro,macro\nA,C\n");
    // A keeps its first value 1, although the file now says 9. C is in the new text of a path
    // already read, so it is unknown and the cell keeps its name.
    EXPECT_EQ(Row(p, 0), (V{"1", "C"}));

    // Text given directly is parsed at once, and a line without #define is passed over without
    // failing the call. The next parser has no #include and still finds C, since the macros are
    // shared.
    EXPECT_TRUE(CSVParser::ParseMacroFileData("#define C = 3\nplain = line\n"));
    CSVParser q;
    q.ParseFromBuffer("h\nmacro\nC\n");
    EXPECT_EQ(q.GetString(0, 0), "3");
}

TEST(CSVParser, MissingMacroFileFailsTheParseAndIsTriedAgain) {
    brio::test::TempDir dir;
    std::string path = dir.Str() + "/late.txt";
    std::string table = "#include " + path + "\nh\nmacro\nL\n";
    CSVParser p;
    // A failed read must not mark the path as done; otherwise the second parse of the same table,
    // once the file exists, would not find L.
    EXPECT_THROW(p.ParseFromBuffer(table), Custom::IOError);
    EXPECT_EQ(p.GetRowSize(), 0);

    dir.Write("late.txt", "#define L = later\n");
    p.ParseFromBuffer(table);
    EXPECT_EQ(p.GetString(0, 0), "later");
    // The include line counts as neither header nor type line, so one line after it is still too
    // few. In the next case the path is a directory, which fails like a missing file.
    EXPECT_THROW(p.ParseFromBuffer("#include " + path + "\nheader only\n"), CSVFormatError);
    EXPECT_THROW(p.ParseFromBuffer("#include " + dir.Str() + "\nh\nt\n"), Custom::IOError);
}

TEST(CSVParser, CellsAndLines) {
    // Blank lines are skipped among the rows, but a blank second line still counts as the type
    // line: "h\r\n\r\n" parses to no rows and doesn't throw. CR LF, a lone CR and a lone LF all
    // end a line, and the last row needs no line end.
    struct Case {
        const char* name;
        std::string text;
        char16_t split;
        std::vector<V> rows;
    } cases[] = {
        {"empty and trailing cells", "h\nt\na,,b\na,b,\n", u',', {{"a", "", "b"}, {"a", "b", ""}}},
        {"tab separator", "h\nt\nx,y\tz\n", u'\t', {{"x,y", "z"}}},
        {"wide separator", "h\nt\n甲，乙，\n", u'，', {{"甲", "乙", ""}}},
        {"line ends and bom",
         "\xEF\xBB\xBFh\r\nt\r1,2\r\n\r\n\n3,4",
         u',',
         {{"1", "2"}, {"3", "4"}}},
        {"no rows", "h\nt\n", u',', {}},
        {"header only line ends", "h\r\n\r\n", u',', {}},
    };
    for (auto& c : cases) {
        CSVParser p;
        p.SetSplitChar(c.split);
        p.ParseFromBuffer(c.text);
        ASSERT_EQ(p.GetRowSize(), static_cast<int>(c.rows.size())) << c.name;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            V got;
            for (size_t y = 0; y < c.rows[i].size(); ++y)
                got.push_back(p.GetString(int(i), int(y)));
            EXPECT_EQ(got, c.rows[i]) << c.name;
        }
        if (!c.rows.empty()) {
            EXPECT_EQ(p.GetColSize(), static_cast<int>(c.rows[0].size())) << c.name;
        }
    }
    CSVParser p;
    // A lone surrogate is half of a UTF-16 pair and no character by itself. The refused call
    // leaves the default comma in place.
    EXPECT_THROW(p.SetSplitChar(u'\xD800'), std::invalid_argument);
    EXPECT_EQ(p.SplitChar(), u',');
}

TEST(CSVParser, TextWithoutTypeLineIsAnErrorUnlessPlainFormat) {
    // Each text lacks a second line: "\r\n" is a blank header with nothing after it.
    for (std::string text : {"", "only header\n", "\r\n"}) {
        CSVParser p;
        EXPECT_THROW(p.ParseFromBuffer(text), CSVFormatError) << text;
        EXPECT_EQ(p.GetRowSize(), 0);
    }
    CSVParser plain;
    // With `false` there is no header, type line or include handling. The four lines give three
    // rows, as the blank one is skipped, and the #include line is kept as an ordinary cell.
    plain.ParseFromBuffer("a,b\n\n#include nothing\nc\n", false);
    EXPECT_EQ(plain.GetRowSize(), 3);
    EXPECT_EQ(plain.GetString(1, 0), "#include nothing");
    EXPECT_EQ(plain.GetTypeArray(), std::nullopt);
}

TEST(CSVParser, TypedGetters) {
    CSVParser p;
    p.ParseFromBuffer(
        "h\nt\n"
        "FALSE,0,no,1,false,,x\n"
        " 42 ,+5,-3,,4294967295,2147483648,x\n"
        "1.5,-2e3,x<br>y,<br>,abc,1.5.5,\n"
        "short\n");
    // Just an empty cell, "0" and "false" in either case shown read as false; other text is true,
    // even "no" in column 2.
    struct BoolCase {
        int y;
        bool want;
    } bools[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, false}, {5, false}, {6, true}};
    for (auto& c : bools) EXPECT_EQ(p.GetBool(0, c.y), c.want) << c.y;

    EXPECT_EQ(p.GetInt(1, 0), 42);
    EXPECT_EQ(p.GetInt(1, 1), 5);
    EXPECT_EQ(p.GetInt(1, 2), -3);
    EXPECT_EQ(p.GetInt(1, 3), 0);
    // The largest 32-bit unsigned value, 2^32 - 1, still fits. The next cell, 2147483648, is 2^31,
    // one more than an int holds, and throws instead of wrapping round.
    EXPECT_EQ(p.GetUInt(1, 4), 4294967295u);
    EXPECT_THROW(p.GetInt(1, 5), CSVFormatError);  // out of range
    EXPECT_THROW(p.GetUInt(1, 2), CSVFormatError);
    EXPECT_THROW(p.GetInt(1, 6), CSVFormatError);
    EXPECT_FLOAT_EQ(p.GetFloat(2, 0), 1.5f);
    EXPECT_DOUBLE_EQ(p.GetDouble(2, 1), -2000.0);
    // The whole cell must be a number: "1.5.5" isn't read as 1.5 with the rest dropped. An empty
    // cell is no error and gives 0.
    EXPECT_THROW(p.GetDouble(2, 5), CSVFormatError);
    EXPECT_DOUBLE_EQ(p.GetDouble(2, 6), 0.0);

    EXPECT_EQ(p.GetString(2, 2), "x\ny");
    EXPECT_EQ(p.GetString(2, 3), "\n");
    EXPECT_THROW(p.GetInt(2, 3), CSVFormatError);  // numbers read the raw cell

    // Short rows and cells outside the table read as empty.
    EXPECT_EQ(p.GetString(3, 5), "");
    EXPECT_EQ(p.GetInt(3, 5), 0);
    EXPECT_EQ(p.GetString(99, 0), "");
    EXPECT_EQ(p.GetString(-1, -1), "");
}

TEST(CSVParser, LaterParsesAppendUntilCleared) {
    EXPECT_TRUE(CSVParser::ParseMacroFileData("#define M = 7\n#define N = 8\n"));
    engine::LogCapture log;
    CSVParser p;
    p.ParseFromBuffer("h\nmacro,x\nM,1\n");
    // The second text brings its own header and type line, and its row is longer than the first
    // row. The third cell can still be read at column 2, though GetColSize stays 2.
    p.ParseFromBuffer("h\nmacro\nN,2,3\n");
    EXPECT_EQ(p.GetRowSize(), 2);
    EXPECT_EQ(p.GetColSize(), 2);  // from the very first row
    EXPECT_EQ(Row(p, 0), (V{"7", "1"}));
    EXPECT_EQ(p.GetString(1, 0), "8");
    EXPECT_EQ(p.GetString(1, 2), "3");
    EXPECT_TRUE(log.Entries().empty()) << log.Dump();  // earlier rows are not looked up again

    p.Clear();
    EXPECT_EQ(p.GetRowSize(), 0);
    EXPECT_EQ(p.GetColSize(), 0);
    EXPECT_EQ(p.GetTypeArray(), std::nullopt);
    // After Clear the width is taken afresh from the next first row, here 1 and no longer 2.
    p.ParseFromBuffer("a\n", false);
    EXPECT_EQ(p.GetColSize(), 1);
}

TEST(CSVParser, CharNum) {
    EXPECT_EQ(CSVParser::GetCharNum("a,b,,c", u','), 3);
    // Characters are counted, not bytes: the wide comma takes three bytes in UTF-8 and counts
    // once.
    EXPECT_EQ(CSVParser::GetCharNum("甲，乙，", u'，'), 2);
    EXPECT_EQ(CSVParser::GetCharNum("", u','), 0);
}

}  // namespace
