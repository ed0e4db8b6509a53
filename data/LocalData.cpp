/*
 * Keeps text settings in a vector, in first-added order, beside a hash map from key to vector
 * position, and carries them to and from a CSV file. The first Instance call builds the store and
 * reads the file; after that lookups work in memory. SetValue updates the vector and the map
 * together and marks the store unsaved until Save has written the whole vector. The typed getters
 * convert the stored text through CSVCell, and the role overloads join role and key into one key
 * and call the single-key form.
 */
#include "data/LocalData.h"

#include <filesystem>

#include "data/CSVCell.h"
#include "engine/Debug.h"
#include "engine/Text.h"
#include "storage/FileUtil.h"

using engine::Debug;

std::unique_ptr<LocalData> LocalData::mInstance;

namespace {

bool IsLineEnd(char c) {
    return c == '\n' || c == '\r';
}

// A field as written: quoted when it holds what a plain cell cannot keep.
std::string Field(const std::string& text) {
    // "<br>" forces quotes because the reader turns it into a line feed in a plain cell, but keeps
    // it as written in a quoted one.
    if (text.find_first_of(",\"\r\n") == std::string::npos &&
        text.find("<br>") == std::string::npos)
        return text;
    // Inner quotes are doubled, so a"b is written as "a""b", which Quoted reads back as a"b.
    return "\"" + engine::ReplaceAll(text, "\"", "\"\"") + "\"";
}

// Reads the file's text record by record.
class Reader {
public:
    explicit Reader(std::string_view text) : m_Text(text) {
        // Drops a UTF-8 byte order mark, so reading starts at the first real character.
        if (m_Text.starts_with("\xEF\xBB\xBF")) m_Text.remove_prefix(3);
    }
    bool AtEnd() const { return m_Pos >= m_Text.size(); }

    // Skips one line as it stands; false at the end.
    bool SkipLine() {
        if (AtEnd()) return false;
        while (!AtEnd() && !IsLineEnd(m_Text[m_Pos])) ++m_Pos;
        // Goes through EndLine so that a "\r\n" pair is taken whole; otherwise the "\n" left
        // behind would count as the next line.
        EndLine();
        return true;
    }
    // The fields of the next non-empty record; none at the end.
    std::optional<std::vector<std::string>> Record() {
        while (!AtEnd() && IsLineEnd(m_Text[m_Pos])) EndLine();
        if (AtEnd()) return std::nullopt;
        std::vector<std::string> fields;
        for (;;) {
            fields.push_back(NextField());
            if (AtEnd()) break;
            if (m_Text[m_Pos] == ',') {
                // The loop runs again even when the comma was the last character, so "k," gives
                // two fields, "k" and an empty one.
                ++m_Pos;
                continue;
            }
            EndLine();
            break;
        }
        return fields;
    }

private:
    void EndLine() {
        if (AtEnd()) return;
        // "\r\n" counts as one line end; a lone "\r" or "\n" counts as one too.
        if (m_Text[m_Pos] == '\r' && m_Pos + 1 < m_Text.size() && m_Text[m_Pos + 1] == '\n')
            ++m_Pos;
        ++m_Pos;
    }
    std::string NextField() {
        if (!AtEnd() && m_Text[m_Pos] == '"') {
            // When Quoted gives none, m_Pos still stands on the opening quote, and the plain path
            // below reads the cell with that quote included.
            if (auto quoted = Quoted()) return *quoted;
        }
        // A plain cell, as earlier versions wrote them.
        size_t end = m_Pos;
        while (end < m_Text.size() && m_Text[end] != ',' && !IsLineEnd(m_Text[end])) ++end;
        std::string cell = engine::ReplaceAll(m_Text.substr(m_Pos, end - m_Pos), "<br>", "\n");
        m_Pos = end;
        return cell;
    }
    // A quoted field ending in a quote before ",", a line end or the end of the
    // text; otherwise none and nothing taken (an old plain cell starting with a quote).
    std::optional<std::string> Quoted() {
        std::string out;
        for (size_t i = m_Pos + 1; i < m_Text.size(); ++i) {
            if (m_Text[i] != '"') {
                out += m_Text[i];
                continue;
            }
            // A doubled quote stands for one literal quote. The extra step over the second one
            // keeps it from being taken for the closing quote.
            if (i + 1 < m_Text.size() && m_Text[i + 1] == '"') {
                out += '"';
                ++i;
                continue;
            }
            if (i + 1 == m_Text.size() || m_Text[i + 1] == ',' || IsLineEnd(m_Text[i + 1])) {
                // Stops on the separator itself, which Record then consumes. This is the only
                // place here that moves m_Pos, so a failed attempt can be read again as a plain
                // cell.
                m_Pos = i + 1;
                return out;
            }
            // A quote followed by ordinary text, as in "a"b, means the cell was not written by
            // Field.
            return std::nullopt;
        }
        return std::nullopt;
    }

    std::string_view m_Text;
    size_t m_Pos = 0;
};

}  // namespace

std::string LocalData::Format(const std::vector<std::pair<std::string, std::string>>& entries) {
    // These are the two lines Parse skips, so they must stay exactly two.
    std::string text = "key,value\nstring,string\n";
    for (auto& [key, value] : entries) text += Field(key) + "," + Field(value) + "\n";
    return text;
}

std::vector<std::pair<std::string, std::string>> LocalData::Parse(std::string_view text) {
    Reader reader(text);
    // The two lines are skipped without checking their content. Empty text, or a first line with
    // nothing after it, throws.
    if (!reader.SkipLine() || !reader.SkipLine())
        throw CSVFormatError("LocalData.Read: the table has no type line");
    std::vector<std::pair<std::string, std::string>> entries;
    // Record gives at least one field, so index 0 exists. A missing second field reads as an empty
    // value, and fields after the second are ignored.
    while (auto fields = reader.Record())
        entries.emplace_back((*fields)[0], fields->size() > 1 ? (*fields)[1] : std::string());
    return entries;
}

LocalData& LocalData::Instance() {
    if (!mInstance) {
        mInstance.reset(new LocalData());
        mInstance->Read();
    }
    return *mInstance;
}

LocalData::LocalData() : mLocalDataFileName(Custom::FileUtil::CacheDir() + "LocalData.csv") {}

// Merges into what is already in memory: on a second call, keys already held are logged and keep
// their current value, even if the file differs.
void LocalData::Read() {
    // With an error code, exists does not throw on a file system error; it gives false, and the
    // store is left as it is.
    std::error_code ec;
    if (!std::filesystem::exists(mLocalDataFileName, ec)) return;
    try {
        auto text = Custom::FileUtil::ReadFileBytes(mLocalDataFileName, true);
        if (!text) return;
        for (auto& [key, value] : Parse(*text)) {
            if (m_Index.count(key)) {
                Debug::LogErrorFormat("LocalData.Read:Key {0} 已经存在", key);
                continue;
            }
            // The position is the vector's size before the append, and the key is copied into the
            // map before the next line moves it away. Swapping the two lines would break both.
            m_Index.emplace(key, mDictLocalData.size());
            mDictLocalData.emplace_back(std::move(key), std::move(value));
        }
    } catch (const std::exception& e) {
        Debug::LogError(std::string("LocalData.Read:") + e.what());
    }
}

bool LocalData::Save() {
    const std::string text = Format(mDictLocalData);
    try {
        Custom::FileUtil::CreateDir(
            Custom::FileUtil::GetParentDir(mLocalDataFileName).value_or(""));
        Custom::FileUtil::ReplaceFileAtomically(mLocalDataFileName, text);
        // Reached only when the replacement did not throw, so a failed save leaves the flag as it
        // was.
        m_Unsaved = false;
        return true;
    } catch (const std::exception& e) {
        Debug::LogError(std::string("LocalData.Save:") + e.what());
        return false;
    }
}

bool LocalData::IsContainKey(const std::string& key) const {
    return m_Index.count(key) > 0;
}

// Role "r1" with key "sound" looks up "r1_sound", the same entry the single-key form finds under
// that name.
bool LocalData::IsContainKey(const std::string& roleName, const std::string& key) const {
    return IsContainKey(RoleKey(roleName, key));
}

void LocalData::SetValue(const std::string& key, const std::string& value, bool autoSave) {
    auto it = m_Index.find(key);
    if (it != m_Index.end()) {
        // Overwriting keeps the entry's place in the file; positions in the map stay valid because
        // entries are not removed.
        mDictLocalData[it->second].second = value;
    } else {
        m_Index.emplace(key, mDictLocalData.size());
        mDictLocalData.emplace_back(key, value);
    }
    m_Unsaved = true;
    // The result is dropped here; after a failed save HasUnsavedChanges still gives true.
    if (autoSave) Save();
}

void LocalData::SetValue(const std::string& roleName, const std::string& key,
                         const std::string& value, bool autoSave) {
    SetValue(RoleKey(roleName, key), value, autoSave);
}

// Returns a copy. No value means the key is absent, which differs from a key stored with empty
// text.
std::optional<std::string> LocalData::GetValue(const std::string& key) const {
    auto it = m_Index.find(key);
    if (it == m_Index.end()) return std::nullopt;
    return mDictLocalData[it->second].second;
}

std::optional<std::string> LocalData::GetValue(const std::string& roleName,
                                               const std::string& key) const {
    return GetValue(RoleKey(roleName, key));
}

// Merges absent and empty into "", so the numeric getters treat both alike.
std::string LocalData::ValueOrEmpty(const std::string& key) const {
    return GetValue(key).value_or("");
}

int32_t LocalData::GetValueInt(const std::string& key) const {
    return CSVCell::ToInt(ValueOrEmpty(key));
}
int32_t LocalData::GetValueInt(const std::string& roleName, const std::string& key) const {
    return GetValueInt(RoleKey(roleName, key));
}
uint32_t LocalData::GetValueUInt(const std::string& key) const {
    return CSVCell::ToUInt(ValueOrEmpty(key));
}
uint32_t LocalData::GetValueUInt(const std::string& roleName, const std::string& key) const {
    return GetValueUInt(RoleKey(roleName, key));
}
float LocalData::GetValueFloat(const std::string& key) const {
    return CSVCell::ToFloat(ValueOrEmpty(key));
}
float LocalData::GetValueFloat(const std::string& roleName, const std::string& key) const {
    return GetValueFloat(RoleKey(roleName, key));
}
double LocalData::GetValueDouble(const std::string& key) const {
    return CSVCell::ToDouble(ValueOrEmpty(key));
}
double LocalData::GetValueDouble(const std::string& roleName, const std::string& key) const {
    return GetValueDouble(RoleKey(roleName, key));
}
bool LocalData::GetValueBool(const std::string& key) const {
    return CSVCell::ToBool(ValueOrEmpty(key));
}
bool LocalData::GetValueBool(const std::string& roleName, const std::string& key) const {
    return GetValueBool(RoleKey(roleName, key));
}
