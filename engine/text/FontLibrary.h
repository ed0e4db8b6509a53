#pragma once
// Finds fonts by name: the package's "Fonts/" folder first, then the system's
// fonts (fontconfig). A label's font comes first in its chain, then the
// fallback fonts, so each character is drawn by the first face that has it
// (a Latin font, then a CJK font by default). Missing and unreadable fonts are
// logged once with their name or path. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text/FontFace.h"

namespace engine {

// A face chosen for a style: when the family has no bold or italic face, the
// regular one is emboldened or slanted when drawn.
struct ResolvedFace {
    FontFace* face = nullptr;
    bool synthBold = false;
    bool synthItalic = false;
    friend bool operator==(const ResolvedFace&, const ResolvedFace&) = default;
};

// The fallback fonts unless the setting "text.fallbackFonts" names others.
inline constexpr const char* kDefaultFallbackFonts = "DejaVu Sans, WenQuanYi Micro Hei";

class FontLibrary {
public:
    static FontLibrary& Instance();
    ~FontLibrary();

    // Folders searched before the system, in order. Unset: the package's
    // "Fonts/" folder (engine::Platform's dataPath).
    void SetFontFolders(std::vector<std::string> folders);
    // Fonts tried after a label's own font, per character.
    void SetFallbackFonts(std::vector<std::string> names);
    const std::vector<std::string>& FallbackFonts() const { return m_Fallback; }
    // Whether the system's fonts are searched (tests turn it off to see the
    // folders alone).
    void SetUseSystemFonts(bool use);

    // A font by family name ("DejaVu Sans"), file name ("DejaVuSans.ttf") or
    // file stem in the folders; none when it is nowhere (logged once).
    std::optional<ResolvedFace> Find(std::string_view name, FontStyle style);
    // The faces to try for text in font `name`, in order, without repeats.
    const std::vector<ResolvedFace>& Chain(std::string_view name, FontStyle style);
    // A font file by path; null when it cannot be read (logged once).
    FontFace* LoadFile(const std::string& path, int index = 0);

    // Drops every face; text caches and atlases follow on their next use.
    void Reset();
    // Changes whenever the faces or the chains may have changed.
    uint64_t Generation() const { return m_Generation; }

private:
    FontLibrary();
    struct FolderFace {
        std::string path;
        int index;
        std::string family, stem;
        bool bold, italic;
    };
    void ScanFolders();
    std::optional<ResolvedFace> FindInFolders(std::string_view name, FontStyle style);
    std::optional<ResolvedFace> FindInSystem(std::string_view name, FontStyle style);
    ResolvedFace Styled(FontFace* face, FontStyle style) const;
    void WarnOnce(const std::string& key, const std::string& message);

    struct Impl;
    std::unique_ptr<Impl> m_Impl;
    std::optional<std::vector<std::string>> m_Folders;
    std::vector<std::string> m_Fallback;
    bool m_UseSystem = true;
    bool m_Scanned = false;
    std::vector<FolderFace> m_FolderFaces;
    std::map<std::string, std::unique_ptr<FontFace>> m_Faces;  // "path#index"; null: unreadable
    std::map<std::string, std::optional<ResolvedFace>> m_Found;
    std::map<std::string, std::vector<ResolvedFace>> m_Chains;
    std::map<std::string, bool> m_Warned;
    int m_NextId = 1;
    uint64_t m_Generation = 1;
};

}  // namespace engine
