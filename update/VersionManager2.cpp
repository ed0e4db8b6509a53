#include "update/VersionManager2.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>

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
#include "engine/World.h"
#include "net/ThreadCommunicationEventServer.h"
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

void Record(VersionInfo2& record, const ResInfo& item) {
    const std::string name = item.resName.value_or("");
    if (ResInfoPtr* mine = record.dictRes.Find(name); mine && *mine)
        (*mine)->resMD5 = item.resMD5;
    else
        record.dictRes[name] = std::make_shared<ResInfo>(item);
}

bool IsReachable() {
    return engine::Platform::Instance().internetReachability !=
           engine::NetworkReachability::NotReachable;
}

}  // namespace

std::string VersionManager2::Text(int id) {
    if (auto text = UpdatePanels::Instance().GetText(id)) return *text;
    if (id == NoSpaceText) return LogUpdatePanels::BuiltInText(id).value_or("");
    return {};
}

void VersionManager2::Quit() {
    engine::Debug::Log("VersionManager2: the update was refused; quitting");
    s_Refused = true;
    engine::Platform::Instance().Quit();
}

VersionManager2::VersionManager2() {
    // What the download threads use at exit is set up before this object, so it is
    // torn down after it (the destructor joins them): the digest library.
    MD5Hasher().Finish();
}

VersionManager2::~VersionManager2() {
    EndPipeline();
    if (m_FetchThread.joinable()) m_FetchThread.join();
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

void VersionManager2::FetchText(const std::string& url,
                                std::function<void(std::optional<std::string>)> onLoad) {
    if (m_FetchThread.joinable()) m_FetchThread.join();  // the fetch before has ended
    if (!net::ThreadCommunicationEventServer::HasInstance())
        net::ThreadCommunicationEventServer::Instance();
    struct Fetch {
        std::mutex lock;
        std::condition_variable changed;
        bool finished = false;
        bool posted = false;  // the main thread went on; the end comes through the bridge
        std::string body;
        std::string error;
        std::shared_ptr<HTTPConnection> connection;
    };
    auto fetch = std::make_shared<Fetch>();
    fetch->connection = TakeConnection();
    auto complete = [this, url, fetch, onLoad = std::move(onLoad)] {
        if (!m_IdleConnection) m_IdleConnection = fetch->connection;
        std::optional<std::string> text;
        if (fetch->error.empty()) {
            text = std::move(fetch->body);
            if (text->starts_with("\xEF\xBB\xBF")) text->erase(0, 3);
        } else {
            engine::Debug::LogErrorFormat("HTTPTool.GetTextImp:访问URL {0} 失败，错误信息{1}", url,
                                          fetch->error);
        }
        if (onLoad) engine::World::Guard([&] { onLoad(std::move(text)); });
    };
    const TransferLimits limits = TransferLimits::FromSettings();
    const uint64_t maxBody =
        NumberParser::PositiveSetting<uint64_t>(HTTPTool::kMaxBodySetting, 64u << 20);
    m_FetchThread = std::thread([url, fetch, limits, maxBody, complete]() {
        HTTPConnection::Request request;
        request.url = HTTPTool::GetURL(url);
        request.maxBodyBytes = maxBody;
        request.onData = [&fetch](std::string_view data) {
            fetch->body.append(data);
            return true;
        };
        fetch->connection->Get(request, limits);
        std::unique_lock lock(fetch->lock);
        fetch->error = fetch->connection->Error();
        fetch->finished = true;
        if (!fetch->posted) return fetch->changed.notify_all();
        lock.unlock();
        net::ThreadCommunicationEventServer::DoAction(complete);
        net::ThreadCommunicationEventServer::Wake();  // the update's next step waits on it
    });
    // A record that comes within a few milliseconds (a near server) is taken in this
    // frame; a later one in the drain after it arrives.
    std::unique_lock lock(fetch->lock);
    if (fetch->changed.wait_for(lock, std::chrono::milliseconds(4),
                                [&] { return fetch->finished; })) {
        lock.unlock();
        complete();
        return;
    }
    fetch->posted = true;
}

void VersionManager2::GetServerVersionInfo(std::function<void(VersionInfo2Ptr)> onLoad) {
    auto fetch = [this](const std::string& url, ServerURLManager::TextCallback done) {
        FetchText(url, std::move(done));
    };
    ServerURLManager::GetVersionData(
        [onLoad = std::move(onLoad)](std::optional<std::string> text) {
            VersionInfo2Ptr record;
            const std::string recordURL = ServerURLManager::GetCurrentVersionURL().value_or("");
            auto key = engine::Settings::Instance().Get(VersionSignature::kPublicKeySetting);
            if (!text) {
                engine::Debug::LogWarning(
                    "VersionManager2: no server version record; the game starts with the content "
                    "it "
                    "has");
            } else if (key && !key->empty()) {
                std::string reason;
                if (auto body = VersionSignature::Verify(*text, *key, reason)) {
                    record = VersionInfo2::ParseData(*body);
                    if (!FileUtil::WriteTextInCacheDir(SignedVersionInfoFilePath, *text))
                        engine::Debug::LogWarning(
                            "VersionManager2: the signed record could not be kept in the cache; "
                            "byte "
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
                        "VersionManager2: the server record's package {0} has the URL \"{1}\", "
                        "which "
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
        },
        fetch);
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
    GetServerVersionInfo(
        [this, updateFinish = std::move(updateFinish)](const VersionInfo2Ptr& server) {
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
    m_LongestFrameSeconds = 0;
    m_Started = std::chrono::steady_clock::now();
    for (const auto& info : m_ListResInfo)
        if (info && info->resSize > 0) m_TotalBytes += static_cast<uint64_t>(info->resSize);
    CheckSpaceThenDownload();
}

uint64_t VersionManager2::NeededBytes() const {
    uint64_t needed = 0;
    for (size_t i = static_cast<size_t>(std::max(0, m_Current)); i < m_ListResInfo.size(); ++i) {
        const auto& info = m_ListResInfo[i];
        if (!info) continue;
        uint64_t size = info->resSize > 0 ? static_cast<uint64_t>(info->resSize) : 0;
        uint64_t have = FileSize(PackageInstaller::PartPath(*info));
        needed += size > have ? size - have : 0;
        needed += info->resUnpackedSize > 0 ? static_cast<uint64_t>(info->resUnpackedSize) : size;
    }
    return needed;
}

uint64_t VersionManager2::AvailableBytes() {
    const std::string dir = FileUtil::CacheDir();
    return FreeSpace ? FreeSpace(dir) : DefaultFreeSpace(dir);
}

std::string VersionManager2::NoSpaceMessage() {
    const double mb = 1048576.0;
    return engine::Format(Text(NoSpaceText), double(NeededBytes()) / mb,
                          double(AvailableBytes()) / mb);
}

void VersionManager2::CheckSpaceThenDownload() {
    const uint64_t needed = NeededBytes();
    const uint64_t available = AvailableBytes();
    if (available >= needed) {
        DownLoadResItem();
        return;
    }
    engine::Debug::LogWarningFormat(
        "VersionManager2: the update needs {0} bytes, the cache's file system ({1}) has {2} free",
        needed, FileUtil::CacheDir(), available);
    m_ProgressBar.Finish();
    UpdatePanels::Instance().ShowMsgBoxOKCancel(
        Text(WordUpdate), NoSpaceMessage(), Text(RetryCaption), Text(QuitCaption),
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

PackagePipeline::Job VersionManager2::MakeJob(const ResInfo& info) {
    PackagePipeline::Job job;
    job.info = info;
    job.url = info.resURL.value_or("");
    job.part = PackageInstaller::PartPath(info);
    job.expected = info.resSize > 0 ? static_cast<uint64_t>(info.resSize) : 0;
    return job;
}

std::string VersionManager2::FailureText(PackagePipeline::Failure failure) {
    switch (failure) {
        case PackagePipeline::Failure::Digest:
        case PackagePipeline::Failure::Unpack:
            return Text(DigestFailedText);
        case PackagePipeline::Failure::NoSpace:
            return NoSpaceMessage();
        case PackagePipeline::Failure::Download:
            break;
    }
    return Text(DownloadFailedText);
}

void VersionManager2::ShowProgress(const PackagePipeline& pipeline, int first, int total) {
    const auto& counters = pipeline.Progress();
    const size_t job = counters.job;
    const auto& jobs = pipeline.Jobs();
    if (job >= jobs.size()) return;
    const uint64_t bytes = counters.bytes, size = counters.size;
    m_ProgressBar.Show(UpdateProgress{first + static_cast<int>(job) + 1, total,
                                      jobs[job].info.resName.value_or(""), bytes, size,
                                      m_PipelineBaseBytes + counters.downloaded, m_TotalBytes});
    UpdatePanels::Instance().ShowDownloadProgress(bytes, size);
}

engine::Routine VersionManager2::FollowProgress(std::weak_ptr<PackagePipeline> weak, int first,
                                                int total) {
    auto last = std::chrono::steady_clock::now();
    for (;;) {
        {
            auto pipeline = weak.lock();
            if (!pipeline || pipeline.get() != m_Pipeline.get() || pipeline->Cancelled()) co_return;
            ShowProgress(*pipeline, first, total);
        }
        co_await engine::NextFrame();
        const auto now = std::chrono::steady_clock::now();
        m_LongestFrameSeconds =
            std::max(m_LongestFrameSeconds, std::chrono::duration<double>(now - last).count());
        last = now;
    }
}

std::shared_ptr<HTTPConnection> VersionManager2::TakeConnection() {
    auto connection = std::move(m_IdleConnection);
    if (!connection) connection = std::make_shared<HTTPConnection>();
    connection->Resume();
    return connection;
}

void VersionManager2::EndPipeline() {
    if (!m_Pipeline) return;
    m_Pipeline->Cancel();
    auto connection = m_Pipeline->Connection();
    m_Pipeline.reset();  // joins its threads
    if (connection) m_IdleConnection = std::move(connection);
}

void VersionManager2::DownLoadResItem() {
    EndPipeline();
    if (m_Current >= static_cast<int32_t>(m_ListResInfo.size())) {
        m_ProgressBar.Finish();
        if (m_UpdateFinish) m_UpdateFinish(true);
        return;
    }
    const int first = m_Current;
    const int total = static_cast<int>(m_ListResInfo.size());
    std::vector<PackagePipeline::Job> jobs;
    for (size_t i = static_cast<size_t>(first); i < m_ListResInfo.size(); ++i)
        jobs.push_back(MakeJob(m_ListResInfo[i] ? *m_ListResInfo[i] : ResInfo()));
    PackagePipeline::Events events;
    events.started = [this, first, total](size_t job) {
        const auto& item = m_ListResInfo[static_cast<size_t>(first) + job];
        UpdatePanels::Instance().ShowDownloadTips(total, first + static_cast<int>(job) + 1,
                                                  item ? item->resName.value_or("") : "");
    };
    events.verified = [](size_t) {
        UpdatePanels::Instance().ShowVerifyTips();
        UpdatePanels::Instance().ShowUnZipTips();
    };
    events.installed = [this, first](size_t job) {
        const int index = first + static_cast<int>(job);
        if (index != m_Current) return;
        Installed(m_ListResInfo[static_cast<size_t>(index)]);
    };
    events.failed = [this](size_t, PackagePipeline::Failure failure, const std::string& log) {
        engine::Debug::LogError(log);
        ShowFailure(FailureText(failure));
    };
    // The install thread records each package in its own copy of the record.
    if (!m_LocalVersionInfo) m_LocalVersionInfo = GetLocalVersionInfo();
    auto record = std::make_shared<VersionInfo2>(*m_LocalVersionInfo);
    auto recordFn = [record](const ResInfo& item) {
        Record(*record, item);
        return SaveChecked(*record);
    };
    // Work posted by the threads runs in the thread bridge's drain.
    if (!net::ThreadCommunicationEventServer::HasInstance())
        net::ThreadCommunicationEventServer::Instance();
    m_PipelineBaseBytes = m_DoneBytes;
    m_Pipeline = std::make_shared<PackagePipeline>(std::move(jobs), TransferLimits::FromSettings(),
                                                   std::move(events), StepFunction(),
                                                   std::move(recordFn), TakeConnection());
    m_Pipeline->Start();
    ScriptThread::Start(FollowProgress(m_Pipeline, first, total));
}

void VersionManager2::Installed(const ResInfoPtr& item) {
    Record(*m_LocalVersionInfo, *item);
    if (item->resSize > 0) m_DoneBytes += static_cast<uint64_t>(item->resSize);
    ++m_Current;
    if (m_Current < static_cast<int32_t>(m_ListResInfo.size())) return;
    Finished();
}

void VersionManager2::Finished() {
    m_ProgressBar.Finish();
    EndPipeline();
    PackageInstaller::RemoveStageFolder();
    engine::Debug::LogFormat(
        "VersionManager2: {0} package(s), {1:F1} MiB, installed in {2:F2} s (longest frame "
        "{3:F0} ms)",
        m_Current, double(m_DoneBytes) / 1048576.0,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Started).count(),
        m_LongestFrameSeconds * 1000.0);
    if (m_UpdateFinish) m_UpdateFinish(true);
}

VersionManager2::StepFn VersionManager2::StepFunction() {
    return [](std::string_view step, const ResInfo& item) {
        if (StepObserver) StepObserver(step, item);
    };
}

engine::Routine VersionManager2::DownLoadResItemImp(
    ResInfoPtr item, int totalCount, int current,
    std::function<void(bool, std::string, ResInfoPtr)> updateFinish) {
    struct Outcome {
        bool done = false;
        bool ok = false;
        std::string text;
    };
    auto outcome = std::make_shared<Outcome>();
    PackagePipeline::Events events;
    const std::string name = item->resName.value_or("");
    events.started = [totalCount, current, name](size_t) {
        UpdatePanels::Instance().ShowDownloadTips(totalCount, current + 1, name);
    };
    events.verified = [](size_t) {
        UpdatePanels::Instance().ShowVerifyTips();
        UpdatePanels::Instance().ShowUnZipTips();
    };
    events.installed = [outcome](size_t) {
        outcome->ok = true;
        outcome->done = true;
    };
    events.failed = [this, outcome](size_t, PackagePipeline::Failure failure,
                                    const std::string& log) {
        engine::Debug::LogError(log);
        outcome->text = FailureText(failure);
        outcome->done = true;
    };
    if (!net::ThreadCommunicationEventServer::HasInstance())
        net::ThreadCommunicationEventServer::Instance();
    // Put in place only: the caller records it (DownLoadResItemFinish).
    auto pipeline = std::make_shared<PackagePipeline>(
        std::vector<PackagePipeline::Job>{MakeJob(*item)}, TransferLimits::FromSettings(),
        std::move(events), StepFunction(), nullptr, nullptr);
    pipeline->Start();
    m_PipelineBaseBytes = m_DoneBytes;
    while (!outcome->done) {
        ShowProgress(*pipeline, current, totalCount);
        co_await engine::NextFrame();
    }
    m_ProgressBar.Finish();
    pipeline.reset();
    updateFinish(outcome->ok, outcome->text, item);
}

void VersionManager2::SaveLocalVersionInfo(const VersionInfo2& versionInfo) {
    FileUtil::WriteTextInCacheDir(VersionInfoFilePath, VersionInfo2::Serialize(versionInfo));
}

bool VersionManager2::SaveChecked(const VersionInfo2& versionInfo) {
    const std::string text = VersionInfo2::Serialize(versionInfo);
    FileUtil::WriteTextInCacheDir(VersionInfoFilePath, text);
    try {
        return FileUtil::ReadDataInCacheDir(VersionInfoFilePath) == text;
    } catch (const std::exception&) {
        return false;
    }
}

void VersionManager2::DownLoadResItemFinish(bool result, const std::string& errorInfo,
                                            const ResInfoPtr& item) {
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
    if (m_Current == static_cast<int32_t>(m_ListResInfo.size())) return Finished();
    DownLoadResItem();
}

void VersionManager2::ShowFailure(const std::string& errorInfo) {
    // The downloads stop at the first failure; the retry starts them again from m_Current.
    if (m_Pipeline) m_Pipeline->Cancel();
    m_ProgressBar.Finish();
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
