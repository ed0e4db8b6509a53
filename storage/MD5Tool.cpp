#include "storage/MD5Tool.h"

#include "engine/Text.h"

#include <fcntl.h>
#include <nettle/md5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "storage/StorageErrors.h"

namespace Custom {
namespace {

constexpr size_t ChunkSize = 1 << 18;

std::string Finish(md5_ctx& ctx) {
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&ctx, sizeof digest, digest);
    return MD5Tool::GetImp({reinterpret_cast<const char*>(digest), sizeof digest});
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

std::string MD5Tool::GetImp(std::string_view data) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out(data.size() * 2, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        out[2 * i] = Digits[b >> 4];
        out[2 * i + 1] = Digits[b & 15];
    }
    return out;
}

std::string MD5Tool::Get(std::string_view input) {
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, input.size(), reinterpret_cast<const uint8_t*>(input.data()));
    return Finish(ctx);
}

std::string MD5Tool::Get(std::istream& stream) {
    md5_ctx ctx;
    md5_init(&ctx);
    const auto chunk = std::make_unique<char[]>(ChunkSize);
    while (stream) {
        stream.read(chunk.get(), ChunkSize);
        md5_update(&ctx, static_cast<size_t>(stream.gcount()),
                   reinterpret_cast<const uint8_t*>(chunk.get()));
    }
    if (stream.bad()) throw IOError("MD5Tool: stream read failed");
    return Finish(ctx);
}

std::string MD5Tool::GetByFilePath(const std::filesystem::path& filePath) {
    const int fd = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw IOError(std::strerror(errno), filePath);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw IOError(std::strerror(EISDIR), filePath);
    }
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    md5_ctx ctx;
    md5_init(&ctx);
    const auto chunk = std::make_unique<uint8_t[]>(ChunkSize);
    for (;;) {
        const ssize_t n = ::read(fd, chunk.get(), ChunkSize);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            throw IOError(std::strerror(err), filePath);
        }
        md5_update(&ctx, static_cast<size_t>(n), chunk.get());
    }
    ::close(fd);
    return Finish(ctx);
}

bool MD5Tool::SameDigest(std::string_view digest, std::optional<std::string_view> hash) {
    return hash && engine::EqualsIgnoreCase(digest, *hash);
}

bool MD5Tool::Verify(std::string_view input, std::optional<std::string_view> hash) {
    return SameDigest(Get(input), hash);
}

bool MD5Tool::Verify(std::istream& input, std::optional<std::string_view> hash) {
    return SameDigest(Get(input), hash);
}

bool MD5Tool::VerifyFile(const std::filesystem::path& firstFile,
                         const std::filesystem::path& secondFile) {
    return GetByFilePath(firstFile) == GetByFilePath(secondFile);
}

std::string MD5Tool::GetUpperMD5(std::string_view str) {
    return Upper(Get(str));
}

std::string MD5Tool::GetUpperMD5WithFormatOne(std::string_view strText) {
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, strText.size(), reinterpret_cast<const uint8_t*>(strText.data()));
    return Upper(Finish(ctx));
}

}  // namespace Custom
