// Lua exposure of the ZIP archives.
#include "script/BindSupport.h"
#include "storage/ZIPTool.h"

namespace brio::lua {

void BindZIPTool() {
    using Custom::ZIPTool;
    using S = const std::string&;
    Binder<ZIPTool> b;
    b.Name("ZIPTool", "Custom")
        .Method("CompressDirectory", [](S src, S out) { ZIPTool::CompressDirectory(src, out); })
        .Method("CompressDirectory",
                [](S src, S out, int level, bool firstDir, bool resetTime) {
                    ZIPTool::CompressDirectory(src, out, level, firstDir, resetTime);
                })
        .Method("CompressFiles",
                [](const std::vector<std::string>& list, S removePath, S zip, int level,
                   bool firstDir, bool resetTime) {
                    ZIPTool::CompressFiles(list, removePath, zip, level, firstDir, resetTime);
                })
        .Method("DecompressToDirectory",
                [](S target, S zip) { ZIPTool::DecompressToDirectory(target, zip); })
        .Method("DecompressMemoryToDirectory",
                [](S memory, S target) { ZIPTool::DecompressMemoryToDirectory(memory, target); })
        .Method("PackFiles",
                [](S file, S dir, S filter) { return ZIPTool::PackFiles(file, dir, filter); })
        .Method("UnpackMemory", &ZIPTool::UnpackMemory)
        .Method("UnpackFiles", [](S file, S dir) { return ZIPTool::UnpackFiles(file, dir); });
}

}  // namespace brio::lua
