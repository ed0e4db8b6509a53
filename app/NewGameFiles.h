#pragma once
// The files of the package `brio new` writes, built into the host from
// app/newgame/ (cmake/EmbedFiles.cmake). "{{NAME}}" in them stands for the
// game's name.
#include <string_view>
#include <vector>

namespace brio::app {

struct EmbeddedFile {
    std::string_view path;  // relative to the package root, with "/"
    std::string_view data;
};

const std::vector<EmbeddedFile>& NewGameFiles();

}  // namespace brio::app
