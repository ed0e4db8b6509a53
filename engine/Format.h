#pragma once
// One formatter for every message: "{0}", "{1:s}", "{0:F2}", "{0:D3}", "{0:X}".
// ":s" changes nothing for text; "F<n>" fixed decimals; "D<n>" zero-padded
// integer; "X"/"x" hexadecimal. "{{" and "}}" are literal braces. A placeholder
// whose index has no argument is kept as it stands.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace engine {

class FormatArg {
public:
    using Storage = std::variant<std::string_view, std::string, int64_t, uint64_t, double, bool>;

    FormatArg(std::string_view v) : m_Value(v) {}
    FormatArg(const std::string& v) : m_Value(std::string_view(v)) {}
    FormatArg(const char* v) : m_Value(std::string_view(v ? v : "")) {}
    FormatArg(char c) : m_Value(std::string(1, c)) {}
    FormatArg(bool v) : m_Value(v) {}
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
        FormatArg(T v) {
        if constexpr (std::is_signed_v<T>)
            m_Value = static_cast<int64_t>(v);
        else
            m_Value = static_cast<uint64_t>(v);
    }
    template <typename T>
    requires std::is_floating_point_v<T> FormatArg(T v) : m_Value(static_cast<double>(v)) {}
    template <typename T>
    requires std::is_enum_v<T> FormatArg(T v) : m_Value(static_cast<int64_t>(v)) {}

    void AppendTo(std::string& out, std::string_view spec) const;

private:
    Storage m_Value;
};

std::string FormatList(std::string_view pattern, std::initializer_list<FormatArg> args);

template <typename... Args>
std::string Format(std::string_view pattern, const Args&... args) {
    return FormatList(pattern, {FormatArg(args)...});
}

// Text of a value the way messages print it (booleans as "True"/"False").
std::string ToText(const FormatArg& value);

}  // namespace engine
