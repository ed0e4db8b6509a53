#pragma once
// The binding-surface audit: a list of the classes and members scripts expect
// (script/surface/expected.txt, whose header gives the format) checked
// against the type registry.
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/TypeRegistry.h"

namespace brio::test {

struct SurfaceMember {
    enum class Kind { Method, Constructor, Field, Property, Value, Enum };
    enum class Scope { Instance, Static, Either };
    Kind kind = Kind::Method;
    Scope scope = Scope::Instance;
    bool isPublic = true;
    bool writable = false;
    std::string name;
    int argc = 0;         // methods and constructors; -1: any count
    long long value = 0;  // enum values
    std::string text;     // the line as written, for messages
};

struct SurfaceClass {
    std::string name;  // "Custom.FileUtil" or a bare name
    std::string base;  // empty: not checked
    std::vector<SurfaceMember> members;
};

struct SurfaceProblem {
    std::string cls;
    std::string text;  // names the class and the member
};

class SurfaceListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses a list; `source` names it in errors ("file:line: ...").
std::vector<SurfaceClass> ParseSurfaceList(const std::string& text, const std::string& source);
std::vector<SurfaceClass> LoadSurfaceList(const std::string& path);

// Every missing, renamed or mis-declared class and member, in list order.
std::vector<SurfaceProblem> AuditSurface(const std::vector<SurfaceClass>& expected,
                                         const engine::TypeRegistry& registry);

}  // namespace brio::test
