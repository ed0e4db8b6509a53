#include "update/VersionSignature.h"

#include <gtest/gtest.h>

using Custom::VersionSignature;

TEST(VersionSignature, SignsAndChecksRecords) {
    auto keys = VersionSignature::Generate();
    const std::string record = "<root><ProgramVersion>1</ProgramVersion></root>";
    std::string signedText = VersionSignature::Sign(record, keys.seedHex);
    EXPECT_TRUE(signedText.starts_with(record + "\n<!-- ed25519:")) << signedText;
    std::string reason;
    EXPECT_EQ(VersionSignature::Verify(signedText, keys.publicKeyHex, reason), record + "\n")
        << reason;
    // Signing again replaces the signature line; unsigned gives the record back.
    EXPECT_EQ(VersionSignature::Sign(signedText, keys.seedHex), signedText);
    EXPECT_EQ(VersionSignature::Unsigned(signedText), record + "\n");
    EXPECT_EQ(VersionSignature::Unsigned(record), record);

    std::string changed = signedText;
    changed.replace(changed.find(">1<"), 3, ">2<");
    auto other = VersionSignature::Generate();
    std::string sig = signedText.substr(signedText.find("ed25519:") + 8, 128);
    std::string flipped = signedText;
    flipped[flipped.find(sig) + 5] = sig[5] == '0' ? '1' : '0';
    struct Case {
        const char* name;
        std::string text;
        std::string key;
        const char* reason;
    };
    for (const Case& c : {
             Case{"changed record", changed, keys.publicKeyHex, "does not match"},
             Case{"changed signature", flipped, keys.publicKeyHex, "does not match"},
             Case{"other key", signedText, other.publicKeyHex, "does not match"},
             Case{"unsigned", record, keys.publicKeyHex, "no signature"},
             Case{"short signature", record + "\n<!-- ed25519:abcd -->\n", keys.publicKeyHex,
                  "128 hexadecimal"},
             Case{"bad key setting", signedText, "not hex", "update.PublicKey"},
             Case{"line not last", signedText + "<more/>", keys.publicKeyHex, "no signature"},
         }) {
        std::string why;
        EXPECT_EQ(VersionSignature::Verify(c.text, c.key, why), std::nullopt) << c.name;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    }
}

TEST(VersionSignature, KeyFileForms) {
    auto keys = VersionSignature::Generate();
    auto again = VersionSignature::FromKeyText("  " + keys.seedHex + "\n");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->publicKeyHex, keys.publicKeyHex);
    // The 64-byte secret key form: the seed followed by the public key.
    auto secret = VersionSignature::FromKeyText(keys.seedHex + keys.publicKeyHex);
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->publicKeyHex, keys.publicKeyHex);
    for (const char* bad : {"", "xyz", "00"}) EXPECT_FALSE(VersionSignature::FromKeyText(bad));
    EXPECT_THROW(VersionSignature::Sign("x", "nope"), std::invalid_argument);
}
