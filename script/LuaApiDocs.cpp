#include "script/LuaApiDocs.h"

#include <cctype>
#include <functional>
#include <set>
#include <sstream>

namespace brio::lua {

// The built-in file, generated from script/surface/descriptions.txt at build time.
extern const char* const kLuaApiDescriptions;

namespace {

constexpr int kIndent = 4;

bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool IsLuaKeyword(const std::string& s) {
    static const std::set<std::string> words = {
        "and",      "break",  "do",   "else", "elseif", "end",  "false", "for",
        "function", "goto",   "if",   "in",   "local",  "nil",  "not",   "or",
        "repeat",   "return", "then", "true", "until",  "while"};
    return words.count(s) > 0;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

class Parser {
public:
    Parser(const std::string& source) : m_Source(source) {}

    [[noreturn]] void Fail(int line, const std::string& what) const {
        throw ApiDocsError(m_Source + ":" + std::to_string(line) + ": " + what);
    }

    // An identifier at `at`; `dotted` allows "A.B.C".
    std::string Ident(const std::string& s, size_t& at, int line, bool dotted) const {
        size_t start = at;
        while (true) {
            if (at >= s.size() || !IsIdentStart(s[at]))
                Fail(line, "expected a name in '" + s + "'");
            while (at < s.size() && IsIdentChar(s[at])) ++at;
            if (!dotted || at >= s.size() || s[at] != '.') break;
            ++at;
        }
        return s.substr(start, at - start);
    }

    std::string ParamName(const std::string& s, int line) const {
        std::string n = Trim(s);
        if (n.empty() || !IsIdentStart(n[0])) Fail(line, "a parameter needs a name: '" + s + "'");
        for (char c : n)
            if (!IsIdentChar(c)) Fail(line, "'" + n + "' is not a Lua name");
        if (IsLuaKeyword(n) || n == "self")
            Fail(line, "'" + n + "' cannot name a parameter in Lua");
        return n;
    }

    // "a, onLoad(text, ok), b" -> the parameters.
    std::vector<ApiParam> Params(const std::string& list, int line) const {
        std::vector<ApiParam> out;
        if (Trim(list).empty()) return out;
        size_t i = 0;
        std::set<std::string> seen;
        while (i <= list.size()) {
            size_t comma = i;
            int depth = 0;
            while (comma < list.size() && (depth > 0 || list[comma] != ',')) {
                if (list[comma] == '(') ++depth;
                if (list[comma] == ')') --depth;
                ++comma;
            }
            std::string piece = list.substr(i, comma - i);
            ApiParam p;
            // `name?: type`: the type runs to the end of the piece.
            size_t colon = piece.find(':');
            if (colon != std::string::npos && colon < piece.find('(')) {
                p.type = Trim(piece.substr(colon + 1));
                if (p.type.empty()) Fail(line, "a type after ':' in '" + piece + "'");
                piece = piece.substr(0, colon);
            }
            piece = Trim(piece);
            if (!piece.empty() && piece.back() == '?') {
                p.optional = true;
                piece.pop_back();
            }
            size_t open = piece.find('(');
            if (open == std::string::npos) {
                p.name = ParamName(piece, line);
            } else {
                size_t close = piece.rfind(')');
                if (close == std::string::npos || close < open ||
                    !Trim(piece.substr(close + 1)).empty())
                    Fail(line, "unbalanced parentheses in '" + piece + "'");
                p.name = ParamName(piece.substr(0, open), line);
                std::string inner = piece.substr(open + 1, close - open - 1);
                for (auto& cb : Params(inner, line)) {
                    if (!cb.callbackArgs.empty() || cb.optional)
                        Fail(line, "a callback's argument is a name with an optional type");
                    p.callbackArgs.push_back(cb.name);
                    p.callbackTypes.push_back(cb.type);
                }
            }
            if (!seen.insert(p.name).second) Fail(line, "parameter '" + p.name + "' twice");
            out.push_back(std::move(p));
            if (comma >= list.size()) break;
            i = comma + 1;
        }
        return out;
    }

    // "Name(params): text" or "Name: text".
    ApiEntry Entry(const std::string& s, int line) const {
        ApiEntry e;
        e.line = line;
        size_t at = 0;
        e.member = Ident(s, at, line, false);
        if (at < s.size() && s[at] == '(') {
            int depth = 0;
            size_t close = at;
            for (; close < s.size(); ++close) {
                if (s[close] == '(') ++depth;
                if (s[close] == ')' && --depth == 0) break;
            }
            if (close >= s.size()) Fail(line, "unbalanced parentheses in '" + s + "'");
            e.isCall = true;
            e.params = Params(s.substr(at + 1, close - at - 1), line);
            at = close + 1;
        }
        while (at < s.size() && s[at] == ' ') ++at;
        if (s.compare(at, 2, "->") == 0) {
            size_t colon = s.find(':', at);
            if (colon == std::string::npos)
                Fail(line, "expected ':' after the type in '" + s + "'");
            e.type = Trim(s.substr(at + 2, colon - at - 2));
            if (e.type.empty()) Fail(line, "a type after '->' in '" + s + "'");
            at = colon;
        }
        if (at >= s.size() || s[at] != ':') Fail(line, "expected ':' after '" + e.member + "'");
        e.text = Trim(s.substr(at + 1));
        return e;
    }

private:
    std::string m_Source;
};

int IndentOf(const std::string& line) {
    int n = 0;
    while (n < static_cast<int>(line.size()) && line[n] == ' ') ++n;
    return n;
}

}  // namespace

LuaApiDocs LuaApiDocs::Parse(const std::string& text, const std::string& source) {
    LuaApiDocs docs;
    docs.m_Source = source;
    Parser p(source);
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    ApiClass* cls = nullptr;
    ApiEntry* entry = nullptr;
    bool inExample = false;
    std::string pendingBlank;    // blank lines inside an example, kept once code follows
    std::set<std::string> keys;  // class + member + argument count, once each

    while (std::getline(in, raw)) {
        ++lineNo;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        if (raw.find('\t') != std::string::npos) p.Fail(lineNo, "a tab (indent with spaces)");
        int indent = IndentOf(raw);
        if (inExample && indent >= 2 * kIndent) {
            cls->example +=
                pendingBlank + raw.substr(size_t{2} * static_cast<size_t>(kIndent)) + "\n";
            pendingBlank.clear();
            continue;
        }
        if (Trim(raw).empty()) {
            if (inExample && !cls->example.empty()) pendingBlank += "\n";
            continue;
        }
        if (raw[0] == '#') continue;
        inExample = false;
        pendingBlank.clear();
        std::string line = raw.substr(indent);

        if (indent == 0) {
            entry = nullptr;
            bool isBlock = line.rfind("block ", 0) == 0;
            size_t at = isBlock ? 6 : 0;
            std::string name = p.Ident(line, at, lineNo, !isBlock);
            auto& table = isBlock ? docs.m_Blocks : docs.m_Classes;
            if (table.count(name)) p.Fail(lineNo, "'" + name + "' is described twice");
            ApiClass c;
            c.name = name;
            c.line = lineNo;
            if (!isBlock) {
                if (at >= line.size() || line[at] != ':')
                    p.Fail(lineNo, "expected ':' after " + name);
                c.text = Trim(line.substr(at + 1));
                if (c.text.empty()) p.Fail(lineNo, name + " needs a description");
            } else if (at != line.size()) {
                p.Fail(lineNo, "a block line holds only its name");
            }
            cls = &(table[name] = std::move(c));
            continue;
        }
        if (!cls) p.Fail(lineNo, "an indented line before any class");
        if (indent == kIndent) {
            entry = nullptr;
            if (line == "example:") {
                if (!cls->example.empty()) p.Fail(lineNo, cls->name + " has two examples");
                inExample = true;
                continue;
            }
            if (line.rfind("with ", 0) == 0) {
                size_t at = 5;
                cls->blocks.push_back(p.Ident(line, at, lineNo, false));
                if (at != line.size()) p.Fail(lineNo, "a with line holds only the block's name");
                continue;
            }
            ApiEntry e = p.Entry(line, lineNo);
            std::string key = e.member + (e.isCall ? "/" + std::to_string(e.params.size()) : "");
            if (!keys.insert(cls->name + "." + key).second)
                p.Fail(lineNo,
                       cls->name + "." + e.member +
                           (e.isCall ? " with " + std::to_string(e.params.size()) + " arguments"
                                     : "") +
                           " is described twice");
            bool firstForm = true;
            for (auto& other : cls->entries)
                if (other.member == e.member) firstForm = false;
            if (e.text.empty() && (firstForm || !e.isCall))
                p.Fail(lineNo, cls->name + "." + e.member + " needs a description");
            cls->entries.push_back(std::move(e));
            entry = &cls->entries.back();
            continue;
        }
        if (indent == 2 * kIndent && entry && line.rfind("raises:", 0) == 0) {
            if (!entry->raises.empty()) p.Fail(lineNo, "two raises lines");
            entry->raises = Trim(line.substr(7));
            if (entry->raises.empty()) p.Fail(lineNo, "raises: says what is raised");
            continue;
        }
        p.Fail(lineNo, "unexpected indentation");
    }
    for (auto* table : {&docs.m_Classes, &docs.m_Blocks})
        for (auto& [name, c] : *table)
            for (auto& b : c.blocks)
                if (!docs.m_Blocks.count(b))
                    throw ApiDocsError(source + ":" + std::to_string(c.line) + ": " + name +
                                       " takes the unknown block " + b);
    return docs;
}

const LuaApiDocs& LuaApiDocs::BuiltIn() {
    static const LuaApiDocs docs = Parse(kLuaApiDescriptions, "script/surface/descriptions.txt");
    return docs;
}

const ApiClass* LuaApiDocs::FindClass(const std::string& name) const {
    auto it = m_Classes.find(name);
    return it == m_Classes.end() ? nullptr : &it->second;
}

namespace {
std::string KeyOf(const ApiEntry& e) {
    return e.member + (e.isCall ? "/" + std::to_string(e.params.size()) : "");
}
}  // namespace

std::vector<const ApiEntry*> LuaApiDocs::EntriesOf(const ApiClass& c) const {
    // A block's entries (and those of the blocks it takes) first; an entry of
    // the class itself, or of a later block, takes the place of one it repeats.
    std::vector<const ApiEntry*> out;
    auto add = [&out](const ApiEntry& e) {
        for (auto& have : out)
            if (KeyOf(*have) == KeyOf(e)) {
                have = &e;
                return;
            }
        out.push_back(&e);
    };
    std::function<void(const ApiClass&, int)> take = [&](const ApiClass& k, int depth) {
        if (depth > 8) return;  // blocks taking each other
        for (auto& b : k.blocks) take(m_Blocks.at(b), depth + 1);
        for (auto& e : k.entries) add(e);
    };
    take(c, 0);
    return out;
}

}  // namespace brio::lua
