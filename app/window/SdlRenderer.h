#pragma once
// Draw lists drawn through SDL_RenderGeometry on an SDL renderer: the
// window's (the accelerated one where the machine has it) or one on a
// surface. Every primitive becomes triangles; consecutive ones that sample the
// same texture in the same clip go to SDL in one call. Textures are uploaded
// once and again when their pixels are replaced; glyph atlas pages when they
// gain glyphs. What it cannot match of the software raster: bilinear sampling
// is not held inside a sprite's part of its texture, and SDL rounds and
// filters in its own way (the agreement test states how closely they agree).
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/draw/Renderer.h"

namespace engine {
class DrawList;
struct DrawCommand;
struct IntRect;
class GlyphAtlas;
class Texture;
}  // namespace engine

namespace brio::app {

class SdlRenderer : public engine::Renderer {
public:
    // Draws with `renderer` (not owned: it must outlive this).
    explicit SdlRenderer(SDL_Renderer* renderer);
    ~SdlRenderer() override;
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    // Draws into the renderer's current target: the screen's background, then
    // the list. False once SDL refused to draw (`Error()` says why).
    bool Draw(const engine::DrawList& list);
    // The same only inside `areas` (disjoint; each filled with the background,
    // then the primitives reaching into it): the rest of the target is kept.
    // No areas draws all of it.
    bool Draw(const engine::DrawList& list, std::span<const engine::IntRect> areas);
    void Render(const engine::DrawList& list, int width, int height) override;
    const std::string& Error() const { return m_Error; }
    // The current target's pixels (RGBA, rows top to bottom).
    engine::Image ReadPixels() override;
    // What the target shows, scaled to width x height (blank for no camera).
    engine::Image RenderCamera(engine::Node* camera, int width, int height) override;

    struct Stats {
        size_t batches = 0;   // SDL_RenderGeometry calls of the last list
        size_t vertices = 0;  // vertices handed to SDL
        size_t uploads = 0;   // textures and atlas pages uploaded for it
    };
    const Stats& LastFrame() const { return m_Last; }

private:
    struct Cached {
        SDL_Texture* texture = nullptr;
        // What was uploaded, to tell a replaced texture by.
        int32_t id = 0;
        const void* pixels = nullptr;
        size_t bytes = 0;
        int width = 0, height = 0;
        uint64_t version = 0;
        uint64_t used = 0;  // the last frame that drew it
        bool failed = false;
    };
    SDL_Texture* TextureFor(const engine::Texture& texture, bool nearest);
    SDL_Texture* PageFor(const engine::GlyphAtlas& atlas, int page);
    void Add(const engine::DrawCommand& c, const engine::DrawList& list, float alpha);
    void Use(SDL_Texture* texture);
    bool Flush();
    void Forget();

    SDL_Renderer* m_Renderer;
    std::map<std::pair<const void*, int>, Cached> m_Textures;  // by texture and filter
    std::map<std::pair<const void*, int>, Cached> m_Pages;     // by atlas and page
    uint64_t m_Frame = 0;
    // The batch being gathered.
    SDL_Texture* m_BatchTexture = nullptr;
    std::vector<SDL_Vertex> m_Vertices;
    std::vector<int> m_Indices;
    std::vector<uint8_t> m_PagePixels;  // an atlas page as RGBA for upload
    int m_MaxTexture = 0;
    Stats m_Stats, m_Last;
    std::string m_Error;
};

}  // namespace brio::app
