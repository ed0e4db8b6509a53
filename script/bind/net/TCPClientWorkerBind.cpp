// Lua exposure of the packet header, the packet unit, the TCP worker and the
// address look-up. Worker callbacks come from system threads: they reach the
// scripts through the thread bridge, on the main thread.
#include "net/BufferReader.h"
#include "net/BufferWriter.h"
#include "net/IPAddress.h"
#include "net/IPTool.h"
#include "net/MahjongSocketMsgTool.h"
#include "net/SocketMsgTool.h"
#include "net/TCPClientWorker.h"
#include "net/TCP_Buffer.h"
#include "net/TCP_Command.h"
#include "net/TCP_Head.h"
#include "net/TCP_Info.h"
#include "net/ThreadCommunicationEventServer.h"
#include "script/BindSupport.h"

#include <optional>
#include <thread>

namespace brio::lua {

using S = const std::string&;
using ReaderPtr = std::shared_ptr<net::BufferReader>;
using WriterPtr = std::shared_ptr<net::BufferWriter>;

namespace {
// OnNetworkDisconnected from scripts: the function runs on the main thread, through
// the thread bridge; reading gives back the function set.
void SetDisconnected(net::TCPClientWorker& w, const engine::FunctionPtr& callback) {
    w.m_ScriptOnNetworkDisconnected = callback;
    if (!callback) {
        w.SetOnNetworkDisconnected(nullptr);
        return;
    }
    w.SetOnNetworkDisconnected([callback] {
        net::ThreadCommunicationEventServer::DoAction([callback] { callback->Invoke({}); });
    });
}
engine::FunctionPtr GetDisconnected(const net::TCPClientWorker& w) {
    return w.m_ScriptOnNetworkDisconnected;
}

template <typename P>
P& Need(const std::shared_ptr<P>& p, const char* what) {
    if (!p) throw engine::VariantError(std::string(what) + " is none");
    return *p;
}
}  // namespace

void BindTCPPackets() {
    using net::TCP_Command;
    using net::TCP_Head;
    using net::TCP_Info;
    Binder<TCP_Info> info;
    info.Name("TCP_Info")
        .Constructor<>()
        .StaticProperty("Size", [] { return TCP_Info::Size; })
        .Field("cbDataKind", &TCP_Info::cbDataKind)
        .Field("cbCheckCode", &TCP_Info::cbCheckCode)
        .Field("wPacketSize", &TCP_Info::wPacketSize)
        .Method("Pack", Overload<>(&TCP_Info::Pack))
        .MethodOf("Pack", [](TCP_Info& i, const WriterPtr& w) { i.Pack(Need(w, "the writer")); })
        .MethodOf("UnPack", [](TCP_Info& i, S data) { i.UnPack(data); })
        .MethodOf("UnPack",
                  [](TCP_Info& i, const ReaderPtr& r) { i.UnPack(Need(r, "the reader")); });
    Binder<TCP_Command> cmd;
    cmd.Name("TCP_Command")
        .Constructor<>()
        .StaticProperty("Size", [] { return TCP_Command::Size; })
        .Field("main_id", &TCP_Command::main_id)
        .Field("sub_id", &TCP_Command::sub_id)
        .MethodOf("Pack", [](TCP_Command& c, const WriterPtr& w) { c.Pack(Need(w, "the writer")); })
        .MethodOf("UnPack",
                  [](TCP_Command& c, const ReaderPtr& r) { c.UnPack(Need(r, "the reader")); });
    Binder<TCP_Head> head;
    head.Name("TCP_Head")
        .Constructor<>()
        .StaticProperty("Size", [] { return TCP_Head::Size; })
        .Field("TCPInfo", &TCP_Head::TCPInfo)
        .Field("CommandInfo", &TCP_Head::CommandInfo)
        .Method("Pack", &TCP_Head::Pack)
        .MethodOf("UnPack", [](TCP_Head& h, S data) { h.UnPack(data); });
    Binder<net::TCP_Buffer> buffer;
    buffer.Name("TCP_Buffer")
        .Constructor<>()
        .Field("Head", &net::TCP_Buffer::Head)
        .Field("cbBuffer", &net::TCP_Buffer::cbBuffer);
}

void BindSocketMsgTools() {
    using net::MahjongSocketMsgTool;
    using net::SocketMsgTool;
    // Encrypt and Decrypt give the changed packet, or none when the tool refused it.
    auto scramble = [](bool (SocketMsgTool::*op)(std::string&, int32_t) const) {
        return
            [op](SocketMsgTool& t, std::string buffer, int32_t size) -> std::optional<std::string> {
                if (!(t.*op)(buffer, size)) return std::nullopt;
                return buffer;
            };
    };
    Binder<SocketMsgTool> base;
    base.Name("SocketMsgTool")
        .Constructor<>()
        // The bytes a packet's length is read from; a read-only property.
        .Property("MsgHeadLength", &SocketMsgTool::MsgHeadLength)
        .MethodOf("GetMsgLength", [](SocketMsgTool& t, S data,
                                     int64_t index) { return t.GetMsgLength(data, index); })
        .MethodOf("Encrypt", scramble(&SocketMsgTool::Encrypt))
        .MethodOf("Decrypt", scramble(&SocketMsgTool::Decrypt));
    Binder<MahjongSocketMsgTool> packets;
    packets.Name("MahjongSocketMsgTool")
        .Base<SocketMsgTool>()
        .Constructor<>()
        .StaticProperty("DK_MAPPED", [] { return MahjongSocketMsgTool::DK_MAPPED; });
}

void BindTCPClientWorker() {
    using net::TCPClientWorker;
    using Worker = TCPClientWorker;
    BindSocketMsgTools();
    Binder<Worker> b;
    b.Name("TCPClientWorker")
        .Constructor<>()
        .Constructor<std::shared_ptr<net::SocketMsgTool>>()
        .StaticProperty("MAX_BUFFER_SIZE", [] { return Worker::MAX_BUFFER_SIZE; })
        .StaticProperty("MAX_BATCH_SIZE", [] { return Worker::MAX_BATCH_SIZE; })
        .Method("Connect", &Worker::Connect)
        // A failure found at once (a name that does not resolve) calls the function
        // at once, here; a later outcome reaches it through the thread bridge.
        .MethodOf("AsyncConnect",
                  [](Worker& w, S ip, int port, const engine::FunctionPtr& connected) {
                      const auto caller = std::this_thread::get_id();
                      w.AsyncConnect(ip, port, [connected, caller](bool ok) {
                          if (!connected) return;
                          auto call = [connected](bool flag) {
                              engine::Variant arg(flag);
                              connected->Invoke(std::span<const engine::Variant>(&arg, 1));
                          };
                          if (std::this_thread::get_id() == caller)
                              call(ok);
                          else
                              net::ThreadCommunicationEventServer::DoAction(call, ok);
                      });
                  })
        .Method("Connected", &Worker::Connected)
        .Method("Send", &Worker::Send)
        .Method("Recv", &Worker::Recv)
        .Method("Close", &Worker::Close)
        .Method("PrintStatisticsInfo", &Worker::PrintStatisticsInfo)
        .Method("GetTotalSendByteNum", &Worker::GetTotalSendByteNum)
        .Method("GetTotalReceiveByteNum", &Worker::GetTotalReceiveByteNum)
        .MethodOf("SetOnNetworkDisconnected", &SetDisconnected)
        .FieldOf("OnNetworkDisconnected", &GetDisconnected, &SetDisconnected)
        .Method("SplitPackets", &Worker::SplitPackets)
        .Property("QueuedReceiveBytes",
                  [](const Worker& w) { return static_cast<int64_t>(w.QueuedReceiveBytes()); })
        .Property("QueuedSendBytes",
                  [](const Worker& w) { return static_cast<int64_t>(w.QueuedSendBytes()); })
        .Method("OnNetworkDisconnect", &Worker::OnNetworkDisconnect)
        .MethodOf("Feed", [](Worker& w, S bytes) { return static_cast<int64_t>(w.Feed(bytes)); });
}

void BindIPTool() {
    Binder<net::IPAddress> a;
    a.Name("IPAddress")
        .Method("Parse", &net::IPAddress::Parse)
        .Property("Family", &net::IPAddress::Family)
        .Property("IsIPv6", &net::IPAddress::IsIPv6)
        .Method("ToString", &net::IPAddress::ToString);
    Binder<net::IPTool> t;
    t.Name("IPTool").Method("GetIPAddress", &net::IPTool::GetIPAddress);
}

}  // namespace brio::lua
