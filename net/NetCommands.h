#pragma once
// Command ids the shell itself knows; the game's own ids live in its scripts.
#include <cstdint>

namespace net {

enum class MAIN_CMD : uint16_t { MDM_KN_COMMAND = 0 };

// Sub ids of main id 0.
enum class MDM_KN_COMMAND : uint16_t { SUB_KN_PING_TIME = 3 };

class GAME_SERVER_CMD {};

}  // namespace net
