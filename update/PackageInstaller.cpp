#include "update/PackageInstaller.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "engine/Debug.h"
#include "engine/FileWrite.h"
#include "engine/Text.h"
#include "storage/AtomicFile.h"
#include "storage/FileUtil.h"
#include "storage/MD5Tool.h"
#include "storage/StorageErrors.h"
#include "storage/ZIPTool.h"

namespace fs = std::filesystem;

namespace Custom {

namespace {

const std::string kVersionRecord = "Config/VersionInfo.xml";

// A relative path that stays inside its folder.
bool IsSafeRelative(const std::string& rel) {
    if (rel.empty() || rel[0] == '/' || rel.find('\\') != std::string::npos) return false;
    for (const auto& part : fs::path(rel))
        if (part == ".." || part == ".") return false;
    return true;
}

bool IsReserved(const std::string& rel) {
    return rel.starts_with(".update/") || rel == kVersionRecord ||
           rel == kVersionRecord + FileUtil::EncryptXMLFileSuffix;
}

void MoveInto(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    if (ec) throw IOError("Cannot create the directory (" + ec.message() + ")", to.parent_path());
    AtomicFile::CheckReplaceable(to);  // a device, FIFO or folder there stays
    fs::rename(from, to, ec);
    if (ec) throw IOError("Cannot move the staged file into place (" + ec.message() + ")", to);
}

void RemoveAll(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec)
        engine::Debug::LogWarningFormat("PackageInstaller: cannot remove {0}: {1}", path.string(),
                                        ec.message());
}

}  // namespace

std::string PackageInstaller::UpdateDir() {
    return FileUtil::CacheDir() + ".update/";
}

std::string PackageInstaller::Key(const ResInfo& info) {
    return MD5Tool::Get(info.resName.value_or("") + "\n" + info.resMD5.value_or(""));
}

std::string PackageInstaller::PartPath(const ResInfo& info) {
    return UpdateDir() + Key(info) + ".part";
}

std::string PackageInstaller::StageDir(const std::string& key) {
    return UpdateDir() + "stage/" + key + "/";
}

std::string PackageInstaller::JournalPath() {
    return UpdateDir() + "install.json";
}

PackageInstaller::Staged PackageInstaller::Stage(const std::string& zipPath, const ResInfo& info) {
    Staged staged;
    staged.resName = info.resName.value_or("");
    staged.resMD5 = info.resMD5.value_or("");
    staged.key = Key(info);
    const fs::path stage = StageDir(staged.key);
    const fs::path cache = FileUtil::CacheDir();
    RemoveAll(stage);
    std::error_code ec;
    fs::create_directories(stage, ec);
    if (ec) throw IOError("Cannot create the staging folder (" + ec.message() + ")", stage);
    ZIPTool::DecompressToDirectory(stage, zipPath);
    size_t scripts = 0;
    std::string firstScript;

    for (auto it = fs::recursive_directory_iterator(stage);
         it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory()) continue;
        std::string rel = fs::relative(it->path(), stage).generic_string();
        if (!it->is_regular_file() || !IsSafeRelative(rel))
            throw InstallError("the package holds something other than plain files: " + rel);
        if (IsReserved(rel)) {
            engine::Debug::LogWarningFormat(
                "PackageInstaller.Stage: {0} holds {1}, which the cache keeps for itself; left out",
                staged.resName, rel);
            fs::remove(it->path(), ec);
            continue;
        }
        // Every file must be able to take its place: no directory where it goes,
        // no file where one of its folders goes.
        fs::path target = cache / rel;
        if (fs::is_directory(fs::symlink_status(target)))
            throw InstallError("the cache has a folder where the package puts the file " + rel);
        if (auto kind = engine::WriteRefusal(target, engine::WriteKind::Replace))
            throw InstallError("the cache has " + *kind + " where the package puts the file " +
                               rel);
        for (fs::path p = target.parent_path(); p != cache && p.has_relative_path();
             p = p.parent_path()) {
            auto st = fs::symlink_status(p, ec);
            if (fs::exists(st) && !fs::is_directory(st))
                throw InstallError("the cache has a file where the package needs the folder " +
                                   fs::relative(p, cache).generic_string());
        }
        staged.bytes += it->file_size();
        if (IsLooseScript(rel)) ++scripts, firstScript = firstScript.empty() ? rel : firstScript;
        staged.files.push_back(std::move(rel));
    }
    if (scripts > 0)
        engine::Debug::LogWarningFormat(
            "PackageInstaller: {0} installs {1} loose Lua file(s) ({2}{3}), which never run: the "
            "script loader reads loose scripts from the app package only; script updates travel "
            "in code.bytes",
            staged.resName, scripts, firstScript, scripts > 1 ? ", ..." : "");
    return staged;
}

void PackageInstaller::RemoveStageFolder() {
    std::error_code ec;
    fs::remove(UpdateDir() + "stage", ec);  // only when empty
}

bool PackageInstaller::IsLooseScript(std::string_view fileName) {
    return fileName.size() > 4 &&
           engine::ToLowerAscii(fileName.substr(fileName.size() - 4)) == ".lua";
}

bool PackageInstaller::IsDiskFull(std::string_view what) {
    return what.find(std::strerror(ENOSPC)) != std::string_view::npos ||
           what.find(std::strerror(EDQUOT)) != std::string_view::npos ||
           what.find("and the disk has") != std::string_view::npos;
}

void PackageInstaller::Commit(const Staged& staged,
                              const std::function<void(size_t moved)>& onMoved) {
    nlohmann::json journal = {{"resName", staged.resName},
                              {"resMD5", staged.resMD5},
                              {"key", staged.key},
                              {"files", staged.files}};
    FileUtil::ReplaceFileAtomically(JournalPath(), journal.dump(1));
    const fs::path stage = StageDir(staged.key);
    const fs::path cache = FileUtil::CacheDir();
    size_t moved = 0;
    for (const auto& rel : staged.files) {
        MoveInto(stage / rel, cache / rel);
        ++moved;
        if (onMoved) onMoved(moved);
    }
}

void PackageInstaller::Clear(const ResInfo& info) {
    const std::string key = Key(info);
    std::error_code ec;
    fs::remove(JournalPath(), ec);
    RemoveAll(StageDir(key));
    fs::remove(PartPath(info), ec);
}

std::optional<PackageInstaller::Pending> PackageInstaller::FinishPending() {
    const fs::path journalPath = JournalPath();
    std::error_code ec;
    std::optional<Pending> pending;
    if (fs::exists(journalPath, ec)) {
        try {
            auto text = FileUtil::ReadFileText(journalPath.string(), true);
            nlohmann::json journal = nlohmann::json::parse(text.value_or(""));
            Pending p{journal.at("resName").get<std::string>(),
                      journal.at("resMD5").get<std::string>()};
            const std::string key = journal.at("key").get<std::string>();
            if (key.size() != 32 || key.find_first_not_of("0123456789abcdef") != std::string::npos)
                throw InstallError("the journal names no staging folder");
            const fs::path stage = StageDir(key);
            const fs::path cache = FileUtil::CacheDir();
            for (const auto& file : journal.at("files")) {
                std::string rel = file.get<std::string>();
                if (!IsSafeRelative(rel) || IsReserved(rel))
                    throw InstallError("the journal lists the path " + rel);
                if (fs::exists(fs::symlink_status(stage / rel))) MoveInto(stage / rel, cache / rel);
            }
            pending = std::move(p);
        } catch (const std::exception& e) {
            engine::Debug::LogErrorFormat(
                "PackageInstaller.FinishPending: the interrupted install in {0} cannot be "
                "completed: {1}",
                journalPath.string(), e.what());
            return std::nullopt;
        }
    }
    // Staging folders of packages that never reached their commit.
    const fs::path stages = UpdateDir() + "stage/";
    if (fs::is_directory(stages, ec)) {
        std::string keep;
        if (pending) {
            ResInfo info;
            info.resName = pending->resName;
            info.resMD5 = pending->resMD5;
            keep = Key(info);
        }
        for (const auto& entry : fs::directory_iterator(stages, ec))
            if (entry.path().filename() != keep) RemoveAll(entry.path());
    }
    return pending;
}

size_t PackageInstaller::RemoveStaleParts(const VersionInfo2& server) {
    std::set<std::string> keep;
    for (const auto& [name, info] : server.dictRes)
        if (info) keep.insert(Key(*info) + ".part");
    std::error_code ec;
    if (fs::exists(fs::symlink_status(JournalPath(), ec))) {
        try {
            auto text = FileUtil::ReadFileText(JournalPath(), true);
            keep.insert(nlohmann::json::parse(text.value_or("")).at("key").get<std::string>() +
                        ".part");
        } catch (const std::exception&) {
            return 0;  // a journal that cannot be read: nothing is known to be stale
        }
    }
    size_t files = 0;
    uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(UpdateDir(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != 32 + 5 || !name.ends_with(".part") || keep.count(name)) continue;
        std::error_code kindEc, sizeEc, removeEc;
        if (entry.symlink_status(kindEc).type() != fs::file_type::regular) continue;
        const uintmax_t size = entry.file_size(sizeEc);
        if (fs::remove(entry.path(), removeEc)) {
            ++files;
            bytes += sizeEc ? 0 : size;
        }
    }
    if (files > 0)
        engine::Debug::LogFormat(
            "PackageInstaller: removed {0} download(s) ({1} bytes) of package versions the "
            "server no longer offers",
            files, bytes);
    return files;
}

}  // namespace Custom
