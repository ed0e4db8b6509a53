/*
 * Pins down the packet format in memory, without a socket: the 8-byte header, the ping body, the
 * framing and scrambling tools and the byte maps they use. A client tool and a server-side tool
 * built from the same maps are run against each other, so what one encodes the other must decode.
 * Scrambling leaves the first four bytes readable (flag, check code, length) and changes the bytes
 * from offset 4 on. The last test covers maps taken from settings and the fallback to the
 * defaults.
 */
#include <gtest/gtest.h>

#include "engine/DateTime.h"
#include "engine/Debug.h"
#include "engine/Settings.h"
#include "net/BufferReader.h"
#include "net/BufferWriter.h"
#include "net/CMD_KN_PING.h"
#include "net/EndOfDataError.h"
#include "net/MahjongSocketMsgTool.h"
#include "net/NetCommands.h"
#include "net/PacketByteMaps.h"
#include "net/TCP_Buffer.h"
#include "net/TCP_Head.h"

using namespace net;
using engine::LogCapture;

namespace {

// The size field counts the header plus the body. Data kind and check code keep their defaults, so
// the packet counts as unmapped until Encrypt fills them in.
std::string Packet(uint16_t mainId, uint16_t subId, std::string_view body) {
    TCP_Head head;
    head.CommandInfo.main_id = mainId;
    head.CommandInfo.sub_id = subId;
    head.TCPInfo.wPacketSize = static_cast<uint16_t>(TCP_Head::Size + body.size());
    return head.Pack() + std::string(body);
}

// Sum modulo 256. The cast matters because char may be signed, and 0xFF has to count as 255.
uint8_t Sum(std::string_view bytes) {
    uint8_t s = 0;
    for (char c : bytes) s = static_cast<uint8_t>(s + static_cast<uint8_t>(c));
    return s;
}

}  // namespace

TEST(PacketHeader, PacksAndUnpacks) {
    EXPECT_EQ(TCP_Info::Size, 4);
    EXPECT_EQ(TCP_Command::Size, 4);
    EXPECT_EQ(TCP_Head::Size, 8);
    TCP_Head head;
    head.TCPInfo.cbDataKind = 1;
    head.TCPInfo.cbCheckCode = 0xAB;
    head.TCPInfo.wPacketSize = 0x1234;
    head.CommandInfo.main_id = 0x0506;
    head.CommandInfo.sub_id = 0x0708;
    // 16-bit fields go low byte first: 0x1234 becomes 34 12 and main id 0x0506 becomes 06 05.
    EXPECT_EQ(head.Pack(), std::string("\x01\xAB\x34\x12\x06\x05\x08\x07", 8));
    TCP_Head back;
    // Bytes after the header are ignored, so a whole packet can be passed to UnPack.
    back.UnPack(head.Pack() + "tail");
    EXPECT_EQ(back.TCPInfo.cbCheckCode, 0xAB);
    EXPECT_EQ(back.TCPInfo.wPacketSize, 0x1234);
    EXPECT_EQ(back.CommandInfo.main_id, 0x0506);
    EXPECT_EQ(back.CommandInfo.sub_id, 0x0708);

    // Too few bytes: a missing byte field reads 255, a missing 16-bit field throws.
    TCP_Info info;
    EXPECT_THROW(info.UnPack(std::string_view("\x01", 1)), EndOfDataError);
    EXPECT_EQ(info.cbCheckCode, 255);
    // The four info bytes are complete, but only one byte is left for the 16-bit main id.
    EXPECT_THROW(back.UnPack(std::string_view("\x01\x02\x08\x00\x01", 5)), EndOfDataError);

    TCP_Buffer buffer;
    EXPECT_EQ(buffer.Head.TCPInfo.wPacketSize, 0);
    EXPECT_FALSE(buffer.cbBuffer);
}

TEST(PacketHeader, PingBodyRoundTripsALocalTime) {
    engine::DateTime now = engine::DateTime::Now();
    CMD_KN_PING ping;
    ping.dwClientTime = now.ToBinary();
    BufferWriter w = ping.Pack();
    EXPECT_EQ(w.GetUsedSize(), CMD_KN_PING::Size);
    std::string packet = Packet(static_cast<uint16_t>(MAIN_CMD::MDM_KN_COMMAND),
                                static_cast<uint16_t>(MDM_KN_COMMAND::SUB_KN_PING_TIME), w.Data());
    MahjongSocketMsgTool tool(PacketByteMaps::Default());
    tool.Encrypt(packet, static_cast<int32_t>(packet.size()));
    // 8 header bytes and 12 body bytes; the length field below holds the same 20 as 14 00.
    EXPECT_EQ(packet.size(), 20u);
    EXPECT_EQ(packet.substr(0, 1), "\x01");
    EXPECT_EQ(packet.substr(2, 2), std::string("\x14\x00", 2));

    CMD_KN_PING back;
    back.UnPack(w.Data());
    EXPECT_EQ(back.dwServerTime, 0);
    // The binary form carries the kind along with the ticks, so a local time comes back as local.
    engine::DateTime decoded = engine::DateTime::FromBinary(back.dwClientTime);
    EXPECT_EQ(decoded.Ticks(), now.Ticks());
    EXPECT_EQ(decoded.Kind(), engine::DateTimeKind::Local);
    // One byte short of the 12-byte body.
    EXPECT_THROW(back.UnPack(std::string(11, '\0')), EndOfDataError);
}

TEST(MessageTools, BaseToolFramesByA32BitPrefix) {
    SocketMsgTool tool;
    EXPECT_EQ(tool.MsgHeadLength(), 4);
    EXPECT_EQ(tool.GetMsgLength(std::string_view("\x10\x00\x00\x00", 4), 0), 16u);
    // The offset skips "xx"; the four bytes after it are read low byte first.
    EXPECT_EQ(tool.GetMsgLength(std::string_view("xx\x01\x02\x03\x04", 6), 2), 0x04030201u);
    EXPECT_THROW(tool.GetMsgLength(std::string_view("\x10\x00\x00", 3), 0), EndOfDataError);
    std::string packet = "unchanged";
    // The base tool's Encrypt and Decrypt report success and leave the packet as it is.
    EXPECT_TRUE(tool.Encrypt(packet, 9));
    EXPECT_TRUE(tool.Decrypt(packet, 9));
    EXPECT_EQ(packet, "unchanged");
}

TEST(MessageTools, ScrambleRoundTripsWithTheServerSide) {
    PacketByteMaps maps = PacketByteMaps::Default();
    MahjongSocketMsgTool client(maps);
    MahjongSocketMsgTool server = MahjongSocketMsgTool::ServerSide(maps);
    EXPECT_EQ(client.MsgHeadLength(), 8);

    // An empty body, a short one, and 1000 bytes of 0xFF, which make the 8-bit sum wrap many
    // times.
    for (std::string body : {std::string(), std::string("hello"), std::string(1000, '\xFF')}) {
        std::string plain = Packet(7, 9, body);
        std::string wire = plain;
        ASSERT_TRUE(client.Encrypt(wire, static_cast<int32_t>(wire.size())));
        EXPECT_EQ(static_cast<uint8_t>(wire[0]), MahjongSocketMsgTool::DK_MAPPED);
        // The check code is the negated sum of the plain bytes from offset 4, so adding it to that
        // sum gives 0 modulo 256.
        EXPECT_EQ(static_cast<uint8_t>(wire[1]), static_cast<uint8_t>(0 - Sum(plain.substr(4))));
        // The length must be readable before decoding, since a receiver needs it to know where the
        // packet ends.
        EXPECT_EQ(client.GetMsgLength(wire, 0), plain.size());
        EXPECT_NE(wire.substr(4), plain.substr(4));

        // The server reads what the client wrote, and the other way round.
        std::string atServer = wire;
        EXPECT_TRUE(server.Decrypt(atServer, static_cast<int32_t>(atServer.size())));
        EXPECT_EQ(atServer.substr(4), plain.substr(4));
        std::string reply = plain;
        server.Encrypt(reply, static_cast<int32_t>(reply.size()));
        EXPECT_TRUE(client.Decrypt(reply, static_cast<int32_t>(reply.size())));
        EXPECT_EQ(reply.substr(4), plain.substr(4));
        // The check code is taken over the plain bytes, so the same packet gets the same code in
        // both directions.
        EXPECT_EQ(reply.substr(0, 2), wire.substr(0, 2));  // flag and check code stay visible
    }
}

TEST(MessageTools, DecryptChecksTheSum) {
    PacketByteMaps maps = PacketByteMaps::Default();
    MahjongSocketMsgTool client(maps);
    MahjongSocketMsgTool server = MahjongSocketMsgTool::ServerSide(maps);
    std::string wire = Packet(1, 2, "abcdef");
    server.Encrypt(wire, static_cast<int32_t>(wire.size()));
    // Tries each byte from offset 4. The maps are permutations, so one changed wire byte decodes
    // to a different value and the sum can no longer come out at zero.
    for (size_t i = 4; i < wire.size(); ++i) {
        std::string bad = wire;
        bad[i] = static_cast<char>(bad[i] ^ 0x40);
        EXPECT_FALSE(client.Decrypt(bad, static_cast<int32_t>(bad.size()))) << "byte " << i;
    }
    // An unmapped packet passes unchanged, whatever its check code.
    std::string plain = Packet(1, 2, "abc");
    plain[1] = 0x55;
    std::string copy = plain;
    EXPECT_TRUE(client.Decrypt(copy, static_cast<int32_t>(copy.size())));
    EXPECT_EQ(copy, plain);
    // Header-only packet: the sum covers the four id bytes.
    std::string header = Packet(0x0102, 0x0304, "");
    client.Encrypt(header, 8);
    // The ids are stored as 02 01 04 03, which add up to 10, so the check code is 256 - 10 = 246.
    EXPECT_EQ(static_cast<uint8_t>(header[1]), static_cast<uint8_t>(0 - (1 + 2 + 3 + 4)));
    // Shorter than the info block: refused, untouched.
    std::string tiny = "ab";
    // Two bytes cannot hold the four-byte info block with the flag and check code.
    EXPECT_FALSE(client.Encrypt(tiny, 2));
    EXPECT_FALSE(client.Decrypt(tiny, 2));
    EXPECT_EQ(tiny, "ab");
}

TEST(ByteMaps, DefaultsAreInversePairsAndSettingsReplaceThem) {
    PacketByteMaps def = PacketByteMaps::Default();
    EXPECT_TRUE(PacketByteMaps::IsPermutation(def.send));
    EXPECT_TRUE(PacketByteMaps::IsPermutation(def.recv));
    EXPECT_NE(def.send, def.recv);
    ByteMap inverse = PacketByteMaps::Inverse(def.send);
    // Sending a byte through the map and then through its inverse must give back that byte, for
    // all 256 values.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(inverse[def.send[b]], b);
    EXPECT_EQ(PacketByteMaps::Parse(PacketByteMaps::ToHex(def.recv)), def.recv);

    ByteMap reversed;
    // Maps i to 255 - i, a permutation that is easy to tell from the defaults.
    for (int i = 0; i < 256; ++i) reversed[i] = static_cast<uint8_t>(255 - i);
    std::string spaced = PacketByteMaps::ToHex(reversed);
    // Whitespace inside the hex text must be accepted, so a long map can be split over lines.
    spaced.insert(64, "\n  ");
    auto& settings = engine::Settings::Instance();
    settings.Set(PacketByteMaps::SendSetting, spaced);
    std::string duplicate = PacketByteMaps::ToHex(reversed);
    // The reversed map starts with FF and already ends with 00, so this makes 00 appear twice and
    // FF not at all.
    duplicate.replace(0, 2, "00");  // 00 twice: not a permutation
    settings.Set(PacketByteMaps::RecvSetting, duplicate);

    LogCapture log;
    // Built without maps, so it takes them from the settings. The valid send map is used; the bad
    // receive map is logged once and replaced by the default, without affecting the other.
    MahjongSocketMsgTool tool;
    EXPECT_EQ(tool.ENCODE_MAP, reversed);
    EXPECT_EQ(tool.DECODE_MAP, def.recv);
    EXPECT_EQ(log.Count("net.RecvByteMap", engine::LogLevel::Error), 1u);
    EXPECT_EQ(log.Count("net.SendByteMap"), 0u);
    EXPECT_TRUE(settings.IsSecret(PacketByteMaps::SendSetting));

    // Among the rejected texts, 510 digits give 255 bytes, the added "00" gives 257, and "g" is
    // not a hex digit. Parse returns no map for them.
    for (std::string bad :
         {std::string(), std::string(510, '0'), PacketByteMaps::ToHex(reversed) + "00",
          PacketByteMaps::ToHex(reversed).replace(5, 1, "g")})
        EXPECT_EQ(PacketByteMaps::Parse(bad), std::nullopt);
}
