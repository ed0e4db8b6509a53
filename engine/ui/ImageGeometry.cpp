#include "engine/ui/ImageGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine::ui {

namespace {

// Scales a pair of borders down to fit `size` when they do not.
void Fit(float& a, float& b, float size) {
    a = std::max(a, 0.f);
    b = std::max(b, 0.f);
    float sum = a + b;
    if (sum > size && sum > 0) {
        float k = std::max(size, 0.f) / sum;
        a *= k;
        b *= k;
    }
}

// A point of the unit square (y up) in target pixels and texture coordinates.
Vertex At(const Rect& dst, const Rect& uv, Vector2 n, Color c) {
    return {{dst.x + n.x * dst.width, dst.y + (1 - n.y) * dst.height},
            {uv.x + n.x * uv.width, uv.y + (1 - n.y) * uv.height},
            c};
}

// Where a ray from `c` (inside the unit square or on its edge) leaves it.
Vector2 Exit(Vector2 c, float angle) {
    float dx = std::cos(angle), dy = std::sin(angle);
    float t = 1e9f;
    constexpr float eps = 1e-6f;
    if (dx > eps) t = std::min(t, (1 - c.x) / dx);
    if (dx < -eps) t = std::min(t, -c.x / dx);
    if (dy > eps) t = std::min(t, (1 - c.y) / dy);
    if (dy < -eps) t = std::min(t, -c.y / dy);
    return {std::clamp(c.x + dx * t, 0.f, 1.f), std::clamp(c.y + dy * t, 0.f, 1.f)};
}

}  // namespace

void SliceImage(const Rect& dst, const Rect& uv, Vector4 border, Vector4 uvBorder, bool fillCenter,
                std::vector<ImagePart>& out) {
    float l = border.x, b = border.y, r = border.z, t = border.w;
    Fit(l, r, dst.width);
    Fit(b, t, dst.height);
    const float xs[4] = {dst.x, dst.x + l, dst.xMax() - r, dst.xMax()};
    const float ys[4] = {dst.y, dst.y + t, dst.yMax() - b, dst.yMax()};
    const float us[4] = {uv.x, uv.x + uvBorder.x, uv.xMax() - uvBorder.z, uv.xMax()};
    const float vs[4] = {uv.y, uv.y + uvBorder.w, uv.yMax() - uvBorder.y, uv.yMax()};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            if (row == 1 && col == 1 && !fillCenter) continue;
            Rect d{xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]};
            if (d.width <= 0 || d.height <= 0) continue;
            out.push_back(
                {d, {us[col], vs[row], us[col + 1] - us[col], vs[row + 1] - vs[row]}, col, row});
        }
}

bool TileImage(const Rect& dst, const Rect& uv, Vector2 tile, size_t maxTiles,
               std::vector<ImagePart>& out) {
    if (!(tile.x > 0) || !(tile.y > 0) || dst.width <= 0 || dst.height <= 0) return false;
    double columns = std::max(1.0, std::ceil(double(dst.width) / tile.x - 1e-4));
    double rows = std::max(1.0, std::ceil(double(dst.height) / tile.y - 1e-4));
    if (!(columns <= double(maxTiles) && rows <= double(maxTiles) &&
          columns * rows <= double(maxTiles)))
        return false;
    for (int j = 0; j < int(rows); ++j) {
        // Rows go up from the bottom edge; the top row keeps a tile's lower part.
        float bottom = dst.yMax() - float(j) * tile.y;
        float h = std::min(tile.y, bottom - dst.y);
        float fy = h / tile.y;
        for (int i = 0; i < int(columns); ++i) {
            float left = dst.x + float(i) * tile.x;
            float w = std::min(tile.x, dst.xMax() - left);
            float fx = w / tile.x;
            if (w <= 0 || h <= 0) continue;
            out.push_back({{left, bottom - h, w, h},
                           {uv.x, uv.y + uv.height * (1 - fy), uv.width * fx, uv.height * fy}});
        }
    }
    return true;
}

ImagePart FillLinear(const Rect& dst, const Rect& uv, bool vertical, int origin, float amount) {
    amount = std::clamp(amount, 0.f, 1.f);
    ImagePart p{dst, uv};
    if (!vertical) {
        p.dst.width = dst.width * amount;
        p.uv.width = uv.width * amount;
        if (origin == 1) {
            p.dst.x = dst.xMax() - p.dst.width;
            p.uv.x = uv.xMax() - p.uv.width;
        }
    } else {
        // Bottom (0) is the rectangle's lower edge: the larger y of the target
        // and the larger v of the texture.
        p.dst.height = dst.height * amount;
        p.uv.height = uv.height * amount;
        if (origin == 1) return p;
        p.dst.y = dst.yMax() - p.dst.height;
        p.uv.y = uv.yMax() - p.uv.height;
    }
    return p;
}

void FillRadial(const Rect& dst, const Rect& uv, FillMethod method, int origin, float amount,
                bool clockwise, Color color, std::vector<Vertex>& vertices,
                std::vector<uint32_t>& indices) {
    constexpr float kPi = std::numbers::pi_v<float>;
    constexpr float kDeg = kPi / 180;
    if (!(amount > 0)) return;  // also NaN
    amount = std::min(amount, 1.f);
    origin = ((origin % 4) + 4) % 4;
    // The centre of the sweep (unit square, y up), where it starts and how far it goes.
    Vector2 c;
    float start = 0, total = 0;
    if (method == FillMethod::Radial90) {
        const Vector2 corners[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        const float inward[4] = {45, -45, -135, 135};
        c = corners[origin];
        start = inward[origin] + (clockwise ? 45.f : -45.f);
        total = 90;
    } else if (method == FillMethod::Radial180) {
        const Vector2 edges[4] = {{0.5f, 0}, {0, 0.5f}, {0.5f, 1}, {1, 0.5f}};
        const float inward[4] = {90, 0, -90, 180};
        c = edges[origin];
        start = inward[origin] + (clockwise ? 90.f : -90.f);
        total = 180;
    } else {
        const float towards[4] = {-90, 0, 90, 180};  // bottom, right, top, left
        c = {0.5f, 0.5f};
        start = towards[origin];
        total = 360;
    }
    const float dir = clockwise ? -1.f : 1.f;
    const float sweep = amount * total;
    // The outline: where the first ray leaves the square, the square's corners
    // the sweep passes, where the last ray leaves it.
    struct Stop {
        float along;
        Vector2 p;
    };
    std::vector<Stop> stops{{0, Exit(c, start * kDeg)},
                            {sweep, Exit(c, (start + dir * sweep) * kDeg)}};
    for (Vector2 k : {Vector2{0, 0}, Vector2{1, 0}, Vector2{1, 1}, Vector2{0, 1}}) {
        if (std::abs(k.x - c.x) < 1e-6f && std::abs(k.y - c.y) < 1e-6f) continue;
        float angle = std::atan2(k.y - c.y, k.x - c.x) / kDeg;
        float along = std::fmod((angle - start) * dir, 360.f);
        if (along < 0) along += 360;
        if (along > 1e-3f && along < sweep - 1e-3f) stops.push_back({along, k});
    }
    std::sort(stops.begin(), stops.end(),
              [](const Stop& a, const Stop& b) { return a.along < b.along; });
    auto base = uint32_t(vertices.size());
    vertices.push_back(At(dst, uv, c, color));
    for (const Stop& s : stops) vertices.push_back(At(dst, uv, s.p, color));
    for (uint32_t i = 1; i + 1 < uint32_t(stops.size() + 1); ++i) {
        indices.push_back(base);
        indices.push_back(base + i);
        indices.push_back(base + i + 1);
    }
}

}  // namespace engine::ui
