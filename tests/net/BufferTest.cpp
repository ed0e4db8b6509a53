/*
 * Pins the exact bytes that BufferWriter produces and checks that BufferReader gets the same
 * values back. The bytes carry no type marks, so reads have to follow the order and widths of the
 * writes. Much of the rest is about running out of data, where the answer depends on the call:
 * zero padding, a filler value, an exception or a position pinned at the end. The memory streams
 * work on a buffer of fixed size and log an error instead of growing or throwing. LogCapture has
 * to be created before the calls whose messages a test checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/Debug.h"
#include "net/BufferReader.h"
#include "net/BufferWriter.h"
#include "net/EndOfDataError.h"
#include "net/MemoryInputStream.h"
#include "net/MemoryOutputStream.h"
#include "net/MemoryOutputStreamSingleton.h"

using namespace net;
using engine::LogCapture;
using engine::LogLevel;

namespace {
// Takes ints so that values such as 0xFE can be listed without a narrowing error where char is
// signed. The cast keeps the low eight bits.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}
// Zero bytes have to survive this copy, since many of the expected strings contain them:
// WriteInt(1) ends in three.
std::string Used(const BufferWriter& w) {
    return std::string(w.Data());
}
}  // namespace

TEST(BufferWriter, WritesLittleEndianValues) {
    // Text is written as UTF-16 in a field whose size is given in 16-bit units, not characters.
    // "ab" in a field of 4 takes 8 bytes, the last four zero, while "abcdef" in a field of 2 is
    // cut to "ab". A character outside the basic plane needs two units, so "é" with one such
    // character fills a field of 3.
    struct Case {
        std::function<void(BufferWriter&)> write;
        std::string bytes;
    } cases[] = {
        {[](BufferWriter& w) { w.WriteInt(1); }, Bytes({1, 0, 0, 0})},
        {[](BufferWriter& w) { w.WriteUShort(0x1234); }, Bytes({0x34, 0x12})},
        {[](BufferWriter& w) { w.WriteShort(-2); }, Bytes({0xFE, 0xFF})},
        {[](BufferWriter& w) { w.WriteLong(-1); }, std::string(8, '\xFF')},
        {[](BufferWriter& w) { w.WriteULong(0x0102030405060708ULL); },
         Bytes({8, 7, 6, 5, 4, 3, 2, 1})},
        {[](BufferWriter& w) { w.WriteFloat(1.0f); }, Bytes({0, 0, 0x80, 0x3F})},
        {[](BufferWriter& w) { w.WriteDouble(-2.0); }, Bytes({0, 0, 0, 0, 0, 0, 0, 0xC0})},
        {[](BufferWriter& w) { w.WriteBool(true), w.WriteBool(false); }, Bytes({1, 0})},
        {[](BufferWriter& w) { w.Write(int8_t{-1}), w.Write(uint8_t{7}); }, Bytes({0xFF, 7})},
        {[](BufferWriter& w) { w.Write(uint32_t{0xA0B0C0D0}); }, Bytes({0xD0, 0xC0, 0xB0, 0xA0})},
        {[](BufferWriter& w) { w.WriteBytes(std::string_view("xabcx"), 1, 3); }, "abc"},
        {[](BufferWriter& w) { w.WriteUnicodeString("ab", 4); },
         Bytes({0x61, 0, 0x62, 0, 0, 0, 0, 0})},
        {[](BufferWriter& w) { w.WriteString("abcdef", 2); }, Bytes({0x61, 0, 0x62, 0})},
        // "é" and a character outside the basic plane (a surrogate pair).
        {[](BufferWriter& w) { w.WriteUnicodeString("\xC3\xA9\xF0\x9F\x98\x80", 3); },
         Bytes({0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE})},
        // The pair cut in half leaves a replacement character, never half a pair.
        {[](BufferWriter& w) { w.WriteUnicodeString("a\xF0\x9F\x98\x80", 2); },
         Bytes({0x61, 0, 0xFD, 0xFF})},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Starts with 4 bytes, less than several cases need, so those check growth in the middle
        // of a write as well.
        BufferWriter w(4);
        cases[i].write(w);
        EXPECT_EQ(Used(w), cases[i].bytes) << "case " << i;
        EXPECT_EQ(w.GetUsedSize(), static_cast<int32_t>(cases[i].bytes.size())) << "case " << i;
    }
}

TEST(BufferWriter, GrowsAndClears) {
    BufferWriter w(8);
    w.WriteBytes(std::string(12, 'x'));
    EXPECT_EQ(w.GetUsedSize(), 12);
    // Only a lower bound, as the buffer may grow by more than was asked for.
    EXPECT_GE(w.GetBuffer().size(), 12u);
    size_t capacity = w.GetBuffer().size();
    w.Clear();
    EXPECT_EQ(w.UsedLength(), 0);
    // Clear resets the used length but keeps the memory, and the next write starts again at index
    // 0.
    EXPECT_EQ(w.GetBuffer().size(), capacity);
    w.WriteByte(9);
    EXPECT_EQ(w.GetBuffer()[0], 9);
    EXPECT_EQ(w.GetUsedSize(), 1);
    // Two bytes from index 1 would end at 3, past the two-byte source.
    EXPECT_THROW(w.WriteBytes(std::string_view("ab"), 1, 2), std::out_of_range);
}

TEST(BufferReader, ReadsWhatTheWriterWrote) {
    // A capacity of zero is allowed; the first write has to make room.
    BufferWriter w(0);
    w.WriteSByte(-5);
    w.WriteByte(200);
    w.WriteShort(-300);
    // 60000 is above the signed 16-bit maximum of 32767, so a mix-up with the signed read would
    // come back negative. The 4000000000 below does the same for 32 bits.
    w.WriteUShort(60000);
    w.WriteInt(std::numeric_limits<int32_t>::min());
    w.WriteUInt(4000000000u);
    w.WriteLong(std::numeric_limits<int64_t>::min());
    w.WriteULong(std::numeric_limits<uint64_t>::max());
    w.WriteFloat(3.5f);
    w.WriteDouble(-0.125);
    w.WriteBool(true);
    w.WriteByte(2);  // any non-zero byte reads as true
    // Two characters in a field of five: 10 bytes, of which the last six are zero.
    w.WriteUnicodeString("\xE4\xBD\xA0\xE5\xA5\xBD", 5);
    BufferReader r(w.Data(), "body");
    EXPECT_EQ(r.Length(), w.GetUsedSize());
    EXPECT_EQ(r.ReadSByte(), -5);
    EXPECT_EQ(r.ReadByte(), 200);
    EXPECT_EQ(r.ReadShort(), -300);
    EXPECT_EQ(r.ReadUShort(), 60000);
    EXPECT_EQ(r.ReadInt(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(r.ReadUInt(), 4000000000u);
    EXPECT_EQ(r.ReadLong(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(r.ReadULong(), std::numeric_limits<uint64_t>::max());
    float f = 0;
    // This form picks the width from the variable's type, so a float takes four bytes.
    r.Read(f);
    EXPECT_EQ(f, 3.5f);
    EXPECT_EQ(r.ReadDouble(), -0.125);
    EXPECT_TRUE(r.ReadBool());
    EXPECT_TRUE(r.ReadBool());
    EXPECT_EQ(r.ReadString(5), "\xE4\xBD\xA0\xE5\xA5\xBD");
    // ReadString returned only two characters but consumed the whole field of five, which brings
    // the reader exactly to the end.
    EXPECT_EQ(r.Position(), r.Length());
}

TEST(BufferReader, RangeConstructorStartsAtIndex) {
    std::string data = Bytes({9, 9, 1, 0, 0, 0, 9});
    // Starts at index 2 and covers four bytes, so positions and length count from there, not from
    // the start of the string.
    BufferReader r(data, 2, 4);
    EXPECT_EQ(r.Length(), 4);
    EXPECT_EQ(r.ReadInt(), 1);
    // 255 marks the end of the range. The string has one more byte, a 9, which the reader must not
    // reach.
    EXPECT_EQ(r.ReadByte(), 255);
    // An owning reader outlives the caller's bytes.
    auto owned = BufferReader::Create(Bytes({0x10, 0}));
    EXPECT_EQ(owned->ReadUShort(), 16);
}

TEST(BufferReader, EndOfData) {
    LogCapture log;
    std::string data = Bytes({1, 2, 3, 4});
    BufferReader r(data, "pkt");
    // ReadBytes past the end logs once, still reads, and pads with zeros.
    std::string got = r.ReadBytes(10);
    EXPECT_EQ(got, Bytes({1, 2, 3, 4, 0, 0, 0, 0, 0, 0}));
    // The name given to the constructor, "pkt", becomes part of the message, which tells the
    // buffers apart in the log.
    EXPECT_EQ(log.Count("BufferReader.ReadBytes：pkt数据越界", LogLevel::Error), 1u);
    // Single bytes give 255 and log nothing; wider values throw.
    log.Clear();
    EXPECT_EQ(r.ReadByte(), 255);
    // The same filler byte as above: 255 read as a signed byte is -1.
    EXPECT_EQ(r.ReadSByte(), -1);
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_THROW(r.ReadInt(), EndOfDataError);
    EXPECT_THROW(r.ReadBool(), EndOfDataError);
    EXPECT_THROW(r.ReadDouble(), EndOfDataError);

    BufferReader half(std::string_view(data.data(), 3));
    EXPECT_THROW(half.ReadInt(), EndOfDataError);
    EXPECT_EQ(half.Position(), 0);  // a failed read consumes nothing
    // After the failed four-byte read, the first two of the three bytes are still there, and 1, 2
    // gives 0x0201.
    EXPECT_EQ(half.ReadUShort(), 0x0201);
}

TEST(BufferReader, TextFields) {
    LogCapture log;
    struct Case {
        std::string bytes;
        int32_t count;
        std::string text;
    } cases[] = {
        {Bytes({0x61, 0, 0x62, 0, 0, 0, 0, 0}), 4, "ab"},
        {Bytes({0x61, 0, 0, 0, 0x62, 0}), 3, "a"},  // stops at the first NUL
        {Bytes({0x61, 0, 0x62, 0}), 2, "ab"},
        {Bytes({0x00, 0xD8, 0x61, 0}), 2,
         "\xEF\xBF\xBD"
         "a"},                       // unpaired surrogate
        {Bytes({0x61, 0}), 4, "a"},  // short data: bounds message
    };
    for (auto& c : cases) {
        BufferReader r(c.bytes);
        EXPECT_EQ(r.ReadUnicodeString(c.count), c.text);
        // The whole field is consumed even when the text ends early: in the second case "a" is
        // returned but all six bytes are passed. With short data the position stops at the end.
        EXPECT_EQ(r.Position(), static_cast<int32_t>(c.bytes.size()));
    }
    // Only the last case, which asks for 8 bytes and has 2, logs the message.
    EXPECT_EQ(log.Count("数据越界"), 1u);
}

TEST(MemoryOutputStream, PushesUntilTheEnd) {
    LogCapture log;
    MemoryOutputStream out(6);
    out.PushByteArray("abc");
    out.Push<uint16_t>(0x0201);
    EXPECT_EQ(out.GetUsedBufferSize(), 5);
    // The length is given because the string holds a zero at its end, the sixth byte, which no
    // push has reached.
    EXPECT_EQ(out.GetBuffer(), std::string("abc\x01\x02\0", 6));
    // A push that doesn't fit copies nothing, not even the part that would fit, but still moves
    // the position to the end. The used size becomes 6 while the last byte stays zero.
    out.PushByteArray("xy");  // one byte of room left
    EXPECT_TRUE(
        log.Contains("MemoryOutputStream.PushByteArray: Reach Buffer End", LogLevel::Error));
    EXPECT_EQ(out.GetUsedBufferSize(), 6);
    EXPECT_EQ(out.GetBuffer()[5], '\0');
    out.Push<uint32_t>(1);
    EXPECT_TRUE(log.Contains("MemoryOutputStream.Push: Reach Buffer End", LogLevel::Error));
    out.Clear();
    EXPECT_EQ(out.GetUsedBufferSize(), 0);
    EXPECT_EQ(out.GetBuffer().substr(0, 3), "abc");  // the bytes stay

    // A given array: the usable size never exceeds it.
    MemoryOutputStream given(std::string(2, '\0'), 100);
    // Of the size 100 only the array's 2 bytes count, so three bytes don't fit.
    given.PushByteArray("abc");
    EXPECT_EQ(given.GetUsedBufferSize(), 2);
    EXPECT_EQ(MemoryOutputStreamSingleton::GetInstance().GetBuffer().size(), 4096u);
    EXPECT_EQ(&MemoryOutputStreamSingleton::GetInstance(),
              &MemoryOutputStreamSingleton::GetInstance());
}

TEST(MemoryInputStream, PopsAndPinsAtTheEnd) {
    LogCapture log;
    MemoryInputStream in(
        std::string("\x05\x00\x00\x00"
                    "abcdef",
                    10));
    EXPECT_EQ(in.Pop<int32_t>(), 5);
    // A size of zero gives no value, but it is no error: nothing is logged and the position stays.
    EXPECT_EQ(in.PopByteArray(0), std::nullopt);
    EXPECT_EQ(in.Position(), 4);
    EXPECT_TRUE(log.Entries().empty());

    EXPECT_EQ(in.PopByteArray(-1), std::nullopt);
    EXPECT_TRUE(log.Contains("MemoryInputStream.PopByteArray: size less than 0", LogLevel::Error));
    EXPECT_EQ(in.Position(), 4);

    EXPECT_EQ(in.PopByteArray(2), "ab");
    EXPECT_FALSE(in.IsEnd());
    // Four bytes are left and five are asked for. None are returned, and the position jumps to the
    // end, so those four can't be popped afterwards.
    EXPECT_EQ(in.PopByteArray(5), std::nullopt);
    EXPECT_TRUE(log.Contains("MemoryInputStream.PopByteArray: Reach Buffer End", LogLevel::Error));
    EXPECT_TRUE(in.IsEnd());

    struct Record {
        int32_t a;
        int16_t b;
    };
    // Three bytes are too few for a Record. The result is all zeros instead of being partly
    // filled, which the 0x7F bytes would reveal.
    MemoryInputStream short_(std::string(3, '\x7F'), 3, 0);
    Record r = short_.Pop<Record>();
    EXPECT_EQ(r.a, 0);
    EXPECT_EQ(r.b, 0);
    EXPECT_TRUE(log.Contains("MemoryInputStream.Pop: Reach Buffer End", LogLevel::Error));
    EXPECT_TRUE(short_.IsEnd());

    // Size and start are taken within the array.
    MemoryInputStream clamped(std::string("abc"), 50, 1);
    // The size 50 is cut to the array's 3, and reading starts at index 1.
    EXPECT_EQ(clamped.PopByteArray(2), "bc");
    EXPECT_TRUE(clamped.IsEnd());
}
