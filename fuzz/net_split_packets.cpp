// A random byte stream, cut at random points, fed to the worker's packet splitter
// with either message tool. The packets that come out must be exactly those a
// plain reading of the stream finds, in order, up to the first impossible length
// (where the worker closes).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/Debug.h"
#include "net/MahjongSocketMsgTool.h"
#include "net/TCPClientWorker.h"

namespace {

std::shared_ptr<const net::SocketMsgTool> Tool(bool packetFormat) {
    static auto base = std::make_shared<const net::SocketMsgTool>();
    static auto packets =
        std::make_shared<const net::MahjongSocketMsgTool>(net::PacketByteMaps::Default());
    if (packetFormat) return packets;
    return base;
}

// Expected packets of `stream` from `pos`; false at an impossible length.
bool Reference(const net::SocketMsgTool& tool, const std::string& stream, size_t& pos,
               std::string& expected) {
    const size_t head = static_cast<size_t>(tool.MsgHeadLength());
    while (stream.size() - pos >= head && stream.size() > pos) {
        uint32_t length = tool.GetMsgLength(stream, pos);
        if (length < head || length > static_cast<uint32_t>(net::TCPClientWorker::MAX_BUFFER_SIZE))
            return false;
        if (stream.size() - pos < length) break;
        expected.append(stream, pos, length);
        pos += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (engine::Debug::SetConsoleEnabled(false), true);
    (void)quiet;
    FuzzedDataProvider in(data, size);
    auto tool = Tool(in.ConsumeBool());
    net::TCPClientWorker worker(tool);
    std::string fed, got, expected;
    size_t pos = 0;
    bool valid = true;
    while (valid && in.remaining_bytes() > 0) {
        size_t cut = in.ConsumeIntegralInRange<size_t>(1, 70000);
        std::string piece = in.ConsumeBytesAsString(cut);
        size_t taken = worker.Feed(piece);
        fed.append(piece, 0, taken);
        while (auto p = worker.Recv()) got += *p;
        valid = Reference(*tool, fed, pos, expected);
        if (got != expected) std::abort();
    }
    return 0;
}
