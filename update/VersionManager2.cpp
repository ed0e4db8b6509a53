#include "update/VersionManager2.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "data/NumberParser.h"
#include "data/TextUtil.h"
#include "engine/Debug.h"
#include "engine/FileWrite.h"
#include "engine/Format.h"
#include "engine/Platform.h"
#include "engine/Settings.h"
#include "engine/WebRequest.h"
#include "shell/ScriptThread.h"
#include "storage/FileUtil.h"
#include "storage/MD5Tool.h"
#include "update/HTTPTool.h"
#include "update/PackageInstaller.h"
#include "update/ServerURLManager.h"
#include "update/UpdatePanels.h"
#include "update/VersionSignature.h"

namespace fs = std::filesystem;

namespace Custom {

namespace {

uint64_t DefaultFreeSpace(const std::string& dir) {
    std::error_code ec;
    auto info = fs::space(dir, ec);
    return ec ? UINT64_MAX : info.available;
}

uint64_t FileSize(const std::string& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

long StallSeconds() {
    return NumberParser::PositiveSetting<long>(VersionManager2::kStallSecondsSetting, 30);
}

// "bytes 100-199/200" -> 100; nothing when it is not that form.
std::optional<uint64_t> RangeStart(const std::optional<std::string>& header) {
    if (!header) return std::nullopt;
    std::string_view h = *header;
    if (!h.starts_with("bytes ")) return std::nullopt;
    h.remove_prefix(6);
    return NumberParser::TryParseDecimal<uint64_t>(h.substr(0, h.find('-')));
}

bool IsReachable() {
    return engine::Platform::Instance().internetReachability !=
           engine::NetworkReachability::NotReachable;
}

// The package file for writing (through engine::OpenWriteStream: a regular file
// only, no link); null with errno set, or with `refusal` saying why.
std::FILE* OpenPart(const std::string& path, bool append, std::string& refusal) {
    int fd = -1;
    try {
        fd = engine::OpenWriteStream(
            path, append ? engine::StreamMode::Append : engine::StreamMode::Truncate);
    } catch (const engine::FileWriteError& e) {
        refusal = e.Reason();
        errno = EPERM;
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, append ? "ab" : "wb");
    if (!file) ::close(fd);
    return file;
}

// Where the body of one download goes: appended to the package file, or, when
// the server ignored the range, written over it from the start.
struct PartSink {
    std::string path;
    uint64_t have = 0;  // bytes on disk before this request
    uint64_t size = 0;  // bytes on disk now
    std::FILE* file = nullptr;
    bool decided = false;
    bool appended = false;  // this request continued earlier bytes
    bool badRange = false;
    int writeError = 0;
    std::string refusal;  // why the package file did not open, when it was refused

    ~PartSink() { Close(); }
    void Close() {
        if (file) std::fclose(file);
        file = nullptr;
    }
    bool Write(engine::WebRequest& request, std::string_view data) {
        long code = request.ResponseCode();
        if (code >= 300) return true;  // an error page never reaches the package file
        if (!decided) {
            decided = true;
            bool append = false;
            if (have > 0 && code == 206) {
                auto start = RangeStart(request.ResponseHeader("Content-Range"));
                if (!start || *start != have) {
                    badRange = true;
                    return false;
                }
                append = true;
            }
            file = OpenPart(path, append, refusal);
            if (!file) {
                writeError = refusal.empty() ? errno : EPERM;
                return false;
            }
            appended = append;
            size = append ? have : 0;
        }
        if (std::fwrite(data.data(), 1, data.size(), file) != data.size()) {
            writeError = errno ? errno : EIO;
            return false;
        }
        size += data.size();
        return true;
    }
    // What arrived so far is on disk (an interruption keeps it).
    void Flush() {
        if (file) std::fflush(file);
    }
};

}  // namespace

std::string VersionManager2::Text(int id) {
    if (auto text = UpdatePanels::Instance().GetText(id)) return *text;
    if (id == NoSpaceText) return LogUpdatePanels::BuiltInText(id).value_or("");
    return {};
}

void VersionManager2::Quit() {
    engine::Debug::Log("VersionManager2: the update was refused; quitting");
    engine::Platform::Instance().Quit();
}

void VersionManager2::Step(std::string_view step, const ResInfo& item) {
    if (StepObserver) StepObserver(step, item);
}

void VersionManager2::UpdateGame(std::function<void(bool)> updateFinish) {
    CheckInstallationPackageVersionWithLocal();
    CheckLocalVersionInfoWithServer(std::move(updateFinish));
}

VersionInfo2Ptr VersionManager2::ReadCachedRecord() {
    std::optional<std::string> text;
    try {
        text = FileUtil::ReadDataInCacheDir(VersionInfoFilePath);
    } catch (const std::exception& e) {
        engine::Debug::LogErrorFormat(
            "VersionManager2: the cached version record cannot be read ({0}); the package's "
            "stands in",
            e.what());
    }
    if (!text || text->empty()) return nullptr;
    return VersionInfo2::ParseData(*text);
}

void VersionManager2::CheckInstallationPackageVersionWithLocal() {
    auto cached = ReadCachedRecord();
    if (!cached) return;
    auto package = GetInnerVersionInfo();
    if (cached->ProgramVersion < package->ProgramVersion) {
        engine::Debug::LogFormat(
            "VersionManager2: the cache belongs to program version {0}, the app is {1}; the "
            "cache is emptied",
            VersionInfo2::FormatVersion(cached->ProgramVersion),
            VersionInfo2::FormatVersion(package->ProgramVersion));
        try {
            FileUtil::DeleteDir(FileUtil::CacheDir());
            FileUtil::CreateDir(FileUtil::CacheDir());
        } catch (const std::exception& e) {
            engine::Debug::LogException(e);
        }
    }
    engine::Debug::Log("VersionManager.CheckLocalLuaCodeVersion");
}

VersionInfo2Ptr VersionManager2::GetInnerVersionInfo() {
    auto text = FileUtil::ReadDataInPackagedAssets(VersionInfoFilePath);
    return VersionInfo2::ParseData(text ? *text : std::string());
}

VersionInfo2Ptr VersionManager2::InnerVersionInfo() {
    if (!m_InnerVersionInfo) m_InnerVersionInfo = GetInnerVersionInfo();
    return m_InnerVersionInfo;
}

VersionInfo2Ptr VersionManager2::GetLocalVersionInfo() {
    auto cached = ReadCachedRecord();
    if (!cached) return GetInnerVersionInfo();
    cached->ProgramVersion = InnerVersionInfo()->ProgramVersion;
    return cached;
}

bool VersionManager2::IsCacheContentVerified() {
    auto key = engine::Settings::Instance().Get(VersionSignature::kPublicKeySetting);
    if (!key || key->empty()) return true;
    std::optional<std::string> text;
    try {
        text = FileUtil::ReadFileBytes(FileUtil::CacheDir() + SignedVersionInfoFilePath, true);
    } catch (const std::exception&) {
        return false;
    }
    std::string reason;
    return text && VersionSignature::Verify(*text, *key, reason).has_value();
}

void VersionManager2::GetServerVersionInfo(std::function<void(VersionInfo2Ptr)> onLoad) {
    ServerURLManager::GetVersionData([onLoad](std::optional<std::string> text) {
        VersionInfo2Ptr record;
        const std::string recordURL = ServerURLManager::GetCurrentVersionURL().value_or("");
        auto key = engine::Settings::Instance().Get(VersionSignature::kPublicKeySetting);
        if (!text) {
            engine::Debug::LogWarning(
                "VersionManager2: no server version record; the game starts with the content it "
                "has");
        } else if (key && !key->empty()) {
            std::string reason;
            if (auto body = VersionSignature::Verify(*text, *key, reason)) {
                record = VersionInfo2::ParseData(*body);
                if (!FileUtil::WriteTextInCacheDir(SignedVersionInfoFilePath, *text))
                    engine::Debug::LogWarning(
                        "VersionManager2: the signed record could not be kept in the cache; byte "
                        "code from the cache stays refused");
            } else {
                engine::Debug::LogErrorFormat(
                    "VersionManager2: the server version record {0} is not trusted: {1}; the "
                    "game starts with the content it has",
                    recordURL, reason);
            }
        } else {
            record = VersionInfo2::ParseData(*text);
        }
        if (!record) record = std::make_shared<VersionInfo2>();
        // A record from the web names packages on the web only: a file:// URL (or any
        // other scheme) there would copy local files into the cache.
        const bool fromWeb = HTTPTool::IsWebURL(recordURL);
        auto trusted = std::make_shared<VersionInfo2>(*record);
        trusted->dictRes.clear();
        for (auto& [name, info] : record->dictRes) {
            if (!info) continue;
            if (info->resURL) info->resURL = HTTPTool::ResolveURL(recordURL, *info->resURL);
            if (fromWeb && !HTTPTool::IsWebURL(info->resURL.value_or(""))) {
                engine::Debug::LogErrorFormat(
                    "VersionManager2: the server record's package {0} has the URL \"{1}\", which "
                    "is not http or https; it is left out",
                    name, info->resURL.value_or(""));
                continue;
            }
            trusted->dictRes.Add(name, info);
        }
        // Downloads of package versions the record no longer names can never finish.
        // (An empty record, such as an unreadable page gives, says nothing of them.)
        if (!trusted->dictRes.empty()) PackageInstaller::RemoveStaleParts(*trusted);
        if (onLoad) onLoad(trusted);
    });
}

std::vector<ResInfoPtr> VersionManager2::GetDownloadList(const VersionInfo2& server,
                                                         const VersionInfo2& local) {
    std::vector<ResInfoPtr> list;
    for (const auto& [name, info] : server.dictRes) {
        if (!info) continue;
        if (const ResInfoPtr* mine = local.dictRes.Find(name)) {
            std::string a = info->resMD5.value_or("");
            std::string b = *mine ? (*mine)->resMD5.value_or("") : std::string();
            if (!TextUtil::EqualsIgnoreCase(a, b)) list.push_back(info);
        } else if (info->isResRequire) {
            list.push_back(info);
        }
    }
    return list;
}

void VersionManager2::CheckLocalVersionInfoWithServer(std::function<void(bool)> updateFinish) {
    engine::Debug::Log("获取服务器版本信息");
    GetServerVersionInfo([this, updateFinish](VersionInfo2Ptr server) {
        auto local = GetLocalVersionInfo();
        auto package = InnerVersionInfo();
        if (package->IsAppleAppStore && !server->IsOpenAutoUpdateInAppStore) {
            if (updateFinish) updateFinish(true);
            return;
        }
        if (server->ProgramVersion > local->ProgramVersion) {
            const bool appStore = package->IsAppleAppStore;
            UpdatePanels::Instance().ShowMsgBoxOK(
                Text(WordUpdate), Text(FullPackageText), Text(WordUpdate),
                [server, appStore] {
                    auto& platform = engine::Platform::Instance();
                    std::optional<std::string> url;
                    if (platform.platform == engine::RuntimePlatform::IPhonePlayer)
                        url = appStore ? server->IOSAppStoreUrl : server->IOSAppUrl;
                    else
                        url = server->ApkUrl;
                    platform.OpenURL(url.value_or(""));
                },
                false);
            engine::Debug::Log("提示更新整包");
            return;
        }
        auto list = GetDownloadList(*server, *local);
        if (list.empty()) {
            if (updateFinish) updateFinish(true);
            return;
        }
        DownLoadRes(std::move(list), updateFinish);
    });
}

void VersionManager2::DownLoadRes(std::vector<ResInfoPtr> listResInfo,
                                  std::function<void(bool)> updateFinish) {
    if (engine::Platform::Instance().internetReachability ==
        engine::NetworkReachability::ReachableViaLocalAreaNetwork) {
        StartDownLoadResFile(std::move(listResInfo), std::move(updateFinish));
        return;
    }
    int64_t total = 0;
    for (const auto& info : listResInfo)
        if (info) total += info->resSize;
    const float size = static_cast<float>(total) * (1.0f / 1048576.0f);
    UpdatePanels::Instance().ShowMsgBoxOKCancel(
        Text(WordUpdate), engine::Format(Text(NetworkPromptText), size), Text(WordUpdate),
        Text(WordCancel),
        [this, listResInfo, updateFinish](bool ok) {
            if (ok)
                StartDownLoadResFile(listResInfo, updateFinish);
            else
                Quit();
        },
        true);
}

void VersionManager2::StartDownLoadResFile(std::vector<ResInfoPtr> listResInfo,
                                           std::function<void(bool)> updateFinish) {
    m_Current = 0;
    m_ListResInfo = std::move(listResInfo);
    m_UpdateFinish = std::move(updateFinish);
    m_LocalVersionInfo = GetLocalVersionInfo();
    m_DoneBytes = 0;
    m_TotalBytes = 0;
    m_Started = std::chrono::steady_clock::now();
    for (const auto& info : m_ListResInfo)
        if (info && info->resSize > 0) m_TotalBytes += static_cast<uint64_t>(info->resSize);
    CheckSpaceThenDownload();
}

void VersionManager2::CheckSpaceThenDownload() {
    uint64_t needed = 0;
    for (size_t i = static_cast<size_t>(m_Current); i < m_ListResInfo.size(); ++i) {
        const auto& info = m_ListResInfo[i];
        if (!info) continue;
        uint64_t size = info->resSize > 0 ? static_cast<uint64_t>(info->resSize) : 0;
        uint64_t have = FileSize(PackageInstaller::PartPath(*info));
        needed += size > have ? size - have : 0;
        needed += info->resUnpackedSize > 0 ? static_cast<uint64_t>(info->resUnpackedSize) : size;
    }
    const std::string dir = FileUtil::CacheDir();
    const uint64_t available = FreeSpace ? FreeSpace(dir) : DefaultFreeSpace(dir);
    if (available >= needed) {
        DownLoadResItem();
        return;
    }
    const double mb = 1048576.0;
    engine::Debug::LogWarningFormat(
        "VersionManager2: the update needs {0} bytes, the cache's file system ({1}) has {2} free",
        needed, dir, available);
    m_ProgressBar.Finish();
    UpdatePanels::Instance().ShowMsgBoxOKCancel(
        Text(WordUpdate),
        engine::Format(Text(NoSpaceText), double(needed) / mb, double(available) / mb),
        Text(RetryCaption), Text(QuitCaption),
        [this](bool ok) {
            if (!ok) return Quit();
            UpdatePanels::Instance().HideMsgBox();
            CheckSpaceThenDownload();
        },
        false);
}

void VersionManager2::DownLoadSingleResItem(ResInfoPtr info, std::function<void(bool)> onLoad) {
    DownLoadRes({std::move(info)}, std::move(onLoad));
}

void VersionManager2::DownLoadResItem() {
    if (m_Current >= static_cast<int32_t>(m_ListResInfo.size())) {
        m_ProgressBar.Finish();
        if (m_UpdateFinish) m_UpdateFinish(true);
        return;
    }
    ScriptThread::Start(DownLoadResItemImp(
        m_ListResInfo[static_cast<size_t>(m_Current)], static_cast<int>(m_ListResInfo.size()),
        m_Current, [this](bool result, std::string errorInfo, ResInfoPtr item) {
            DownLoadResItemFinish(result, std::move(errorInfo), std::move(item));
        }));
}

engine::Routine VersionManager2::DownLoadResItemImp(
    ResInfoPtr item, int totalCount, int current,
    std::function<void(bool, std::string, ResInfoPtr)> updateFinish) {
    const std::string url = item->resURL.value_or("");
    const std::string name = item->resName.value_or("");
    const std::string part = PackageInstaller::PartPath(*item);
    const uint64_t expected = item->resSize > 0 ? static_cast<uint64_t>(item->resSize) : 0;
    try {
        FileUtil::CreateDir(PackageInstaller::UpdateDir());
    } catch (const std::exception& e) {
        engine::Debug::LogException(e);
        updateFinish(false, Text(DownloadFailedText), item);
        co_return;
    }

    bool retriedWhole = false;
    for (;;) {
        uint64_t have = FileSize(part);
        bool resumed = have > 0;
        if (expected == 0 || have != expected) {
            auto sink = std::make_shared<PartSink>();
            sink->path = part;
            sink->have = have;
            engine::WebRequestOptions options;
            long stall = StallSeconds();
            options.connectTimeoutSeconds = stall;
            options.lowSpeedBytes = 1;
            options.lowSpeedSeconds = stall;
            options.receiveBufferBytes = 512 * 1024;
            // The record gives the size: a server sending far more is stopped before
            // it fills the disk (the margin covers records with rounded sizes).
            if (expected > 0) options.maxBodyBytes = 2 * expected + (1u << 20);
            if (have > 0) options.headers.push_back("Range: bytes=" + std::to_string(have) + "-");
            options.onData = [sink](engine::WebRequest& r, std::string_view data) {
                return sink->Write(r, data);
            };
            auto request = HTTPTool::GetWeb(url, options);
            UpdatePanels::Instance().ShowDownloadTips(totalCount, current + 1, name, request);
            bool reported = false;
            while (!request->IsDone()) {
                m_ProgressBar.Show(UpdateProgress{current + 1, totalCount, name,
                                                  sink->decided ? sink->size : have, expected,
                                                  m_DoneBytes, m_TotalBytes});
                if (!reported && sink->size > 0) {
                    sink->Flush();
                    reported = true;
                    Step("downloading", *item);
                }
                co_await engine::NextFrame();
            }
            sink->Close();
            if (!request->Error().empty()) {
                if (have > 0 && (request->ResponseCode() == 416 || sink->badRange) &&
                    !retriedWhole) {
                    engine::Debug::LogWarningFormat(
                        "VersionManager2: {0} cannot be resumed from byte {1} ({2}); fetching it "
                        "whole",
                        url, have,
                        sink->badRange ? "the server sent another range" : request->Error());
                    std::error_code ec;
                    fs::remove(part, ec);
                    retriedWhole = true;
                    continue;
                }
                m_ProgressBar.Finish();
                if (sink->writeError && sink->refusal.empty()) {
                    // A full disk is freed again; the retry starts this package afresh
                    // (a refused name is left as it is).
                    std::error_code ec;
                    fs::remove(part, ec);
                }
                if (sink->writeError)
                    engine::Debug::LogErrorFormat(
                        "VersionManager.DownLoadResImp:资源{0}无法写入{1}: {2}", url, part,
                        sink->refusal.empty() ? std::generic_category().message(sink->writeError)
                                              : sink->refusal);
                else
                    engine::Debug::LogError(request->Error() + url);
                updateFinish(false, Text(DownloadFailedText), item);
                co_return;
            }
            if (!sink->decided) {
                // An empty body: the package file is empty too.
                std::string refusal;
                if (std::FILE* f = OpenPart(part, false, refusal)) std::fclose(f);
            }
            resumed = sink->appended;
        }
        Step("downloaded", *item);
        UpdatePanels::Instance().ShowVerifyTips();
        bool match = false;
        try {
            match = item->resMD5 &&
                    TextUtil::EqualsIgnoreCase(MD5Tool::GetByFilePath(part), *item->resMD5);
        } catch (const std::exception& e) {
            engine::Debug::LogException(e);
        }
        if (match) break;
        std::error_code ec;
        fs::remove(part, ec);
        if (resumed && !retriedWhole) {
            engine::Debug::LogWarningFormat(
                "VersionManager2: the resumed download of {0} fails its digest; fetching it whole",
                url);
            retriedWhole = true;
            continue;
        }
        m_ProgressBar.Finish();
        engine::Debug::LogErrorFormat("VersionManager.DownLoadResImp:资源{0} md5出错", url);
        updateFinish(false, Text(DigestFailedText), item);
        co_return;
    }
    Step("verified", *item);
    UpdatePanels::Instance().ShowUnZipTips();
    try {
        PackageInstaller::Staged staged = PackageInstaller::Stage(part, *item);
        Step("staged", *item);
        PackageInstaller::Commit(staged, [&](size_t moved) {
            if (moved == 1) Step("moving", *item);
        });
    } catch (const std::exception& e) {
        m_ProgressBar.Finish();
        engine::Debug::LogErrorFormat("VersionManager.DownLoadResImp:资源{0}解压失败: {1}", url,
                                      e.what());
        if (!fs::exists(PackageInstaller::JournalPath())) {
            std::error_code ec;
            fs::remove(part, ec);
            fs::remove_all(PackageInstaller::StageDir(PackageInstaller::Key(*item)), ec);
        }
        updateFinish(false, Text(DigestFailedText), item);
        co_return;
    }
    Step("installed", *item);
    updateFinish(true, std::string(), item);
}

void VersionManager2::SaveLocalVersionInfo(const VersionInfo2& versionInfo) {
    FileUtil::WriteTextInCacheDir(VersionInfoFilePath, VersionInfo2::Serialize(versionInfo));
}

bool VersionManager2::SaveChecked(const VersionInfo2& versionInfo) {
    const std::string text = VersionInfo2::Serialize(versionInfo);
    SaveLocalVersionInfo(versionInfo);
    try {
        return FileUtil::ReadDataInCacheDir(VersionInfoFilePath) == text;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

void Record(VersionInfo2& record, const ResInfo& item) {
    const std::string name = item.resName.value_or("");
    if (ResInfoPtr* mine = record.dictRes.Find(name); mine && *mine)
        (*mine)->resMD5 = item.resMD5;
    else
        record.dictRes[name] = std::make_shared<ResInfo>(item);
}

}  // namespace

void VersionManager2::DownLoadResItemFinish(bool result, std::string errorInfo, ResInfoPtr item) {
    if (!result) {
        ShowFailure(errorInfo);
        return;
    }
    if (!m_LocalVersionInfo) m_LocalVersionInfo = GetLocalVersionInfo();
    Record(*m_LocalVersionInfo, *item);
    if (!SaveChecked(*m_LocalVersionInfo)) {
        // The journal stays: the next start (or the retry) records the package.
        engine::Debug::LogErrorFormat(
            "VersionManager2: the version record could not be saved after installing {0}",
            item->resName.value_or(""));
        ShowFailure(Text(DownloadFailedText));
        return;
    }
    Step("recorded", *item);
    PackageInstaller::Clear(*item);
    if (item->resSize > 0) m_DoneBytes += static_cast<uint64_t>(item->resSize);
    ++m_Current;
    if (m_Current == static_cast<int32_t>(m_ListResInfo.size())) {
        m_ProgressBar.Finish();
        engine::Debug::LogFormat(
            "VersionManager2: {0} package(s), {1:F1} MiB, installed in {2:F1} s", m_Current,
            double(m_DoneBytes) / 1048576.0,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Started).count());
        if (m_UpdateFinish) m_UpdateFinish(true);
        return;
    }
    DownLoadResItem();
}

void VersionManager2::ShowFailure(const std::string& errorInfo) {
    auto& panels = UpdatePanels::Instance();
    panels.ShowMsgBoxOKCancel(
        Text(WordUpdate), errorInfo, Text(RetryCaption), Text(QuitCaption),
        [this](bool ok) {
            if (!ok) return Quit();
            if (!IsReachable()) {
                UpdatePanels::Instance().ShowFloatingText(Text(NoNetworkTip));
                return;
            }
            UpdatePanels::Instance().HideMsgBox();
            DownLoadResItem();
        },
        false);
}

bool VersionManager2::FinishPendingInstall() {
    auto pending = PackageInstaller::FinishPending();
    if (!pending) return false;
    auto local = GetLocalVersionInfo();
    ResInfo item;
    item.resName = pending->resName;
    item.resMD5 = pending->resMD5;
    Record(*local, item);
    if (!SaveChecked(*local)) {
        engine::Debug::LogErrorFormat(
            "VersionManager2: the version record could not be saved after installing {0}; the "
            "next start tries again",
            pending->resName);
        return false;
    }
    PackageInstaller::Clear(item);
    engine::Debug::LogFormat(
        "VersionManager2: completed the install of {0} that an interruption had broken off",
        pending->resName);
    return true;
}

}  // namespace Custom
