#pragma once
// Whole-file reads of outside input (scenes, templates, settings, configuration,
// scripts): regular files only, up to a size limit, so that a link to a device
// or a FIFO in a package can neither block the host nor fill its memory.
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace engine {

// A file that exists but may not or cannot be read; the message names the file.
class FileReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a file of `mode` (st_mode) is, for messages: "a directory", "a FIFO", ...;
// "not a regular file" for a kind without a name here.
const char* FileKindName(mode_t mode);

// The setting "file.MaxReadMB" (default 64) in bytes.
size_t MaxReadBytes();

// The bytes of the regular file at `path` (links followed); nothing when there
// is no such file. Throws FileReadError for anything else than a regular file
// (directory, device, FIFO, socket), for a file longer than `maxBytes`, and when
// it cannot be opened or read.
std::optional<std::string> ReadRegularFile(const std::string& path,
                                           size_t maxBytes = MaxReadBytes());

}  // namespace engine
