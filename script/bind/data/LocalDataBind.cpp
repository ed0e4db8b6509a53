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
        .Method("IsContainKey", Overload<S>(&LocalData::IsContainKey))
        .Method("IsContainKey", Overload<S, S>(&LocalData::IsContainKey))
        .Method("SetValue", Overload<S, S, bool>(&LocalData::SetValue))
        .Method("SetValue", Overload<S, S, S, bool>(&LocalData::SetValue))
        .Method("GetValue", Overload<S>(&LocalData::GetValue))
        .Method("GetValue", Overload<S, S>(&LocalData::GetValue))
        .Method("GetValueInt", Overload<S>(&LocalData::GetValueInt))
        .Method("GetValueInt", Overload<S, S>(&LocalData::GetValueInt))
        .Method("GetValueUInt", Overload<S>(&LocalData::GetValueUInt))
        .Method("GetValueUInt", Overload<S, S>(&LocalData::GetValueUInt))
        .Method("GetValueFloat", Overload<S>(&LocalData::GetValueFloat))
        .Method("GetValueFloat", Overload<S, S>(&LocalData::GetValueFloat))
        .Method("GetValueDouble", Overload<S>(&LocalData::GetValueDouble))
        .Method("GetValueDouble", Overload<S, S>(&LocalData::GetValueDouble))
        .Method("GetValueBool", Overload<S>(&LocalData::GetValueBool))
        .Method("GetValueBool", Overload<S, S>(&LocalData::GetValueBool))
        .Property("FileName", &LocalData::FileName);
}

}  // namespace brio::lua
