#pragma once
// Sets up every type scripts can reach: each layer's types in the registry,
// then their Lua exposures (RegisterBindings, which extends those entries).
// The host, `brio script`, `brio api`, the tests, fuzz targets and benchmarks
// all call this; a new subsystem adds its registration in ScriptTypes.cpp.
// Once per process; later calls do nothing.
namespace brio {

void RegisterScriptTypes();

}  // namespace brio
