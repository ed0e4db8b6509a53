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
//  - Resumable downloads: a package file that arrived in part is resumed with a
//    range request; a server that ignores ranges gets a full fetch; a resumed file
//    that fails its digest is fetched once more whole.
//  - Space check: before the first download the free space of the cache's file
//    system must hold the packages and their unpacked files.
//  - Stall limit: a download that receives nothing for "update.StallSeconds"
//    (default 30) fails into the failure box.
//  - Signed server record when "update.PublicKey" is set (VersionSignature).
// Prompts go through UpdatePanels. Main thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Routine.h"
#include "shell/Singleton.h"
#include "update/UpdateProgressBar.h"
#include "update/VersionInfo2.h"

namespace Custom {

class VersionManager2 : public Singleton<VersionManager2> {
public:
    static inline const std::string VersionInfoFilePath = "Config/VersionInfo.xml";
    // The last server record whose signature verified, as it came (signature line kept).
    static inline const std::string SignedVersionInfoFilePath = "Config/VersionInfo.xml.signed";
    static constexpr std::string_view kStallSecondsSetting = "update.StallSeconds";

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
    void DownLoadResItemFinish(bool result, std::string errorInfo, ResInfoPtr item);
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
    bool SaveChecked(const VersionInfo2& versionInfo);

    UpdateProgressBar m_ProgressBar;
    uint64_t m_DoneBytes = 0;
    uint64_t m_TotalBytes = 0;
    std::chrono::steady_clock::time_point m_Started;
};

}  // namespace Custom
