#pragma once
// What no write of the host may replace or write into, made at a path for
// tests: a copy of /dev/null (device nodes need the right to make them), a FIFO,
// and a link to the machine's /dev/null.
#include <filesystem>
#include <string>

namespace brio::test {

enum class NodeKind { Device, Fifo, LinkToDevice };
inline constexpr NodeKind kNodeKinds[] = {NodeKind::Device, NodeKind::Fifo, NodeKind::LinkToDevice};

const char* NodeKindName(NodeKind kind);

// Makes the node at `path` (the folder exists); false with `why` when this
// machine does not let the test make it.
bool MakeNode(NodeKind kind, const std::filesystem::path& path, std::string& why);

// The node at `path` as tests compare it: its kind, device number and link
// target ("absent" when there is nothing).
std::string DescribeNode(const std::filesystem::path& path);

}  // namespace brio::test
