#pragma once
// Typed failures of the storage layer, raised to callers.
#include <filesystem>
#include <stdexcept>
#include <string>

namespace Custom {

// Base of every storage failure.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Cipher input or key rejected: bad length, bad padding, weak or wrongly sized key.
class CipherError : public StorageError {
public:
    using StorageError::StorageError;
};

// A file could not be opened, read, written or replaced.
class IOError : public StorageError {
public:
    using StorageError::StorageError;
    IOError(const std::string& what, const std::filesystem::path& path)
        : StorageError(what + ": " + path.string()), m_Path(path) {}

    const std::filesystem::path& Path() const { return m_Path; }

private:
    std::filesystem::path m_Path;
};

// A ZIP archive that cannot be read (damaged, truncated, not an archive) or written.
class ArchiveError : public StorageError {
public:
    using StorageError::StorageError;
};

}  // namespace Custom
