#pragma once
// Raised by the typed reads when fewer bytes remain than the value needs.
#include <stdexcept>
#include <string>

namespace net {

class EndOfDataError : public std::runtime_error {
public:
    EndOfDataError() : std::runtime_error("Unable to read beyond the end of the stream.") {}
    explicit EndOfDataError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace net
