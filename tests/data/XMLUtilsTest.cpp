/*
 * Tests the conversions between table text and typed values, along with small helpers for digests,
 * bits, random choice and time. GetValue has two entries, one driven by a registry type and one by
 * a template argument, and the helpers at the top run both so that they cannot drift apart. Lists
 * and maps are first split into texts by ParseList and ParseMap, then each piece goes through the
 * scalar conversion. How a failure shows depends on the function: scalars throw, shapes become
 * zero with a log entry, and the fixed-type map parsers skip the entry with a warning.
 */
#include "data/XMLUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include "data/DataErrors.h"
#include "engine/Debug.h"
#include "support/TempDir.h"

using Custom::ArgumentError;
using Custom::FormatError;
using Custom::OrderedMap;
using Custom::OverflowError;
using Custom::XMLUtils;
using engine::LogCapture;
using engine::LogLevel;
using engine::TypeRegistry;
using engine::Variant;

namespace {

// The gap at 2 and the one-byte base let the tests try a value without a name and a number too
// large for the type.
enum class Level : uint8_t { Low = 1, High = 3 };

// Runs the registry path. A type without a text form gives no value, which is turned into an
// exception here so that a test fails clearly instead of reading an empty optional.
template <typename T>
Variant Convert(std::string_view text) {
    auto v = XMLUtils::GetValue(text, &TypeRegistry::Get<T>());
    if (!v) throw std::logic_error("no value");
    return *v;
}

// Both paths agree: the registry path and the typed path.
template <typename T>
void ExpectInteger(std::string_view text, int64_t want) {
    EXPECT_EQ(Convert<T>(text).AsInt(), want) << text;
    // The cast to int64_t lets one helper serve every integer type whose values fit it; the
    // largest uint64_t values do not and are checked separately.
    EXPECT_EQ(static_cast<int64_t>(XMLUtils::GetValue<T>(text)), want) << text;
}

// The error type comes first because it must be spelled out. Both paths have to throw that type,
// not merely something.
template <typename E, typename T>
void ExpectThrows(std::string_view text) {
    EXPECT_THROW(Convert<T>(text), E) << text;
    EXPECT_THROW(XMLUtils::GetValue<T>(text), E) << text;
}

}  // namespace

TEST(XMLUtilsGetValue, IntegersRoundHalvesToEvenThroughADouble) {
    // Halves go to the even neighbour: 2.5 to 2, 3.5 to 4 and -2.5 to -2. The slightest excess, as
    // in 2.500001, rounds up as usual.
    ExpectInteger<int32_t>("2.5", 2);
    ExpectInteger<int32_t>("3.5", 4);
    ExpectInteger<int32_t>("-2.5", -2);
    ExpectInteger<int32_t>("2.500001", 3);
    ExpectInteger<int32_t>("1e3", 1000);
    ExpectInteger<int32_t>(" +7 ", 7);
    // Range is checked after rounding. -2147483648.5 is a tie whose even side is the minimum
    // itself, so it fits, while 2147483647.5 below goes up to 2147483648 and does not.
    ExpectInteger<int32_t>("-2147483648.5", INT32_MIN);
    ExpectInteger<int32_t>("2147483647", INT32_MAX);
    ExpectInteger<uint8_t>("255", 255);
    ExpectInteger<int8_t>("-128", -128);
    ExpectInteger<uint16_t>("65535.4", 65535);
    ExpectInteger<int16_t>("-32768", -32768);
    // Rounds to zero and is accepted, whereas -0.6 further down rounds to -1 and is out of range
    // for an unsigned type.
    ExpectInteger<uint32_t>("-0.4", 0);
    ExpectInteger<uint32_t>("4294967295", UINT32_MAX);
    ExpectInteger<int64_t>("-9223372036854775808", INT64_MIN);
    // Through a double: 2^53 + 1 loses its last digit.
    ExpectInteger<int64_t>("9007199254740993", 9007199254740992);
    // This is 2^64 - 2048, the largest double below 2^64. It exceeds INT64_MAX, so ExpectInteger
    // cannot carry it.
    EXPECT_EQ(XMLUtils::GetValue<uint64_t>("18446744073709549568"), 18446744073709549568ull);

    // "inf" and "nan" are read as numbers and fail for having no integer value, so they give the
    // overflow error, not the format one.
    for (auto text : {"2147483647.5", "2147483648", "1e10", "inf", "nan"})
        ExpectThrows<OverflowError, int32_t>(text);
    ExpectThrows<OverflowError, uint8_t>("256");
    ExpectThrows<OverflowError, uint8_t>("-1");
    ExpectThrows<OverflowError, uint32_t>("-0.6");
    // Exactly 2^63, one above the maximum. The next line does the same with 2^64.
    ExpectThrows<OverflowError, int64_t>("9223372036854775808");
    ExpectThrows<OverflowError, uint64_t>("18446744073709551616");
    // Blank text, an unfinished exponent, hexadecimal, a decimal comma, doubled signs and inner
    // spaces are not numbers. The whole text has to be used up: "1 2" does not read as 1.
    for (auto text : {"abc", "", " ", "1e", "0x10", "1,5", "+-1", "1 2", "--1", "1.2.3"})
        ExpectThrows<FormatError, int32_t>(text);
}

TEST(XMLUtilsGetValue, FloatsAndDoubles) {
    EXPECT_EQ(Convert<float>("1.5").AsFloat(), 1.5);
    EXPECT_EQ(Convert<float>("0.1").AsFloat(), static_cast<double>(0.1f));  // parsed as a float
    EXPECT_EQ(XMLUtils::GetValue<float>(" -2e3 "), -2000.0f);
    EXPECT_EQ(XMLUtils::GetValue<float>("1e-50"), 0.0f);  // underflow reads as zero
    EXPECT_EQ(XMLUtils::GetValue<float>(".5"), 0.5f);
    EXPECT_TRUE(std::isinf(XMLUtils::GetValue<float>("-Infinity")));
    EXPECT_EQ(Convert<double>("0.1").AsFloat(), 0.1);
    EXPECT_EQ(XMLUtils::GetValue<double>("1e308"), 1e308);
    // The largest float is about 3.4e38, so 1e39 is refused rather than turned into infinity,
    // although the written word "-Infinity" is accepted.
    ExpectThrows<OverflowError, float>("1e39");
    ExpectThrows<OverflowError, double>("1e400");
    ExpectThrows<FormatError, float>("1.5f");
    ExpectThrows<FormatError, double>("");
}

TEST(XMLUtilsGetValue, BooleansAndText) {
    // Words may be padded and in any case, but the digits must stand alone: " TRUE " is accepted
    // here and " 1 " is refused below.
    const std::pair<const char*, bool> ok[] = {{"0", false},         {"1", true},
                                               {" TRUE ", true},     {"false", false},
                                               {"\tFaLsE\n", false}, {"True", true}};
    for (auto [text, want] : ok) {
        EXPECT_EQ(Convert<bool>(text).AsBool(), want) << text;
        EXPECT_EQ(XMLUtils::GetValue<bool>(text), want) << text;
    }
    for (auto text : {"yes", " 1 ", "", "01", "2", "truee"}) ExpectThrows<FormatError, bool>(text);

    // Text is passed on unchanged, outer spaces included; trimming is left to the callers that
    // split lists or rows.
    EXPECT_EQ(Convert<std::string>("  a b  ").AsString(), "  a b  ");
    EXPECT_EQ(Convert<std::string>("").AsString(), "");
    EXPECT_EQ(XMLUtils::GetValue<std::string>(" x "), " x ");
}

TEST(XMLUtilsGetValue, EnumsConvertAsTheirUnderlyingInteger) {
    EXPECT_EQ(Convert<Level>("3").AsInt(), 3);
    EXPECT_EQ(XMLUtils::GetValue<Level>("3"), Level::High);
    EXPECT_EQ(XMLUtils::GetValue<Level>("2"), static_cast<Level>(2));  // any value of the integer
    // 300 does not fit the enum's uint8_t base. Names such as "High" are not looked up and count
    // as badly formed numbers.
    ExpectThrows<OverflowError, Level>("300");
    ExpectThrows<FormatError, Level>("High");
}

TEST(XMLUtilsGetValue, ShapesAreZeroWhenTheyDoNotParse) {
    LogCapture log;
    auto v3 = engine::reflect::FromVariant<engine::Vector3>(Convert<engine::Vector3>("1.5,2,0"));
    EXPECT_EQ(v3, (engine::Vector3{1.5f, 2, 0}));
    auto color =
        engine::reflect::FromVariant<engine::Color>(Convert<engine::Color>("255,128,0,255"));
    EXPECT_FLOAT_EQ(color.r, 1.0f);
    // Colour parts are written as 0 to 255 and divided by 255: 128 / 255 is about 0.50196.
    EXPECT_NEAR(color.g, 0.50196f, 1e-5);
    EXPECT_EQ(color.b, 0.0f);
    EXPECT_EQ(color.a, 1.0f);
    EXPECT_EQ(engine::reflect::FromVariant<engine::Rect>(Convert<engine::Rect>("1,2,3,4")),
              (engine::Rect{1, 2, 3, 4}));
    // A shape that does not parse gives zeros instead of throwing, and here the bad number is
    // logged once.
    EXPECT_EQ(XMLUtils::GetValue<engine::Vector2>("1,x"), engine::Vector2{});
    EXPECT_EQ(XMLUtils::GetValue<engine::Quaternion>("1,2"), (engine::Quaternion{0, 0, 0, 0}));
    EXPECT_EQ(engine::reflect::FromVariant<engine::Vector4>(Convert<engine::Vector4>("")),
              engine::Vector4{});
    EXPECT_EQ(log.Count("Parse Vector2 error: 1,x", LogLevel::Error), 1u);
}

TEST(XMLUtilsGetValue, MapsConvertKeysAndValuesAndRefuseARepeatedKey) {
    auto v = Convert<std::map<int32_t, std::string>>("1:a,2:b");
    EXPECT_EQ((engine::reflect::FromVariant<std::map<int32_t, std::string>>(v)),
              (std::map<int32_t, std::string>{{1, "a"}, {2, "b"}}));
    // Text order is kept.
    auto ordered = XMLUtils::GetValue<OrderedMap<std::string, int32_t>>("b:2,a:1");
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered.front().first, "b");
    EXPECT_EQ((XMLUtils::GetValue<std::unordered_map<int64_t, float>>("5:1.5")),
              (std::unordered_map<int64_t, float>{{5, 1.5f}}));

    // "1" and "01" differ as text, so splitting keeps both, but they convert to the same key. That
    // is an error, since one of the two values would be lost.
    ExpectThrows<ArgumentError, std::map<int32_t, std::string>>("1:a,01:b");
    ExpectThrows<ArgumentError, std::map<int32_t, int32_t>>(
        "1:1, 1:2");  // " 1" is another text, the same key
    ExpectThrows<FormatError, std::map<int32_t, int32_t>>("1:x");
    {
        LogCapture log;  // a repeat within the text is ParseMap's warning, not an error
        // Here the keys are the same text, so the splitter has already dropped the second entry
        // and the conversion sees only 1:2.
        EXPECT_EQ((XMLUtils::GetValue<std::map<int32_t, int32_t>>("1:2,1:3")),
                  (std::map<int32_t, int32_t>{{1, 2}}));
        EXPECT_EQ(log.Count("already exist", LogLevel::Warning), 1u);
    }
}

TEST(XMLUtilsGetValue, ListsConvertEachItem) {
    // The empty item between the two commas is skipped, and the spaces around the others are
    // trimmed before conversion.
    EXPECT_EQ((XMLUtils::GetValue<std::vector<int32_t>>(" 1,2 ,,3 ")),
              (std::vector<int32_t>{1, 2, 3}));
    auto v = Convert<std::vector<std::string>>(" a , b ");
    EXPECT_EQ(engine::reflect::FromVariant<std::vector<std::string>>(v),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(Convert<std::vector<bool>>("").AsList().empty());
    // The blank item is an empty text, which is no number.
    ExpectThrows<FormatError, std::vector<int32_t>>(" 1, ,2 ");
    // The comma separates list items first, so each vector gets a single number, "1" and then "2".
    // That is the wrong number of parts and gives two zero vectors.
    auto nested =
        XMLUtils::GetValue<std::vector<engine::Vector2>>("1,2");  // items are single numbers
    EXPECT_EQ(nested, (std::vector<engine::Vector2>{{}, {}}));
}

// A null type, the generic Variant and a scene node cannot be read from text. The answer is
// "none", which callers can tell from a conversion error.
TEST(XMLUtilsGetValue, TypesWithoutATextFormGiveNone) {
    EXPECT_EQ(XMLUtils::GetValue("1", nullptr), std::nullopt);
    EXPECT_EQ(XMLUtils::GetValue("1", &TypeRegistry::Get<Variant>()), std::nullopt);
    EXPECT_EQ(XMLUtils::GetValue("1", &TypeRegistry::Get<engine::Node>()), std::nullopt);
}

// Text in the tables uses a decimal point wherever the program runs. The test switches the process
// to a locale with a decimal comma, where C functions such as strtod would stop at the point and
// read "1.5" as 1.
TEST(XMLUtilsGetValue, NumbersIgnoreTheProcessLocale) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8",
                           "ru_RU.UTF-8", "de_DE",      "fr_FR"};
    const char* found = nullptr;
    for (const char* n : names)
        if (std::setlocale(LC_ALL, n)) {
            found = n;
            break;
        }
    // Declared outside the block below because the folder must still exist while the locale built
    // in it is in use.
    brio::test::TempDir localeDir;
    if (!found) {
        // Build one from the locale sources (Debian's "locales") into a private folder.
        std::string cmd =
            "localedef -i de_DE -f UTF-8 " + localeDir.Str() + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) {
            // glibc looks for locales in the folder named by LOCPATH, so this has to be set before
            // the setlocale call.
            setenv("LOCPATH", localeDir.Str().c_str(), 1);
            if (std::setlocale(LC_ALL, "de_DE.UTF-8")) found = "de_DE.UTF-8";
        }
    }
    if (!found) GTEST_SKIP() << "no locale with ',' decimals could be installed or built";
    // Makes sure the switch took effect; with a point as the separator the checks below would pass
    // without proving anything.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_EQ(XMLUtils::GetValue<double>("1.5"), 1.5);
    EXPECT_EQ(XMLUtils::GetValue<float>("2.25"), 2.25f);
    EXPECT_EQ(XMLUtils::GetValue<int32_t>("2.5"), 2);
    // The locale must not widen what is accepted either: a decimal comma stays an error.
    EXPECT_THROW(XMLUtils::GetValue<double>("1,5"), FormatError);
    EXPECT_EQ(XMLUtils::GetValue<engine::Vector2>("0.5,1.5"), (engine::Vector2{0.5f, 1.5f}));
    EXPECT_EQ(XMLUtils::PackList(std::vector<double>{0.5}), "0.5");
    // The locale belongs to the whole process, so it is put back for whatever runs next.
    std::setlocale(LC_ALL, "C");
}

TEST(XMLUtilsParseMap, SplitsEntriesAndWarnsAboutBadOnes) {
    LogCapture log;
    // Entries are numbered from 0, which makes the repeated a:2 number 1 and the lone b number 2.
    // The first value of a repeated key stays.
    auto m = XMLUtils::ParseMap("a:1,a:2,b");
    EXPECT_EQ(m, (XMLUtils::TextMap{{"a", "1"}}));
    EXPECT_EQ(log.Messages(LogLevel::Warning),
              (std::vector<std::string>{"Key a already exist, index 1 of a:1,a:2,b.",
                                        "KeyValuePair are not match: b, index 2 of a:1,a:2,b."}));
    log.Clear();

    // An empty entry between commas is skipped without a warning.
    EXPECT_EQ(XMLUtils::ParseMap("a:1,,b:2"), (XMLUtils::TextMap{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(XMLUtils::ParseMap(" a : 1 "), (XMLUtils::TextMap{{" a ", " 1 "}}));  // untrimmed
    // An entry needs exactly one separator, but either side of it may be empty.
    EXPECT_EQ(XMLUtils::ParseMap("a:,:b"), (XMLUtils::TextMap{{"a", ""}, {"", "b"}}));
    // The first character separates key from value, the second one entry from the next.
    EXPECT_EQ(XMLUtils::ParseMap("k=v;x=y", '=', ';'), (XMLUtils::TextMap{{"k", "v"}, {"x", "y"}}));
    EXPECT_TRUE(XMLUtils::ParseMap("").empty());
    EXPECT_TRUE(XMLUtils::ParseMap(std::nullopt).empty());
    EXPECT_TRUE(log.Entries().empty()) << log.Dump();

    // Two separators make three parts, so the entry is refused rather than split at the first
    // colon.
    EXPECT_TRUE(XMLUtils::ParseMap("a:b:c").empty());
    EXPECT_EQ(log.Messages(LogLevel::Warning),
              std::vector<std::string>{"KeyValuePair are not match: a:b:c, index 0 of a:b:c."});
}

TEST(XMLUtilsParseList, TrimsItemsAndSkipsEmptyOnes) {
    using L = std::vector<std::string>;
    EXPECT_EQ(XMLUtils::ParseList("1,2,3"), (L{"1", "2", "3"}));
    // Empty items are dropped before trimming. The middle item is a space at that point, so it
    // survives and is then trimmed to an empty text.
    EXPECT_EQ(XMLUtils::ParseList(" 1, ,2 "), (L{"1", "", "2"}));
    EXPECT_EQ(XMLUtils::ParseList(",a,,b,"), (L{"a", "b"}));
    EXPECT_EQ(XMLUtils::ParseList("a|b", '|'), (L{"a", "b"}));
    EXPECT_EQ(XMLUtils::ParseList("\xE3\x80\x80x\xC2\xA0"),
              (L{"x"}));  // ideographic and no-break spaces
    EXPECT_TRUE(XMLUtils::ParseList("").empty());
    EXPECT_TRUE(XMLUtils::ParseList(std::nullopt).empty());
    EXPECT_EQ(XMLUtils::ParseListAny<int32_t>("1, 2"), (std::vector<int32_t>{1, 2}));
    // One bad item fails the whole list, unlike the fixed-type map parsers, which leave out only
    // the bad entry.
    EXPECT_THROW(XMLUtils::ParseListAny<int32_t>("1,a"), FormatError);
}

TEST(XMLUtilsParseMap, FixedTypesLeaveOutEntriesThatFail) {
    LogCapture log;
    // These parsers take strict integers, so 5.5 is refused instead of rounded. "01" repeats key 1
    // and is left out, while " 6: 7" shows that spaces around a number are accepted.
    EXPECT_EQ(XMLUtils::ParseMapIntInt("1:2,x:3,4:5.5,01:9, 6: 7"),
              (OrderedMap<int32_t, int32_t>{{1, 2}, {6, 7}}));
    EXPECT_EQ(log.Messages(LogLevel::Warning),
              (std::vector<std::string>{"Parse failure: x, 3", "Parse failure: 4, 5.5",
                                        "Parse failure: 01, 9"}));
    log.Clear();

    EXPECT_EQ(XMLUtils::ParseMapIntFloat("1:1.5,2:z"), (OrderedMap<int32_t, float>{{1, 1.5f}}));
    EXPECT_EQ(XMLUtils::ParseMapIntString("1:a,b:c"), (OrderedMap<int32_t, std::string>{{1, "a"}}));
    EXPECT_EQ(XMLUtils::ParseMapStringFloat("a:1.5,b:x"),
              (OrderedMap<std::string, float>{{"a", 1.5f}}));
    EXPECT_EQ(XMLUtils::ParseMapStringInt("a:1,b:2.5"),
              (OrderedMap<std::string, int32_t>{{"a", 1}}));
    // The messages differ by parser. With an integer key and a numeric value both texts are named
    // ("2, z"); where one side is plain text, only the part that failed to convert is named ("b",
    // "x", "2.5").
    EXPECT_EQ(log.Messages(LogLevel::Warning),
              (std::vector<std::string>{"Parse failure: 2, z", "Parse failure: b",
                                        "Parse failure: x", "Parse failure: 2.5"}));
    log.Clear();

    // Through GetValue: rounding applies, and a repeated converted key is a failure.
    EXPECT_EQ((XMLUtils::ParseMapAny<int32_t, bool>("1:true,2.4:0,x:1,3:yes")),
              (OrderedMap<int32_t, bool>{{1, true}, {2, false}}));
    EXPECT_EQ(log.Messages(LogLevel::Warning),
              (std::vector<std::string>{"Parse failure: x, 1", "Parse failure: 3, yes"}));
}

TEST(XMLUtilsShapes, ParseCountsPartsAndLogsBadNumbers) {
    LogCapture log;
    engine::Vector3 v3{9, 9, 9};
    // A wrong number of parts returns false without a message, but the old 9s are still cleared.
    EXPECT_FALSE(XMLUtils::ParseVector3("1,2", v3));
    EXPECT_EQ(v3, engine::Vector3{});
    EXPECT_TRUE(log.Entries().empty());

    v3 = {9, 9, 9};
    EXPECT_FALSE(XMLUtils::ParseVector3(" 1,x,3 ", v3));
    EXPECT_EQ(v3, engine::Vector3{});  // nothing half-filled
    // The logged text is the trimmed input, followed directly by the reason with no space between
    // them.
    EXPECT_EQ(log.Messages(LogLevel::Error),
              std::vector<std::string>{"Parse Vector3 error: 1,x,3'x' is not a valid float"});
    log.Clear();

    engine::Color c{9, 9, 9, 9};
    // Colours and quaternions refuse texts of 7 characters even with the right four parts.
    // "0,0,0,1.0" has 9 and passes, and "1,2,3,4" is still accepted for a Rect.
    EXPECT_FALSE(XMLUtils::ParseColor("1,1,1,1", c));  // 7 characters
    EXPECT_EQ(c, (engine::Color{0, 0, 0, 0}));
    engine::Quaternion q;
    EXPECT_FALSE(XMLUtils::ParseQuaternion("0,0,0,1", q));
    EXPECT_TRUE(XMLUtils::ParseQuaternion("0,0,0,1.0", q));
    EXPECT_EQ(q, (engine::Quaternion{0, 0, 0, 1}));
    EXPECT_TRUE(log.Entries().empty());

    engine::Vector2 v2;
    EXPECT_TRUE(XMLUtils::ParseVector2(" 1 , 2 ", v2));
    EXPECT_EQ(v2, (engine::Vector2{1, 2}));
    engine::Vector4 v4;
    // Five parts fail silently, whereas the empty second part of "1,,3,4" counts as a part and
    // then fails as a number. That is why three failures here leave two messages.
    EXPECT_FALSE(XMLUtils::ParseVector4("1,2,3,4,5", v4));
    EXPECT_FALSE(XMLUtils::ParseVector4("1,,3,4", v4));
    engine::Rect r;
    EXPECT_FALSE(XMLUtils::ParseRect("1,2,3,1e99", r));
    EXPECT_EQ(log.Messages(LogLevel::Error),
              (std::vector<std::string>{
                  "Parse ParseVector4 error: 1,,3,4'' is not a valid float",
                  "Parse ParseRect error: 1,2,3,1e99'1e99' is out of range for float"}));
}

TEST(XMLUtilsPack, JoinsWithSeparators) {
    EXPECT_EQ(XMLUtils::PackList(std::vector<int>{1, 2, 3}), "1,2,3");
    EXPECT_EQ(XMLUtils::PackList(std::vector<int>{}), "");
    // An empty item keeps its separator, but ParseList would skip it on the way back, so such a
    // list does not come back whole.
    EXPECT_EQ(XMLUtils::PackList(std::vector<std::string>{"a", ""}, '|'), "a|");
    // Floats are written with as few digits as they need: 0.1f gives "0.1" and not its longer
    // value as a double.
    EXPECT_EQ(XMLUtils::PackArray(std::array<float, 2>{1.5f, 0.1f}), "1.5,0.1");
    // The capitals do no harm when the text is read back, because GetValue ignores the case of
    // these words.
    EXPECT_EQ(XMLUtils::PackList(std::vector<bool>{true, false}), "True,False");
    EXPECT_EQ(XMLUtils::PackMap(std::vector<std::pair<std::string, std::string>>{{"a", "b"}}),
              "a:b");
    EXPECT_EQ(XMLUtils::PackMap(std::map<int, int>{{1, 10}, {2, 20}}), "1:10,2:20");
    EXPECT_EQ(XMLUtils::PackMap(std::map<int, int>{}), "");
    EXPECT_EQ(XMLUtils::PackMap(OrderedMap<std::string, int>{{"x", 1}}, '=', ';'), "x=1");
    // What is packed parses back.
    EXPECT_EQ(XMLUtils::ParseMapIntInt(XMLUtils::PackMap(std::map<int, int>{{1, 10}, {-2, 20}})),
              (OrderedMap<int32_t, int32_t>{{-2, 20}, {1, 10}}));
}

TEST(XMLUtilsText, ReplaceFirst) {
    struct Case {
        const char *input, *oldValue, *newValue;
        size_t startAt;
        const char* want;
    };
    // startAt is an index into the input: from 2 in "a-b-c" the next dash is at 3, and from 4
    // there is none left. A start past the end changes nothing, and an empty search text matches
    // at the start itself, so "abc" from 1 becomes "aXbc".
    const Case cases[] = {
        {"a-b-c", "-", "+", 0, "a+b-c"}, {"a-b-c", "-", "+", 2, "a-b+c"},
        {"a-b-c", "-", "", 0, "ab-c"},   {"a-b-c", "x", "+", 0, "a-b-c"},
        {"a-b-c", "-", "+", 4, "a-b-c"}, {"a-b-c", "-", "+", 99, "a-b-c"},
        {"abc", "", "X", 1, "aXbc"},     {"", "a", "b", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XMLUtils::ReplaceFirst(c.input, c.oldValue, c.newValue, c.startAt), c.want)
            << c.input << c.startAt;
}

TEST(XMLUtilsDigests, RawHexAndFileDigests) {
    const std::string raw = XMLUtils::CreateMD5("abc");
    // The digest is returned as 16 raw bytes, which may include zeros, and becomes readable only
    // through FormatMD5.
    ASSERT_EQ(raw.size(), 16u);
    EXPECT_EQ(XMLUtils::FormatMD5(raw), "900150983cd24fb0d6963f7d28e17f72");
    // The explicit length keeps the leading zero byte, which would otherwise end the literal. Each
    // byte must give two digits, so 0 is written as "00".
    EXPECT_EQ(XMLUtils::FormatMD5(std::string("\x00\xAB", 2)), "00ab");

    brio::test::TempDir dir;
    // The zero in the middle shows that the digest covers the whole file and does not stop at a
    // string end.
    const std::string path = dir.Write("f.bin", std::string("a\0b", 3));
    EXPECT_EQ(XMLUtils::BuildFileMd5(path),
              XMLUtils::FormatMD5(XMLUtils::CreateMD5(std::string("a\0b", 3))));
    LogCapture log;
    EXPECT_EQ(XMLUtils::BuildFileMd5(dir.Str() + "/missing"), std::nullopt);
    EXPECT_EQ(log.Messages(LogLevel::Error).size(), 1u);
}

TEST(XMLUtilsBits, SetResetAndTestStayWithin64Bits) {
    EXPECT_EQ(XMLUtils::BitSet(0, 63), uint64_t{1} << 63);
    EXPECT_EQ(XMLUtils::BitSet(0, 0), 1u);
    // In C++ a shift by 64 or by a negative count has no defined result, so such positions are
    // handled apart: setting and resetting return the value unchanged, and testing gives 0.
    EXPECT_EQ(XMLUtils::BitSet(0, 64), 0u);
    EXPECT_EQ(XMLUtils::BitSet(0, -1), 0u);
    // Clearing the top bit of all ones leaves the lower 63, which is the same as shifting all ones
    // right by one.
    EXPECT_EQ(XMLUtils::BitReset(~uint64_t{0}, 63), ~uint64_t{0} >> 1);
    EXPECT_EQ(XMLUtils::BitReset(5, 64), 5u);
    EXPECT_EQ(XMLUtils::BitTest(uint64_t{1} << 40, 40), 1);
    EXPECT_EQ(XMLUtils::BitTest(uint64_t{1} << 40, 39), 0);
    EXPECT_EQ(XMLUtils::BitTest(~uint64_t{0}, 64), 0);
    EXPECT_EQ(XMLUtils::BitTest(~uint64_t{0}, -5), 0);
}

TEST(XMLUtilsRandom, ChoicePicksAnElement) {
    // An empty list has nothing to pick, so the answer is "none" rather than an error.
    EXPECT_EQ(XMLUtils::Choice(std::vector<int>{}), std::nullopt);
    EXPECT_EQ(XMLUtils::Choice(std::vector<int>{7}), 7);
    std::set<int> seen;
    // With even odds the chance that one of three values never comes up in 200 draws is below one
    // in 10^30, so this check does not fail by bad luck.
    for (int i = 0; i < 200; ++i) seen.insert(*XMLUtils::Choice(std::vector<int>{1, 2, 3}));
    EXPECT_EQ(seen, (std::set<int>{1, 2, 3}));
    auto rng = XMLUtils::CreateRandom();
    (void)rng();
}

TEST(XMLUtilsTime, UnixTimesAndFormatting) {
    // A zone with daylight saving: 1970 starts at UTC-5, July is at UTC-4.
    ::setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    ::tzset();
    using engine::DateTime;
    // One day in seconds after the start of 1970. GetUTCTime applies no offset and marks the
    // result as UTC.
    const DateTime utc = XMLUtils::GetUTCTime(24 * 3600);
    EXPECT_EQ(XMLUtils::FormatTime(utc), "1970-01-02 00:00:00");
    EXPECT_EQ(utc.Kind(), engine::DateTimeKind::Utc);

    // Midnight UTC less five hours is 19:00 on the day before. The same five hours apply to the
    // July value below: 15638400 seconds are 181 days, midnight UTC on 1 July, and the result is
    // 19:00, where daylight saving would have given 20:00.
    EXPECT_EQ(XMLUtils::FormatTime(XMLUtils::GetTime(int32_t{0})), "1969-12-31 19:00:00");
    EXPECT_EQ(XMLUtils::GetTime(int32_t{0}).Kind(), engine::DateTimeKind::Local);
    // The offset at 1970-01-01 is used; July's daylight saving is not applied again.
    EXPECT_EQ(XMLUtils::FormatTime(XMLUtils::GetTime(int64_t{15638400})), "1970-06-30 19:00:00");
    EXPECT_EQ(XMLUtils::FormatTime(XMLUtils::GetTime(uint64_t{86400})), "1970-01-01 19:00:00");
    // Seconds outside the range of DateTime throw instead of wrapping round. The last of these
    // three lies one day before the start of year 1, the earliest date it can hold.
    EXPECT_THROW(XMLUtils::GetTime(std::numeric_limits<int64_t>::max()), ArgumentError);
    EXPECT_THROW(XMLUtils::GetUTCTime(std::numeric_limits<uint64_t>::max()), ArgumentError);
    EXPECT_THROW(XMLUtils::GetTime(int64_t{-62135596800LL - 86400}), ArgumentError);

    const DateTime d(2024, 1, 2, 3, 4, 5, 0, engine::DateTimeKind::Utc);
    EXPECT_EQ(XMLUtils::FormatTime(d), "2024-01-02 03:04:05");
    // The int64_t overload takes the value made by ToBinary, not Unix seconds. The local time
    // below shows that its hour is not shifted on the way.
    EXPECT_EQ(XMLUtils::FormatTime(d.ToBinary()), "2024-01-02 03:04:05");
    const DateTime local(2024, 7, 1, 12, 0, 0, 0, engine::DateTimeKind::Local);
    EXPECT_EQ(XMLUtils::FormatTime(local.ToBinary()), "2024-07-01 12:00:00");
    // Not every integer is a valid binary time, and one that is not must throw instead of printing
    // some date.
    EXPECT_THROW(XMLUtils::FormatTime(int64_t{0x3FFFFFFFFFFFFFFF}), ArgumentError);
}

// glibc keeps the data of a locale loaded by setlocale for the process's life.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by its exact name, hence the C linkage. Each line names
    // a pattern, and a leak whose call stack matches one is not reported.
    return "leak:setlocale\nleak:_nl_\n";
}
