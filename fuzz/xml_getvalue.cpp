// Converts arbitrary text to every type that has a text form, by the registry
// path and by the typed path, and runs the list, map and shape parsers over it.
// Only the documented errors may come out, and both paths must agree.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/DataErrors.h"
#include "data/XMLUtils.h"
#include "engine/Debug.h"
#include "engine/Math.h"

using Custom::XMLUtils;
using engine::TypeRegistry;

namespace {

enum class Small : uint8_t {};

// Equal values; NaN equals NaN, and shapes compare bit for bit.
template <typename T>
bool Same(const T& a, const T& b) {
    if constexpr (std::is_floating_point_v<T>) {
        return a == b || (std::isnan(a) && std::isnan(b));
    } else if constexpr (std::is_trivially_copyable_v<T> && std::is_class_v<T>) {
        return std::memcmp(&a, &b, sizeof(T)) == 0;
    } else if constexpr (engine::reflect::IsVector<T>::value) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!Same<typename T::value_type>(a[i], b[i])) return false;
        return true;
    } else if constexpr (engine::reflect::IsMap<T>::value) {
        if (a.size() != b.size()) return false;
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
            if (!(x->first == y->first) || !Same(x->second, y->second)) return false;
        return true;
    } else {
        return a == b;
    }
}

// The registry's answer and the typed answer for one type; they must agree.
template <typename T>
void Check(std::string_view text) {
    std::optional<engine::Variant> boxed;
    bool boxedFailed = false, typedFailed = false;
    try {
        boxed = XMLUtils::GetValue(text, &TypeRegistry::Get<T>());
        if (!boxed) std::abort();
    } catch (const Custom::DataError&) {
        boxedFailed = true;
    }
    std::optional<T> typed;
    try {
        typed = XMLUtils::GetValue<T>(text);
    } catch (const Custom::DataError&) {
        typedFailed = true;
    }
    if (boxedFailed != typedFailed) std::abort();
    if (!boxedFailed && !Same(engine::reflect::FromVariant<T>(*boxed), *typed)) std::abort();
}

using Converter = void (*)(std::string_view);
const Converter kConverters[] = {
    Check<std::string>,
    Check<bool>,
    Check<int8_t>,
    Check<uint8_t>,
    Check<int16_t>,
    Check<uint16_t>,
    Check<int32_t>,
    Check<uint32_t>,
    Check<int64_t>,
    Check<uint64_t>,
    Check<float>,
    Check<double>,
    Check<Small>,
    Check<engine::Vector2>,
    Check<engine::Vector3>,
    Check<engine::Vector4>,
    Check<engine::Rect>,
    Check<engine::Quaternion>,
    Check<engine::Color>,
    Check<std::vector<int32_t>>,
    Check<std::vector<std::string>>,
    Check<std::vector<float>>,
    Check<std::vector<bool>>,
    Check<std::map<int32_t, std::string>>,
    Check<std::map<std::string, double>>,
    Check<std::map<int64_t, bool>>,
    Check<std::map<std::string, std::string>>,
};
constexpr size_t kCount = sizeof kConverters / sizeof kConverters[0];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Debug::SetConsoleEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    kConverters[data[0] % kCount](text);

    // Parsers that warn and skip never throw.
    const char kv = (data[0] & 0x80) ? '=' : ':';
    const char sep = (data[0] & 0x40) ? ';' : ',';
    const auto map = XMLUtils::ParseMap(text, kv, sep);
    for (const auto& [k, v] : map)
        if (k.find(kv) != std::string::npos || k.find(sep) != std::string::npos) std::abort();
    for (const std::string& item : XMLUtils::ParseList(text, sep))
        if (item.find(sep) != std::string::npos) std::abort();
    XMLUtils::ParseMapIntInt(text, kv, sep);
    XMLUtils::ParseMapIntFloat(text, kv, sep);
    XMLUtils::ParseMapIntString(text, kv, sep);
    XMLUtils::ParseMapStringFloat(text, kv, sep);
    XMLUtils::ParseMapStringInt(text, kv, sep);
    XMLUtils::ParseMapAny<int64_t, engine::Vector2>(text, kv, sep);
    try {
        XMLUtils::ParseListAny<double>(text, sep);
    } catch (const Custom::DataError&) {
    }

    engine::Vector2 v2;
    engine::Vector3 v3;
    engine::Vector4 v4;
    engine::Rect r;
    engine::Quaternion q;
    engine::Color c;
    if (!XMLUtils::ParseVector2(text, v2) && !(v2 == engine::Vector2{})) std::abort();
    if (!XMLUtils::ParseVector3(text, v3) && !(v3 == engine::Vector3{})) std::abort();
    if (!XMLUtils::ParseVector4(text, v4) && !(v4 == engine::Vector4{})) std::abort();
    if (!XMLUtils::ParseRect(text, r) && !(r == engine::Rect{})) std::abort();
    if (!XMLUtils::ParseQuaternion(text, q) && !(q == engine::Quaternion{0, 0, 0, 0})) std::abort();
    if (!XMLUtils::ParseColor(text, c) && !(c == engine::Color{0, 0, 0, 0})) std::abort();
    return 0;
}
