// Received packets as scripts hold them. The socket hook hands each packet over
// as a userdata without a finalizer (LuaPacket) that holds a copy of the
// header; its body is a Lua string in the userdata's user value, or, when it
// is short, bytes inside the userdata that become that string on their first
// read (short strings are interned: a handler that never reads the body pays
// for none). The collector frees a delivered packet as it frees a string, with
// no finalizer to run and no native memory waiting for it.
//
// Scripts read and write it as any TCP_Buffer. `buffer.Head` and the parts
// below it (`buffer.Head.TCPInfo`, ...) are userdata of the same kind, made on
// their first read and kept by their owner (a part read twice is the same
// value); their fields go through the registry's accessors on the header
// inside the packet, so writes stick.
//
// Handed to C++ (an argument, a method's self, an element of a native
// container), the packet gets its buffer: a TCP_Buffer that takes its header
// and body, owned by an ordinary box in the packet's user value 1. From then on
// the packet and its parts read and write that buffer, which C++ shares.
//
// As everywhere in the binding, a Lua call that can raise runs only where no
// C++ object is alive (the part pushes and the metamethods' plain frames), or
// inside Run and the protected pushes.
#include <cstring>
#include <new>
#include <type_traits>

#include "net/TCP_Buffer.h"
#include "script/LuaBindingInternal.h"

namespace brio::lua {

using engine::Boxed;
using engine::FieldInfo;
using engine::TypeInfo;
using engine::TypeRegistry;
using engine::Variant;
using engine::VariantKind;

namespace detail {

static_assert(std::is_trivially_destructible_v<LuaPacket>, "a packet needs no finalizer");
static_assert(sizeof(LuaPacket) != sizeof(LuaBox), "ToBox and ToPacket tell them apart by size");

namespace {

constexpr int kBody = 1;       // the packet: its body (string or nil), or the box of its buffer
constexpr int kHeadPart = 2;   // the packet: its Head part
constexpr int kOwner = 1;      // a part: its packet
constexpr int kFirstPart = 2;  // a part: its own parts from here on
constexpr std::string_view kHeadField = "Head";
constexpr std::string_view kBodyField = "cbBuffer";

const TypeInfo* BufferType() {
    return &TypeRegistry::Get<net::TCP_Buffer>();
}

// A field that reads as a part: a class member shared with its owner.
bool IsPartField(const FieldInfo& f) {
    return !f.isStatic && f.getShared != nullptr;
}

// The user value of a `t` that keeps the part read through `field`, and how
// many such fields a `t` has.
int PartSlot(const TypeInfo* t, const FieldInfo* field) {
    int slot = kFirstPart;
    for (; t; t = t->base)
        for (const FieldInfo& f : t->fields) {
            if (!IsPartField(f)) continue;
            if (&f == field) return slot;
            ++slot;
        }
    return 0;
}

int PartCount(const TypeInfo* t) {
    int n = 0;
    for (; t; t = t->base)
        for (const FieldInfo& f : t->fields) n += IsPartField(f) ? 1 : 0;
    return n;
}

[[noreturn]] void ThrowGone(const std::string& member) {
    throw BindingError(member + ": the packet's buffer has been destroyed");
}

// The buffer of the box at idx (null once the box has been collected).
net::TCP_Buffer* BufferIn(lua_State* L, int idx) {
    LuaBox* box = LuaBinding::ToBox(L, idx);
    return box && box->HoldsPtr() ? static_cast<net::TCP_Buffer*>(box->ptr.get()) : nullptr;
}

bool HasBuffer(lua_State* L, int idx) {
    const bool has = lua_getiuservalue(L, idx, kBody) == LUA_TUSERDATA;
    lua_pop(L, 1);
    return has;
}

// The header the packet at idx stands for: its own copy, or its buffer's. Null
// once that buffer has gone, which only a finalizer that brings the packet
// back can see.
net::TCP_Head* HeaderOf(lua_State* L, int idx, LuaPacket* packet) {
    if (lua_getiuservalue(L, idx, kBody) != LUA_TUSERDATA) {
        lua_pop(L, 1);
        return &packet->head;
    }
    net::TCP_Buffer* buffer = BufferIn(L, -1);
    lua_pop(L, 1);  // the packet keeps the box
    return buffer ? &buffer->Head : nullptr;
}

// The buffer of the packet at idx, made now when it has none.
std::shared_ptr<void> BufferOf(lua_State* L, int idx) {
    LuaPacket* packet = ToPacket(L, idx);
    if (!packet || !packet->whole) throw BindingError("TCP_Buffer: not a received packet");
    const int kind = lua_getiuservalue(L, idx, kBody);
    if (kind == LUA_TUSERDATA) {
        LuaBox* box = LuaBinding::ToBox(L, -1);
        std::shared_ptr<void> buffer = box && box->HoldsPtr() ? box->ptr : nullptr;
        lua_pop(L, 1);
        if (!buffer) ThrowGone(packet->type->fullName);
        return buffer;
    }
    // The body stays alive in the packet (inside it, or in its user value).
    size_t length = 0;
    const char* body = nullptr;
    if (packet->inlineBody) {
        body = reinterpret_cast<const char*>(packet + 1);
        length = lua_rawlen(L, idx) - sizeof(LuaPacket);
    } else if (kind == LUA_TSTRING) {
        body = lua_tolstring(L, -1, &length);
    }
    lua_pop(L, 1);
    auto buffer = std::make_shared<net::TCP_Buffer>();
    buffer->Head = packet->head;
    if (body) buffer->cbBuffer.emplace(body, length);
    PushSafe(L, Variant(Boxed{buffer, packet->type}));
    lua_setiuservalue(L, idx, kBody);  // the box takes the body's place
    packet->inlineBody = false;
    return buffer;
}

// Adds to `offset` where the member `f` sits in `self` (a part of a header),
// as the registry's accessor finds it.
bool AddMemberOffset(const FieldInfo* f, void* self, uint16_t& offset) noexcept {
    try {
        const Variant member = f->getShared(std::shared_ptr<void>(std::shared_ptr<void>(), self));
        const auto* at = static_cast<const char*>(member.AsBoxed().ptr.get());
        const ptrdiff_t inSelf = at - static_cast<const char*>(self);
        if (inSelf < 0 || offset + inSelf >= static_cast<ptrdiff_t>(sizeof(net::TCP_Head)))
            return false;
        offset = static_cast<uint16_t>(offset + inSelf);
        return true;
    } catch (...) {
        return false;
    }
}

// Pushes the part that `f` of the packet or part at `owner` reads as: the one
// kept from an earlier read, or a new one. May raise.
int PushPart(lua_State* L, int owner, const FieldInfo* f) {
    LuaPacket* o = ToPacket(L, owner);
    const int slot = o->whole ? kHeadPart : PartSlot(o->type, f);
    if (lua_getiuservalue(L, owner, slot) == LUA_TUSERDATA) return 1;
    lua_pop(L, 1);
    uint16_t offset = 0;  // the packet's Head is the header itself
    if (!o->whole) {
        void* self = PacketSelf(L, owner);
        if (!self)
            return luaL_error(L, "%s.%s: the packet's buffer has been destroyed",
                              o->type->fullName.c_str(), f->name.c_str());
        offset = o->offset;
        if (!AddMemberOffset(f, self, offset))
            return luaL_error(L, "%s.%s cannot be read", o->type->fullName.c_str(),
                              f->name.c_str());
    }
    BindingOf(L).PushPacketMetatable(L, f->type);
    auto* part = new (lua_newuserdatauv(L, sizeof(LuaPacket), kFirstPart - 1 + PartCount(f->type)))
        LuaPacket();
    part->type = f->type;
    part->offset = offset;
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    if (o->whole)
        lua_pushvalue(L, owner);
    else
        lua_getiuservalue(L, owner, kOwner);
    lua_setiuservalue(L, -2, kOwner);
    lua_pushvalue(L, -1);
    lua_setiuservalue(L, owner, slot);
    return 1;
}

// The member named by the key at 2 (upvalue 1: the members table): pushes a
// method and returns null, else the field (null too for an unknown name).
const FieldInfo* LookUp(lua_State* L, bool& method) {
    lua_pushvalue(L, 2);
    const int t = lua_rawget(L, lua_upvalueindex(1));
    method = t == LUA_TFUNCTION;
    if (method) return nullptr;
    const FieldInfo* f =
        t == LUA_TLIGHTUSERDATA ? static_cast<const FieldInfo*>(lua_touserdata(L, -1)) : nullptr;
    lua_pop(L, 1);
    return f;
}

// The packet (`whole`) or part at 1 that a metamethod of `type` (upvalue 2) was
// called on; raises for anything else (a metamethod a script took out of a
// metatable and called on another value).
LuaPacket* SelfAt(lua_State* L, bool whole) {
    LuaPacket* p = ToPacket(L, 1);
    const TypeInfo* type = UpvalueType(L, 2);
    if (!p || p->whole != whole || p->type != type)
        luaL_error(L, "%s expected, got %s", type->fullName.c_str(), luaL_typename(L, 1));
    return p;
}

// Replaces the packet at 1 by the box of its buffer (made now when it has none).
void UseBuffer(lua_State* L) {
    if (!HasBuffer(L, 1)) {
        Run(L, [L]() -> int {
            BufferOf(L, 1);
            return 0;
        });
    }
    lua_getiuservalue(L, 1, kBody);
    lua_replace(L, 1);
}

// packet.key: the header as a part, the body, methods; any other field from the buffer.
int PacketIndex(lua_State* L) {
    LuaPacket* p = SelfAt(L, true);
    bool method = false;
    const FieldInfo* f = LookUp(L, method);
    if (method) return 1;
    if (!f) return Run(L, [L]() -> int { ThrowBadKey(L, UpvalueType(L, 2)); });
    if (f->name == kHeadField && IsPartField(*f)) return PushPart(L, 1, f);
    if (f->name == kBodyField) {
        if (p->inlineBody) {
            // Made a string on its first read, kept for the next ones.
            lua_pushlstring(L, reinterpret_cast<const char*>(p + 1),
                            lua_rawlen(L, 1) - sizeof(LuaPacket));
            lua_pushvalue(L, -1);
            lua_setiuservalue(L, 1, kBody);
            p->inlineBody = false;
            return 1;
        }
        if (lua_getiuservalue(L, 1, kBody) != LUA_TUSERDATA) return 1;
        lua_pop(L, 1);
    }
    UseBuffer(L);
    return InstanceIndex(L);
}

// packet.key = value: the header and the body are the packet's own; any other
// field is its buffer's.
int PacketNewIndex(lua_State* L) {
    SelfAt(L, true);
    if (!HasBuffer(L, 1)) {
        const int done = Run(L, [L]() -> int {
            const TypeInfo* type = UpvalueType(L, 2);
            const FieldInfo* f = WritableField(L, type);
            const bool head = f->name == kHeadField, body = f->name == kBodyField;
            if (!head && !body) return 0;
            const std::string member = MemberName(type, f);
            // The registry's setter converts the value as for any buffer.
            net::TCP_Buffer scratch;
            CallNamed(member, [&] { f->set(&scratch, BindingOf(L).ToVariant(L, 3, f->type)); });
            if (HasBuffer(L, 1)) {  // the value was a part of this packet: it has a buffer now
                lua_getiuservalue(L, 1, kBody);
                net::TCP_Buffer* buffer = BufferIn(L, -1);
                lua_pop(L, 1);
                if (!buffer) ThrowGone(member);
                if (head)
                    buffer->Head = scratch.Head;
                else
                    buffer->cbBuffer = std::move(scratch.cbBuffer);
            } else if (head) {
                ToPacket(L, 1)->head = scratch.Head;
            } else {
                if (scratch.cbBuffer)
                    PushStringSafe(L, *scratch.cbBuffer);
                else
                    lua_pushnil(L);
                lua_setiuservalue(L, 1, kBody);
                ToPacket(L, 1)->inlineBody = false;
            }
            return 1;
        });
        if (done) return 0;
    }
    UseBuffer(L);
    return InstanceNewIndex(L);
}

// part.key: a part below it, a field through the registry's accessor on the
// header, methods.
int PartIndex(lua_State* L) {
    SelfAt(L, false);
    bool method = false;
    const FieldInfo* f = LookUp(L, method);
    if (method) return 1;
    if (f && IsPartField(*f)) return PushPart(L, 1, f);
    return Run(L, [L, f]() -> int {
        const TypeInfo* type = UpvalueType(L, 2);
        if (!f) ThrowBadKey(L, type);
        if (!f->get) throw BindingError(MemberName(type, f) + " is write-only");
        void* self = f->isStatic ? nullptr : PacketSelf(L, 1);
        if (!f->isStatic && !self) ThrowGone(MemberName(type, f));
        const Variant v = f->get(self);
        PushSafe(L, v, f->type);
        if (f->set && !f->isStatic &&
            (v.Kind() == VariantKind::List || v.Kind() == VariantKind::Map) &&
            LuaBinding::ToBox(L, -1)) {
            // A container read from a field writes its changes back through it.
            Variant owner = PacketToVariant(L, 1);
            LuaBox* proxy = LuaBinding::ToBox(L, -1);
            if (proxy->kind == LuaBox::Kind::List || proxy->kind == LuaBox::Kind::Map)
                proxy->owner = std::make_unique<LuaBox::Owner>(LuaBox::Owner{std::move(owner), f});
        }
        return 1;
    });
}

// part.key = value: through the registry's setter on the header.
int PartNewIndex(lua_State* L) {
    SelfAt(L, false);
    return Run(L, [L]() -> int {
        const TypeInfo* type = UpvalueType(L, 2);
        const FieldInfo* f = WritableField(L, type);
        const std::string member = MemberName(type, f);
        const Variant v = CallNamed(member, [&] { return BindingOf(L).ToVariant(L, 3, f->type); });
        // Found after the conversion, which may have given the packet its buffer.
        void* self = f->isStatic ? nullptr : PacketSelf(L, 1);
        if (!f->isStatic && !self) ThrowGone(member);
        CallNamed(member, [&] { f->set(self, v); });
        return 0;
    });
}

struct PacketRequest {
    LuaBinding* binding;
    const Boxed* source;
    const net::TCP_Buffer* packet;
};

// The protected body of PushPacket.
int PushPacketBody(lua_State* L) {
    const auto* r = static_cast<const PacketRequest*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    const int pushed = LuaBinding::Protect([&] {
        r->binding->PushSourceRaw(L, *r->source);
        r->binding->PushPacketRaw(L, *r->packet);
        return 2;
    });
    if (pushed < 0) return RaiseLastError(L);
    return 2;
}

}  // namespace

void* PacketSelf(lua_State* L, int idx) {
    LuaPacket* p = ToPacket(L, idx);
    if (!p) return nullptr;
    idx = lua_absindex(L, idx);
    if (p->whole) {
        if (lua_getiuservalue(L, idx, kBody) != LUA_TUSERDATA) {
            lua_pop(L, 1);
            return p;
        }
        net::TCP_Buffer* buffer = BufferIn(L, -1);
        lua_pop(L, 1);
        return buffer;
    }
    lua_getiuservalue(L, idx, kOwner);
    LuaPacket* packet = ToPacket(L, -1);
    net::TCP_Head* head = packet ? HeaderOf(L, lua_gettop(L), packet) : nullptr;
    lua_pop(L, 1);
    return head ? reinterpret_cast<char*>(head) + p->offset : nullptr;
}

Variant PacketToVariant(lua_State* L, int idx) {
    idx = lua_absindex(L, idx);
    LuaPacket* p = ToPacket(L, idx);
    if (!p) throw BindingError("not a received packet");
    if (!lua_checkstack(L, 4)) throw LuaError("the Lua stack is full");
    if (p->whole) return Variant(Boxed{BufferOf(L, idx), p->type});
    lua_getiuservalue(L, idx, kOwner);
    std::shared_ptr<void> buffer;
    try {
        buffer = BufferOf(L, -1);
    } catch (...) {
        lua_pop(L, 1);
        throw;
    }
    lua_pop(L, 1);  // the part keeps its packet
    char* head = reinterpret_cast<char*>(&static_cast<net::TCP_Buffer*>(buffer.get())->Head);
    return Variant(Boxed{std::shared_ptr<void>(std::move(buffer), head + p->offset), p->type});
}

}  // namespace detail

using namespace detail;

void LuaBinding::PushPacketMetatable(lua_State* L, const TypeInfo* t) {
    // No finalizer: a packet and its parts hold nothing native.
    if (t == BufferType())
        PushCachedMetatable(L, m_PacketMeta, t, PacketIndex, PacketNewIndex, nullptr);
    else
        PushCachedMetatable(L, m_PacketMeta, t, PartIndex, PartNewIndex, nullptr);
}

void LuaBinding::PushSourceRaw(lua_State* L, const Boxed& source) {
    // Packets come in runs from one connection: its manager is looked up once.
    if (!source.ptr || !source.type || source.type->kind == engine::TypeKind::Value) {
        PushBoxedRaw(L, source);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_LastSource);
    if (lua_rawgeti(L, -1, 1) == LUA_TUSERDATA) {
        LuaBox* b = ToBox(L, -1);
        if (b && b->kind == LuaBox::Kind::Shared && b->type == source.type &&
            b->ptr == source.ptr) {
            lua_remove(L, -2);
            return;
        }
    }
    lua_pop(L, 1);
    PushBoxedRaw(L, source);
    lua_pushvalue(L, -1);
    lua_rawseti(L, -3, 1);
    lua_remove(L, -2);
}

void LuaBinding::PushPacketRaw(lua_State* L, const net::TCP_Buffer& packet) {
    const TypeInfo* type = BufferType();
    if (m_BufferMeta == LUA_NOREF) {
        PushPacketMetatable(L, type);
        m_BufferMeta = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_BufferMeta);
    const std::optional<std::string>& body = packet.cbBuffer;
    const bool inlineBody = body && body->size() <= LuaPacket::kShortBody;
    void* mem =
        lua_newuserdatauv(L, sizeof(LuaPacket) + (inlineBody ? body->size() : 0), kHeadPart);
    auto* p = new (mem) LuaPacket();
    p->type = type;
    p->whole = true;
    p->head = packet.Head;
    p->inlineBody = inlineBody;
    if (inlineBody) std::memcpy(p + 1, body->data(), body->size());
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    if (body && !inlineBody) {
        lua_pushlstring(L, body->data(), body->size());
        lua_setiuservalue(L, -2, kBody);
    }
}

void LuaBinding::PushPacket(lua_State* L, const Boxed& source, const net::TCP_Buffer& packet) {
    const PacketRequest request{this, &source, &packet};
    CallProtected(L, PushPacketBody, &request, 2);
}

}  // namespace brio::lua
