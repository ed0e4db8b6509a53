/*
 * Turns an indented text list of expected classes and members into records, then compares those
 * records with what the type registry holds. ParseSurfaceList walks the text line by line and
 * passes member lines to ParseMember, which uses ParseCall for anything with arguments.
 * AuditSurface looks up each listed class, checks constructors and enum values itself, and hands
 * methods to AuditMethod and the remaining kinds to AuditValue. A malformed list throws
 * SurfaceListError at the first bad line, while mismatches with the registry are collected, so one
 * run reports them together.
 */
#include "tests/script/SurfaceAudit.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace brio::test {

namespace {

using Kind = SurfaceMember::Kind;
using Scope = SurfaceMember::Scope;

// Carriage returns count as blanks because LoadSurfaceList reads in binary mode, so lists with
// CRLF line ends parse like any other.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::string Lower(std::string s) {
    // The cast to unsigned char matters because std::tolower is undefined for negative values
    // other than EOF, which a plain char can hold.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const char* KindWord(Kind k) {
    switch (k) {
        case Kind::Method:
            return "method";
        case Kind::Constructor:
            return "constructor";
        case Kind::Field:
            return "field";
        case Kind::Property:
            return "property";
        case Kind::Value:
            // A value entry accepts a field or a property, so its message has to name both.
            return "field or property";
        case Kind::Enum:
            return "enum value";
    }
    return "";
}

// "Name(a, b)" into the name and the argument count (-1 for "...").
void ParseCall(const std::string& spec, SurfaceMember& m, const std::string& where) {
    // Taking the first opening and the last closing parenthesis keeps nested ones inside the
    // argument text. Anything but blanks after the last one is rejected.
    size_t open = spec.find('(');
    size_t close = spec.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open ||
        Trim(spec.substr(close + 1)) != "")
        throw SurfaceListError(where + ": expected NAME(ARGS), got '" + spec + "'");
    m.name = Trim(spec.substr(0, open));
    // Arguments are counted by commas and their names are not checked: "a, b" has one comma and
    // gives 2, while empty text is handled apart and gives 0.
    std::string args = Trim(spec.substr(open + 1, close - open - 1));
    if (args == "...")
        m.argc = -1;
    else if (args.empty())
        m.argc = 0;
    else
        m.argc = static_cast<int>(std::count(args.begin(), args.end(), ',')) + 1;
}

// Reads modifiers in any order until a word is not one, and that word is the kind. For "static
// nonpublic method Find(name)" the scope becomes Static, isPublic becomes false, the kind is
// method and "Find(name)" is left for ParseCall.
SurfaceMember ParseMember(const std::string& line, const std::string& where) {
    std::istringstream in(line);
    std::string word;
    SurfaceMember m;
    m.text = line;
    for (;;) {
        if (!(in >> word)) throw SurfaceListError(where + ": a member needs a kind and a name");
        if (word == "static")
            m.scope = Scope::Static;
        else if (word == "either")
            m.scope = Scope::Either;
        else if (word == "nonpublic")
            m.isPublic = false;
        else if (word == "writable")
            m.writable = true;
        else
            break;
    }
    // The stream stands just after the kind word, so the remainder starts with a blank that must
    // be trimmed.
    std::string rest;
    std::getline(in, rest);
    rest = Trim(rest);
    static const std::map<std::string, Kind> kinds = {
        {"method", Kind::Method},     {"ctor", Kind::Constructor}, {"field", Kind::Field},
        {"property", Kind::Property}, {"value", Kind::Value},      {"enum", Kind::Enum}};
    auto k = kinds.find(word);
    if (k == kinds.end()) throw SurfaceListError(where + ": unknown member kind '" + word + "'");
    m.kind = k->second;
    if (m.kind == Kind::Method || m.kind == Kind::Constructor) {
        ParseCall(rest, m, where);
        if (m.kind == Kind::Constructor && m.name != "New")
            throw SurfaceListError(where + ": a constructor is written New(ARGS)");
    } else if (m.kind == Kind::Enum) {
        size_t eq = rest.find('=');
        if (eq == std::string::npos) throw SurfaceListError(where + ": expected enum NAME = N");
        m.name = Trim(rest.substr(0, eq));
        // std::stoll throws one exception type for text without a number and another for a value
        // out of range. Both derive from std::exception and are rethrown as a list error that
        // carries the line.
        try {
            m.value = std::stoll(Trim(rest.substr(eq + 1)));
        } catch (const std::exception&) {
            throw SurfaceListError(where + ": the enum value is not a number");
        }
    } else {
        m.name = rest;
    }
    // This also catches a parenthesis after a field, property or value name, since those kinds
    // take the rest of the line unparsed.
    if (m.name.empty() || m.name.find_first_of(" \t(") != std::string::npos)
        throw SurfaceListError(where + ": bad member name in '" + line + "'");
    // Modifiers are read before the kind is known, so a misplaced "writable" can be refused only
    // here.
    if (m.writable && m.kind != Kind::Field && m.kind != Kind::Property && m.kind != Kind::Value)
        throw SurfaceListError(where + ": only fields and properties are writable");
    return m;
}

// What a class or member is called in messages.
std::string Display(const SurfaceClass& c, const SurfaceMember& m) {
    if (m.kind == Kind::Method || m.kind == Kind::Constructor) {
        // The call is cut from the original line, starting after the last space before the
        // parenthesis, so "static method GetUpperMD5(str)" shows as "GetUpperMD5(str)" with its
        // argument names.
        size_t open = m.text.find('(');
        std::string call = m.text.substr(m.text.rfind(' ', open) + 1);
        return c.name + "." + call;
    }
    return c.name + "." + m.name;
}

const engine::TypeInfo* FindClass(const engine::TypeRegistry& reg, const std::string& name) {
    return reg.FindByName(name);
}

// A registered name that differs only in letter case, or an empty text.
std::string CaseHint(const std::vector<std::string>& names, const std::string& name) {
    for (auto& n : names)
        if (n != name && Lower(n) == Lower(name)) return " (found as '" + n + "')";
    return "";
}

bool ScopeFits(Scope want, bool isStatic) {
    // Without Either, both sides must agree: wanting Instance and finding a static member compares
    // false with true and fails.
    return want == Scope::Either || (want == Scope::Static) == isStatic;
}

const char* ScopeWord(bool isStatic) {
    return isStatic ? "static" : "an instance member";
}

// Callable with `argc` arguments: the same count, or more parameters whose
// extra ones take any value (the binding passes nil for them).
bool Callable(const std::vector<const engine::TypeInfo*>& params, int argc) {
    if (argc < 0) return true;
    if (static_cast<int>(params.size()) < argc) return false;
    // With argc 1, parameters (string, Any) pass and (string, int) fail. A null parameter type in
    // the extra positions also fails, as it cannot be shown to take any value.
    for (size_t i = static_cast<size_t>(argc); i < params.size(); ++i)
        if (!params[i] || params[i]->kind != engine::TypeKind::Any) return false;
    return true;
}

std::string Counts(const std::vector<size_t>& counts) {
    std::string s;
    for (size_t c : counts) s += (s.empty() ? "" : ", ") + std::to_string(c);
    return s;
}

// Adds at most one problem. The method passes as soon as a single overload fits in argument count,
// scope and visibility together; a mix of overloads that each fit in part is not enough.
void AuditMethod(const SurfaceClass& c, const engine::TypeInfo& t, const SurfaceMember& m,
                 std::vector<SurfaceProblem>& out) {
    auto problem = [&](const std::string& what) { out.push_back({c.name, Display(c, m) + what}); };
    auto all = t.FindOverloads(m.name);
    if (all.empty()) {
        std::vector<std::string> names;
        // The walk up the base classes lets the letter-case hint find inherited names, and fields
        // are included in case the name belongs to one.
        for (const engine::TypeInfo* b = &t; b; b = b->base) {
            for (auto& x : b->methods) names.push_back(x.name);
            for (auto& f : b->fields) names.push_back(f.name);
        }
        if (t.FindField(m.name))
            problem(": is a field or property, expected a method");
        else
            problem(": no such method" + CaseHint(names, m.name));
        return;
    }
    std::vector<size_t> counts;
    const engine::MethodInfo* callable = nullptr;
    for (auto* o : all) {
        counts.push_back(o->params.size());
        if (Callable(o->params, m.argc) && ScopeFits(m.scope, o->isStatic) &&
            o->isPublic == m.isPublic)
            return;
        // The first overload with a fitting count is kept so that the message can say what else is
        // wrong with it.
        if (Callable(o->params, m.argc) && !callable) callable = o;
    }
    // The branches run from the coarsest mismatch to the finest. An argc of -1 fits every
    // overload, so it cannot reach the count message. In the last branch count and scope fit,
    // which leaves visibility as the reason the loop did not return.
    if (!callable) {
        problem(": no overload takes " + std::to_string(m.argc) + " argument" +
                (m.argc == 1 ? "" : "s") + " (" + m.name + " takes " + Counts(counts) + ")");
    } else if (!ScopeFits(m.scope, callable->isStatic)) {
        problem(std::string(": is ") + ScopeWord(callable->isStatic) + ", expected " +
                ScopeWord(!callable->isStatic));
    } else {
        problem(callable->isPublic ? ": is public, expected reflection only"
                                   : ": is not public, scripts call it");
    }
}

// Once the member is found the checks are independent, unlike in AuditMethod, so one entry can
// produce several problems, for instance wrong scope and no setter.
void AuditValue(const SurfaceClass& c, const engine::TypeInfo& t, const SurfaceMember& m,
                std::vector<SurfaceProblem>& out) {
    auto problem = [&](const std::string& what) { out.push_back({c.name, Display(c, m) + what}); };
    const engine::FieldInfo* f = t.FindField(m.name);
    if (!f) {
        std::vector<std::string> names;
        for (const engine::TypeInfo* b = &t; b; b = b->base) {
            for (auto& x : b->fields) names.push_back(x.name);
            for (auto& x : b->methods) names.push_back(x.name);
        }
        if (!t.FindOverloads(m.name).empty())
            problem(std::string(": is a method, expected a ") + KindWord(m.kind));
        else
            problem(std::string(": no such ") + KindWord(m.kind) + CaseHint(names, m.name));
        return;
    }
    // Kind::Value matches neither of these two tests and so accepts both forms.
    if (m.kind == Kind::Field && f->isProperty) problem(": is a property, expected a field");
    if (m.kind == Kind::Property && !f->isProperty) problem(": is a field, expected a property");
    if (!ScopeFits(m.scope, f->isStatic))
        problem(std::string(": is ") + ScopeWord(f->isStatic) + ", expected " +
                ScopeWord(!f->isStatic));
    if (f->isPublic != m.isPublic)
        problem(f->isPublic ? ": is public, expected reflection only"
                            : ": is not public, scripts use it");
    // A getter is required of every entry, but a setter only where the list says writable. A
    // setter the list does not mention is not reported.
    if (!f->get) problem(": cannot be read");
    if (m.writable && !f->set) problem(": is read-only, scripts assign it");
}

}  // namespace

std::vector<SurfaceClass> ParseSurfaceList(const std::string& text, const std::string& source) {
    std::vector<SurfaceClass> classes;
    std::map<std::string, std::vector<SurfaceMember>> blocks;
    // Points at the member list that indented lines go to, either a block's or the newest class's.
    // Map entries stay put when others are inserted, but growing the classes vector can move its
    // elements, so the pointer is set again right after each push_back.
    std::vector<SurfaceMember>* current = nullptr;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        // Counting comes before blank and comment lines are skipped, so errors give the line's
        // real position in the source.
        ++lineNo;
        const std::string where = source + ":" + std::to_string(lineNo);
        // Without a '#', find returns npos and substr keeps the whole line.
        std::string line = raw.substr(0, raw.find('#'));
        if (Trim(line).empty()) continue;
        // Indentation decides the meaning: text in the first column opens a class or block, and
        // indented text belongs to the one opened last. The line is known not to be empty here, so
        // reading its first character is valid.
        if (line[0] != ' ' && line[0] != '\t') {
            line = Trim(line);
            if (line.rfind("block ", 0) == 0) {
                std::string name = Trim(line.substr(6));
                if (blocks.count(name))
                    throw SurfaceListError(where + ": block " + name + " twice");
                current = &blocks[name];
                continue;
            }
            SurfaceClass c;
            // "A : B" gives name A and base B. Without a colon the whole line is the name and the
            // base stays empty, which turns the base check off.
            size_t colon = line.find(':');
            c.name = Trim(line.substr(0, colon));
            if (colon != std::string::npos) c.base = Trim(line.substr(colon + 1));
            if (c.name.empty() || c.name.find(' ') != std::string::npos)
                throw SurfaceListError(where + ": bad class line '" + line + "'");
            for (auto& e : classes)
                if (e.name == c.name) throw SurfaceListError(where + ": " + c.name + " twice");
            classes.push_back(std::move(c));
            current = &classes.back().members;
            continue;
        }
        if (!current) throw SurfaceListError(where + ": a member outside a class");
        line = Trim(line);
        // The block's members are copied in at this point, so the block must stand above its use.
        // The target may itself be a block, which lets later blocks build on earlier ones.
        if (line.rfind("with ", 0) == 0) {
            auto b = blocks.find(Trim(line.substr(5)));
            if (b == blocks.end())
                throw SurfaceListError(where + ": no block " + Trim(line.substr(5)) + " above");
            current->insert(current->end(), b->second.begin(), b->second.end());
            continue;
        }
        current->push_back(ParseMember(line, where));
    }
    return classes;
}

// An unreadable path throws, whereas an empty file gives an empty list. The path doubles as the
// source name in parse errors.
std::vector<SurfaceClass> LoadSurfaceList(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw SurfaceListError("cannot read " + path);
    std::stringstream s;
    s << f.rdbuf();
    return ParseSurfaceList(s.str(), path);
}

std::vector<SurfaceProblem> AuditSurface(const std::vector<SurfaceClass>& expected,
                                         const engine::TypeRegistry& registry) {
    std::vector<SurfaceProblem> out;
    for (const SurfaceClass& c : expected) {
        const engine::TypeInfo* t = FindClass(registry, c.name);
        // A missing class yields one problem and its members are skipped, as there is nothing to
        // compare them with. Full and short names both feed the hint, so "custom.fileutil" can
        // point to "Custom.FileUtil".
        if (!t) {
            std::vector<std::string> names;
            for (auto* x : registry.All()) {
                names.push_back(x->fullName);
                names.push_back(x->name);
            }
            out.push_back({c.name, c.name + ": no such class" + CaseHint(names, c.name)});
            continue;
        }
        if (!c.base.empty()) {
            // A base the registry does not know is reported in the same way as one the class does
            // not derive from.
            const engine::TypeInfo* b = FindClass(registry, c.base);
            if (!b || !t->IsA(b))
                out.push_back({c.name, c.name + ": does not derive from " + c.base});
        }
        for (const SurfaceMember& m : c.members) {
            switch (m.kind) {
                case Kind::Method:
                    AuditMethod(c, *t, m, out);
                    break;
                // The loops go on after a match so that counts is complete for the message; it
                // stays empty only when there is neither a constructor nor a public static New.
                // The entry's own scope and visibility are not compared.
                case Kind::Constructor: {
                    bool ok = false;
                    std::vector<size_t> counts;
                    for (auto& k : t->constructors) {
                        counts.push_back(k.params.size());
                        ok = ok || Callable(k.params, m.argc);
                    }
                    // Class.New(...) may also be a static method of that name.
                    for (auto& k : t->methods) {
                        if (k.name != "New" || !k.isStatic || !k.isPublic) continue;
                        counts.push_back(k.params.size());
                        ok = ok || Callable(k.params, m.argc);
                    }
                    if (!ok)
                        out.push_back({c.name, Display(c, m) + (counts.empty()
                                                                    ? ": no constructor"
                                                                    : ": no constructor takes " +
                                                                          std::to_string(m.argc) +
                                                                          " arguments (New takes " +
                                                                          Counts(counts) + ")")});
                    break;
                }
                case Kind::Enum: {
                    // An absent name and a differing number are reported separately, the latter
                    // with both numbers.
                    auto v = t->EnumValue(m.name);
                    if (!v)
                        out.push_back({c.name, Display(c, m) + ": no such enum value"});
                    else if (*v != m.value)
                        out.push_back({c.name, Display(c, m) + ": is " + std::to_string(*v) +
                                                   ", expected " + std::to_string(m.value)});
                    break;
                }
                // Field, Property and Value arrive here.
                default:
                    AuditValue(c, *t, m, out);
                    break;
            }
        }
    }
    return out;
}

}  // namespace brio::test
