#pragma once
// Clips from sound files, shared by path: each file is read and decoded once
// and its clip lives until Clear. A file that is missing or cannot be decoded
// is logged once with its path and gives a silent stand-in clip (`failed`), so
// the game plays on without the sound.
#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

class AudioClip;

class AudioClipLoader {
public:
    // A file on disk; the clip is named `name`, or after the file without its extension.
    static AudioClip* LoadFile(const std::string& file, std::string name = {});
    // A file of the game package by its path from the package root
    // ("Sounds/Click.ogg"); null, with a logged error, for a path that leaves it.
    static AudioClip* LoadFromPackage(std::string_view path);
    // Drops every clip: handles to them read empty and their voices stop.
    static void Clear();
    static size_t Count();
};

// The extensions a clip's file may have in the resource store, in lookup order.
inline constexpr const char* kAudioClipExtensions[] = {".wav", ".ogg", ".flac", ".mp3"};

}  // namespace engine
