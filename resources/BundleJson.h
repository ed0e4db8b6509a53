#pragma once
// JSON from outside (bundle indexes, manifests, bundle maps): parsed with a
// size and nesting limit, so hostile text gets a clear error.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace Custom {

inline constexpr int kMaxBundleJsonDepth = 64;

// Throws AssetBundleError naming `origin`: not JSON, or nested deeper than the limit.
nlohmann::json ParseBundleJson(std::string_view text, const std::string& origin,
                               int maxDepth = kMaxBundleJsonDepth);

}  // namespace Custom
