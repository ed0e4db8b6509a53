// brio new DIR [--name NAME]: writes a game package that boots into a hello
// window, with its tests and a README, into a new or empty folder.
#include <signal.h>
#include <utf8.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Commands.h"
#include "app/NewGameFiles.h"
#include "storage/AtomicFile.h"

namespace fs = std::filesystem;

namespace {

const char* kNewHelp =
    "usage: brio new DIR [--name NAME]\n\n"
    "Writes a new game package into DIR (made when missing; an existing DIR must be empty):\n"
    "settings (brio.json), the scene list and the boot scene, the system flags, an empty\n"
    "atlas table and file list, the language table with English and Chinese texts, the\n"
    "shell's panels, Lua/Framework/Main.lua opening a hello window, Tests/ with the check\n"
    "library and a test, and a README. It boots without a warning:\n"
    "  brio run DIR\n"
    "  brio script DIR/Tests/hello.lua --package DIR\n\n"
    "  --name NAME         the game's name in its texts (default: DIR's name)\n";

// The name as it stands inside a file of each kind: XML text, a JSON or Lua string.
std::string Escaped(const std::string& name, const std::string& path) {
    const std::string ext = fs::path(path).extension().string();
    std::string out;
    for (char c : name) {
        if (ext == ".xml") {
            switch (c) {
                case '&':
                    out += "&amp;";
                    continue;
                case '<':
                    out += "&lt;";
                    continue;
                case '>':
                    out += "&gt;";
                    continue;
                case '"':
                    out += "&quot;";
                    continue;
                case '\'':
                    out += "&apos;";
                    continue;
            }
        } else if (((ext == ".json" || ext == ".lua") && (c == '"' || c == '\\')) ||
                   (ext == ".lua" && c == '\'')) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

std::string Fill(std::string_view text, const std::string& name, const std::string& path) {
    static constexpr std::string_view kMark = "{{NAME}}";
    const std::string value = Escaped(name, path);
    std::string out;
    size_t at = 0;
    for (size_t hit; (hit = text.find(kMark, at)) != std::string_view::npos;
         at = hit + kMark.size()) {
        out.append(text.substr(at, hit - at));
        out += value;
    }
    out.append(text.substr(at));
    return out;
}

// `text` as one word of a POSIX shell line.
std::string ShellWord(const std::string& text) {
    if (!text.empty() &&
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                               "0123456789_./-+:@%,") == std::string::npos)
        return text;
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Letters of any script, digits, blanks and punctuation; no control characters.
bool UsableName(const std::string& name) {
    if (name.find_first_not_of(' ') == std::string::npos) return false;
    if (!utf8::is_valid(name.begin(), name.end())) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

int NewCommand(int argc, char** argv) {
    std::string dir, name;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kNewHelp, stdout);
            return 0;
        }
        if (a == "--name") {
            if (i + 1 >= argc) return brio::app::UsageError("--name needs a name");
            name = argv[++i];
            if (!UsableName(name))
                return brio::app::UsageError(
                    "--name needs a name of printable characters (UTF-8, no line breaks)");
        } else if (!a.empty() && a[0] == '-') {
            return brio::app::UsageError("unknown option '" + a + "'");
        } else if (dir.empty()) {
            dir = a;
        } else {
            return brio::app::UsageError("new takes one folder ('" + a + "')");
        }
    }
    if (dir.empty()) return brio::app::UsageError("new needs a folder");

    std::error_code ec;
    const fs::path root = fs::absolute(dir, ec).lexically_normal();
    const auto status = fs::status(root, ec);
    if (fs::is_symlink(fs::symlink_status(root, ec)) && !fs::exists(status))
        return brio::app::UsageError("'" + dir +
                                     "' is a link to nothing; brio new writes only into "
                                     "a new or empty folder");
    if (fs::exists(status)) {
        if (!fs::is_directory(status))
            return brio::app::UsageError("'" + dir + "' is not a folder");
        if (!fs::is_empty(root, ec) || ec)
            return brio::app::UsageError("'" + dir +
                                         "' is not empty; brio new writes only into "
                                         "a new or empty folder");
    }
    if (name.empty()) {
        fs::path base = root.filename().empty() ? root.parent_path() : root;
        name = base.filename().string();
        if (!UsableName(name)) name = "Game";
    }

    // Everything made here goes again when a write fails, so a failed run leaves no half
    // package; Ctrl-C waits until the package is whole.
    sigset_t stop, previous;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop, &previous);
    struct Unblock {
        sigset_t* previous;
        ~Unblock() { sigprocmask(SIG_SETMASK, previous, nullptr); }
    } unblock{&previous};
    std::vector<fs::path> made;
    auto undo = [&] {
        for (auto it = made.rbegin(); it != made.rend(); ++it) fs::remove(*it, ec);
    };
    try {
        auto makeDirs = [&](const fs::path& d) {
            std::vector<fs::path> missing;
            for (fs::path p = d; !p.empty() && !fs::exists(p); p = p.parent_path())
                missing.push_back(p);
            for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
                fs::create_directory(*it);
                made.push_back(*it);
            }
        };
        makeDirs(root);
        for (const auto& file : brio::app::NewGameFiles()) {
            const fs::path target = root / fs::path(file.path);
            makeDirs(target.parent_path());
            Custom::ReplaceFileAtomically(target, Fill(file.data, name, std::string(file.path)));
            made.push_back(target);
        }
    } catch (const std::exception& e) {
        undo();
        std::fprintf(stderr, "brio new: %s\n", e.what());
        return 1;
    }
    const std::string word = ShellWord(dir), test = ShellWord(dir + "/Tests/hello.lua");
    std::printf(
        "brio new: %s in %s (%zu files); run it and its test with\n"
        "  brio run %s\n"
        "  brio script %s --package %s\n",
        name.c_str(), dir.c_str(), brio::app::NewGameFiles().size(), word.c_str(), test.c_str(),
        word.c_str());
    return 0;
}

brio::app::CommandRegistrar reg{"new", "write a new game package that boots into a hello window",
                                NewCommand};

}  // namespace
