#include "engine/text/FontLibrary.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/Settings.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// Lower case without spaces, dashes and underscores: "DejaVu Sans" matches
// "dejavusans" and "DejaVu_Sans".
std::string Folded(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == ' ' || c == '-' || c == '_') continue;
        out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return out;
}

bool IsFontFile(const fs::path& p) {
    std::string ext = Folded(p.extension().string());
    return ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".otc";
}

std::string StyleKey(std::string_view name, FontStyle style) {
    return Folded(name) + "#" + std::to_string(int(style));
}

}  // namespace

struct FontLibrary::Impl {
    FT_Library ft = nullptr;
    bool fcReady = false;
    Impl() { FT_Init_FreeType(&ft); }
    ~Impl() {
        if (ft) FT_Done_FreeType(ft);
        if (fcReady) FcFini();
    }
};

FontLibrary& FontLibrary::Instance() {
    static FontLibrary library;
    return library;
}

FontLibrary::FontLibrary() : m_Impl(std::make_unique<Impl>()) {
    // The setting "text.fallbackFonts" names them, separated by commas.
    std::string names = Settings::Instance().GetOr("text.fallbackFonts", kDefaultFallbackFonts);
    size_t start = 0;
    while (start <= names.size()) {
        size_t comma = std::min(names.find(',', start), names.size());
        std::string name = names.substr(start, comma - start);
        while (!name.empty() && name.front() == ' ') name.erase(0, 1);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (!name.empty()) m_Fallback.push_back(name);
        start = comma + 1;
    }
}

FontLibrary::~FontLibrary() {
    m_Faces.clear();  // before FreeType goes
}

void FontLibrary::SetFontFolders(std::vector<std::string> folders) {
    m_Folders = std::move(folders);
    Reset();
}

void FontLibrary::SetFallbackFonts(std::vector<std::string> names) {
    m_Fallback = std::move(names);
    m_Chains.clear();
    ++m_Generation;
}

void FontLibrary::SetUseSystemFonts(bool use) {
    m_UseSystem = use;
    m_Found.clear();
    m_Chains.clear();
    ++m_Generation;
}

void FontLibrary::Reset() {
    m_Chains.clear();
    m_Found.clear();
    m_Faces.clear();
    m_FolderFaces.clear();
    m_Warned.clear();
    m_Scanned = false;
    ++m_Generation;
}

void FontLibrary::WarnOnce(const std::string& key, const std::string& message) {
    if (m_Warned.emplace(key, true).second) Debug::LogWarning(message);
}

FontFace* FontLibrary::LoadFile(const std::string& path, int index) {
    std::string key = path + "#" + std::to_string(index);
    auto it = m_Faces.find(key);
    if (it != m_Faces.end()) return it->second.get();
    std::unique_ptr<FontFace> face;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        WarnOnce("file:" + key,
                 "Font: the font file " + path + " does not exist; using the next font");
    } else {
        try {
            face = std::make_unique<FontFace>(m_Impl->ft, path, index, m_NextId);
            ++m_NextId;
        } catch (const std::exception& e) {
            WarnOnce("file:" + key, "Font: cannot read the font file " + path + " (" + e.what() +
                                        "); using the next font");
        }
    }
    FontFace* raw = face.get();
    m_Faces[key] = std::move(face);
    return raw;
}

void FontLibrary::ScanFolders() {
    if (m_Scanned) return;
    m_Scanned = true;
    std::vector<std::string> folders;
    if (m_Folders) {
        folders = *m_Folders;
    } else if (!Platform::Instance().dataPath.empty()) {
        folders.push_back(Platform::Instance().dataPath + "/Fonts");
    }
    for (const auto& folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        std::vector<fs::path> files;
        for (auto it = fs::recursive_directory_iterator(folder, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file(ec) && IsFontFile(it->path())) files.push_back(it->path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            // Every face of a collection; an unreadable file is logged and skipped.
            for (int index = 0, count = 1; index < count; ++index) {
                FontFace* face = LoadFile(file.string(), index);
                if (!face) break;
                FT_Face ft = face->SizedFace(16);
                count = int(ft->num_faces);
                m_FolderFaces.push_back({file.string(), index, face->Family(), file.stem().string(),
                                         face->IsBoldFace(), face->IsItalicFace()});
            }
        }
    }
}

ResolvedFace FontLibrary::Styled(FontFace* face, FontStyle style) const {
    return {face, IsBold(style) && !face->IsBoldFace(), IsItalic(style) && !face->IsItalicFace()};
}

std::optional<ResolvedFace> FontLibrary::FindInFolders(std::string_view name, FontStyle style) {
    ScanFolders();
    std::string want = Folded(name);
    std::string wantStem = Folded(fs::path(std::string(name)).stem().string());
    // A file named exactly is that face; a family picks its best style.
    const FolderFace* best = nullptr;
    int bestScore = -1;
    for (const auto& f : m_FolderFaces) {
        bool byFile = IsFontFile(fs::path(std::string(name))) ? Folded(f.stem) == wantStem
                                                              : Folded(f.stem) == want;
        if (byFile && f.index == 0) return Styled(LoadFile(f.path, f.index), style);
        if (Folded(f.family) != want) continue;
        int score = (f.bold == IsBold(style) ? 2 : 0) + (f.italic == IsItalic(style) ? 1 : 0);
        if (score > bestScore) bestScore = score, best = &f;
    }
    if (!best) return std::nullopt;
    return Styled(LoadFile(best->path, best->index), style);
}

std::optional<ResolvedFace> FontLibrary::FindInSystem(std::string_view name, FontStyle style) {
    if (!m_UseSystem) return std::nullopt;
    if (!m_Impl->fcReady) m_Impl->fcReady = FcInit();
    if (!m_Impl->fcReady) return std::nullopt;
    std::string family(name);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, IsBold(style) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, IsItalic(style) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return std::nullopt;
    // fontconfig always answers with something: take it only when one of its
    // family names is the one asked for.
    bool named = false;
    FcChar8* value = nullptr;
    std::string want = Folded(name);
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i)
        if (Folded(reinterpret_cast<const char*>(value)) == want) named = true;
    std::string path;
    int index = 0;
    if (named && FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch)
        path = reinterpret_cast<const char*>(value);
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternDestroy(match);
    if (path.empty()) return std::nullopt;
    FontFace* face = LoadFile(path, index);
    if (!face) return std::nullopt;
    return Styled(face, style);
}

std::optional<ResolvedFace> FontLibrary::Find(std::string_view name, FontStyle style) {
    std::string key = StyleKey(name, style);
    auto it = m_Found.find(key);
    if (it != m_Found.end()) return it->second;
    std::optional<ResolvedFace> found;
    if (!name.empty()) {
        found = FindInFolders(name, style);
        if (!found) found = FindInSystem(name, style);
        if (!found)
            WarnOnce("name:" + Folded(name),
                     "Font: no font named '" + std::string(name) + "'; using the fallback fonts");
    }
    m_Found[key] = found;
    return found;
}

const std::vector<ResolvedFace>& FontLibrary::Chain(std::string_view name, FontStyle style) {
    std::string key = StyleKey(name, style);
    auto it = m_Chains.find(key);
    if (it != m_Chains.end()) return it->second;
    std::vector<ResolvedFace> chain;
    auto add = [&](std::optional<ResolvedFace> f) {
        if (!f || !f->face) return;
        for (auto& c : chain)
            if (c.face == f->face) return;
        chain.push_back(*f);
    };
    add(Find(name, style));
    for (const auto& n : m_Fallback) add(Find(n, style));
    return m_Chains[key] = std::move(chain);
}

}  // namespace engine
