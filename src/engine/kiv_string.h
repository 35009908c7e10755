#pragma once
// The string types that cross between the runtime core and the engine: HostString (a view of native
// characters, the encoding in the pointer's top bits) and KivString (a tag and either one counted
// reference to an engine string or a HostString). Engine-free: the core reads the engine string
// header's first fields directly and counts references inline.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/js_value.h"

namespace WTF {
class StringImpl;
class String;
}

namespace kiv {

// Limit on strings made from UTF-8 and on adopted buffers; conversions use min(limit, 2^31-1).
extern std::atomic<uint64_t> stringAllocationLimit;

inline constexpr uint64_t max_latin1_length = 0x7fffffff;
inline constexpr uint64_t max_utf16_length = 0x7ffffff3;

struct HostString {
    static constexpr uint64_t utf16_bit = 1ull << 63;
    static constexpr uint64_t allocated_bit = 1ull << 62;  // a runtime-allocator buffer, adopted by the first engine string
    static constexpr uint64_t utf8_bit = 1ull << 61;
    static constexpr uint64_t address_mask = 0x0fffffffffffffffull;
    static constexpr uint64_t free_mask = 0x001fffffffffffffull;

    uint64_t ptr = 0;
    uint64_t len = 0;

    static HostString latin1(const char* bytes, size_t length) { return {reinterpret_cast<uint64_t>(bytes), length}; }
    static HostString utf8(const char* bytes, size_t length) { return {reinterpret_cast<uint64_t>(bytes) | utf8_bit, length}; }
    static HostString utf16(const char16_t* units, size_t length) { return {reinterpret_cast<uint64_t>(units) | utf16_bit, length}; }
    static HostString latin1(std::string_view bytes) { return latin1(bytes.data(), bytes.size()); }
    static HostString utf8(std::string_view bytes) { return utf8(bytes.data(), bytes.size()); }
    // Marks the buffer as coming from the runtime allocator: the engine string made from it takes it.
    HostString adopted() const { return {ptr | allocated_bit, len}; }

    // UTF-8 is tested first: a pointer with bit 61 is UTF-8 whatever bit 63 says.
    bool is_utf8() const { return ptr & utf8_bit; }
    bool is_utf16() const { return !is_utf8() && (ptr & utf16_bit); }
    bool is_latin1() const { return !(ptr & (utf8_bit | utf16_bit)); }
    bool is_allocated() const { return ptr & allocated_bit; }
    const void* address() const { return reinterpret_cast<const void*>(ptr & address_mask); }
    bool is_empty() const { return !(ptr & address_mask) || !len; }

    // Engine-facing conversions (defined in the engine area). A borrowed Latin-1 or UTF-16 view
    // becomes a string over the same characters, an allocated one is adopted, UTF-8 is decoded; no
    // string (null) when empty or too long.
    WTF::String toExternalWTFString() const;
};

namespace Host {
// Always a copy; no string when empty or too long.
WTF::String toStringCopy(HostString string);
}

enum class KivStringTag : uint8_t {
    Dead = 0,           // creation failed; becomes the string-too-long error when it reaches a script
    EngineString = 1,   // owns one reference to an engine string
    HostString = 2,     // characters owned elsewhere (or adopted, with the allocated bit)
    StaticHostString = 3,  // characters that live for the whole process; Latin-1 or UTF-16
    Empty = 4,
};

// The first fields of an engine string, as the core reads them without calling the engine.
struct EngineStringHeader {
    std::atomic<uint32_t> ref_count;  // +2 per reference; bit 0 marks a static string
    uint32_t length;
    const void* characters;
    uint32_t flags;  // bit 2: 8-bit; bits 0-1: ownership; bit 4 atom; bit 5 symbol; bits 8-31 hash

    static const EngineStringHeader* of(const WTF::StringImpl* impl) { return reinterpret_cast<const EngineStringHeader*>(impl); }
};

void WTFStringImpl__destroy(WTF::StringImpl* impl);
bool WTFStringImpl__isThreadSafe(const WTF::StringImpl* impl);
WTF::StringImpl* WTFStringImpl__ensureHash(WTF::StringImpl* impl);

inline void engine_string_ref(WTF::StringImpl* impl)
{
    const_cast<EngineStringHeader*>(EngineStringHeader::of(impl))->ref_count.fetch_add(2);
}
inline void engine_string_deref(WTF::StringImpl* impl)
{
    if (const_cast<EngineStringHeader*>(EngineStringHeader::of(impl))->ref_count.fetch_sub(2) == 2)
        WTFStringImpl__destroy(impl);
}

struct KivString {
    KivStringTag tag = KivStringTag::Dead;
    union Payload {
        WTF::StringImpl* engine;
        HostString host;
    } payload {.host = {}};

    static KivString dead() { return {}; }
    static KivString empty() { return KivString {KivStringTag::Empty, {.host = {}}}; }
    // Takes over one reference.
    static KivString adopt_engine(WTF::StringImpl* impl) { return KivString {KivStringTag::EngineString, {.host = {reinterpret_cast<uint64_t>(impl), 0}}}; }
    static KivString host(HostString host) { return KivString {KivStringTag::HostString, {.host = host}}; }
    // Literals; Latin-1 or UTF-16 only.
    static KivString static_latin1(std::string_view text) { return KivString {KivStringTag::StaticHostString, {.host = HostString::latin1(text)}}; }

    bool is_dead() const { return tag == KivStringTag::Dead; }
    bool is_engine() const { return tag == KivStringTag::EngineString; }
    const EngineStringHeader* engine_header() const { return EngineStringHeader::of(payload.engine); }
    // Code units (bytes for 8-bit and UTF-8 text).
    size_t length() const
    {
        switch (tag) {
        case KivStringTag::EngineString: return engine_header()->length;
        case KivStringTag::HostString:
        case KivStringTag::StaticHostString: return payload.host.is_empty() ? 0 : payload.host.len;
        default: return 0;
        }
    }
    bool is_8bit_engine() const { return is_engine() && (engine_header()->flags & 4); }
    // The characters of an engine string (8-bit or 16-bit as is_8bit_engine says); writable for the
    // uninitialised creators, whose caller fills them before anyone else sees them.
    void* engine_characters() const { return const_cast<void*>(engine_header()->characters); }

    // Engine-facing conversions (defined in the engine area).
    static KivString fromJS(JSC::JSGlobalObject* global, EncodedJSValue value);
    EncodedJSValue toJS(JSC::JSGlobalObject* global) const;
    EncodedJSValue transferToJS(JSC::JSGlobalObject* global);
    // Leaves EngineString, HostString and StaticHostString records Empty.
    WTF::String transferToWTFString();
    // The transfer's conversion without touching the record.
    WTF::String toWTFString() const;
    // A string of its own (referenced, copied, or adopting an allocated buffer).
    WTF::String toOwnedWTFString() const;

    void ref() const
    {
        if (is_engine())
            engine_string_ref(payload.engine);
    }
    // Releases what the record owns and leaves it Dead.
    void deref()
    {
        if (is_engine())
            engine_string_deref(payload.engine);
        *this = dead();
    }
};
static_assert(sizeof(KivString) == 24);

// Engine strings that cross threads must not be atoms or symbols: replaces one by an isolated copy.
void KivString__toThreadSafe(KivString* string);

// Script value to KivString: a string is referenced, anything else converted by toString (which may
// run script; the caller checks for an exception). False (and Dead) when no string came out.
bool KivString__fromJS(JSC::JSGlobalObject* global, EncodedJSValue value, KivString* out);
// KivString to script value; the record keeps its ownership. Dead throws the string-too-long error.
EncodedJSValue KivString__toJS(JSC::JSGlobalObject* global, const KivString* string);
// The same, consuming the record (an engine string's reference moves into the result).
EncodedJSValue KivString__transferToJS(KivString* string, JSC::JSGlobalObject* global);

// Creation from native characters. Never throws: failures are Dead. Safe on any thread.
KivString KivString__fromBytes(const char* bytes, size_t length);
KivString KivString__fromUTF8(const char* bytes, size_t length);
KivString KivString__createLatin1(const char* bytes, size_t length);
KivString KivString__createUTF16(const char16_t* units, size_t length);
// Every unit must be at most 0xFF (the caller has checked).
KivString KivString__createLatin1FromUTF16(const char16_t* units, size_t length);
KivString KivString__createUninitializedLatin1(size_t length);
KivString KivString__createUninitializedUTF16(size_t length);
// Atoms belong to the calling thread's atom table.
KivString KivString__createAtomLatin1(const char* bytes, size_t length);
KivString KivString__createAtomFromUTF8(const char* bytes, size_t length);

// External strings over the caller's characters (length below 2^31; the caller checks).
using ExternalStringRelease = void (*)(void* context, void* characters, size_t length);
KivString KivString__createStaticExternal(const void* characters, size_t length, bool is_latin1);
KivString KivString__createExternal(const void* characters, size_t length, bool is_latin1, void* context, ExternalStringRelease release);
// Buffers from the runtime allocator; the engine string frees them.
KivString KivString__adoptLatin1(char* bytes, size_t length);
KivString KivString__adoptUTF16(char16_t* units, size_t length);

// Script values from text, on the global object's thread.
EncodedJSValue JSString__fromUTF8(JSC::JSGlobalObject* global, const char* bytes, size_t length);
EncodedJSValue KivString__parseJSON(JSC::JSGlobalObject* global, KivString* string);
EncodedJSValue KivString__createArray(JSC::JSGlobalObject* global, const KivString* strings, size_t count);

// UTF-8 size of an engine string (a surrogate unit counts 2 bytes, so a pair counts 4).
uint64_t WTFString__utf8ByteLength(const WTF::StringImpl* impl);

// Throws the Error with code ERR_STRING_TOO_LONG ("Cannot create a string longer than 2147483647
// characters").
void JSGlobalObject__throwStringTooLongError(JSC::JSGlobalObject* global);

}  // namespace kiv
