#pragma once
// What the scripts use to talk to a game server: one manager per connection.
// Each connect takes a new TCP worker sharing the one packet tool; outgoing
// packets are built (8-byte header + body), scrambled and queued; once a frame,
// on the main thread, Dispatch takes at most MAX_PACKETS_PER_FRAME received
// packets per listed entry, decodes them, answers ping replies itself and hands
// every other packet to the scripts through the DispatchSocketMsg hook.
//
// Threads: the main thread does everything but sending. Send and
// SendPingToServer may run on the heartbeat's timer thread too; they only touch
// the worker's locked send queue and the stateless packet tool. Worker threads
// only post to the thread bridge. m_ListNetManager is main-thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/BufferWriter.h"
#include "net/MahjongSocketMsgTool.h"
#include "net/TCPClientWorker.h"
#include "net/TCP_Buffer.h"

namespace net {

class NetManager : public std::enable_shared_from_this<NetManager> {
public:
    static constexpr uint16_t MAX_PACKETS_PER_FRAME = 30;

    using ConnectedAction = std::function<void(bool)>;
    using DisconnectedAction = std::function<void()>;
    using HeartBeatTimeOutAction = std::function<void(bool)>;

    // ---- hooks installed by higher layers (main thread) ----
    // Hands one received packet to the scripts ("MsgManager.DispatchMsg"); unset,
    // packets are dropped (NoteUndelivered). The buffer lives for the call only (Dispatch decodes
    // the next packet into it): a holder copies what it keeps.
    static inline std::function<void(const std::shared_ptr<NetManager>&, const TCP_Buffer&)>
        DispatchSocketMsg;
    // Shows the ping (milliseconds) on the ping panel; unset, it is logged at info level.
    static inline std::function<void(int64_t)> ShowPing;
    // Makes the worker of each connect (tests); unset: a TCPClientWorker with
    // the shared packet tool.
    static inline std::function<std::shared_ptr<TCPClientWorker>()> WorkerFactory;

    // A manager without a worker; it is not listed until it connects.
    static std::shared_ptr<NetManager> Create();
    NetManager() = default;
    ~NetManager();
    NetManager(const NetManager&) = delete;
    NetManager& operator=(const NetManager&) = delete;

    // Managers listed for dispatch, in connecting order (a manager connected
    // twice is listed twice). Main thread.
    // (Never destroyed: a manager still listed at exit is not torn down then.)
    static inline std::vector<std::shared_ptr<NetManager>>& m_ListNetManager =
        *new std::vector<std::shared_ptr<NetManager>>();
    // The one packet tool of every manager and worker, made on first use from the
    // settings' byte maps.
    static const std::shared_ptr<const MahjongSocketMsgTool>& MsgTool();

    // The worker of the current connection, or null.
    std::shared_ptr<TCPClientWorker> Worker() const;
    // The same as a handle for holders that may let go anywhere (scripts): when
    // it is the last owner, the worker is destroyed on the reaper's thread.
    std::shared_ptr<TCPClientWorker> SharedWorker() const;

    // Replaces the worker by a new one and connects it; both actions run later on
    // the main thread. Lists the manager again on every call.
    void AsyncConnect(const std::string& ip, int port, ConnectedAction connectedAction,
                      DisconnectedAction networkDisconnectedAction);

    // Scrambles a whole packet in place and queues it. Errors are logged and the
    // packet dropped.
    void Send(std::string bytes);
    // A packet of the ids (low 16 bits each) and `buffer` (none: header only).
    void Send(int64_t wMainCmdID, int64_t wSubCmdID, std::optional<std::string_view> buffer);
    // ... of the first `wSize` bytes of `buffer`.
    void Send(int64_t wMainCmdID, int64_t wSubCmdID, std::optional<std::string_view> buffer,
              int64_t wSize);
    // Body: the writer's used bytes; none gives a header-only packet.
    void SendBuffWriter(int64_t wMainCmdID, int64_t wSubCmdID, const BufferWriter* writer);

    // Main thread, once a frame: delivers received packets.
    static void Dispatch();
    // A packet no script takes (no "MsgManager.DispatchMsg"): the first one of the
    // run (or since CloseAll) is reported as a warning, later ones are dropped
    // without a word.
    static void NoteUndelivered(const TCP_Head& head);
    // Leaves the list (one entry) and closes the worker without a disconnect notice.
    void Disconnect();
    // Closes every listed connection and empties the list.
    static void CloseAll();

    // One ping (main 0, sub 3) carrying the local time.
    void SendPingToServer();
    // A ping reply: sets the server second and shows half the round trip.
    void DealPingFromServer(const TCP_Buffer& buffer);

    void SetHeartBeatTimeOutAction(HeartBeatTimeOutAction action);
    // Posts the time-out handler when the system flag IsOpenHeartBeatCheck is on.
    void NoticeHeartBeatTimeOut(bool isShowReconnectDialog);
    // Posts the worker's disconnect notice (which posts networkDisconnectedAction).
    void NoticeNetworkDisconnected();

    // Waits until every closed worker given up by a manager has been destroyed
    // (its threads joined) and no timer callback runs: for shutdown and tests.
    // Never from inside the thread bridge's drain or a timer callback.
    static void FlushRetiredWorkers();

    // One received packet as the scripts get it: the header with wPacketSize =
    // the body length, and the body. None for a packet shorter than the header.
    static std::shared_ptr<TCP_Buffer> DecodePacket(std::string& bytes);
    // The same into `into`, whose body takes the bytes (moved, not copied);
    // false, and `into` untouched, for a packet shorter than the header.
    static bool DecodePacket(std::string& bytes, TCP_Buffer& into);

private:
    // Closes the worker and destroys it where no lock of ours or of the bridge
    // can be held by the caller.
    static void Retire(std::shared_ptr<TCPClientWorker> worker);
    void DeliverFrame(const std::shared_ptr<TCPClientWorker>& worker, uint64_t generation);

    mutable std::mutex m_WorkerLock;                     // the timer thread sends too
    std::shared_ptr<TCPClientWorker> m_TCPClientWorker;  // under m_WorkerLock
    // Bumped by every connect, Disconnect and CloseAll: a frame's walk stops
    // delivering a connection that a handler replaced or closed.
    uint64_t m_Generation = 0;                    // main thread
    HeartBeatTimeOutAction m_OnHeartBeatTimeOut;  // main thread
};

}  // namespace net
