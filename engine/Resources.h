#pragma once
// The built-in resource store: the package's "Resources/" folder, looked up by
// path without extension ("UI/PanelFirstLoading").
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Template.h"

namespace engine {

class AudioClip;

class Resources {
public:
    // The folder holding the resources (the package's "Resources/").
    static void SetRoot(std::string root);
    static const std::string& Root();

    // A template at `path` + ".json"; null (with a logged error) when missing or broken.
    // Loaded templates are cached until ClearCache.
    static std::shared_ptr<Template> LoadTemplate(std::string_view path);
    // A text or byte asset at `path` + one of ".txt", ".xml", ".bytes", ".json", ".lua".
    static std::optional<std::string> LoadText(std::string_view path);
    static bool Exists(std::string_view path);
    // A sound at `path` + ".wav", ".ogg", ".flac" or ".mp3", shared by file (engine/audio/
    // AudioClipLoader.cpp); a missing or broken one is logged once and plays silence.
    static AudioClip* LoadAudioClip(std::string_view path);
    static void ClearCache();
};

}  // namespace engine
