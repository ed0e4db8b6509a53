// Text layout on arbitrary bytes: rich-text tags, broken UTF-8, every
// alignment and wrap mode, small and odd boxes; then drawn into a target.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/Debug.h"
#include "engine/render/FrameBuffer.h"
#include "engine/render/TextDraw.h"
#include "engine/text/TextLayout.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Debug::SetConsoleEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 4096) return 0;
    engine::TextStyle style;
    style.alignment = engine::TextAnchor(data[0] % 9);
    style.horizontalOverflow = engine::HorizontalWrapMode((data[0] >> 4) & 1);
    style.verticalOverflow = engine::VerticalWrapMode((data[0] >> 5) & 1);
    style.style = engine::FontStyle((data[0] >> 6) & 3);
    style.size = float(1 + data[1] % 64);
    style.lineSpacing = float(data[2] % 8) / 2.f - 1.f;
    style.richText = data[1] & 0x80;
    std::string_view text(reinterpret_cast<const char*>(data) + 3, size - 3);
    engine::Vector2 box{float(data[2] * 3 % 400), float(data[1] * 5 % 300)};
    auto& te = engine::TextEngine::Instance();
    auto layout = te.Layout(text, style, box);
    (void)te.Measure(text, style, box.x);
    static engine::FrameBuffer fb(256, 128);
    engine::DrawText(fb, *layout, te.Atlas(), {-10, 5});
    return 0;
}
