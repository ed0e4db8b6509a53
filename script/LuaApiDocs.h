#pragma once
// The Lua API reference's own words (script/surface/descriptions.txt, whose
// header gives the format): per class scripts reach, a one-line description
// and an optional example; per member, the parameter names of each argument
// count, a one-line description and the errors it raises. LuaApiWriter merges
// them with the type registry.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace brio::lua {

struct ApiParam {
    std::string name;
    // For a callback argument written `onLoad(text)`: the callback's argument
    // names, and their Lua types where written (`onLoad(text: string)`: for a
    // callback whose types the registry does not know).
    std::vector<std::string> callbackArgs;
    std::vector<std::string> callbackTypes;
    // Written `name?: type`: for what the registry does not describe (the Host table).
    std::string type;
    bool optional = false;
};

// One line of a member: a method or constructor form (by argument count), or
// a field, property or enum value (isCall false).
struct ApiEntry {
    std::string member;
    bool isCall = false;
    std::vector<ApiParam> params;
    std::string type;    // written `-> type`: the result (or the field's type), Host only
    std::string text;    // empty on a later form: the form above's words apply
    std::string raises;  // the errors it raises, when it raises any
    int line = 0;
};

struct ApiClass {
    std::string name;  // the full name ("Custom.FileUtil"), or a block's name
    std::string text;
    std::string example;              // Lua, without the indentation
    std::vector<std::string> blocks;  // `with` lines, in order
    std::vector<ApiEntry> entries;    // in file order
    int line = 0;
};

class ApiDocsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LuaApiDocs {
public:
    // Throws ApiDocsError naming `source` and the line of the first malformed entry.
    static LuaApiDocs Parse(const std::string& text, const std::string& source);
    // The built-in descriptions (the file as it stood when the host was built).
    static const LuaApiDocs& BuiltIn();

    const std::string& Source() const { return m_Source; }
    const std::map<std::string, ApiClass>& Classes() const { return m_Classes; }
    const ApiClass* FindClass(const std::string& name) const;
    // The class's entries and those of the blocks it takes, in order.
    std::vector<const ApiEntry*> EntriesOf(const ApiClass& c) const;

private:
    std::string m_Source;
    std::map<std::string, ApiClass> m_Classes;
    std::map<std::string, ApiClass> m_Blocks;
};

}  // namespace brio::lua
