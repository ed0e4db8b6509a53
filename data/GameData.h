#pragma once
// Configuration record types and their per-type caches.
//
// A record type derives from GameData<T>, may name its table in a static
// `fileName` (relative to the cache and the package), and describes its
// properties to the type registry; the loader fills them by name:
//
//     struct ServerConfig : Custom::GameData<ServerConfig> {
//         static inline std::string fileName = "Config/ServerConfig.xml";
//         std::string ip;
//         int32_t port = 0;
//         static void Reflect(engine::TypeBuilder<ServerConfig>& t) {
//             DescribeRecord(t, "ServerConfig")
//                 .MemberProperty("ip", &ServerConfig::ip)
//                 .MemberProperty("port", &ServerConfig::port);
//         }
//     };
//
// Records are shared (std::shared_ptr) and kept by id in file order. Main thread
// only; the caches are unguarded.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/GameDataLoader.h"
#include "engine/Debug.h"
#include "engine/TypeRegistry.h"

namespace Custom {

// The base of every record type: the key property `id`.
class GameDataBase {
public:
    static constexpr std::string_view ID = "id";

    GameDataBase() = default;
    GameDataBase(const GameDataBase&) = default;
    GameDataBase& operator=(const GameDataBase&) = default;
    virtual ~GameDataBase() = default;

    int32_t id = 0;

    static void Reflect(engine::TypeBuilder<GameDataBase>& t);
};

template <typename T>
class GameData : public GameDataBase {
public:
    using DataMap = RecordMap<T>;

    // ---- Loading without the cache (null when the table cannot be parsed) ----

    // T's own table; an empty map when T declares no fileName.
    static std::shared_ptr<DataMap> GetDataMap() {
        if constexpr (requires { T::fileName; })
            return GetDataMap(std::string(T::fileName));
        else
            return std::make_shared<DataMap>();
    }
    static std::shared_ptr<DataMap> GetDataMap(const std::string& fileName) {
        return GameDataLoader::LoadXMLDataFromFile<T>(fileName);
    }
    static std::shared_ptr<DataMap> GetDataMapFromText(std::optional<std::string_view> content,
                                                       std::string_view fileName) {
        return GameDataLoader::LoadXMLData<T>(content, fileName);
    }
    static std::shared_ptr<DataMap> ParseDataFromFile(const std::string& fileName) {
        return GetDataMap(fileName);
    }
    static std::shared_ptr<DataMap> ParseDataFromText(std::optional<std::string_view> content,
                                                      std::string_view fileName) {
        return GetDataMapFromText(content, fileName);
    }

    // ---- The cache ----

    // The loaded records, loading T's own table on first read. Null while the
    // table cannot be loaded (the next read tries again).
    static std::shared_ptr<DataMap> dataMap() {
        if (!m_DataMap) m_DataMap = GetDataMap();
        return m_DataMap;
    }
    static void SetDataMap(std::shared_ptr<DataMap> map) { m_DataMap = std::move(map); }
    static void Load(const std::string& fileName) { m_DataMap = GetDataMap(fileName); }
    static void LoadFromText(std::optional<std::string_view> content, std::string_view fileName) {
        m_DataMap = GetDataMapFromText(content, fileName);
    }
    static void Reload() { m_DataMap = GetDataMap(); }

    // The record with `key`; null, with an error logged, when there is none.
    static std::shared_ptr<T> GetValue(int32_t key) {
        if (const auto map = dataMap())
            if (const std::shared_ptr<T>* record = map->Find(key)) return *record;
        engine::Debug::LogErrorFormat("GameData.GetValue:{0}获取Key为{1}的值失败",
                                      engine::TypeRegistry::Get<T>().fullName, key);
        return nullptr;
    }

protected:
    // The cache as it stands, never loading.
    static const std::shared_ptr<DataMap>& CachedDataMap() { return m_DataMap; }

    // Describes what every record type has: its name, the base, a constructor,
    // `id`, `fileName` when declared, and the cache operations. Chain the
    // record's own properties after it.
    static engine::TypeBuilder<T>& DescribeRecord(engine::TypeBuilder<T>& t, std::string name,
                                                  std::string nameSpace = {}) {
        t.Name(std::move(name), std::move(nameSpace))
            .template Base<GameDataBase>()
            .template Constructor<>()
            .MemberProperty("id", static_cast<int32_t T::*>(&GameDataBase::id));
        if constexpr (requires { T::fileName; }) t.StaticField("fileName", &T::fileName);
        t.StaticProperty(
             "dataMap",
             []() -> std::optional<DataMap> {
                 const auto map = dataMap();
                 return map ? std::optional<DataMap>(*map) : std::nullopt;
             },
             [](std::optional<DataMap> map) {
                 SetDataMap(map ? std::make_shared<DataMap>(std::move(*map)) : nullptr);
             })
            .Method("GetValue", &GameData::GetValue)
            .Method("Load", &GameData::Load)
            .Method("LoadFromText", &GameData::LoadFromText)
            .Method("Reload", &GameData::Reload)
            .Method("ParseDataFromFile",
                    [](const std::string& fileName) -> std::optional<DataMap> {
                        const auto map = ParseDataFromFile(fileName);
                        return map ? std::optional<DataMap>(*map) : std::nullopt;
                    })
            .Method("ParseDataFromText",
                    [](std::optional<std::string> content,
                       const std::string& fileName) -> std::optional<DataMap> {
                        const auto map = ParseDataFromText(content, fileName);
                        return map ? std::optional<DataMap>(*map) : std::nullopt;
                    });
        return t;
    }

private:
    static inline std::shared_ptr<DataMap> m_DataMap;
};

}  // namespace Custom
