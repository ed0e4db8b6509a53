// Lua exposure of the connection manager and the heartbeat. The scripts'
// callbacks always run on the main thread: the manager posts them through the
// thread bridge.
#include <optional>
#include <stdexcept>

#include "net/NetManager.h"
#include "net/NetworkHelper.h"
#include "script/BindSupport.h"

namespace brio::lua {

using S = const std::string&;
using Manager = net::NetManager;
using ManagerPtr = std::shared_ptr<Manager>;
using Connected = std::function<void(bool)>;
using Lost = std::function<void()>;

void BindNetManager() {
    Binder<Manager> b;
    b.Name("NetManager")
        .Method("Create", &Manager::Create)
        .StaticProperty("MAX_PACKETS_PER_FRAME",
                        [] { return static_cast<int32_t>(Manager::MAX_PACKETS_PER_FRAME); })
        .StaticProperty("m_ListNetManager", [] { return Manager::m_ListNetManager; })
        .Property("m_TCPClientWorker", &Manager::SharedWorker)
        // Either callback may be nil (or left out).
        .Method("AsyncConnect", &Manager::AsyncConnect)
        .MethodOf("AsyncConnect",
                  [](Manager& m, S ip, int32_t port, Connected connected) {
                      m.AsyncConnect(ip, port, std::move(connected), nullptr);
                  })
        .MethodOf("AsyncConnect", [](Manager& m, S ip,
                                     int32_t port) { m.AsyncConnect(ip, port, nullptr, nullptr); })
        .Method("Send", Overload<std::string>(&Manager::Send))
        // A nil buffer gives a header-only packet.
        .MethodOf("Send",
                  [](Manager& m, int64_t mainId, int64_t subId, std::optional<std::string> buffer) {
                      m.Send(mainId, subId,
                             buffer ? std::optional<std::string_view>(*buffer) : std::nullopt);
                  })
        .MethodOf("Send",
                  [](Manager& m, int64_t mainId, int64_t subId, std::optional<std::string> buffer,
                     int64_t size) {
                      m.Send(mainId, subId,
                             buffer ? std::optional<std::string_view>(*buffer) : std::nullopt,
                             size);
                  })
        .MethodOf("SendBuffWriter",
                  [](Manager& m, int64_t mainId, int64_t subId,
                     const std::shared_ptr<net::BufferWriter>& writer) {
                      m.SendBuffWriter(mainId, subId, writer.get());
                  })
        .Method("Dispatch", &Manager::Dispatch)
        .Method("Disconnect", &Manager::Disconnect)
        .Method("CloseAll", &Manager::CloseAll)
        .Method("SendPingToServer", &Manager::SendPingToServer)
        .MethodOf("DealPingFromServer",
                  [](Manager& m, const std::shared_ptr<net::TCP_Buffer>& buffer) {
                      if (!buffer) throw std::invalid_argument("the buffer is nil");
                      m.DealPingFromServer(*buffer);
                  })
        .Method("SetHeartBeatTimeOutAction", &Manager::SetHeartBeatTimeOutAction)
        .Method("NoticeHeartBeatTimeOut", &Manager::NoticeHeartBeatTimeOut)
        .Method("NoticeNetworkDisconnected", &Manager::NoticeNetworkDisconnected);
}

void BindNetworkHelper() {
    using net::NetworkHelper;
    Binder<NetworkHelper> b;
    b.Name("NetworkHelper").Base<engine::Component>();
    BindSingletonComponent(b);
    b.Field("m_CurTime", &NetworkHelper::m_CurTime)
        .Field("m_Interval", &NetworkHelper::m_Interval)
        .Field("m_DateTimeLastInBackground", &NetworkHelper::m_DateTimeLastInBackground)
        .Property("m_NetManager", &NetworkHelper::GetNetManager)
        .Property("m_InBackground", &NetworkHelper::InBackground)
        .Property("HasTimers", &NetworkHelper::HasTimers)
        .Method("StartSendPingTimer", &NetworkHelper::StartSendPingTimer)
        .Method("CloseTimer", &NetworkHelper::CloseTimer)
        .Method("SendPing", &NetworkHelper::SendPing)
        .MethodOf("SendPing", [](NetworkHelper& h) { h.SendPing({}); })
        .Method("UpdateLocalServerTime", &NetworkHelper::UpdateLocalServerTime)
        .MethodOf("UpdateLocalServerTime", [](NetworkHelper& h) { h.UpdateLocalServerTime({}); })
        // The app's pause event, for scripts that test their pause handling.
        .Method("OnApplicationPause", &NetworkHelper::OnApplicationPause);
}

}  // namespace brio::lua
