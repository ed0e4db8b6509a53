/*
 * Converts text to numbers and booleans. The integer parsers first try a short run of plain digits
 * and otherwise go through a double, which is rounded and checked against the range, so "1e3" is
 * accepted as an integer. The Try and Strict forms report failure by their result; the Parse forms
 * pass a failed status to Throw, which raises OverflowError for a range failure and FormatError
 * for the rest. The Strict forms read digits straight into 64-bit integers without a double.
 */
#include "data/NumberParser.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <system_error>

#include "data/DataErrors.h"
#include "data/TextUtil.h"
#include "engine/Format.h"

namespace Custom {

namespace {

using Status = NumberParser::Status;

// After the sign was checked: a value std::from_chars calls out of range is an
// overflow unless it is too small to represent, which reads as a signed zero.
template <typename F>
Status ParseFloating(std::string_view text, F& out, long double maxMagnitude) noexcept {
    const std::string_view t = TextUtil::TrimBlanks(text);
    if (t.empty()) return Status::Bad;
    const char* b = t.data();
    const char* e = b + t.size();
    // std::from_chars does not take a leading plus, so it is skipped here. A minus after it is
    // refused, or "+-1" would read as -1.
    if (*b == '+') {
        ++b;
        if (b == e || *b == '-') return Status::Bad;
    }
    F value{};
    const auto r = std::from_chars(b, e, value, std::chars_format::general);
    // The whole text must be used, so "1.5x" is bad. For an out-of-range number the pointer also
    // stands after the matched text, so this test holds there too.
    if (r.ptr != e) return Status::Bad;
    if (r.ec == std::errc()) {
        out = value;
        return Status::Ok;
    }
    if (r.ec != std::errc::result_out_of_range) return Status::Bad;
    // A wider type can tell too large from too small: as a float, "1e39" exceeds FLT_MAX and is a
    // range failure, while "1e-60" narrows to zero and is accepted.
    long double wide = 0;
    const auto w = std::from_chars(b, e, wide, std::chars_format::general);
    if (w.ec == std::errc() && w.ptr == e) {
        if (std::fabs(wide) > maxMagnitude) return Status::Range;
        out = static_cast<F>(wide);
        return Status::Ok;
    }
    // Beyond even the wide type: the exponent's sign tells overflow from underflow.
    for (const char* p = b; p + 1 < e; ++p) {
        // "1e-99999" gives 0 and "-1e-99999" gives -0; without a negative exponent, as in
        // "1e99999", the result is a range failure.
        if ((*p == 'e' || *p == 'E') && p[1] == '-') {
            out = *b == '-' ? -F(0) : F(0);
            return Status::Ok;
        }
    }
    return Status::Range;
}

double RoundHalfEven(double d) {
    const double r = std::round(d);  // halves away from zero
    // For 2.5 this gives 2 * round(1.25) = 2, and for 3.5 it gives 2 * round(1.75) = 4, so halves
    // go to the even neighbour.
    if (std::fabs(d - std::trunc(d)) == 0.5) return 2.0 * std::round(d / 2.0);
    return r;
}

// Up to 15 decimal digits with an optional sign: exact without a float. False
// when the text has another form.
bool ShortDecimal(std::string_view t, bool& negative, uint64_t& magnitude) {
    size_t i = 0;
    negative = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        negative = t[0] == '-';
        i = 1;
    }
    const size_t n = t.size() - i;
    // Fifteen digits stay below 10^15, so the sum cannot overflow and the caller can negate it as
    // an int64_t. A lone sign has no digits and is refused.
    if (n == 0 || n > 15) return false;
    uint64_t v = 0;
    for (; i < t.size(); ++i) {
        // Characters below '0' wrap to a large unsigned value, so the single test against 9
        // rejects both sides.
        const unsigned d = static_cast<unsigned char>(t[i]) - '0';
        if (d > 9) return false;
        v = v * 10 + d;
    }
    magnitude = v;
    return true;
}

}  // namespace

// out is written only when the status is Ok.
Status NumberParser::TryDouble(std::string_view text, double& out) noexcept {
    return ParseFloating<double>(text, out, DBL_MAX);
}

Status NumberParser::TryFloat(std::string_view text, float& out) noexcept {
    return ParseFloating<float>(text, out, FLT_MAX);
}

double NumberParser::ParseDouble(std::string_view text) {
    double d = 0;
    const Status s = TryDouble(text, d);
    if (s != Status::Ok) Throw(s, text, "double");
    return d;
}

float NumberParser::ParseFloat(std::string_view text) {
    float f = 0;
    const Status s = TryFloat(text, f);
    if (s != Status::Ok) Throw(s, text, "float");
    return f;
}

bool NumberParser::ParseBool(std::string_view text) {
    // The digits are compared before trimming and the words after it, so " TRUE " is true while "
    // 1 " raises FormatError.
    if (text == "0") return false;
    if (text == "1") return true;
    const std::string_view t = TextUtil::Trim(text);
    if (TextUtil::EqualsIgnoreCase(t, "true")) return true;
    if (TextUtil::EqualsIgnoreCase(t, "false")) return false;
    Throw(Status::Bad, text, "boolean");
}

int64_t NumberParser::ParseSigned(std::string_view text, int64_t min, int64_t max,
                                  std::string_view typeName) {
    const std::string_view t = TextUtil::TrimBlanks(text);
    bool negative = false;
    uint64_t magnitude = 0;
    if (ShortDecimal(t, negative, magnitude)) {
        const int64_t v =
            negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
        if (v < min || v > max) Throw(Status::Range, text, typeName);
        return v;
    }
    // Fractions, exponents and longer digit runs come here: "2.5" becomes 2 and "1e3" becomes
    // 1000.
    double d = 0;
    const Status s = TryDouble(t, d);
    if (s != Status::Ok) Throw(s, text, typeName);
    // The range is tested after rounding: for int32, 2147483647.4 fits but 2147483647.5 rounds to
    // 2147483648 and is refused. The test is written as a negated "inside", so NaN fails it as
    // well.
    const double r = RoundHalfEven(d);
    // max + 1 is a power of two, exact in a double even for 64 bits.
    if (!(r >= static_cast<double>(min) && r < static_cast<double>(max) + 1.0))
        Throw(Status::Range, text, typeName);
    return static_cast<int64_t>(r);
}

uint64_t NumberParser::ParseUnsigned(std::string_view text, uint64_t max,
                                     std::string_view typeName) {
    const std::string_view t = TextUtil::TrimBlanks(text);
    bool negative = false;
    uint64_t magnitude = 0;
    if (ShortDecimal(t, negative, magnitude)) {
        // "-0" is accepted as 0; any other negative number is a range failure.
        if ((negative && magnitude != 0) || magnitude > max) Throw(Status::Range, text, typeName);
        return magnitude;
    }
    double d = 0;
    const Status s = TryDouble(t, d);
    if (s != Status::Ok) Throw(s, text, typeName);
    // "-0.5" rounds to negative zero, which passes r >= 0.0 and gives 0, while "-0.6" rounds to -1
    // and is refused.
    const double r = RoundHalfEven(d);
    if (!(r >= 0.0 && r < static_cast<double>(max) + 1.0)) Throw(Status::Range, text, typeName);
    return static_cast<uint64_t>(r);
}

// Stays exact where a double would not: 9007199254740993 is kept, though the nearest double is
// 9007199254740992. Use out only on true, since "12x" leaves 12 in it and returns false.
bool NumberParser::StrictUnsigned(std::string_view text, uint64_t& out) noexcept {
    std::string_view t = TextUtil::TrimBlanks(text);
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    if (t.empty() || t[0] < '0' || t[0] > '9') return false;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), out, 10);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

bool NumberParser::StrictSigned(std::string_view text, int64_t& out) noexcept {
    std::string_view t = TextUtil::TrimBlanks(text);
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    uint64_t u = 0;
    // Requiring a digit right after the sign refuses a second sign, as in "+-5".
    if (t.empty() || t[0] < '0' || t[0] > '9') return false;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), u, 10);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
    // 2^63 is the magnitude of the smallest int64_t, one more than the largest positive value.
    constexpr uint64_t limit = uint64_t{1} << 63;
    if (negative) {
        if (u > limit) return false;
        // 2^63 does not fit in int64_t before negation, so the minimum is given directly.
        out = u == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(u);
    } else {
        if (u >= limit) return false;
        out = static_cast<int64_t>(u);
    }
    return true;
}

std::string_view NumberParser::PrimitiveName(engine::Primitive p) {
    using engine::Primitive;
    switch (p) {
        case Primitive::Bool:
            return "boolean";
        case Primitive::Int8:
            return "int8";
        case Primitive::UInt8:
            return "uint8";
        case Primitive::Int16:
            return "int16";
        case Primitive::UInt16:
            return "uint16";
        case Primitive::Int32:
            return "int32";
        case Primitive::UInt32:
            return "uint32";
        case Primitive::Int64:
            return "int64";
        case Primitive::UInt64:
            return "uint64";
        case Primitive::Float:
            return "float";
        case Primitive::Double:
            return "double";
        case Primitive::String:
            return "string";
        case Primitive::None:
            break;
    }
    // None, or a value outside the list, gets this neutral word for messages.
    return "value";
}

std::string NumberParser::Describe(Status status, std::string_view text,
                                   std::string_view typeName) {
    // For example, "300" against uint8 gives '300' is out of range for uint8.
    if (status == Status::Range)
        return engine::Format("'{0}' is out of range for {1}", text, typeName);
    return engine::Format("'{0}' is not a valid {1}", text, typeName);
}

void NumberParser::Throw(Status status, std::string_view text, std::string_view typeName) {
    if (status == Status::Range) throw OverflowError(Describe(status, text, typeName));
    throw FormatError(Describe(status, text, typeName));
}

}  // namespace Custom
