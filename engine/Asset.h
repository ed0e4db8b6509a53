#pragma once
// Assets: data loaded from the package, the built-in resource store or asset
// bundles. Each is an engine object owned by whoever loaded it (a bundle, the
// resource store, a texture or clip cache, through shared_ptr or unique_ptr);
// every other holder keeps a Ref<T>, which reads empty once the owner has let
// the asset go (an unloaded bundle takes its assets with it).
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {

// An image: RGBA8 pixels, rows top to bottom. `path` names where it came
// from (a package file, "bundle:asset") for messages and sharing.
class Texture : public Object {
public:
    int width = 0;
    int height = 0;
    std::string pixels;
    std::string path;
    // Raised by every change of the pixels of a texture that may have been
    // drawn, so that what draws it is redrawn at once.
    uint32_t revision = 0;
};

// A rectangle of a texture drawn as one picture; `border` (left, bottom,
// right, top in pixels) is what a sliced image keeps unstretched.
class Sprite : public Object {
public:
    Ref<Texture> texture;
    Rect rect;                  // in the texture's pixels, origin top-left
    Vector2 pivot{0.5f, 0.5f};  // normalised within rect
    Vector4 border;
    float pixelsPerUnit = 100;
};

// Decoded sound: interleaved 16-bit samples.
class AudioClip : public Object {
public:
    int channels = 0;
    int frequency = 0;
    std::vector<int16_t> data;
    std::string path;
    // A stand-in for a file that could not be read: it holds no samples and plays silence.
    bool failed = false;
    // Sample frames (per channel) and length in seconds.
    int64_t samples() const { return channels > 0 ? int64_t(data.size()) / channels : 0; }
    float length() const { return frequency > 0 ? float(samples()) / float(frequency) : 0.f; }
};

// Text or bytes of a file asset.
class TextAsset : public Object {
public:
    std::string bytes;
    const std::string& text() const { return bytes; }
};

class Shader : public Object {};

class Material : public Object {
public:
    Ref<Shader> shader;
    std::string shaderName;  // resolved again after loading (the shader fix-up)
};

}  // namespace engine
