#pragma once
// The downloads of an update, off the frame clock. A transfer thread fetches
// the packages back to back over one keep-alive connection (HTTPConnection)
// and hashes each body as it arrives; an install thread unpacks each verified
// package into its staging folder while the next one downloads, puts it in
// place under the journal (PackageInstaller) and records it (the `record`
// function), in the record's order. The main thread hears of each step through
// the thread bridge and reads the counters; it never waits for the threads but
// to join them. The end (the last package in place, or a failure) also wakes
// the frame loop, so that the main thread sees it at once, not a frame later.
//
// One package file at a time: the body of the next package is kept in memory
// (when it is at most kPrefetchBytes) until the package before it is recorded,
// and only then written to its package file. So an interruption at any moment
// leaves the packages before one installed and recorded, that one partly
// downloaded or staged, and nothing of the ones after it.
// A package file that arrived in part is resumed with a range request; a
// server that ignores the range sends it whole; a part longer than the
// server's copy, a range the server cannot satisfy or a resumed file that
// fails its digest is fetched once more whole.
//
// Queues are bounded: the worker holds at most one verified package waiting,
// and the transfer thread waits for room. Posted events carry no lock; a
// pipeline that was cancelled or destroyed posts nothing more that runs.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "update/HTTPConnection.h"
#include "update/PackageInstaller.h"
#include "update/VersionInfo2.h"

namespace Custom {

class PackagePipeline : public std::enable_shared_from_this<PackagePipeline> {
public:
    static constexpr uint64_t kPrefetchBytes = 16u << 20;

    struct Job {
        ResInfo info;
        std::string url;
        std::string part;       // PackageInstaller::PartPath
        uint64_t expected = 0;  // resSize; 0 when the record gives none
    };
    enum class Failure {
        Download,  // the transfer failed, or the package file could not be written
        Digest,    // the bytes are not the package the record names
        Unpack,    // the package cannot be unpacked or put in place
        NoSpace,   // the disk filled up while writing or unpacking
    };
    // Called on the main thread, in the jobs' order.
    struct Events {
        std::function<void(size_t job)> started;    // its download starts
        std::function<void(size_t job)> verified;   // it arrived whole and matches its digest
        std::function<void(size_t job)> installed;  // in place (and recorded, with `record`)
        // The pipeline stops at a failure; `log` is the line for the log.
        std::function<void(size_t job, Failure failure, std::string log)> failed;
    };
    // Records an installed package (on the install thread); false when the record
    // could not be saved. Without it a package is only put in place (its journal
    // stays for the caller to clear).
    using RecordFn = std::function<bool(const ResInfo& item)>;
    // What the panel and the progress line read (any thread).
    struct Counters {
        std::atomic<size_t> job{0};           // the download under way
        std::atomic<uint64_t> bytes{0};       // of that package so far, resumed bytes included
        std::atomic<uint64_t> size{0};        // of that package (the record's, else announced)
        std::atomic<uint64_t> downloaded{0};  // of the packages downloaded whole in this run
    };
    using StepFn = std::function<void(std::string_view step, const ResInfo& item)>;

    PackagePipeline(std::vector<Job> jobs, TransferLimits limits, Events events, StepFn step,
                    RecordFn record, std::shared_ptr<HTTPConnection> connection);
    ~PackagePipeline();  // cancels and joins the threads
    PackagePipeline(const PackagePipeline&) = delete;
    PackagePipeline& operator=(const PackagePipeline&) = delete;

    // Starts the threads. Needs the thread bridge to drain on the main thread.
    void Start();
    // Stops the transfer (within a second) and drops what is not posted yet.
    void Cancel();
    // The connection, idle once the pipeline has ended (for the next user).
    const std::shared_ptr<HTTPConnection>& Connection() const { return m_Connection; }

    bool Cancelled() const { return m_Cancelled; }
    const Counters& Progress() const { return m_Counters; }
    const std::vector<Job>& Jobs() const { return m_Jobs; }

private:
    struct Downloaded {
        size_t job = 0;
        std::optional<Failure> failure;
        std::string log;
    };
    void TransferLoop();
    void InstallLoop();
    // Stages, commits and records one package; the failure, or nothing.
    std::optional<Downloaded> Install(size_t index);
    Downloaded Download(size_t index);
    void Stop();                     // ends the threads' work
    bool WaitForTurn(size_t index);  // false when stopped
    bool Push(Downloaded item);      // false when stopped
    // `wake`: the main thread waits on it (the last package, a failure), so the
    // frame loop starts a frame for it at once.
    void Post(std::function<void(PackagePipeline&)> action, bool wake = false);
    void Step(std::string_view step, const ResInfo& item);

    std::vector<Job> m_Jobs;
    TransferLimits m_Limits;
    Events m_Events;
    StepFn m_Step;
    RecordFn m_Record;
    Counters m_Counters;
    std::shared_ptr<HTTPConnection> m_Connection;

    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::deque<Downloaded> m_Queue;  // at most one waiting
    bool m_TransferDone = false;
    size_t m_RecordedCount = 0;
    std::atomic<bool> m_Cancelled{false};  // posted events no longer run
    std::atomic<bool> m_Stopped{false};    // the threads stop

    std::thread m_TransferThread;
    std::thread m_InstallThread;
};

}  // namespace Custom
