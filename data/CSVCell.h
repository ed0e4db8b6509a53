#pragma once
// Reading one CSV cell as a number or a flag; shared by CSVParser and LocalData.
#include <cstdint>
#include <stdexcept>
#include <string_view>

// A cell that is not a number of the asked kind.
class CSVFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CSVCell {
    // Decimal numbers with optional surrounding white space and sign; the empty
    // text gives 0. Anything else, out-of-range values included, throws CSVFormatError.
    static int32_t ToInt(std::string_view cell);
    static uint32_t ToUInt(std::string_view cell);
    static float ToFloat(std::string_view cell);
    static double ToDouble(std::string_view cell);
    // False for the empty text, "0" and "false" in any letter case; true otherwise.
    static bool ToBool(std::string_view cell);
};
