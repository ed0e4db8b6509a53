#pragma once
// Fixed-width UTF-16LE text fields of the wire format.
#include <cstdint>
#include <string>
#include <string_view>

namespace net {

// `charCount` UTF-16 code units of `text` (UTF-8) as little-endian bytes: shorter text
// is padded with zero bytes, longer text is cut. A pair cut in half leaves U+FFFD.
std::string EncodeFixedUtf16(std::string_view text, int32_t charCount);

// UTF-8 text of little-endian UTF-16 bytes, up to the first NUL; unpaired surrogates
// become U+FFFD. An odd last byte is ignored.
std::string DecodeUtf16(std::string_view bytes);

}  // namespace net
