#include "update/PackagePipeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "data/NumberParser.h"
#include "data/TextUtil.h"
#include "engine/Debug.h"
#include "engine/FileWrite.h"
#include "engine/Format.h"
#include "net/ThreadCommunicationEventServer.h"
#include "storage/FileUtil.h"
#include "storage/MD5Tool.h"
#include "update/HTTPTool.h"

namespace fs = std::filesystem;

namespace Custom {

namespace {

uint64_t FileSize(const std::string& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

void RemoveFile(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// "bytes 100-199/200" -> 100; nothing when it is not that form.
std::optional<uint64_t> RangeStart(const std::optional<std::string>& header) {
    if (!header) return std::nullopt;
    std::string_view h = *header;
    if (!h.starts_with("bytes ")) return std::nullopt;
    h.remove_prefix(6);
    return NumberParser::TryParseDecimal<uint64_t>(h.substr(0, h.find('-')));
}

bool IsDiskFull(int err) {
    return err == ENOSPC || err == EDQUOT;
}

// Feeds the first `size` bytes of the file at `path` (a regular file, no link) to `hasher`.
bool HashPrefix(const std::string& path, uint64_t size, MD5Hasher& hasher) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) >= size;
    std::string buffer(1 << 20, '\0');
    while (ok && size > 0) {
        const ssize_t n = ::read(fd, buffer.data(), std::min<uint64_t>(size, buffer.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        hasher.Update(buffer.data(), size_t(n));
        size -= uint64_t(n);
    }
    ::close(fd);
    return ok;
}

bool WriteAll(int fd, std::string_view data, int& err) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno ? errno : EIO;
            return false;
        }
        data.remove_prefix(size_t(n));
    }
    return true;
}

// Where the body of one request goes: the package file, appended to or
// written from its start, through engine::OpenWriteStream (a regular file
// only, no link); kept in memory while the package may not write yet.
struct PartSink {
    std::string path;
    int fd = -1;
    bool append = false;
    std::deque<std::string> pending;
    int error = 0;        // errno of a failed open or write
    std::string refusal;  // why the package file was refused
    bool wroteAny = false;

    ~PartSink() { Close(); }
    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    bool Open() {
        try {
            fd = engine::OpenWriteStream(
                path, append ? engine::StreamMode::Append : engine::StreamMode::Truncate);
            return true;
        } catch (const engine::FileWriteError& e) {
            refusal = e.Reason();
            error = EPERM;
            return false;
        }
    }
    // Writes `data`, calling `first` after the first bytes of this request are on disk.
    bool Write(std::string_view data, const std::function<void()>& first) {
        if (fd < 0 && !Open()) return false;
        if (!wroteAny && data.size() > 65536) {
            // A small first piece: what is on disk when `first` runs is a part, not all.
            if (!WriteAll(fd, data.substr(0, 65536), error)) return false;
            data.remove_prefix(65536);
            wroteAny = true;
            first();
        }
        if (!WriteAll(fd, data, error)) return false;
        if (!wroteAny) {
            wroteAny = true;
            first();
        }
        return true;
    }
    bool Flush(const std::function<void()>& first) {
        if (fd < 0 && !Open()) return false;
        while (!pending.empty()) {
            if (!Write(pending.front(), first)) return false;
            pending.pop_front();
        }
        return true;
    }
    std::string WriteFailure() const {
        return refusal.empty() ? std::generic_category().message(error) : refusal;
    }
};

}  // namespace

PackagePipeline::PackagePipeline(std::vector<Job> jobs, TransferLimits limits, Events events,
                                 StepFn step, RecordFn record,
                                 std::shared_ptr<HTTPConnection> connection)
    : m_Jobs(std::move(jobs)),
      m_Limits(limits),
      m_Events(std::move(events)),
      m_Step(std::move(step)),
      m_Record(std::move(record)),
      m_Connection(connection ? std::move(connection) : std::make_shared<HTTPConnection>()) {
    m_Connection->Resume();
}

PackagePipeline::~PackagePipeline() {
    Cancel();
    if (m_TransferThread.joinable()) m_TransferThread.join();
    if (m_InstallThread.joinable()) m_InstallThread.join();
}

void PackagePipeline::Start() {
    m_TransferThread = std::thread([this] { TransferLoop(); });
    m_InstallThread = std::thread([this] { InstallLoop(); });
}

void PackagePipeline::Cancel() {
    m_Cancelled = true;
    Stop();
}

void PackagePipeline::Stop() {
    m_Stopped = true;
    m_Connection->Cancel();
    std::lock_guard lock(m_Lock);
    m_Changed.notify_all();
}

void PackagePipeline::Step(std::string_view step, const ResInfo& item) {
    if (m_Step) m_Step(step, item);
}

void PackagePipeline::Post(std::function<void(PackagePipeline&)> action, bool wake) {
    if (m_Cancelled) return;
    net::ThreadCommunicationEventServer::DoAction(
        [weak = weak_from_this(), action = std::move(action)] {
            auto self = weak.lock();
            if (self && !self->m_Cancelled) action(*self);
        });
    if (wake) net::ThreadCommunicationEventServer::Wake();
}

bool PackagePipeline::WaitForTurn(size_t index) {
    std::unique_lock lock(m_Lock);
    m_Changed.wait(lock, [&] { return m_Stopped || m_RecordedCount >= index; });
    return !m_Stopped;
}

bool PackagePipeline::Push(Downloaded item) {
    std::unique_lock lock(m_Lock);
    m_Changed.wait(lock, [&] { return m_Stopped || m_Queue.empty(); });
    if (m_Stopped) return false;
    m_Queue.push_back(std::move(item));
    m_Changed.notify_all();
    return true;
}

void PackagePipeline::TransferLoop() {
    for (size_t i = 0; i < m_Jobs.size() && !m_Stopped; ++i) {
        Downloaded d = Download(i);
        const bool failed = d.failure.has_value();
        if (m_Stopped || !Push(std::move(d)) || failed) break;
    }
    std::lock_guard lock(m_Lock);
    m_TransferDone = true;
    m_Changed.notify_all();
}

void PackagePipeline::InstallLoop() {
    for (;;) {
        Downloaded d;
        {
            std::unique_lock lock(m_Lock);
            m_Changed.wait(lock, [&] { return m_Stopped || !m_Queue.empty() || m_TransferDone; });
            if (m_Stopped || m_Queue.empty()) return;
            d = std::move(m_Queue.front());
            m_Queue.pop_front();
            m_Changed.notify_all();
        }
        if (!d.failure) {
            if (auto failed = Install(d.job)) d = std::move(*failed);
        }
        if (d.failure) {
            Post([d](PackagePipeline& p) { p.m_Events.failed(d.job, *d.failure, d.log); }, true);
            // Nothing after a failed package is wanted; what is posted still runs.
            Stop();
            return;
        }
        Post([index = d.job](PackagePipeline& p) { p.m_Events.installed(index); },
             d.job + 1 == m_Jobs.size());
    }
}

std::optional<PackagePipeline::Downloaded> PackagePipeline::Install(size_t index) {
    const Job& job = m_Jobs[index];
    Downloaded failed;
    failed.job = index;
    try {
        PackageInstaller::Staged staged = PackageInstaller::Stage(job.part, job.info);
        Step("staged", job.info);
        PackageInstaller::Commit(staged, [&](size_t moved) {
            if (moved == 1) Step("moving", job.info);
        });
    } catch (const std::exception& e) {
        const bool full = PackageInstaller::IsDiskFull(e.what());
        std::error_code ec;
        if (!fs::exists(PackageInstaller::JournalPath(), ec)) {
            fs::remove_all(PackageInstaller::StageDir(PackageInstaller::Key(job.info)), ec);
            // A verified package file stays when only room was missing.
            if (!full) RemoveFile(job.part);
        }
        failed.failure = full ? Failure::NoSpace : Failure::Unpack;
        failed.log =
            engine::Format("VersionManager.DownLoadResImp:资源{0}解压失败: {1}", job.url, e.what());
        return failed;
    }
    Step("installed", job.info);
    if (!m_Record) return std::nullopt;
    if (!m_Record(job.info)) {
        // The journal stays: the next start (or the retry) records the package.
        failed.failure = Failure::Download;
        failed.log = engine::Format(
            "VersionManager2: the version record could not be saved after installing {0}",
            job.info.resName.value_or(""));
        return failed;
    }
    Step("recorded", job.info);
    PackageInstaller::Clear(job.info);
    std::lock_guard lock(m_Lock);
    m_RecordedCount = index + 1;
    m_Changed.notify_all();
    return std::nullopt;
}

PackagePipeline::Downloaded PackagePipeline::Download(size_t index) {
    const Job& job = m_Jobs[index];
    const ResInfo& item = job.info;
    const std::string& url = job.url;
    Downloaded out;
    out.job = index;
    auto fail = [&](Failure failure, std::string log) {
        out.failure = failure;
        out.log = std::move(log);
        return out;
    };
    try {
        FileUtil::CreateDir(PackageInstaller::UpdateDir());
    } catch (const std::exception& e) {
        return fail(Failure::Download, e.what());
    }

    bool retriedWhole = false;
    for (;;) {
        if (m_Stopped) return fail(Failure::Download, "Request aborted");
        uint64_t have = FileSize(job.part);
        if (job.expected > 0 && have > job.expected) {
            engine::Debug::LogWarningFormat(
                "VersionManager2: the download of {0} on disk has {1} bytes, the package {2}; "
                "fetching it whole",
                url, have, job.expected);
            RemoveFile(job.part);
            have = 0;
        }
        bool resumed = have > 0;
        std::string digest;
        bool onDisk = true;
        if (job.expected == 0 || have != job.expected) {
            // What is on disk already is hashed first; a range answer continues it.
            MD5Hasher prefix;
            if (have > 0 && !HashPrefix(job.part, have, prefix)) {
                RemoveFile(job.part);
                have = 0;
                resumed = false;
                prefix = MD5Hasher();
            }
            const bool mayWrite = [&] {
                std::lock_guard lock(m_Lock);
                return m_RecordedCount >= index;
            }();
            if (!mayWrite && (job.expected == 0 || job.expected > kPrefetchBytes) &&
                !WaitForTurn(index))
                return fail(Failure::Download, "Request aborted");
            m_Counters.job = index;
            m_Counters.bytes = have;
            m_Counters.size = job.expected;
            Post([index](PackagePipeline& p) { p.m_Events.started(index); });

            PartSink sink;
            sink.path = job.part;
            MD5Hasher hasher;
            bool decided = false, badRange = false;
            uint64_t size = have;
            auto reportFirst = [&] { Step("downloading", item); };
            auto turn = [&] {
                std::lock_guard lock(m_Lock);
                return m_RecordedCount >= index;
            };
            HTTPConnection::Request request;
            request.url = HTTPTool::GetURL(url);
            // The record gives the size: a server sending far more is stopped before it
            // fills the disk (the margin covers records with rounded sizes).
            if (job.expected > 0) request.maxBodyBytes = 2 * job.expected + (1u << 20);
            if (have > 0) request.headers.push_back("Range: bytes=" + std::to_string(have) + "-");
            request.onData = [&](std::string_view data) {
                const long code = m_Connection->ResponseCode();
                if (code >= 300) return true;  // an error page never reaches the package file
                if (!decided) {
                    decided = true;
                    if (have > 0 && code == 206) {
                        auto start = RangeStart(m_Connection->ResponseHeader("Content-Range"));
                        if (!start || *start != have) {
                            badRange = true;
                            return false;
                        }
                        sink.append = true;
                        hasher = std::move(prefix);
                    } else {
                        size = 0;
                    }
                    if (job.expected == 0) m_Counters.size = size + m_Connection->ExpectedLength();
                }
                hasher.Update(data);
                size += data.size();
                m_Counters.bytes = size;
                if (sink.fd >= 0 || turn())
                    return sink.Flush(reportFirst) && sink.Write(data, reportFirst);
                sink.pending.emplace_back(data);
                return true;
            };
            m_Connection->Get(request, m_Limits);
            const std::string error = m_Connection->Error();
            if (!error.empty()) {
                if (have > 0 && (m_Connection->ResponseCode() == 416 || badRange) &&
                    !retriedWhole) {
                    engine::Debug::LogWarningFormat(
                        "VersionManager2: {0} cannot be resumed from byte {1} ({2}); fetching it "
                        "whole",
                        url, have, badRange ? "the server sent another range" : error);
                    sink.Close();
                    RemoveFile(job.part);
                    retriedWhole = true;
                    continue;
                }
                // What arrived is kept: the next try resumes from there.
                if (!sink.error && !sink.pending.empty() && WaitForTurn(index))
                    sink.Flush(reportFirst);
                sink.Close();
                if (sink.error) {
                    // A full disk is freed again; the retry starts this package afresh (a
                    // refused name is left as it is).
                    if (sink.refusal.empty()) RemoveFile(job.part);
                    return fail(
                        IsDiskFull(sink.error) ? Failure::NoSpace : Failure::Download,
                        engine::Format("VersionManager.DownLoadResImp:资源{0}无法写入{1}: {2}", url,
                                       job.part, sink.WriteFailure()));
                }
                return fail(Failure::Download, error + url);
            }
            digest = hasher.Finish();
            resumed = sink.append;
            const bool match = item.resMD5 && TextUtil::EqualsIgnoreCase(digest, *item.resMD5);
            if (match) {
                // (An empty body makes an empty package file.)
                if (!WaitForTurn(index)) return fail(Failure::Download, "Request aborted");
                if (!sink.Flush(reportFirst)) {
                    sink.Close();
                    if (sink.refusal.empty()) RemoveFile(job.part);
                    return fail(
                        IsDiskFull(sink.error) ? Failure::NoSpace : Failure::Download,
                        engine::Format("VersionManager.DownLoadResImp:资源{0}无法写入{1}: {2}", url,
                                       job.part, sink.WriteFailure()));
                }
            }
            onDisk = match || (sink.fd >= 0 && sink.pending.empty());
            sink.Close();
        } else {
            try {
                digest = MD5Tool::GetByFilePath(job.part);
            } catch (const std::exception& e) {
                engine::Debug::LogException(e);
            }
        }
        if (onDisk) Step("downloaded", item);
        if (item.resMD5 && !digest.empty() && TextUtil::EqualsIgnoreCase(digest, *item.resMD5)) {
            Step("verified", item);
            m_Counters.downloaded += job.expected;
            Post([index](PackagePipeline& p) { p.m_Events.verified(index); });
            return out;
        }
        RemoveFile(job.part);
        if (resumed && !retriedWhole) {
            engine::Debug::LogWarningFormat(
                "VersionManager2: the resumed download of {0} fails its digest; fetching it whole",
                url);
            retriedWhole = true;
            continue;
        }
        return fail(Failure::Digest,
                    engine::Format("VersionManager.DownLoadResImp:资源{0} md5出错", url));
    }
}

}  // namespace Custom
