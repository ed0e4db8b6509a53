/*
 * Converts platform and language values to and from names, and holds device facts and services in
 * one shared object. Naming and parsing read the same tables, so the name of a listed value parses
 * back to that value. Calls to the Java side go through a map of installed handlers, keyed by
 * class and method.
 */
#include "engine/Platform.h"

#include <array>
#include <utility>

namespace engine {

namespace {
// Pairs rather than an indexed list, because the enum values have gaps: 3 is followed by 5, and 8
// by 11.
constexpr std::array<std::pair<RuntimePlatform, const char*>, 10> kPlatforms{{
    {RuntimePlatform::OSXEditor, "OSXEditor"},
    {RuntimePlatform::OSXPlayer, "OSXPlayer"},
    {RuntimePlatform::WindowsPlayer, "WindowsPlayer"},
    {RuntimePlatform::OSXWebPlayer, "OSXWebPlayer"},
    {RuntimePlatform::WindowsWebPlayer, "WindowsWebPlayer"},
    {RuntimePlatform::WindowsEditor, "WindowsEditor"},
    {RuntimePlatform::IPhonePlayer, "IPhonePlayer"},
    {RuntimePlatform::Android, "Android"},
    {RuntimePlatform::LinuxPlayer, "LinuxPlayer"},
    {RuntimePlatform::LinuxEditor, "LinuxEditor"},
}};

// Indexed by enum value, so the order must match SystemLanguage exactly. A name inserted in one
// list alone would shift all the names after it.
constexpr const char* kLanguages[] = {
    "Afrikaans",
    "Arabic",
    "Basque",
    "Belarusian",
    "Bulgarian",
    "Catalan",
    "Chinese",
    "Czech",
    "Danish",
    "Dutch",
    "English",
    "Estonian",
    "Faroese",
    "Finnish",
    "French",
    "German",
    "Greek",
    "Hebrew",
    "Hungarian",
    "Icelandic",
    "Indonesian",
    "Italian",
    "Japanese",
    "Korean",
    "Latvian",
    "Lithuanian",
    "Norwegian",
    "Polish",
    "Portuguese",
    "Romanian",
    "Russian",
    "SerboCroatian",
    "Slovak",
    "Slovenian",
    "Spanish",
    "Swedish",
    "Thai",
    "Turkish",
    "Ukrainian",
    "Vietnamese",
    "ChineseSimplified",
    "ChineseTraditional",
    "Unknown",
};
}  // namespace

const char* RuntimePlatformName(RuntimePlatform p) {
    for (auto& [v, n] : kPlatforms)
        if (v == p) return n;
    return "Unknown";
}

std::optional<RuntimePlatform> ParseRuntimePlatform(const std::string& name) {
    for (auto& [v, n] : kPlatforms)
        if (name == n) return v;
    if (name == "iOS" || name == "ios") return RuntimePlatform::IPhonePlayer;
    if (name == "android") return RuntimePlatform::Android;
    if (name == "windows") return RuntimePlatform::WindowsPlayer;
    if (name == "osx" || name == "macos") return RuntimePlatform::OSXPlayer;
    if (name == "linux") return RuntimePlatform::LinuxPlayer;
    return std::nullopt;
}

const char* SystemLanguageName(SystemLanguage l) {
    auto i = static_cast<size_t>(l);
    // A value outside the list, including a negative one that wraps to a huge size_t, falls back
    // to "Unknown".
    return i < std::size(kLanguages) ? kLanguages[i] : "Unknown";
}

std::optional<SystemLanguage> ParseSystemLanguage(const std::string& name) {
    for (size_t i = 0; i < std::size(kLanguages); ++i)
        if (name == kLanguages[i]) return static_cast<SystemLanguage>(i);
    return std::nullopt;
}

Platform& Platform::Instance() {
    static Platform p;
    return p;
}

void Platform::OpenURL(const std::string& url) {
    // Recorded first, so the URL is kept even if the opener throws.
    openedUrls.push_back(url);
    if (urlOpener) urlOpener(url);
}

void Platform::SetJavaHandler(const std::string& className, const std::string& method,
                              JavaCall fn) {
    // Class "a.B" and method "run" give the key "a.B.run"; a second handler for the same key
    // replaces the first.
    m_JavaHandlers[className + "." + method] = std::move(fn);
}

std::optional<std::string> Platform::CallJavaStatic(const std::string& className,
                                                    const std::string& method,
                                                    const std::vector<std::string>& args) {
    auto it = m_JavaHandlers.find(className + "." + method);
    // A missing handler gives std::nullopt, which stays distinct from a handler that answers with
    // an empty string.
    if (it == m_JavaHandlers.end()) return std::nullopt;
    return it->second(args);
}

// Assigning a fresh object also drops the handlers, the opener, the recorded URLs and a pending
// quit.
void Platform::Reset() {
    *this = Platform();
}

}  // namespace engine
