#include "data/LocalData.h"

#include <filesystem>

#include "data/CSVCell.h"
#include "data/CSVParser.h"
#include "engine/Debug.h"
#include "storage/FileUtil.h"

using engine::Debug;

std::unique_ptr<LocalData> LocalData::mInstance;

namespace {

// Keeps one entry on one line: each line break becomes "<br>".
std::string OneLine(const std::string& text) {
    if (text.find_first_of("\r\n") == std::string::npos) return text;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "<br>";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

LocalData& LocalData::Instance() {
    if (!mInstance) {
        mInstance.reset(new LocalData());
        mInstance->Read();
    }
    return *mInstance;
}

LocalData::LocalData() : mLocalDataFileName(Custom::FileUtil::CacheDir() + "LocalData.csv") {}

void LocalData::Read() {
    std::error_code ec;
    if (!std::filesystem::exists(mLocalDataFileName, ec)) return;
    try {
        CSVParser parser;
        parser.ParseFile(mLocalDataFileName, true);
        for (int32_t i = 0; i < parser.GetRowSize(); ++i) {
            std::string key = parser.GetString(i, 0);
            std::string value = parser.GetString(i, 1);
            if (m_Index.count(key)) {
                Debug::LogErrorFormat("LocalData.Read:Key {0} 已经存在", key);
                continue;
            }
            m_Index.emplace(key, mDictLocalData.size());
            mDictLocalData.emplace_back(std::move(key), std::move(value));
        }
    } catch (const std::exception& e) {
        Debug::LogError(std::string("LocalData.Read:") + e.what());
    }
}

void LocalData::Save() {
    std::string text = "key,value\nstring,string\n";
    for (auto& [key, value] : mDictLocalData) text += OneLine(key) + "," + OneLine(value) + "\n";
    try {
        Custom::FileUtil::CreateDir(
            Custom::FileUtil::GetParentDir(mLocalDataFileName).value_or(""));
        Custom::FileUtil::ReplaceFileAtomically(mLocalDataFileName, text);
    } catch (const std::exception& e) {
        Debug::LogError(std::string("LocalData.Save:") + e.what());
    }
}

bool LocalData::IsContainKey(const std::string& key) const {
    return m_Index.count(key) > 0;
}

bool LocalData::IsContainKey(const std::string& roleName, const std::string& key) const {
    return IsContainKey(RoleKey(roleName, key));
}

void LocalData::SetValue(const std::string& key, const std::string& value, bool autoSave) {
    auto it = m_Index.find(key);
    if (it != m_Index.end()) {
        mDictLocalData[it->second].second = value;
    } else {
        m_Index.emplace(key, mDictLocalData.size());
        mDictLocalData.emplace_back(key, value);
    }
    if (autoSave) Save();
}

void LocalData::SetValue(const std::string& roleName, const std::string& key,
                         const std::string& value, bool autoSave) {
    SetValue(RoleKey(roleName, key), value, autoSave);
}

std::optional<std::string> LocalData::GetValue(const std::string& key) const {
    auto it = m_Index.find(key);
    if (it == m_Index.end()) return std::nullopt;
    return mDictLocalData[it->second].second;
}

std::optional<std::string> LocalData::GetValue(const std::string& roleName,
                                               const std::string& key) const {
    return GetValue(RoleKey(roleName, key));
}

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
