// Lua exposure of the local key-value store.
#include "data/LocalData.h"
#include "script/BindSupport.h"

namespace brio::lua {

void BindLocalData() {
    using S = const std::string&;
    Binder<LocalData> b;
    b.Name("LocalData")
        .StaticProperty("Instance", [] { return Unowned(LocalData::Instance()); })
        .Method("Read", &LocalData::Read)
        .Method("Save", &LocalData::Save)
        .Method("HasUnsavedChanges", &LocalData::HasUnsavedChanges)
        .MethodOf("IsContainKey", [](LocalData& d, S key) { return d.IsContainKey(key); })
        .MethodOf("IsContainKey",
                  [](LocalData& d, S role, S key) { return d.IsContainKey(role, key); })
        .MethodOf("SetValue",
                  [](LocalData& d, S key, S value, bool save) { d.SetValue(key, value, save); })
        .MethodOf("SetValue", [](LocalData& d, S role, S key, S value,
                                 bool save) { d.SetValue(role, key, value, save); })
        .MethodOf("GetValue", [](LocalData& d, S key) { return d.GetValue(key); })
        .MethodOf("GetValue", [](LocalData& d, S role, S key) { return d.GetValue(role, key); })
        .MethodOf("GetValueInt", [](LocalData& d, S key) { return d.GetValueInt(key); })
        .MethodOf("GetValueInt",
                  [](LocalData& d, S role, S key) { return d.GetValueInt(role, key); })
        .MethodOf("GetValueUInt", [](LocalData& d, S key) { return d.GetValueUInt(key); })
        .MethodOf("GetValueUInt",
                  [](LocalData& d, S role, S key) { return d.GetValueUInt(role, key); })
        .MethodOf("GetValueFloat", [](LocalData& d, S key) { return d.GetValueFloat(key); })
        .MethodOf("GetValueFloat",
                  [](LocalData& d, S role, S key) { return d.GetValueFloat(role, key); })
        .MethodOf("GetValueDouble", [](LocalData& d, S key) { return d.GetValueDouble(key); })
        .MethodOf("GetValueDouble",
                  [](LocalData& d, S role, S key) { return d.GetValueDouble(role, key); })
        .MethodOf("GetValueBool", [](LocalData& d, S key) { return d.GetValueBool(key); })
        .MethodOf("GetValueBool",
                  [](LocalData& d, S role, S key) { return d.GetValueBool(role, key); })
        .Property("FileName", [](const LocalData& d) { return d.FileName(); });
}

}  // namespace brio::lua
