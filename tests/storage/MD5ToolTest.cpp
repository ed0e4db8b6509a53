/*
 * Checks MD5 digests of strings, streams and files against fixed reference values, against each
 * other and, where available, against the md5sum program. Known digests pin the string form first;
 * the stream and file tests then use that form as their yardstick, so a failure in the first test
 * puts the later comparisons in doubt. File tests work in a temporary directory of their own, and
 * failures to read are expected as IOError, not as an empty or wrong digest.
 */
#include "storage/MD5Tool.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "StoragePeers.h"
#include "storage/StorageErrors.h"
#include "support/TempDir.h"

using Custom::MD5Tool;

TEST(MD5Tool, MatchesTheReferenceDigests) {
    // RFC 1321, appendix A.5, plus bytes that are not text.
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string("\0\xff", 2), "d07d34efac6328007ad67c7e0a985e00"},
    };
    // Each input goes through both the string and the stream overload. The last one holds a zero
    // byte, so its length is given explicitly; a C string would end before it.
    for (const auto& [input, digest] : cases) {
        EXPECT_EQ(MD5Tool::Get(input), digest) << input;
        std::istringstream stream(input);
        EXPECT_EQ(MD5Tool::Get(stream), digest) << input;
    }
}

TEST(MD5Tool, UpperCaseFormsAndHexWriting) {
    EXPECT_EQ(MD5Tool::GetUpperMD5(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(MD5Tool::GetUpperMD5WithFormatOne(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(MD5Tool::GetUpperMD5WithFormatOne("abc"), MD5Tool::GetUpperMD5("abc"));
    // Each byte gives exactly two digits: 0x00 keeps its leading zero, and 0xff must not be
    // sign-extended into more digits.
    EXPECT_EQ(MD5Tool::GetImp(std::string("\x00\xff\x10\xab", 4)), "00ff10ab");
    EXPECT_EQ(MD5Tool::GetImp(""), "");
}

TEST(MD5Tool, StreamIsHashedFromItsCurrentPosition) {
    std::istringstream stream("skip:payload");
    stream.seekg(5);
    EXPECT_EQ(MD5Tool::Get(stream), MD5Tool::Get("payload"));
}

TEST(MD5Tool, VerifyIgnoresCaseAndRefusesAbsentHash) {
    EXPECT_TRUE(MD5Tool::Verify("abc", "900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_TRUE(MD5Tool::Verify("abc", "900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_FALSE(MD5Tool::Verify("abd", "900150983cd24fb0d6963f7d28e17f72"));
    // One digit short: a matching prefix of 31 digits is not a match.
    EXPECT_FALSE(MD5Tool::Verify("abc", "900150983cd24fb0d6963f7d28e17f7"));
    EXPECT_FALSE(MD5Tool::Verify("abc", std::nullopt));
    std::istringstream stream("abc");
    EXPECT_TRUE(MD5Tool::Verify(stream, "900150983CD24FB0D6963F7D28E17F72"));
}

TEST(MD5Tool, FileDigestsAndMissingFiles) {
    brio::test::TempDir dir;
    std::string big(3 * 1024 * 1024 + 17, '\0');
    // i * 7 alone repeats every 256 bytes; adding i >> 12 shifts the pattern every 4096 bytes, so
    // a block read twice or out of order changes the digest.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + (i >> 12));
    const std::string a = dir.Write("a.bin", big);
    const std::string b = dir.Write("sub/b.bin", big);
    const std::string c = dir.Write("c.bin", big.substr(1));
    const std::string empty = dir.Write("empty", "");

    EXPECT_EQ(MD5Tool::GetByFilePath(a), MD5Tool::Get(big));
    EXPECT_EQ(MD5Tool::GetByFilePath(empty), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_TRUE(MD5Tool::VerifyFile(a, b));
    EXPECT_FALSE(MD5Tool::VerifyFile(a, c));

    EXPECT_THROW(MD5Tool::GetByFilePath(dir.Path() / "missing"), Custom::IOError);
    // A directory can be opened on some systems, so it is tested apart from a missing path.
    EXPECT_THROW(MD5Tool::GetByFilePath(dir.Path()), Custom::IOError);
    EXPECT_THROW(MD5Tool::VerifyFile(a, dir.Path() / "missing"), Custom::IOError);

    if (!brio::test::HasTool("md5sum")) GTEST_SKIP() << "md5sum not on PATH";
    for (const std::string& path : {a, c, empty}) {
        const auto r = brio::test::RunCommand("md5sum " + brio::test::Quote(path));
        ASSERT_EQ(r.status, 0) << r.out;
        // md5sum prints the 32 digits first and the file name after them.
        EXPECT_EQ(r.out.substr(0, 32), MD5Tool::GetByFilePath(path)) << path;
    }
}
