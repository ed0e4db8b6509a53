#pragma once
// The code archive as the script loader reads it: entries by lower-cased path
// ("lua/framework/main.lua") held in memory. The resource manager fills it
// when it unpacks "code.bytes" (or installs its own lookup in its place);
// until then every look-up reports the archive as not loaded.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Custom {

class LuaScriptArchive {
public:
    static LuaScriptArchive& Instance();

    // Adds or replaces an entry; the key is the path lower-cased.
    void Add(std::string_view entryPath, std::string bytes);
    void MarkLoaded() { m_Loaded = true; }
    bool IsLoaded() const { return m_Loaded; }
    void Clear();
    size_t Count() const { return m_Entries.size(); }

    // The entry's bytes. A miss in a loaded archive is silent; before the
    // archive is loaded it is logged.
    std::optional<std::string> Get(std::string_view path) const;

    // Replaces the look-up (the resource manager's own archive); unset: the map above.
    std::function<std::optional<std::string>(const std::string& path)> lookup;
    std::optional<std::string> Lookup(const std::string& path) const;

private:
    std::map<std::string, std::string, std::less<>> m_Entries;
    bool m_Loaded = false;
};

}  // namespace Custom
