/*
 * Stores named settings as text behind a mutex and converts them when they are read. JSON input is
 * flattened into dotted names and goes through the same Set as command-line assignments. Secret
 * names are kept apart from the values, so a name can be declared before or after its value is
 * set.
 */
#include "engine/Settings.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/Debug.h"
#include "engine/FileRead.h"
#include "engine/JsonLimits.h"

namespace engine {

Settings& Settings::Instance() {
    static Settings settings;
    return settings;
}

void Settings::Set(std::string_view name, std::string value) {
    std::lock_guard lock(m_Mutex);
    m_Values[std::string(name)] = std::move(value);
}

std::optional<std::string> Settings::Get(std::string_view name) const {
    std::lock_guard lock(m_Mutex);
    auto it = m_Values.find(name);
    if (it == m_Values.end()) return std::nullopt;
    // Returned as a copy, so the caller's value stays valid after the lock is released and the
    // setting changes.
    return it->second;
}

std::string Settings::GetOr(std::string_view name, std::string_view fallback) const {
    auto v = Get(name);
    return v ? *v : std::string(fallback);
}

double Settings::GetNumber(std::string_view name, double fallback) const {
    auto v = Get(name);
    if (!v) return fallback;
    double out = 0;
    const char* end = v->data() + v->size();
    auto [ptr, ec] = std::from_chars(v->data(), end, out);
    // The whole text must be consumed: "12" is accepted, but "12px" stops at "p" and gives the
    // fallback.
    if (ec == std::errc() && ptr == end && !v->empty()) return out;
    bool first = false;
    {
        // Get has already released the mutex, which is not recursive. The name is noted under a
        // new lock and the warning is logged after it ends.
        std::lock_guard lock(m_Mutex);
        first = m_BadNumbersReported.emplace(name).second;
    }
    if (first)
        Debug::LogWarningFormat("Setting {0} is not a number; the default {1} is used", name,
                                fallback);
    return fallback;
}

void Settings::Remove(std::string_view name) {
    std::lock_guard lock(m_Mutex);
    auto it = m_Values.find(name);
    if (it != m_Values.end()) m_Values.erase(it);
}

void Settings::Clear() {
    std::lock_guard lock(m_Mutex);
    m_Values.clear();
    // Forgetting the reported names lets the warnings appear again. The secret names are kept.
    m_BadNumbersReported.clear();
}

void Settings::DeclareSecret(std::string_view name) {
    std::lock_guard lock(m_Mutex);
    m_Secrets.emplace(name);
}

bool Settings::IsSecret(std::string_view name) const {
    std::lock_guard lock(m_Mutex);
    return m_Secrets.find(name) != m_Secrets.end();
}

namespace {
void Flatten(const nlohmann::json& j, const std::string& prefix, Settings& out) {
    for (auto it = j.begin(); it != j.end(); ++it) {
        // For example {"net": {"port": 80}} is stored as "net.port" with the text "80".
        std::string name = prefix.empty() ? it.key() : prefix + "." + it.key();
        const auto& v = it.value();
        if (v.is_object())
            Flatten(v, name, out);
        else if (v.is_string())
            out.Set(name, v.get<std::string>());
        else if (v.is_boolean())
            out.Set(name, v.get<bool>() ? "true" : "false");
        else
            out.Set(name, v.dump());
    }
}
}  // namespace

void Settings::LoadJsonText(std::string_view text, std::string_view origin) {
    std::string error;
    nlohmann::json j = ParseJsonLimited(text, error);
    // Both checks come before the first Set, so text that fails them changes no setting.
    if (j.is_discarded()) throw std::runtime_error(std::string(origin) + ": " + error);
    if (!j.is_object())
        throw std::runtime_error(std::string(origin) + ": not a JSON object of settings");
    Flatten(j, "", *this);
}

void Settings::LoadJsonFile(const std::string& path) {
    auto text = ReadRegularFile(path);
    if (!text) throw std::runtime_error(path + ": cannot open settings file");
    LoadJsonText(*text, path);
}

bool Settings::SetFromAssignment(std::string_view assignment) {
    size_t eq = assignment.find('=');
    // The split is at the first "=": "a=b=c" sets a to "b=c", and "a=" sets it to an empty string.
    if (eq == std::string_view::npos || eq == 0) return false;
    Set(assignment.substr(0, eq), std::string(assignment.substr(eq + 1)));
    return true;
}

std::string Settings::Dump() const {
    std::lock_guard lock(m_Mutex);
    std::string out;
    for (auto& [k, v] : m_Values) {
        out += k;
        out += " = ";
        // The set is searched directly because IsSecret would lock the mutex already held here.
        out += m_Secrets.count(k) ? "<secret>" : v;
        out += '\n';
    }
    return out;
}

}  // namespace engine
