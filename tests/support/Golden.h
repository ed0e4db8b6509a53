#pragma once
// Pictures drawn by the software renderer, compared with checked-in PNGs.
#include <cstddef>
#include <string>

#include "engine/render/FrameBuffer.h"

namespace brio::test {

// Compares `fb` with the picture at `golden`: fails when more than `allowed`
// channel values differ by more than `tolerance`, and then writes this run's
// picture to the temporary folder as `actualName`. With BRIO_UPDATE_GOLDEN set
// it rewrites the picture instead and skips the test. Call it last in a test.
void ExpectMatchesGolden(const engine::FrameBuffer& fb, const std::string& golden,
                         const std::string& actualName, int tolerance, size_t allowed);

}  // namespace brio::test
