#pragma once
// The update flow: brings the downloadable content up to date before the game
// starts. It compares the package's, the cache's and the server's version
// records; sends the user to the new app when the server's program version is
// higher; otherwise downloads the changed resource packages one at a time,
// verifies each against its MD5 digest, installs it into the cache and records
// it in the cache's version record, asking first when not on a local network
// and again when a package fails.
//
// Additions to that course:
//  - Staged install (PackageInstaller): an interruption at any moment leaves the
//    cache as before a package or as after it, and the record says which;
//    FinishPendingInstall completes a broken-off install at the next start.
//  - Off the frame clock (PackagePipeline): the packages download back to back
//    on a transfer thread over one keep-alive connection, hashed as they
//    arrive, and unpack on a worker while the next one downloads; this class
//    puts each in place and records it, in the record's order, on the main
//    thread, and shows the threads' counters on the panel and the progress line.
//  - Resumable downloads: a package file that arrived in part is resumed with a
//    range request; a server that ignores ranges gets a full fetch; a resumed file
//    that fails its digest is fetched once more whole.
//  - Space check: before the first download the free space of the cache's file
//    system must hold the packages and their unpacked files; a disk that fills
//    up on the way says so too (text 15).
//  - Stall limit (TransferLimits): a download slower than
//    "update.MinBytesPerSecond" (1024) over "update.StallSeconds" (30), or a
//    server not reached within that time, fails into the failure box; the
//    server's records are fetched within the same limits.
//  - Signed server record when "update.PublicKey" is set (VersionSignature).
// Prompts go through UpdatePanels. Called on the main thread only.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/Routine.h"
#include "shell/Singleton.h"
#include "update/HTTPConnection.h"
#include "update/PackageInstaller.h"
#include "update/PackagePipeline.h"
#include "update/UpdateProgressBar.h"
#include "update/VersionInfo2.h"

namespace Custom {

class VersionManager2 : public Singleton<VersionManager2> {
public:
    static inline const std::string VersionInfoFilePath = "Config/VersionInfo.xml";
    // The last server record whose signature verified, as it came (signature line kept).
    static inline const std::string SignedVersionInfoFilePath = "Config/VersionInfo.xml.signed";
    static constexpr std::string_view kStallSecondsSetting = TransferLimits::kStallSecondsSetting;
    static constexpr std::string_view kMinBytesPerSecondSetting =
        TransferLimits::kMinBytesPerSecondSetting;

    // Language text ids the flow shows.
    enum TextId : int {
        WordCancel = 1,
        WordUpdate = 2,
        FullPackageText = 3,
        NetworkPromptText = 4,
        DownloadFailedText = 5,
        DigestFailedText = 6,
        NoNetworkTip = 12,
        RetryCaption = 13,
        QuitCaption = 14,
        NoSpaceText = 15,  // {0} MB needed, {1} MB free
    };

    // Whether content in the cache may be trusted like the package's own (byte code runs
    // only from such content): always without "update.PublicKey"; with it, only while the
    // cache holds a server record whose signature verifies with that key.
    static bool IsCacheContentVerified();

    VersionManager2();
    ~VersionManager2();

    // The player refused the update (a cancel in one of its boxes) and the app was
    // told to quit; the game never started.
    static bool UpdateRefused() { return s_Refused; }

    VersionInfo2Ptr m_InnerVersionInfo;
    int32_t m_Current = 0;
    std::vector<ResInfoPtr> m_ListResInfo;
    std::function<void(bool)> m_UpdateFinish;
    VersionInfo2Ptr m_LocalVersionInfo;

    void UpdateGame(std::function<void(bool)> updateFinish);
    // A cached record older than the package's empties the cache (with the local store).
    void CheckInstallationPackageVersionWithLocal();
    void CheckLocalVersionInfoWithServer(std::function<void(bool)> updateFinish);
    VersionInfo2Ptr GetLocalVersionInfo();
    VersionInfo2Ptr GetInnerVersionInfo();
    VersionInfo2Ptr InnerVersionInfo();
    // An empty record when the server's cannot be fetched, parsed or trusted.
    void GetServerVersionInfo(std::function<void(VersionInfo2Ptr)> onLoad);
    void DownLoadRes(std::vector<ResInfoPtr> listResInfo, std::function<void(bool)> updateFinish);
    void StartDownLoadResFile(std::vector<ResInfoPtr> listResInfo,
                              std::function<void(bool)> updateFinish);
    void DownLoadSingleResItem(ResInfoPtr info, std::function<void(bool)> onLoad);
    void DownLoadResItem();
    engine::Routine DownLoadResItemImp(
        ResInfoPtr item, int totalCount, int current,
        std::function<void(bool, std::string, ResInfoPtr)> updateFinish);
    void DownLoadResItemFinish(bool result, const std::string& errorInfo, const ResInfoPtr& item);
    void SaveLocalVersionInfo(const VersionInfo2& versionInfo);

    // The server packages to download: those whose digest differs from the local
    // record's (letter case ignored) and the required ones it lacks, in server order.
    static std::vector<ResInfoPtr> GetDownloadList(const VersionInfo2& server,
                                                   const VersionInfo2& local);
    // Completes an install an interruption broke off and records it; true when
    // there was one. Run at start-up before anything reads the cache.
    bool FinishPendingInstall();

    // Free bytes of the file system holding `dir` (tests replace it).
    static inline std::function<uint64_t(const std::string& dir)> FreeSpace;
    // Called at each step of a package ("downloading", "downloaded", "verified",
    // "staged", "moving", "installed", "recorded").
    static inline std::function<void(std::string_view step, const ResInfo& item)> StepObserver;

private:
    std::string Text(int id);
    void Quit();
    void CheckSpaceThenDownload();
    void ShowFailure(const std::string& errorInfo);
    void Step(std::string_view step, const ResInfo& item);
    VersionInfo2Ptr ReadCachedRecord();
    // Saves and reads back: false when the record on disk is not the one saved.
    static bool SaveChecked(const VersionInfo2& versionInfo);

    // Bytes the packages from m_Current on still need on disk, and the cache's free bytes.
    uint64_t NeededBytes() const;
    static uint64_t AvailableBytes();
    // Text 15 with the megabytes needed and free.
    std::string NoSpaceMessage();
    std::string FailureText(PackagePipeline::Failure failure);
    static PackagePipeline::Job MakeJob(const ResInfo& info);
    // The package m_Current is installed and recorded (by the install thread).
    void Installed(const ResInfoPtr& item);
    void Finished();
    using StepFn = PackagePipeline::StepFn;
    static StepFn StepFunction();
    // The update's connection (kept alive between its fetches), and the end of
    // the pipeline, which gives it back.
    std::shared_ptr<HTTPConnection> TakeConnection();
    void EndPipeline();
    // The server's records, fetched over the update's connection within its limits.
    void FetchText(const std::string& url, std::function<void(std::optional<std::string>)> onLoad);
    // Shows the threads' counters each frame while `pipeline` runs.
    engine::Routine FollowProgress(std::weak_ptr<PackagePipeline> pipeline, int first, int total);
    void ShowProgress(const PackagePipeline& pipeline, int first, int total);

    static inline std::atomic<bool> s_Refused{false};
    UpdateProgressBar m_ProgressBar;
    uint64_t m_DoneBytes = 0;
    uint64_t m_TotalBytes = 0;
    std::chrono::steady_clock::time_point m_Started;
    // The downloads of the packages from m_PipelineFirst on.
    std::shared_ptr<PackagePipeline> m_Pipeline;
    std::shared_ptr<HTTPConnection> m_IdleConnection;
    std::thread m_FetchThread;
    uint64_t m_PipelineBaseBytes = 0;
    double m_LongestFrameSeconds = 0;
};

}  // namespace Custom
