#include "storage/MD5Tool.h"

#include "engine/Text.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "storage/StorageErrors.h"

namespace Custom {
namespace {

// Small enough that each piece is still in the cache when it is digested.
constexpr size_t ChunkSize = 1 << 17;

// libcrypto's MD5, looked up once.
const EVP_MD* Md5() {
    static const EVP_MD* md = [] {
        EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
        return fetched ? static_cast<const EVP_MD*>(fetched) : EVP_md5();
    }();
    return md;
}

[[noreturn]] void Unavailable() {
    throw std::runtime_error("MD5Tool: libcrypto's MD5 digest is unavailable");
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

MD5Hasher::MD5Hasher() : m_Ctx(EVP_MD_CTX_new()) {
    if (!m_Ctx || EVP_DigestInit_ex(m_Ctx, Md5(), nullptr) != 1) {
        EVP_MD_CTX_free(m_Ctx);
        Unavailable();
    }
}

MD5Hasher::~MD5Hasher() {
    EVP_MD_CTX_free(m_Ctx);
}

MD5Hasher::MD5Hasher(MD5Hasher&& other) noexcept : m_Ctx(other.m_Ctx) {
    other.m_Ctx = nullptr;
}

MD5Hasher& MD5Hasher::operator=(MD5Hasher&& other) noexcept {
    if (this != &other) {
        EVP_MD_CTX_free(m_Ctx);
        m_Ctx = other.m_Ctx;
        other.m_Ctx = nullptr;
    }
    return *this;
}

void MD5Hasher::Update(const void* data, size_t size) {
    if (!m_Ctx) Unavailable();
    if (size > 0 && EVP_DigestUpdate(m_Ctx, data, size) != 1) Unavailable();
}

std::string MD5Hasher::Finish() {
    if (!m_Ctx) Unavailable();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(m_Ctx, digest, &size) != 1 ||
        EVP_DigestInit_ex(m_Ctx, Md5(), nullptr) != 1)
        Unavailable();
    return MD5Tool::GetImp({reinterpret_cast<const char*>(digest), size});
}

std::string MD5Tool::Digest(std::string_view input) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(input.data(), input.size(), digest, &size, Md5(), nullptr) != 1) Unavailable();
    return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string MD5Tool::Get(std::string_view input) {
    return GetImp(Digest(input));
}

std::string MD5Tool::Get(std::istream& stream) {
    MD5Hasher md5;
    const auto chunk = std::make_unique<char[]>(ChunkSize);
    while (stream) {
        stream.read(chunk.get(), ChunkSize);
        md5.Update(chunk.get(), static_cast<size_t>(stream.gcount()));
    }
    if (stream.bad()) throw IOError("MD5Tool: stream read failed");
    return md5.Finish();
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
    MD5Hasher md5;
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
        md5.Update(chunk.get(), static_cast<size_t>(n));
    }
    ::close(fd);
    return md5.Finish();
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
    return Upper(Get(strText));
}

}  // namespace Custom
