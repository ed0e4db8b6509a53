#pragma once
// Settings that the system otherwise treats as built-in constants (the file key,
// packet byte maps, default ids). The host fills the store from brio.json and
// --set flags; code reads a setting with its default. Secret settings are never
// logged or dumped.
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace engine {

class Settings {
public:
    static Settings& Instance();

    void Set(std::string_view name, std::string value);
    std::optional<std::string> Get(std::string_view name) const;
    std::string GetOr(std::string_view name, std::string_view fallback) const;
    bool Has(std::string_view name) const { return Get(name).has_value(); }
    // The setting as a number (C locale); `fallback` when it is unset, and, with a
    // warning logged once per setting, when it is not a number.
    double GetNumber(std::string_view name, double fallback) const;
    void Remove(std::string_view name);
    void Clear();

    // Marks a setting as secret: Dump shows "<secret>" in place of its value.
    void DeclareSecret(std::string_view name);
    bool IsSecret(std::string_view name) const;

    // Reads a flat JSON object of names to strings, numbers or booleans; nested
    // objects give dotted names. Throws std::runtime_error with the file and reason
    // (also for a file that is not a regular file, is over file.MaxReadMB, or nests
    // deeper than 256 levels).
    void LoadJsonFile(const std::string& path);
    void LoadJsonText(std::string_view text, std::string_view origin = "settings");
    // "NAME=VALUE"; false when there is no "=" or the name is empty.
    bool SetFromAssignment(std::string_view assignment);

    // Every setting, one "name = value" a line, secrets masked.
    std::string Dump() const;

private:
    mutable std::mutex m_Mutex;
    std::map<std::string, std::string, std::less<>> m_Values;
    std::set<std::string, std::less<>> m_Secrets;
    mutable std::set<std::string, std::less<>> m_BadNumbersReported;
};

}  // namespace engine
