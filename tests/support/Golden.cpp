/*
 * Checks a drawn picture against a stored one byte by byte, after bringing both into the form of
 * engine::Image.
 */
#include "support/Golden.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/Image.h"

namespace brio::test {

void ExpectMatchesGolden(const engine::FrameBuffer& fb, const std::string& golden,
                         const std::string& actualName, int tolerance, size_t allowed) {
    // Only the variable's presence counts: even BRIO_UPDATE_GOLDEN=0 rewrites the picture.
    if (std::getenv("BRIO_UPDATE_GOLDEN")) {
        std::string error;
        ASSERT_TRUE(fb.WriteFile(golden, error)) << error;
        GTEST_SKIP() << "wrote " << golden;
    }
    std::ifstream in(golden, std::ios::binary);
    ASSERT_TRUE(in) << "missing " << golden << " (BRIO_UPDATE_GOLDEN=1 writes it)";
    std::stringstream bytes;
    bytes << in.rdbuf();
    engine::Image want = engine::DecodeImage(bytes.str());
    engine::Image got = fb.ToImage();
    // A size mismatch returns here, before the loop uses indexes of `got` on `want`.
    ASSERT_EQ(want.width, got.width);
    ASSERT_EQ(want.height, got.height);
    size_t off = 0;
    // Bytes are widened as 0 to 255 before subtracting. With a tolerance of 2, 10 against 12
    // passes and 10 against 13 counts once.
    for (size_t i = 0; i < got.rgba.size(); ++i)
        off += std::abs(int(uint8_t(got.rgba[i])) - int(uint8_t(want.rgba[i]))) > tolerance;
    if (off > allowed) {
        std::string actual = (std::filesystem::temp_directory_path() / actualName).string();
        std::string error;
        fb.WriteFile(actual, error);
        FAIL() << off << " channel values differ from " << golden << "; this run drew " << actual;
    }
}

}  // namespace brio::test
