// Lua exposure of the byte buffers and memory streams through which packet
// bodies are built and parsed. The hot reads and writes have native thunks.
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "engine/Format.h"
#include "net/BufferReader.h"
#include "net/BufferWriter.h"
#include "net/MemoryInputStream.h"
#include "net/MemoryOutputStream.h"
#include "net/MemoryOutputStreamSingleton.h"
#include "script/BindSupport.h"

namespace brio::lua {

using net::BufferReader;
using net::BufferWriter;

namespace {
const char* const kTypedWriters =
    "write it with one of WriteSByte, WriteByte, WriteShort, WriteUShort, WriteInt, WriteUInt, "
    "WriteLong, WriteULong (integers of 1, 2, 4 and 8 bytes), WriteFloat (4 bytes) or "
    "WriteDouble (8 bytes)";
}  // namespace

void BindBufferWriter() {
    using S = const std::string&;
    Binder<BufferWriter> w;
    w.Name("BufferWriter")
        .Constructor<>()
        .Constructor<int32_t>()
        .Method("Create", &BufferWriter::Create)
        .Property("UsedLength", &BufferWriter::UsedLength)
        .Fast<&BufferWriter::GetUsedSize>("GetUsedSize")
        .Method("GetBuffer", &BufferWriter::GetBuffer)
        .MethodOf("Data", [](BufferWriter& b) { return std::string(b.Data()); })
        .Method("Clear", &BufferWriter::Clear)
        .Fast<&BufferWriter::WriteSByte>("WriteSByte")
        .Fast<&BufferWriter::WriteByte>("WriteByte")
        .Fast<&BufferWriter::WriteShort>("WriteShort")
        .Fast<&BufferWriter::WriteUShort>("WriteUShort")
        .Fast<&BufferWriter::WriteInt>("WriteInt")
        .Fast<&BufferWriter::WriteUInt>("WriteUInt")
        .Fast<&BufferWriter::WriteLong>("WriteLong")
        .Fast<&BufferWriter::WriteULong>("WriteULong")
        .Fast<&BufferWriter::WriteFloat>("WriteFloat")
        .Fast<&BufferWriter::WriteDouble>("WriteDouble")
        .Fast<&BufferWriter::WriteBool>("WriteBool")
        .MethodOf("WriteBytes", [](BufferWriter& b, S bytes) { b.WriteBytes(bytes); })
        .MethodOf("WriteBytes", [](BufferWriter& b, S bytes, int32_t index,
                                   int32_t count) { b.WriteBytes(bytes, index, count); })
        // Write(bytes [, index, count]), Write(bool), and Write(integer): a Lua integer
        // writes what WriteInt writes (4 bytes); one past that range, and a float, are
        // refused with the typed writers named, so a packet never changes width by value.
        .MethodOf("Write", [](BufferWriter& b, S bytes) { b.WriteBytes(bytes); })
        .Method("Write", &BufferWriter::WriteBool)
        .MethodOf("Write",
                  [](BufferWriter& b, int64_t v) {
                      if (v < INT32_MIN || v > INT32_MAX)
                          throw std::out_of_range(engine::Format(
                              "{0} is past the 32-bit signed integer that Write(integer) "
                              "writes; {1}",
                              v, kTypedWriters));
                      b.WriteInt(static_cast<int32_t>(v));
                  })
        .MethodOf("Write",
                  [](BufferWriter&, double v) {
                      // Shown as Lua shows it: 2.0, not 2.
                      std::string shown = engine::Format("{0}", v);
                      if (std::isfinite(v) && std::trunc(v) == v &&
                          shown.find_first_of(".e") == std::string::npos)
                          shown += ".0";
                      throw std::invalid_argument(
                          engine::Format("{0} is a float, which has no one width on the wire; {1}",
                                         shown, kTypedWriters));
                  })
        .MethodOf("Write", [](BufferWriter& b, S bytes, int32_t index,
                              int32_t count) { b.WriteBytes(bytes, index, count); })
        .MethodOf("WriteUnicodeString",
                  [](BufferWriter& b, S s, int32_t chars) { b.WriteUnicodeString(s, chars); })
        .MethodOf("WriteString",
                  [](BufferWriter& b, S s, int32_t chars) { b.WriteString(s, chars); });

    Binder<BufferReader> r;
    r.Name("BufferReader")
        // Readers made by scripts own their bytes; the name shows in bounds messages.
        .Method("New", [](std::string bytes) { return BufferReader::Create(std::move(bytes)); })
        .Method("New", &BufferReader::Create)
        .Method("New",
                [](const std::string& bytes, int32_t index, int32_t size) {
                    size_t start = std::min(static_cast<size_t>(std::max(index, 0)), bytes.size());
                    size_t count =
                        std::min(static_cast<size_t>(std::max(size, 0)), bytes.size() - start);
                    return BufferReader::Create(bytes.substr(start, count));
                })
        .Method("New",
                [](const std::string& bytes, int32_t index, int32_t size, std::string buffName) {
                    size_t start = std::min(static_cast<size_t>(std::max(index, 0)), bytes.size());
                    size_t count =
                        std::min(static_cast<size_t>(std::max(size, 0)), bytes.size() - start);
                    return BufferReader::Create(bytes.substr(start, count), std::move(buffName));
                })
        .Method("Create", [](std::string bytes) { return BufferReader::Create(std::move(bytes)); })
        .Property("Length", &BufferReader::Length)
        .Property("Position", &BufferReader::Position)
        .Method("BuffName", &BufferReader::BuffName)
        .Fast<&BufferReader::ReadSByte>("ReadSByte")
        .Fast<&BufferReader::ReadByte>("ReadByte")
        .Fast<&BufferReader::ReadShort>("ReadShort")
        .Fast<&BufferReader::ReadUShort>("ReadUShort")
        .Fast<&BufferReader::ReadInt>("ReadInt")
        .Fast<&BufferReader::ReadUInt>("ReadUInt")
        .Fast<&BufferReader::ReadLong>("ReadLong")
        .Fast<&BufferReader::ReadULong>("ReadULong")
        .Fast<&BufferReader::ReadFloat>("ReadFloat")
        .Fast<&BufferReader::ReadDouble>("ReadDouble")
        .Fast<&BufferReader::ReadBool>("ReadBool")
        .Fast<&BufferReader::ReadBytes>("ReadBytes")
        .Fast<&BufferReader::ReadUnicodeString>("ReadUnicodeString")
        .Fast<&BufferReader::ReadString>("ReadString");
}

void BindMemoryStreams() {
    using net::MemoryInputStream;
    using net::MemoryOutputStream;
    using S = const std::string&;
    Binder<MemoryInputStream> in;
    in.Name("MemoryInputStream")
        .Constructor<std::string>()
        .Constructor<std::string, int32_t, int32_t>()
        .Method("PopByteArray", &MemoryInputStream::PopByteArray)
        .MethodOf("PopSByte", [](MemoryInputStream& s) { return s.Pop<int8_t>(); })
        .MethodOf("PopByte", [](MemoryInputStream& s) { return s.Pop<uint8_t>(); })
        .MethodOf("PopShort", [](MemoryInputStream& s) { return s.Pop<int16_t>(); })
        .MethodOf("PopUShort", [](MemoryInputStream& s) { return s.Pop<uint16_t>(); })
        .MethodOf("PopInt", [](MemoryInputStream& s) { return s.Pop<int32_t>(); })
        .MethodOf("PopUInt", [](MemoryInputStream& s) { return s.Pop<uint32_t>(); })
        .MethodOf("PopLong", [](MemoryInputStream& s) { return s.Pop<int64_t>(); })
        .MethodOf("PopULong", [](MemoryInputStream& s) { return s.Pop<uint64_t>(); })
        .MethodOf("PopFloat", [](MemoryInputStream& s) { return s.Pop<float>(); })
        .MethodOf("PopDouble", [](MemoryInputStream& s) { return s.Pop<double>(); })
        .MethodOf("PopBool", [](MemoryInputStream& s) { return s.Pop<uint8_t>() != 0; })
        .Method("IsEnd", &MemoryInputStream::IsEnd)
        .Method("Position", &MemoryInputStream::Position);

    Binder<MemoryOutputStream> out;
    out.Name("MemoryOutputStream")
        .Constructor<int32_t>()
        .Constructor<std::string, int32_t>()
        .MethodOf("PushByteArray", [](MemoryOutputStream& s, S data) { s.PushByteArray(data); })
        .Method("PushSByte", &MemoryOutputStream::Push<int8_t>)
        .Method("PushByte", &MemoryOutputStream::Push<uint8_t>)
        .Method("PushShort", &MemoryOutputStream::Push<int16_t>)
        .Method("PushUShort", &MemoryOutputStream::Push<uint16_t>)
        .Method("PushInt", &MemoryOutputStream::Push<int32_t>)
        .Method("PushUInt", &MemoryOutputStream::Push<uint32_t>)
        .Method("PushLong", &MemoryOutputStream::Push<int64_t>)
        .Method("PushULong", &MemoryOutputStream::Push<uint64_t>)
        .Method("PushFloat", &MemoryOutputStream::Push<float>)
        .Method("PushDouble", &MemoryOutputStream::Push<double>)
        .MethodOf("PushBool",
                  [](MemoryOutputStream& s, bool v) { s.Push(static_cast<uint8_t>(v ? 1 : 0)); })
        .Method("GetBuffer", &MemoryOutputStream::GetBuffer)
        .Method("GetUsedBufferSize", &MemoryOutputStream::GetUsedBufferSize)
        .Method("Clear", &MemoryOutputStream::Clear);

    Binder<net::MemoryOutputStreamSingleton> single;
    single.Name("MemoryOutputStreamSingleton")
        .Base<MemoryOutputStream>()
        .StaticProperty("DefaultSize", [] { return net::MemoryOutputStreamSingleton::DefaultSize; })
        .Method("GetInstance",
                [] { return Unowned(net::MemoryOutputStreamSingleton::GetInstance()); });
}

}  // namespace brio::lua
