#include "engine/draw/Damage.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/Asset.h"

namespace engine {

namespace {

// Changed primitives beyond this many edits are not matched one by one: the
// rest of them all count as damage.
constexpr int kMaxEdits = 256;
// Texture pixels read whole each frame, and the samples of each per frame.
constexpr size_t kReadBytes = size_t(256) * 1024;
constexpr size_t kSamples = 4096;
// Frames a texture no list drew is remembered.
constexpr uint64_t kForgetFrames = 600;
// More changed rectangles than this merge into their bounds at once.
constexpr size_t kManyRects = 64;

class Hash {
public:
    static constexpr uint64_t kStart = 0xCBF29CE484222325ull;
    explicit Hash(uint64_t state = kStart) : m_H(state) {}
    void Add(uint64_t v) {
        m_H = (m_H ^ v) * 0x9E3779B97F4A7C15ull;
        m_H ^= m_H >> 29;
    }
    void Add(float a, float b) {
        Add(uint64_t(std::bit_cast<uint32_t>(a)) << 32 | std::bit_cast<uint32_t>(b));
    }
    void Add(int a, int b) { Add(uint64_t(uint32_t(a)) << 32 | uint32_t(b)); }
    void Add(const Rect& r) {
        Add(r.x, r.y);
        Add(r.width, r.height);
    }
    void Add(const IntRect& r) {
        Add(r.x, r.y);
        Add(r.width, r.height);
    }
    void Add(const Color& c) {
        Add(c.r, c.g);
        Add(c.b, c.a);
    }
    uint64_t Value() const { return m_H; }

private:
    uint64_t m_H;
};

// Eight bytes at a time from `bytes`, beginning at `at`.
uint64_t Word(const std::string& bytes, size_t at) {
    uint64_t w = 0;
    std::memcpy(&w, bytes.data() + at, std::min<size_t>(8, bytes.size() - at));
    return w;
}

int64_t Area(const IntRect& r) {
    return r.Empty() ? 0 : int64_t(r.width) * r.height;
}

// The parts of `p` outside `q`, added to `out`.
void Subtract(const IntRect& p, const IntRect& q, std::vector<IntRect>& out) {
    const IntRect o = p.Intersect(q);
    if (o.Empty()) {
        out.push_back(p);
        return;
    }
    if (o.y > p.y) out.push_back({p.x, p.y, p.width, o.y - p.y});
    if (o.y + o.height < p.y + p.height)
        out.push_back({p.x, o.y + o.height, p.width, p.y + p.height - o.y - o.height});
    if (o.x > p.x) out.push_back({p.x, o.y, o.x - p.x, o.height});
    if (o.x + o.width < p.x + p.width)
        out.push_back({o.x + o.width, o.y, p.x + p.width - o.x - o.width, o.height});
}

}  // namespace

std::vector<IntRect> Disjoint(const std::vector<IntRect>& rects) {
    std::vector<IntRect> out, pieces, next;
    for (const IntRect& r : rects) {
        if (r.Empty()) continue;
        pieces.assign(1, r);
        for (const IntRect& q : out) {
            next.clear();
            for (const IntRect& p : pieces) Subtract(p, q, next);
            pieces.swap(next);
        }
        out.insert(out.end(), pieces.begin(), pieces.end());
    }
    return out;
}

uint64_t DamageTracker::TextureStamp(const Texture& t) {
    TextureState& s = m_Textures[&t];
    if (s.seen == m_Frame) return s.stamp;
    s.seen = m_Frame;
    m_DrawnTextures.push_back(&t);
    Hash sample;
    const size_t words = t.pixels.size() / 8;
    const size_t step = std::max<size_t>(1, words / kSamples);
    for (size_t i = 0; i < words; i += step) sample.Add(Word(t.pixels, i * 8));
    const int32_t id = t.GetInstanceID();
    const void* data = t.pixels.data();
    if (s.id != id || s.data != data || s.bytes != t.pixels.size() || s.width != t.width ||
        s.height != t.height || s.revision != t.revision || s.sample != sample.Value()) {
        if (s.stamp != 0) ++s.changes;
        s.id = id;
        s.data = data;
        s.bytes = t.pixels.size();
        s.width = t.width;
        s.height = t.height;
        s.revision = t.revision;
        s.sample = sample.Value();
        s.readAt = 0;
        s.reading = Hash::kStart;
        s.readOnce = false;
    }
    Hash stamp;
    stamp.Add(uint64_t(uint32_t(id)));
    stamp.Add(uint64_t(reinterpret_cast<uintptr_t>(data)));
    stamp.Add(uint64_t(s.bytes));
    stamp.Add(t.width, t.height);
    stamp.Add(s.sample);
    stamp.Add(s.changes);
    s.stamp = stamp.Value() | 1;  // never 0: 0 marks a texture not stamped yet
    return s.stamp;
}

void DamageTracker::ReadTextures() {
    // A slice of the pixels of this frame's textures, one after another: a
    // finished reading that differs from the one before is a change the
    // samples missed, seen by the next frame.
    size_t budget = kReadBytes;
    const size_t n = m_DrawnTextures.size();
    for (size_t done = 0; budget > 0 && n > 0 && done < n;) {
        const Texture* t = m_DrawnTextures[m_ReadNext % n];
        TextureState& s = m_Textures[t];
        // Whole words but at the end, so that a reading gives the same value
        // however it was sliced.
        const size_t room = budget & ~size_t(7);
        if (room == 0) break;
        const size_t end = std::min(t->pixels.size(), s.readAt + room);
        Hash h(s.reading);  // carried on where the last slice stopped
        for (size_t at = s.readAt; at < end; at += 8) h.Add(Word(t->pixels, at));
        budget -= std::min(budget, end - s.readAt);
        s.reading = h.Value();
        s.readAt = end;
        if (s.readAt < t->pixels.size()) break;  // the budget is spent
        if (s.readOnce && s.read != s.reading) ++s.changes;
        s.read = s.reading;
        s.readOnce = true;
        s.readAt = 0;
        s.reading = Hash::kStart;
        ++m_ReadNext;
        ++done;
    }
    if (m_Frame % kForgetFrames == 0)
        std::erase_if(m_Textures,
                      [this](const auto& e) { return m_Frame - e.second.seen > kForgetFrames; });
}

const std::vector<IntRect>& DamageTracker::Update(const DrawList& list, int width, int height,
                                                  Color background) {
    ++m_Frame;
    m_DrawnTextures.clear();
    m_Old.swap(m_New);
    m_New.clear();
    const IntRect frame{0, 0, std::max(width, 0), std::max(height, 0)};
    m_State.Reset(frame);
    const auto& vertices = list.Vertices();
    const auto& indices = list.Indices();
    const auto& glyphs = list.Glyphs();
    for (const DrawCommand& c : list.Commands()) {
        if (m_State.Apply(c)) continue;
        const IntRect bounds = DrawBounds(list, c).Intersect(m_State.Clip());
        if (bounds.Empty()) continue;
        Hash h;
        h.Add(int(c.op), int(c.filter));
        h.Add(m_State.Clip());
        h.Add(m_State.Alpha(), 0.f);
        switch (c.op) {
            case DrawOp::Rect:
                h.Add(c.rect);
                h.Add(c.color);
                if (c.texture) {
                    h.Add(c.uv);
                    h.Add(TextureStamp(*c.texture));
                }
                break;
            case DrawOp::Triangles: {
                h.Add(c.texture ? TextureStamp(*c.texture) : 0);
                h.Add(int(c.count), int(c.vertexCount));
                const size_t v1 = std::min(vertices.size(), size_t(c.firstVertex) + c.vertexCount);
                for (size_t v = c.firstVertex; v < v1; ++v) {
                    const Vertex& x = vertices[v];
                    h.Add(x.position.x, x.position.y);
                    h.Add(x.uv.x, x.uv.y);
                    h.Add(x.color);
                }
                const size_t i1 = std::min(indices.size(), size_t(c.first) + c.count);
                for (size_t i = c.first; i < i1; ++i) h.Add(uint64_t(indices[i] - c.firstVertex));
                break;
            }
            case DrawOp::Glyphs: {
                h.Add(uint64_t(reinterpret_cast<uintptr_t>(c.atlas)));
                h.Add(c.generation);
                h.Add(c.color);
                // Within a generation a glyph's block of its page is written
                // once, when the glyph is added: the pages' other changes
                // leave it as it was.
                const size_t g1 = std::min(glyphs.size(), size_t(c.first) + c.count);
                for (size_t i = c.first; i < g1; ++i) {
                    const DrawGlyph& g = glyphs[i];
                    h.Add(g.x, g.y);
                    h.Add(g.width, g.height);
                    h.Add(g.page, g.u);
                    h.Add(g.v, 0);
                    h.Add(g.color);
                }
                break;
            }
            default:
                break;
        }
        m_New.push_back({h.Value(), bounds});
    }
    ReadTextures();

    m_Damage.clear();
    m_Stats = {};
    m_Stats.primitives = m_New.size();
    if (!m_Valid || width != m_Width || height != m_Height || !(background == m_Background)) {
        m_Valid = true;
        m_Width = width;
        m_Height = height;
        m_Background = background;
        if (!frame.Empty()) m_Damage.push_back(frame);
    } else {
        Match();
        MergeDamage();
    }
    for (const IntRect& r : m_Damage) m_Stats.pixels += size_t(Area(r));
    return m_Damage;
}

void DamageTracker::AddDamage(const IntRect& r) {
    const IntRect d = r.Intersect({0, 0, m_Width, m_Height});
    if (d.Empty()) return;
    ++m_Stats.unmatched;
    if (m_Damage.size() >= kManyRects) {
        IntRect all = d;
        for (const IntRect& o : m_Damage) all = Union(all, o);
        m_Damage.assign(1, all);
        return;
    }
    m_Damage.push_back(d);
}

void DamageTracker::Match() {
    // Equal runs at both ends, then Myers' shortest edit script between the
    // middles: whatever it inserts or deletes is damage.
    size_t pre = 0;
    while (pre < m_Old.size() && pre < m_New.size() && m_Old[pre] == m_New[pre]) ++pre;
    size_t post = 0;
    while (post < m_Old.size() - pre && post < m_New.size() - pre &&
           m_Old[m_Old.size() - 1 - post] == m_New[m_New.size() - 1 - post])
        ++post;
    const Entry* a = m_Old.data() + pre;
    const Entry* b = m_New.data() + pre;
    const int n = int(m_Old.size() - pre - post), m = int(m_New.size() - pre - post);
    if (n == 0 && m == 0) return;
    const int most = std::min(n + m, kMaxEdits);
    std::vector<int> v(size_t(2 * most + 3), 0);
    auto V = [&](int k) -> int& {
        const int at = k + most + 1;
        return v[size_t(at)];
    };
    m_Trace.clear();
    int found = -1;
    for (int d = 0; d <= most && found < 0; ++d) {
        for (int k = -d; k <= d; k += 2) {
            int x = (k == -d || (k != d && V(k - 1) < V(k + 1))) ? V(k + 1) : V(k - 1) + 1;
            int y = x - k;
            while (x < n && y < m && a[x] == b[y]) ++x, ++y;
            V(k) = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
        for (int k = -d; k <= d; ++k) m_Trace.push_back(V(k));
    }
    if (found < 0) {
        for (int i = 0; i < n; ++i) AddDamage(a[i].bounds);
        for (int j = 0; j < m; ++j) AddDamage(b[j].bounds);
        return;
    }
    // Back from the end: each edit is one primitive without a match.
    auto traced = [&](int d, int k) {
        const int at = d * d + k + d;
        return m_Trace[size_t(at)];
    };
    int x = n, y = m;
    for (int d = found; d > 0; --d) {
        const int k = x - y;
        const bool down = k == -d || (k != d && traced(d - 1, k - 1) < traced(d - 1, k + 1));
        const int pk = down ? k + 1 : k - 1;
        const int px = traced(d - 1, pk), py = px - pk;
        if (down)
            AddDamage(b[py].bounds);  // inserted
        else
            AddDamage(a[px].bounds);  // deleted
        x = px;
        y = py;
    }
}

void DamageTracker::MergeDamage() {
    auto& d = m_Damage;
    // Rectangles that lie close together or overlap become one.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < d.size() && !merged; ++i)
            for (size_t j = i + 1; j < d.size() && !merged; ++j) {
                const IntRect u = Union(d[i], d[j]);
                if (Area(u) * 4 <= (Area(d[i]) + Area(d[j])) * 5 + 4096 ||
                    !d[i].Intersect(d[j]).Empty()) {
                    d[i] = u;
                    d.erase(d.begin() + std::ptrdiff_t(j));
                    merged = true;
                }
            }
    }
    // Then the pairs that grow least, until few are left.
    while (d.size() > kMaxRects) {
        size_t bi = 0, bj = 1;
        int64_t best = INT64_MAX;
        for (size_t i = 0; i < d.size(); ++i)
            for (size_t j = i + 1; j < d.size(); ++j) {
                const int64_t grow = Area(Union(d[i], d[j])) - Area(d[i]) - Area(d[j]);
                if (grow < best) best = grow, bi = i, bj = j;
            }
        d[bi] = Union(d[bi], d[bj]);
        d.erase(d.begin() + std::ptrdiff_t(bj));
    }
    // Most of the frame: all of it, in one piece.
    int64_t total = 0;
    for (const IntRect& r : d) total += Area(r);
    if (total * 4 >= int64_t(m_Width) * m_Height * 3) {
        d.assign(1, IntRect{0, 0, m_Width, m_Height});
        return;
    }
    d = Disjoint(d);
}

}  // namespace engine
