#include "engine/audio/AudioClipLoader.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "engine/Asset.h"
#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/RelativePath.h"
#include "engine/Resources.h"
#include "engine/audio/AudioDecoder.h"

namespace fs = std::filesystem;

namespace engine {

namespace {

std::map<std::string, std::unique_ptr<AudioClip>, std::less<>>& Cache() {
    static auto* cache = new std::map<std::string, std::unique_ptr<AudioClip>, std::less<>>();
    return *cache;
}

AudioClip* StandIn(const std::string& key, std::string name, std::string path) {
    auto clip = std::make_unique<AudioClip>();
    clip->SetName(std::move(name));
    clip->path = std::move(path);
    clip->channels = 1;
    clip->frequency = 44100;
    clip->failed = true;
    AudioClip* raw = clip.get();
    Cache()[key] = std::move(clip);
    return raw;
}

}  // namespace

AudioClip* AudioClipLoader::LoadFile(const std::string& file, std::string name) {
    auto& cache = Cache();
    if (auto it = cache.find(file); it != cache.end()) return it->second.get();
    if (name.empty()) name = fs::path(file).stem().string();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        Debug::LogErrorFormat("AudioClip: cannot read \"{0}\": no such file", file);
        return StandIn(file, std::move(name), file);
    }
    // No sound file is much larger than its samples (32-bit and float WAV: twice).
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    const size_t most = AudioClipLimits::FromSettings().maxBytes * 2 + (1 << 20);
    if (!ec && size > most) {
        Debug::LogErrorFormat(
            "AudioClip: cannot read \"{0}\": the file has {1} MB, more than the {2} MB a clip "
            "may come from (setting Audio.MaxClipMegabytes)",
            file, size >> 20, most >> 20);
        return StandIn(file, std::move(name), file);
    }
    std::stringstream ss;
    ss << in.rdbuf();
    auto clip = std::make_unique<AudioClip>();
    clip->SetName(name);
    clip->path = file;
    try {
        DecodeAudioClip(*clip, ss.str());
    } catch (const AudioError& e) {
        Debug::LogErrorFormat("AudioClip: cannot read \"{0}\": {1}", file, e.what());
        return StandIn(file, std::move(name), file);
    }
    AudioClip* raw = clip.get();
    cache[file] = std::move(clip);
    return raw;
}

AudioClip* AudioClipLoader::LoadFromPackage(std::string_view path) {
    if (!IsRelativeInside(path)) {
        Debug::LogErrorFormat("AudioClip.Load: \"{0}\" is not a path inside the package", path);
        return nullptr;
    }
    return LoadFile((fs::path(Platform::Instance().dataPath) / std::string(path)).string());
}

void AudioClipLoader::Clear() {
    Cache().clear();
}

size_t AudioClipLoader::Count() {
    return Cache().size();
}

AudioClip* Resources::LoadAudioClip(std::string_view path) {
    if (!IsRelativeInside(path)) {
        Debug::LogErrorFormat("Resources.LoadAudioClip: invalid path \"{0}\"", path);
        return nullptr;
    }
    fs::path base = fs::path(Root()) / std::string(path);
    for (const char* ext : kAudioClipExtensions) {
        std::string file = base.string() + ext;
        if (fs::is_regular_file(file)) return AudioClipLoader::LoadFile(file);
    }
    std::string key = "missing:" + base.string();
    if (auto it = Cache().find(key); it != Cache().end()) return it->second.get();
    Debug::LogErrorFormat(
        "Resources.LoadAudioClip: no sound at \"{0}\" ({1} with .wav, .ogg, .flac or .mp3)", path,
        base.string());
    return StandIn(key, base.filename().string(), base.string());
}

}  // namespace engine
