#pragma once
// The player's small settings: text keys and values in "LocalData.csv" in the
// cache directory, in the CSV default format ("key,value", "string,string", then
// one "key,value" line per entry in first-added order). A process-wide singleton
// that reads the file when first used. Per-role keys are roleName + "_" + key.
//
// Keys and values round-trip exactly: a field holding ",", a quote, a line break
// or "<br>" is written in quotes the standard CSV way (RFC 4180, quotes doubled).
// Fields without quotes read as files of earlier versions did: a cell ends at the
// next "," and "<br>" in it reads as a line feed.
//
// Saving replaces the file through a temporary file and a rename, so a crash or a
// full disk during a save leaves the previous file whole; a failed save keeps the
// values marked unsaved, so a later save writes them. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class LocalData {
public:
    static LocalData& Instance();

    // Adds the file's entries to the store (the first of a repeated key wins).
    void Read();
    // Writes every entry to the file: true when written; failures are logged and
    // give false (the file stays as it was).
    bool Save();
    // Values set since the last save that succeeded.
    bool HasUnsavedChanges() const { return m_Unsaved; }

    // The file's text for `entries`, and the entries of a file's text (throws
    // CSVFormatError when it has no type line).
    static std::string Format(const std::vector<std::pair<std::string, std::string>>& entries);
    static std::vector<std::pair<std::string, std::string>> Parse(std::string_view text);

    bool IsContainKey(const std::string& key) const;
    bool IsContainKey(const std::string& roleName, const std::string& key) const;

    void SetValue(const std::string& key, const std::string& value, bool autoSave);
    void SetValue(const std::string& roleName, const std::string& key, const std::string& value,
                  bool autoSave);
    // A text where the flag belongs would silently convert to true.
    void SetValue(const std::string&, const std::string&, const char*) = delete;

    std::optional<std::string> GetValue(const std::string& key) const;
    std::optional<std::string> GetValue(const std::string& roleName, const std::string& key) const;

    // Missing or empty values give 0 / false; other non-numbers throw CSVFormatError.
    int32_t GetValueInt(const std::string& key) const;
    int32_t GetValueInt(const std::string& roleName, const std::string& key) const;
    uint32_t GetValueUInt(const std::string& key) const;
    uint32_t GetValueUInt(const std::string& roleName, const std::string& key) const;
    float GetValueFloat(const std::string& key) const;
    float GetValueFloat(const std::string& roleName, const std::string& key) const;
    double GetValueDouble(const std::string& key) const;
    double GetValueDouble(const std::string& roleName, const std::string& key) const;
    bool GetValueBool(const std::string& key) const;
    bool GetValueBool(const std::string& roleName, const std::string& key) const;

    const std::string& FileName() const { return mLocalDataFileName; }

private:
    LocalData();
    static std::string RoleKey(const std::string& roleName, const std::string& key) {
        return roleName + "_" + key;
    }
    std::string ValueOrEmpty(const std::string& key) const;

    static std::unique_ptr<LocalData> mInstance;
    std::string mLocalDataFileName;
    // Entries in first-added order, with an index by key.
    std::vector<std::pair<std::string, std::string>> mDictLocalData;
    std::unordered_map<std::string, size_t> m_Index;
    bool m_Unsaved = false;
};
