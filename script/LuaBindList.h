#pragma once
// The Lua exposure of every folder: each *Bind.cpp (script/bind/<folder>/)
// extends its classes' registry entries. They run from one explicit list
// (static registrars in a static library would be dropped by the linker), once
// per process, after the layers' types are registered: RegisterScriptTypes
// (script/ScriptTypes.h) runs both, and is what callers use.
namespace brio::lua {

void RegisterBindings();

}  // namespace brio::lua
