/*
 * Checks DES encryption of strings and files by known answers, round trips, refused input and
 * agreement with the openssl tool. Small helpers turn hex or a numeric pattern into input bytes,
 * and one fixed key serves where a test needs no special key. The tests call static functions and
 * compare results or exception types, so no cipher object passes from one to the next. File tests
 * run inside a temporary directory, and the RSACrypto test uses DESCrypto itself as its reference.
 */
#include "storage/DESCrypto.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "StoragePeers.h"
#include "storage/MD5Tool.h"
#include "storage/RSACrypto.h"
#include "storage/StorageErrors.h"
#include "support/TempDir.h"

using Custom::CipherError;
using Custom::DESCrypto;
using Custom::IOError;
using Custom::RSACrypto;

namespace {

// No digest is taken here: the bytes come back as lower-case hex digits, eight bytes giving
// sixteen. The known-answer test compares against that form, and the openssl test passes it on as
// key and IV.
std::string Hex(const std::string& bytes) {
    return Custom::MD5Tool::GetImp(bytes);
}

std::string Unhex(const std::string& hex) {
    std::string out;
    // Takes two digits at a time, so a trailing odd digit is dropped: "ABC" gives the single byte
    // 0xAB. Adding to i, instead of subtracting from size(), keeps the condition from wrapping
    // around on an empty string.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Eight raw bytes, not text. The weak-key test also relies on this value being an ordinary key
// that IsWeakKey turns down.
const std::string FileKey = Unhex("3CA952E70B6DF184");

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    // Gives 7, 138, 13 and so on. Since 131 is odd, values repeat only after 256 bytes, so
    // neighbouring blocks differ and a swapped or lost block would show in the comparison.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xff);
    return s;
}

}  // namespace

TEST(DESCrypto, RoundTripsAndPadsToWholeBlocks) {
    for (const size_t n : {0, 1, 7, 8, 9, 15, 16, 1000}) {
        const std::string plain = Pattern(n);
        const std::string sealed = DESCrypto::Encrypt(plain, FileKey);
        // Padding adds one to eight bytes, so a full last block still gains another: 7 bytes seal
        // to 8, 8 to 16 and 1000 to 1008.
        EXPECT_EQ(sealed.size(), (n / 8 + 1) * 8) << n;
        EXPECT_EQ(DESCrypto::Decrypt(sealed, FileKey), plain) << n;
    }
}

TEST(DESCrypto, UsesTheKeyAsInitialisationVector) {
    // FIPS 81 style vector: E(0123456789ABCDEF) under 133457799BBCDFF1 is
    // 85E813540F0AB405. The plain block below XORed with the key (as IV) gives
    // that input, so the first cipher block must equal it.
    const std::string key = Unhex("133457799BBCDFF1");
    // The first two bytes show the arithmetic: 0x12 xor 0x13 is 0x01, and 0x17 xor 0x34 is 0x23.
    const std::string plain = Unhex("1217121E1217121E");
    // Eight bytes of input seal to sixteen. The second block holds only padding, so it is cut off
    // before the comparison.
    EXPECT_EQ(Hex(DESCrypto::Encrypt(plain, key).substr(0, 8)), "85e813540f0ab405");
}

TEST(DESCrypto, RefusesBadLengthsAndPadding) {
    // Eighteen characters seal to 24 bytes, so the lengths refused below are 0, 7, 25 and 23. Zero
    // is refused too, because even an empty text seals to one block.
    const std::string sealed = DESCrypto::Encrypt("configuration text", FileKey);
    for (const std::string& bad :
         {std::string(), sealed.substr(0, 7), sealed + "x", sealed.substr(0, sealed.size() - 1)})
        EXPECT_THROW(DESCrypto::Decrypt(bad, FileKey), CipherError) << bad.size();

    // One cipher block opens to exactly the chosen block, so its last bytes are
    // the padding under test.
    struct Case {
        std::string block;
        bool valid;
        // Compared only when valid is true; the refused cases leave it empty.
        std::string plain;
    };
    // Explicit lengths keep the zero byte in the fifth case, which a plain literal conversion
    // would cut off. The refused blocks have, in order, a wrong byte inside a run of three, a
    // count of zero, a count of nine that exceeds the block, and a count of eight whose first byte
    // is 7.
    const Case cases[] = {
        {std::string("ABCDE\x03\x03\x03", 8), true, "ABCDE"},
        {std::string(8, '\x08'), true, ""},
        {std::string("ABCDEFG\x01", 8), true, "ABCDEFG"},
        {std::string("ABCDE\x01\x03\x03", 8), false, ""},
        {std::string("ABCDEFG\x00", 8), false, ""},
        {std::string("ABCDEFG\x09", 8), false, ""},
        {std::string("\x07\x08\x08\x08\x08\x08\x08\x08", 8), false, ""},
    };
    for (const Case& c : cases) {
        // In CBC the first cipher block depends only on the IV and its own plain block. Dropping
        // the second block therefore removes the real padding and leaves the chosen bytes to be
        // read as padding.
        const std::string cipher = DESCrypto::Encrypt(c.block, FileKey).substr(0, 8);
        if (c.valid)
            EXPECT_EQ(DESCrypto::Decrypt(cipher, FileKey), c.plain) << Hex(c.block);
        else
            EXPECT_THROW(DESCrypto::Decrypt(cipher, FileKey), CipherError) << Hex(c.block);
    }

    // A wrong key shows up as bad padding.
    EXPECT_THROW(DESCrypto::Decrypt(sealed, Unhex("0123456789ABCDEF")), CipherError);
}

TEST(DESCrypto, RefusesWrongSizedAndWeakKeys) {
    const std::string keys[] = {
        "", "1234567", "123456789",
        // weak keys, with and without parity bits
        std::string(8, '\0'), "\x01\x01\x01\x01\x01\x01\x01\x01",
        "\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE", "\xE0\xE0\xE0\xE0\xF1\xF1\xF1\xF1",
        "\x1F\x1F\x1F\x1F\x0E\x0E\x0E\x0E",
        // semi-weak keys
        "\x01\xFE\x01\xFE\x01\xFE\x01\xFE", "\xFE\x01\xFE\x01\xFE\x01\xFE\x01",
        "\x1F\xE0\x1F\xE0\x0E\xF1\x0E\xF1", "\xE0\x01\xE0\x01\xF1\x01\xF1\x01"};
    for (const std::string& key : keys) {
        // The text is one that a good key would seal, so the refusal comes from the key.
        EXPECT_THROW(DESCrypto::Encrypt("x", key), CipherError) << Hex(key);
        EXPECT_THROW(DESCrypto::Decrypt(std::string(8, 'x'), key), CipherError) << Hex(key);
    }
    EXPECT_TRUE(DESCrypto::IsWeakKey(std::string(8, '\x01')));
    EXPECT_FALSE(DESCrypto::IsWeakKey(FileKey));
}

TEST(DESCrypto, FileFormsReplaceTheFileAndLeaveItAloneOnFailure) {
    brio::test::TempDir dir;
    const std::string path = dir.Write("Config/a.xml.bytes", "<root a=\"1\"/>");
    DESCrypto::EncryptFile(path, FileKey);
    // The file holds exactly what the string form returns, with no header or other extra bytes
    // around it.
    EXPECT_EQ(dir.Read("Config/a.xml.bytes"), DESCrypto::Encrypt("<root a=\"1\"/>", FileKey));
    DESCrypto::DecryptFile(path, FileKey);
    EXPECT_EQ(dir.Read("Config/a.xml.bytes"), "<root a=\"1\"/>");

    // Not sealed: the error propagates and the file stays as it was.
    EXPECT_THROW(DESCrypto::DecryptFile(path, FileKey), CipherError);
    // The plain text is 13 bytes long, not a whole number of blocks, so it cannot be taken for
    // sealed data.
    EXPECT_EQ(dir.Read("Config/a.xml.bytes"), "<root a=\"1\"/>");
    EXPECT_THROW(DESCrypto::EncryptFile(path, "short"), CipherError);
    EXPECT_EQ(dir.Read("Config/a.xml.bytes"), "<root a=\"1\"/>");
    // A missing file must be told apart from a bad key, hence the different exception type.
    EXPECT_THROW(DESCrypto::EncryptFile(dir.Path() / "missing", FileKey), IOError);

    // Counted after all the successful and failed calls above, so a temporary file left by one of
    // them would raise the total above one.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(dir.Path() / "Config"))
        ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file left behind";
}

TEST(DESCrypto, GeneratesUsableKeys) {
    const std::string a = DESCrypto::GenerateKey(), b = DESCrypto::GenerateKey();
    EXPECT_EQ(a.size(), 8u);
    EXPECT_NE(a, b);
    EXPECT_FALSE(DESCrypto::IsWeakKey(a));
    EXPECT_EQ(DESCrypto::Decrypt(DESCrypto::Encrypt("data", a), a), "data");
    const std::string text = DESCrypto::GenerateKeyString();
    EXPECT_EQ(text.size(), 8u);
    // Where char is signed, a byte above 127 would be negative and pass the comparison without the
    // cast. Text keys need this range because other characters turn into '?' in the RSACrypto test
    // below.
    for (const char c : text) EXPECT_LE(static_cast<unsigned char>(c), 127);
}

// Despite the class name, the results are those of DES with the key given as text.
TEST(RSACrypto, IsTheEnvelopeWithATextKey) {
    EXPECT_EQ(RSACrypto::Encrypt("payload", "abcdefgh"), DESCrypto::Encrypt("payload", "abcdefgh"));
    EXPECT_EQ(RSACrypto::Decrypt(RSACrypto::Encrypt("payload", "abcdefgh"), "abcdefgh"), "payload");
    // Eight characters, one of them not ASCII: its bytes become one '?'.
    EXPECT_EQ(RSACrypto::Encrypt("payload", "abcdefg\xC3\xA9"),
              DESCrypto::Encrypt("payload", "abcdefg?"));
    // Length is judged in characters after conversion: the nine-byte key above passes as eight
    // characters, while three and nine ASCII characters are refused.
    EXPECT_THROW(RSACrypto::Encrypt("payload", "abc"), CipherError);
    EXPECT_THROW(RSACrypto::Decrypt("12345678", "abcdefghi"), CipherError);
}

// The envelope is plain DES-CBC/PKCS#7: OpenSSL opens ours and we open its.
TEST(DESCrypto, InteroperatesWithOpenSSL) {
    using brio::test::Quote;
    using brio::test::RunCommand;
    if (!brio::test::HasTool("openssl")) GTEST_SKIP() << "openssl not on PATH";
    // With -K and -iv openssl takes the raw values, derives nothing from a password and writes no
    // salt header, so outputs can be compared directly. DES sits in the legacy provider, and the
    // default one is named as well because loading a provider explicitly stops it from loading by
    // itself.
    const std::string flags =
        "-des-cbc -provider legacy -provider default -K " + Hex(FileKey) + " -iv " + Hex(FileKey);
    // A trial run on empty input turns a missing cipher into a skipped test instead of a failure.
    if (RunCommand("openssl enc " + flags + " -in /dev/null -out /dev/null").status != 0)
        GTEST_SKIP() << "openssl lacks the legacy provider for DES";

    brio::test::TempDir dir;
    // Covers empty input, a partial block, an exact block and a long text: 4099 is 512 blocks plus
    // 3 bytes.
    for (const size_t n : {0, 5, 8, 4099}) {
        const std::string plain = Pattern(n);
        const std::string ours = dir.Write("ours", DESCrypto::Encrypt(plain, FileKey));
        const std::string plainPath = dir.Write("plain", plain);
        const std::string opened = (dir.Path() / "opened").string();
        const std::string theirs = (dir.Path() / "theirs").string();

        auto r = RunCommand("openssl enc -d " + flags + " -in " + Quote(ours) + " -out " +
                            Quote(opened));
        // Stops the test here because the file names are reused in each round; going on could
        // compare output left by the round before.
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(dir.Read("opened"), plain) << n;

        // The opposite direction: openssl seals the plain file and DESCrypto has to open the
        // result.
        r = RunCommand("openssl enc " + flags + " -in " + Quote(plainPath) + " -out " +
                       Quote(theirs));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(DESCrypto::Decrypt(dir.Read("theirs"), FileKey), plain) << n;
    }
}
