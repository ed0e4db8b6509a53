local w = BufferWriter.New()
w:WriteInt(5) w:WriteUnicodeString("hi", 3) w:WriteDouble(1.5)
local r = BufferReader.New(w:Data())
return r:ReadInt(), r:ReadString(3), r:ReadDouble(), pcall(r.ReadLong, r)
