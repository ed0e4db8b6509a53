#pragma once
// Numbers and booleans from table text, the same in every process locale.
//
// Number syntax: optional surrounding ASCII blanks, an optional sign, then a
// decimal number with an optional fraction and exponent ("1.5", "-2e3", ".5"),
// or "inf", "infinity", "nan" in any letter case. Nothing else: no thousands
// separators, no hexadecimal.
//
// Integers for records go through a 64-bit float (so "2.5" is an integer): the
// parsed value is rounded to the nearest integer, halves to the even neighbour,
// then checked against the target's range. The strict forms accept only an
// optional sign and decimal digits.
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Settings.h"
#include "engine/TypeRegistry.h"

namespace Custom {

class NumberParser {
public:
    NumberParser() = delete;

    enum class Status { Ok, Bad, Range };

    // Throwing forms: FormatError for text that is no number (or boolean),
    // OverflowError for a value outside the target's range.
    static double ParseDouble(std::string_view text);
    static float ParseFloat(std::string_view text);
    // "0" false, "1" true, else "true" / "false" in any letter case with
    // surrounding white space.
    static bool ParseBool(std::string_view text);
    template <std::integral I>
    static I ParseInteger(std::string_view text) {
        if constexpr (std::is_same_v<I, bool>) {
            return ParseBool(text);
        } else if constexpr (std::is_signed_v<I>) {
            return static_cast<I>(ParseSigned(text, std::numeric_limits<I>::min(),
                                              std::numeric_limits<I>::max(), NameOf<I>()));
        } else {
            return static_cast<I>(ParseUnsigned(text, std::numeric_limits<I>::max(), NameOf<I>()));
        }
    }
    // Rounded integer in [min, max]; typeName names the target in messages.
    static int64_t ParseSigned(std::string_view text, int64_t min, int64_t max,
                               std::string_view typeName);
    static uint64_t ParseUnsigned(std::string_view text, uint64_t max, std::string_view typeName);

    // Non-throwing forms.
    static Status TryDouble(std::string_view text, double& out) noexcept;
    static Status TryFloat(std::string_view text, float& out) noexcept;
    static std::optional<float> TryParseFloat(std::string_view text) noexcept {
        float f = 0;
        return TryFloat(text, f) == Status::Ok ? std::optional<float>(f) : std::nullopt;
    }
    // Strict decimal integer: blanks, optional sign, digits; nothing when it is
    // not one or does not fit.
    template <std::integral I>
    static std::optional<I> TryParseDecimal(std::string_view text) noexcept {
        int64_t v = 0;
        uint64_t u = 0;
        if constexpr (std::is_signed_v<I>) {
            if (!StrictSigned(text, v)) return std::nullopt;
            if (v < std::numeric_limits<I>::min() || v > std::numeric_limits<I>::max())
                return std::nullopt;
            return static_cast<I>(v);
        } else {
            if (!StrictUnsigned(text, u) || u > std::numeric_limits<I>::max()) return std::nullopt;
            return static_cast<I>(u);
        }
    }

    // The setting `name` as a strict decimal integer above 0; `fallback` when it
    // is unset or is not one.
    template <std::integral I>
    static I PositiveSetting(std::string_view name, I fallback) {
        if (auto text = engine::Settings::Instance().Get(name))
            if (auto v = TryParseDecimal<I>(*text); v && *v > 0) return *v;
        return fallback;
    }

    // "int32", "uint8", "float"... for messages.
    static std::string_view PrimitiveName(engine::Primitive p);
    template <typename T>
    static std::string_view NameOf() {
        return PrimitiveName(engine::reflect::PrimitiveOf<T>());
    }

    // The error a failed Try* stands for (FormatError or OverflowError), and its text.
    [[noreturn]] static void Throw(Status status, std::string_view text, std::string_view typeName);
    static std::string Describe(Status status, std::string_view text, std::string_view typeName);

private:
    static bool StrictSigned(std::string_view text, int64_t& out) noexcept;
    static bool StrictUnsigned(std::string_view text, uint64_t& out) noexcept;
};

}  // namespace Custom
