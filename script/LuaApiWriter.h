#pragma once
// The Lua API reference: the type registry (what scripts reach, with Lua
// types) merged with the descriptions (script/surface/descriptions.txt:
// parameter names, what each class and member does, the errors it raises,
// examples), written as a Markdown page (docs/lua-api.md) and as LuaLS
// annotation stubs for editors.
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brio::lua {

class LuaApiDocs;

class LuaApiWriter {
public:
    // Registers every type the host registers, then merges the built-in descriptions.
    LuaApiWriter();
    // The same with the given descriptions (tests).
    explicit LuaApiWriter(const LuaApiDocs& docs);
    ~LuaApiWriter();

    std::string Markdown() const;
    std::string LuaLS() const;
    // Writes LuaLS() to DIR/brio.lua (the directory is created). False with `error` set.
    bool WriteLuaLS(const std::string& dir, std::string& error) const;

    // What keeps the reference from being whole: a class or member without a
    // description, a description of something scripts no longer reach, a
    // malformed descriptions file. Empty when the reference is complete.
    const std::vector<std::string>& Problems() const;
    // What Problems() finds missing, as lines of the descriptions file to fill
    // in (the Lua types as comments).
    std::string MissingEntries() const;
    // The classes' examples: (class, Lua code).
    std::vector<std::pair<std::string, std::string>> Examples() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace brio::lua
