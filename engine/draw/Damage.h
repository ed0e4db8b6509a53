#pragma once
// Where a frame differs from the one before: each frame's draw list is
// reduced to its drawing primitives, each with a fingerprint (what it draws,
// its texture's pixels, its glyphs and their atlas's generation, the clip
// and group alpha it is drawn in) and the pixels it may change; the
// primitives of the two frames are matched in order, and the bounds of those
// without a match, old and new, are the damage. Where every primitive covering a pixel matched, the
// pixel is the same. A new size, a new background or the first frame damages everything.
//
// Textures are looked at through their identity, size and revision and a
// strided sample of their pixels every frame, and read whole a slice a frame
// beside that (256 KiB a frame), so pixels changed in place without a new
// revision also damage what draws them: a change the sample misses once every
// texture drawn has been read again. Main thread only.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/Math.h"
#include "engine/draw/DrawList.h"

namespace engine {

class Texture;

class DamageTracker {
public:
    // At most this many rectangles are reported; more are merged.
    static constexpr size_t kMaxRects = 8;

    // Compares `list`, drawn over `background` on a frame of width x height,
    // with the list of the last call: the rectangles (disjoint, inside the
    // frame) whose pixels may differ, empty when none.
    const std::vector<IntRect>& Update(const DrawList& list, int width, int height,
                                       Color background);
    // The next Update damages the whole frame.
    void Invalidate() { m_Valid = false; }
    const std::vector<IntRect>& Damage() const { return m_Damage; }

    struct Stats {
        size_t primitives = 0;  // drawing primitives of the last list that reach the frame
        size_t unmatched = 0;   // of both frames, without a match
        size_t pixels = 0;      // damaged
    };
    const Stats& LastFrame() const { return m_Stats; }

private:
    struct Entry {
        uint64_t print;
        IntRect bounds;
        bool operator==(const Entry& o) const { return print == o.print && bounds == o.bounds; }
    };
    struct TextureState {
        int32_t id = 0;
        const void* data = nullptr;
        size_t bytes = 0;
        int width = 0, height = 0;
        uint32_t revision = 0;
        uint64_t sample = 0;
        uint64_t changes = 0;  // pixels found changed (the stamp's part)
        // The whole-pixel reading under way and the last finished one.
        size_t readAt = 0;
        uint64_t reading = 0, read = 0;
        bool readOnce = false;
        uint64_t seen = 0;  // the last frame that drew it
        uint64_t stamp = 0;
    };
    uint64_t TextureStamp(const Texture& texture);
    void ReadTextures();
    void Match();
    void AddDamage(const IntRect& r);
    void MergeDamage();

    std::vector<Entry> m_Old, m_New;
    std::vector<IntRect> m_Damage;
    std::unordered_map<const Texture*, TextureState> m_Textures;
    std::vector<const Texture*> m_DrawnTextures;  // this frame's, in order of first use
    size_t m_ReadNext = 0;                        // whose pixels the next slice reads
    DrawState m_State;
    uint64_t m_Frame = 0;
    int m_Width = 0, m_Height = 0;
    Color m_Background;
    bool m_Valid = false;
    Stats m_Stats;
    std::vector<int> m_Trace;  // the matching's furthest reaches, edit by edit
};

// `rects` made disjoint: the parts of each that no earlier one covers.
std::vector<IntRect> Disjoint(const std::vector<IntRect>& rects);

}  // namespace engine
