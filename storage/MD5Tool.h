#pragma once
// MD5 digests as text: 32 lower-case hexadecimal digits. Stateless, but for
// MD5Hasher, which digests bytes as they come (a download as it arrives).
#include <cstddef>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace Custom {

// An MD5 digest fed in pieces. Not copyable; movable.
class MD5Hasher {
public:
    MD5Hasher();
    ~MD5Hasher();
    MD5Hasher(MD5Hasher&& other) noexcept;
    MD5Hasher& operator=(MD5Hasher&& other) noexcept;
    MD5Hasher(const MD5Hasher&) = delete;
    MD5Hasher& operator=(const MD5Hasher&) = delete;

    void Update(const void* data, size_t size);
    void Update(std::string_view data) { Update(data.data(), data.size()); }
    // The digest text of everything fed so far; the hasher starts over.
    std::string Finish();

private:
    evp_md_ctx_st* m_Ctx = nullptr;
};

class MD5Tool {
public:
    // Digest text of the bytes (text is hashed as its UTF-8 bytes).
    static std::string Get(std::string_view input);
    // Digest text of the stream from its current position to its end. Throws
    // IOError when the stream fails other than by reaching its end.
    static std::string Get(std::istream& stream);
    // Digest text of the whole file. Throws IOError when it cannot be read.
    static std::string GetByFilePath(const std::filesystem::path& filePath);

    // The 16 digest bytes themselves.
    static std::string Digest(std::string_view input);

    // Two lower-case hexadecimal digits per byte of `data`.
    static std::string GetImp(std::string_view data);

    // True when the digest text of the input equals `hash`, letter case ignored;
    // false for an absent hash.
    static bool Verify(std::string_view input, std::optional<std::string_view> hash);
    static bool Verify(std::istream& input, std::optional<std::string_view> hash);
    // True when both files have the same digest. Throws IOError as GetByFilePath.
    static bool VerifyFile(const std::filesystem::path& firstFile,
                           const std::filesystem::path& secondFile);

    // Digest text in capitals.
    static std::string GetUpperMD5(std::string_view str);
    static std::string GetUpperMD5WithFormatOne(std::string_view strText);

private:
    static bool SameDigest(std::string_view digest, std::optional<std::string_view> hash);
};

}  // namespace Custom
