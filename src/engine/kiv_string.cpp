/*
 * Converts text between native characters, counted engine strings and script values, using
 * KivString as the carrier in both directions. Native bytes are validated, copied, decoded or
 * adopted into a StringImpl, and its single reference is then moved into a record. Going the other
 * way, a record yields a WTF String or a JS value, by reference, copy, borrow or adoption
 * depending on its tag. Failure travels as a null String or a Dead record, and a Dead record turns
 * into an exception when it is converted to a script value. The transfer methods consume the
 * record, while toJS leaves its ownership in place.
 */
#include "engine/kiv_string.h"

#include <JavaScriptCore/JSONObject.h>
#include <wtf/text/AtomString.h>
#include <wtf/text/ExternalStringImpl.h>

#include <mimalloc.h>

#include "engine/bridge_internal.h"
#include "sys/release_rules.h"

namespace kiv {

using bridge::decode;
using bridge::encode;
using WTF::String;
using WTF::StringImpl;

// The default, 2^32-1, lies above the engine's own maximum, so it restricts nothing until a lower
// value is stored.
std::atomic<uint64_t> stringAllocationLimit {4294967295ull};

// The header's inline code reads length, characters and flags straight from engine memory, and
// is_8bit_engine tests the literal 4. If the engine's layout or flag values shifted, those reads
// would silently return wrong data, so the build stops here instead.
static_assert(offsetof(EngineStringHeader, length) == 4);
static_assert(offsetof(EngineStringHeader, characters) == 8);
static_assert(offsetof(EngineStringHeader, flags) == StringImpl::flagsOffset());
static_assert(offsetof(EngineStringHeader, characters) == StringImpl::dataOffset());
static_assert(StringImpl::flagIs8Bit() == 4 && StringImpl::flagIsAtom() == 16 && StringImpl::flagIsSymbol() == 32);

// With the default limit this gives 2147483647; with a stored limit of 1000 it gives 1000. Relaxed
// order is enough because the number stands alone and no other data is published through it.
static uint64_t effective_limit() { return std::min<uint64_t>(stringAllocationLimit.load(std::memory_order_relaxed), max_latin1_length); }

// leakRef gives up the pointer without lowering the count, and adopt_engine takes over that same
// reference, so the count stays unchanged across the move.
static KivString from_impl(RefPtr<StringImpl>&& impl)
{
    if (!impl)
        return KivString::dead();
    return KivString::adopt_engine(impl.leakRef());
}

static KivString from_string(String&& string)
{
    // Null and empty differ here: a null String becomes Dead, while an empty one still has an impl
    // and becomes an EngineString of length 0.
    if (string.isNull())
        return KivString::dead();
    return from_impl(string.releaseImpl());
}

// The engine's static empty string, with one more reference (tag EngineString, length 0).
static KivString shared_empty()
{
    StringImpl* impl = StringImpl::empty();
    impl->ref();
    return KivString::adopt_engine(impl);
}

// ---- reference counting ----

void WTFStringImpl__destroy(StringImpl* impl) { StringImpl::destroy(impl); }

// Atoms and symbols are tied to per-thread tables, so either flag (16 or 32, mask 48) makes the
// answer false.
bool WTFStringImpl__isThreadSafe(const StringImpl* impl) { return !(EngineStringHeader::of(impl)->flags & (StringImpl::flagIsAtom() | StringImpl::flagIsSymbol())); }

StringImpl* WTFStringImpl__ensureHash(StringImpl* impl)
{
    // The call is made for its side effect: the hash is computed on first use and kept in the
    // upper bits of the flags field, where later readers find it.
    impl->hash();
    return impl;
}

// Swaps the record's reference for one to an isolated copy. When isolatedCopy returns a different
// string, the record takes the new reference first and the old one is then released, which may
// destroy the old string. Raw StringImpl pointers taken from the record earlier must not be used
// afterwards.
void KivString__toThreadSafe(KivString* string)
{
    if (!string->is_engine())
        return;
    StringImpl* impl = string->payload.engine;
    Ref<StringImpl> copy = impl->isolatedCopy();
    if (copy.ptr() == impl)
        return;  // the extra reference goes with `copy`
    string->payload.engine = &copy.leakRef();
    engine_string_deref(impl);
}

// ---- HostString to engine strings ----

static String decode_utf8(const HostString& host)
{
    auto* bytes = static_cast<const char8_t*>(host.address());
    uint64_t limit = effective_limit();
    // The limit applies to UTF-16 units, not bytes. Valid UTF-8 never has more units than bytes,
    // so the count is needed only when the byte length already exceeds the limit. With a limit of
    // 10, four 3-byte characters (12 bytes, 4 units) pass, while 12 ASCII bytes (12 units) give a
    // null String.
    if (host.len > limit && ::simdutf::utf16_length_from_utf8(reinterpret_cast<const char*>(bytes), host.len) > limit)
        return String();
    return String::fromUTF8ReplacingInvalidSequences(std::span(bytes, host.len));
}

static void free_adopted(const void* address)
{
    // The mask clears the tag bits so that mi_free gets the plain pointer. The buffer must
    // therefore come from mimalloc.
    mi_free(reinterpret_cast<void*>(reinterpret_cast<uint64_t>(address) & HostString::free_mask));
}

// The view is not changed by the conversion and still holds its address afterwards. An allocated
// Latin-1 or UTF-16 view must therefore be converted through here only once, because the resulting
// string, or the too-long path, frees the buffer.
String HostString::toExternalWTFString() const
{
    if (is_empty())
        return String();
    if (is_utf8())
        return decode_utf8(*this);
    bool too_long = len > max_latin1_length || len > stringAllocationLimit.load(std::memory_order_relaxed);
    if (is_allocated()) {
        if (too_long) {
            // Converting an allocated view consumes its buffer even when no string results, so it
            // is freed here; the caller gets only a null String and has nothing left to release.
            free_adopted(address());
            return String();
        }
        auto release = [](ExternalStringImpl*, void* buffer, unsigned) { free_adopted(buffer); };
        if (is_utf16())
            return String(Ref<StringImpl>(ExternalStringImpl::create(std::span(static_cast<const char16_t*>(address()), len), WTF::ExternalStringImplFreeFunction(WTFMove(release)))));
        return String(Ref<StringImpl>(ExternalStringImpl::create(std::span(static_cast<const LChar*>(address()), len), WTF::ExternalStringImplFreeFunction(WTFMove(release)))));
    }
    if (too_long)
        return String();
    // The new string points at the borrowed characters, so they must stay alive and unchanged for
    // as long as anything holds a reference to it.
    if (is_utf16())
        return String(StringImpl::createWithoutCopying(std::span(static_cast<const char16_t*>(address()), len)));
    return String(StringImpl::createWithoutCopying(std::span(static_cast<const LChar*>(address()), len)));
}

// Allocates through the "try" variant, so running out of memory gives null, which callers turn
// into a null String or Dead. The length is in code units and is scaled to bytes only for the
// memcpy.
template<typename Char>
static RefPtr<StringImpl> try_copy(const Char* characters, size_t length)
{
    std::span<Char> out;
    RefPtr<StringImpl> impl = StringImpl::tryCreateUninitialized(length, out);
    if (impl)
        std::memcpy(out.data(), characters, length * sizeof(Char));
    return impl;
}

// Reads the characters and never frees them, even when the allocated bit is set, so the owner of
// the view stays responsible for the buffer.
String Host::toStringCopy(HostString host)
{
    if (host.is_empty())
        return String();
    if (host.is_utf8())
        return decode_utf8(host);
    if (host.is_utf16()) {
        // The 16-bit maximum, 2147483635, is 12 units below the 8-bit one, so each width needs its
        // own check.
        if (host.len > max_utf16_length)
            return String();
        return String(try_copy(static_cast<const char16_t*>(host.address()), host.len));
    }
    if (host.len > max_latin1_length)
        return String();
    return String(try_copy(static_cast<const LChar*>(host.address()), host.len));
}

// ---- KivString to engine strings ----

static String static_atom(const HostString& host)
{
    // Static text goes through the calling thread's atom table, so converting the same literal
    // repeatedly on one thread yields the same shared string while that atom is alive, instead of
    // a new copy each time.
    if (host.is_empty())
        return String();
    if (host.is_utf16())
        return AtomString(std::span(static_cast<const char16_t*>(host.address()), host.len)).releaseString();
    return AtomString(std::span(static_cast<const LChar*>(host.address()), host.len)).releaseString();
}

String KivString::toWTFString() const
{
    switch (tag) {
    // Constructing a String from the raw pointer adds a reference, so the record keeps its own.
    case KivStringTag::EngineString: return String(payload.engine);
    case KivStringTag::HostString: return payload.host.toExternalWTFString();
    case KivStringTag::StaticHostString: return static_atom(payload.host);
    default: return String();
    }
}

String KivString::transferToWTFString()
{
    switch (tag) {
    case KivStringTag::EngineString: {
        // adoptRef takes the record's reference without raising the count. The record must be
        // reset to Empty, or a later deref would release that reference a second time.
        String result(adoptRef(payload.engine));
        *this = empty();
        return result;
    }
    case KivStringTag::HostString:
    case KivStringTag::StaticHostString: {
        String result = toWTFString();
        *this = empty();
        return result;
    }
    default: return String();
    }
}

String KivString::toOwnedWTFString() const
{
    switch (tag) {
    case KivStringTag::EngineString: return String(payload.engine);
    case KivStringTag::HostString:
        // Only an allocated Latin-1 or UTF-16 buffer can be taken over as it is. UTF-8 has to be
        // decoded into new storage, and borrowed characters are copied so that the result does not
        // depend on their lifetime.
        if (payload.host.is_allocated() && !payload.host.is_utf8())
            return payload.host.toExternalWTFString();
        return Host::toStringCopy(payload.host);
    case KivStringTag::StaticHostString: return Host::toStringCopy(payload.host);
    default: return String();
    }
}

// ---- script values ----

void JSGlobalObject__throwStringTooLongError(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* error = bridge::create_error_with_code(global, JSC::ErrorType::Error, "ERR_STRING_TOO_LONG"_s,
        "Cannot create a string longer than 2147483647 characters"_s);
    JSC::throwException(global, scope, error);
}

KivString KivString::fromJS(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    JSC::JSValue v = decode(value);
    String string;
    // A value that is already a string is read directly; other values go through toString, which
    // can run script. Assigning to the local String takes a reference, so the text stays valid
    // independently of the JS cell.
    if (v.isString())
        string = JSC::asString(v)->value(global).data;  // resolves a rope
    else
        string = v.toWTFString(global);
    if (string.isNull())
        return dead();
    // Empty text is stored as the Empty tag and holds no engine reference, unlike the native
    // creators, which return a counted empty string.
    if (string.isEmpty())
        return empty();
    return from_string(WTFMove(string));
}

bool KivString__fromJS(JSC::JSGlobalObject* global, EncodedJSValue value, KivString* out)
{
    *out = KivString::fromJS(global, value);
    return !out->is_dead();
}

EncodedJSValue KivString::toJS(JSC::JSGlobalObject* global) const
{
    JSC::VM& vm = global->vm();
    switch (tag) {
    case KivStringTag::Dead:
        JSGlobalObject__throwStringTooLongError(global);
        return js_value::empty;
    case KivStringTag::EngineString: return encode(JSC::jsString(vm, String(payload.engine)));
    case KivStringTag::HostString: {
        // The script string can outlive the native characters, so they are copied rather than
        // borrowed. An empty view produces a null String, which the next line maps to the engine's
        // empty string.
        String copy = Host::toStringCopy(payload.host);
        return encode(copy.isNull() ? JSC::jsEmptyString(vm) : JSC::jsString(vm, WTFMove(copy)));
    }
    case KivStringTag::StaticHostString: {
        String atom = static_atom(payload.host);
        return encode(atom.isNull() ? JSC::jsEmptyString(vm) : JSC::jsString(vm, WTFMove(atom)));
    }
    case KivStringTag::Empty: return encode(JSC::jsEmptyString(vm));
    }
    return js_value::empty;
}

EncodedJSValue KivString__toJS(JSC::JSGlobalObject* global, const KivString* string)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    EncodedJSValue result = string->toJS(global);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return result;
}

// Ownership is moved into a local and the record marked Dead before the JS string is made, so a
// later deref of the record does nothing. Unlike transferToWTFString, which leaves Empty, a second
// transfer from the same record throws the string-too-long error.
EncodedJSValue KivString::transferToJS(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    switch (tag) {
    case KivStringTag::Dead:
        JSGlobalObject__throwStringTooLongError(global);
        return js_value::empty;
    case KivStringTag::Empty: return encode(JSC::jsEmptyString(vm));
    case KivStringTag::EngineString: {
        String moved(adoptRef(payload.engine));
        *this = dead();
        return encode(JSC::jsString(vm, WTFMove(moved)));
    }
    case KivStringTag::HostString:
    case KivStringTag::StaticHostString: {
        // Going through toOwnedWTFString lets an allocated Latin-1 or UTF-16 buffer move into the
        // script string without a copy.
        String owned = toOwnedWTFString();
        *this = dead();
        return encode(owned.isNull() ? JSC::jsEmptyString(vm) : JSC::jsString(vm, WTFMove(owned)));
    }
    }
    return js_value::empty;
}

EncodedJSValue KivString__transferToJS(KivString* string, JSC::JSGlobalObject* global) { return string->transferToJS(global); }

// ---- creation ----

KivString KivString__createLatin1(const char* bytes, size_t length)
{
    // Length 0 still gives an EngineString, so callers may read engine_header() on any result that
    // is not Dead.
    if (!length)
        return shared_empty();
    if (length > max_latin1_length)
        return KivString::dead();
    return from_impl(try_copy(reinterpret_cast<const LChar*>(bytes), length));
}

KivString KivString__createUTF16(const char16_t* units, size_t length)
{
    if (!length)
        return shared_empty();
    if (length > max_utf16_length)
        return KivString::dead();
    return from_impl(try_copy(units, length));
}

// Valid UTF-8, sized exactly before the one allocation; null when too long or out of memory.
static RefPtr<StringImpl> valid_utf8_to_utf16(const char* bytes, size_t length, size_t units)
{
    // The caller must pass the exact count from utf16_length_from_utf8 for the same bytes, since
    // the buffer has no slack and the converter does not validate. For example, a 3-byte character
    // needs 1 unit and a 4-byte one needs 2.
    if (units > max_utf16_length)
        return nullptr;
    std::span<char16_t> out;
    RefPtr<StringImpl> impl = StringImpl::tryCreateUninitialized(units, out);
    if (!impl)
        return nullptr;
    [[maybe_unused]] size_t written = ::simdutf::convert_valid_utf8_to_utf16(bytes, length, out.data());
    return impl;
}

KivString KivString__fromUTF8(const char* bytes, size_t length)
{
    // Malformed input takes the slower decoder, which substitutes replacement characters instead
    // of failing. Valid input continues below to the exactly sized conversion.
    if (!::simdutf::validate_utf8(bytes, length)) {
        String decoded = String::fromUTF8ReplacingInvalidSequences(std::span(reinterpret_cast<const char8_t*>(bytes), length));
        if (decoded.isNull())
            return KivString::dead();
        if (decoded.isEmpty())
            return KivString::empty();
        return from_string(WTFMove(decoded));
    }
    size_t units = ::simdutf::utf16_length_from_utf8(bytes, length);
    if (!units)
        return shared_empty();
    return from_impl(valid_utf8_to_utf16(bytes, length, units));
}

KivString KivString__fromBytes(const char* bytes, size_t length)
{
    // ASCII is tested first because KivString__fromUTF8 stores valid text as 16-bit units: "hello"
    // takes 5 bytes of characters by this route and 10 by the other.
    if (::simdutf::validate_ascii(bytes, length))
        return KivString__createLatin1(bytes, length);
    return KivString__fromUTF8(bytes, length);
}

KivString KivString__createLatin1FromUTF16(const char16_t* units, size_t length)
{
    if (!length)
        return shared_empty();
    if (length > max_latin1_length)
        return KivString::dead();
    std::span<LChar> out;
    RefPtr<StringImpl> impl = StringImpl::tryCreateUninitialized(length, out);
    if (!impl)
        return KivString::dead();
    // The caller guarantees every unit fits; the count is not needed.
    [[maybe_unused]] size_t written = ::simdutf::convert_valid_utf16_to_latin1(units, length, reinterpret_cast<char*>(out.data()));
    return from_impl(WTFMove(impl));
}

KivString KivString__createUninitializedLatin1(size_t length)
{
    // Length 0 returns the engine's shared static empty string, so the caller has nothing to fill
    // and must not write to it.
    if (!length)
        return shared_empty();
    if (length > max_latin1_length)
        return KivString::dead();
    std::span<LChar> out;
    // The span is dropped; the caller reaches the same memory through engine_characters() and must
    // fill all of it before the string is read, hashed or shared.
    return from_impl(StringImpl::tryCreateUninitialized(length, out));
}

KivString KivString__createUninitializedUTF16(size_t length)
{
    if (!length)
        return shared_empty();
    if (length > max_utf16_length)
        return KivString::dead();
    std::span<char16_t> out;
    return from_impl(StringImpl::tryCreateUninitialized(length, out));
}

KivString KivString__createAtomLatin1(const char* bytes, size_t length)
{
    if (!length)
        return from_string(String(emptyAtom().string()));
    if (length > max_latin1_length)
        return KivString::dead();
    // The atom table copies the characters when it has no equal atom yet.
    AtomString atom(std::span(reinterpret_cast<const LChar*>(bytes), length));
    return from_string(atom.releaseString());
}

KivString KivString__createAtomFromUTF8(const char* bytes, size_t length)
{
    // The bytes are passed on as Latin-1, which matches UTF-8 only for ASCII. A two-byte "é" (C3
    // A9) would become two characters, so non-ASCII input gives Dead.
    if (!::simdutf::validate_ascii(bytes, length))
        return KivString::dead();
    return KivString__createAtomLatin1(bytes, length);
}

KivString KivString__createStaticExternal(const void* characters, size_t length, bool is_latin1)
{
    // The release callback does nothing, so the characters must outlive every reference to the
    // string. For 16-bit text, length counts units, not bytes.
    if (is_latin1)
        return from_impl(ExternalStringImpl::create(std::span(static_cast<const LChar*>(characters), length), [](ExternalStringImpl*, void*, unsigned) {}));
    return from_impl(ExternalStringImpl::create(std::span(static_cast<const char16_t*>(characters), length), [](ExternalStringImpl*, void*, unsigned) {}));
}

KivString KivString__createExternal(const void* characters, size_t length, bool is_latin1, void* context, ExternalStringRelease release)
{
    // The engine reports a byte size that includes its header; the caller wants its own count.
    auto on_release = [context, release, length](ExternalStringImpl*, void* buffer, unsigned) { release(context, buffer, length); };
    // The callback runs when the last reference is dropped, on the thread that drops it, so both
    // context and release must stay usable until then and from that thread.
    if (is_latin1)
        return from_impl(ExternalStringImpl::create(std::span(static_cast<const LChar*>(characters), length), WTFMove(on_release)));
    return from_impl(ExternalStringImpl::create(std::span(static_cast<const char16_t*>(characters), length), WTFMove(on_release)));
}

KivString KivString__adoptLatin1(char* bytes, size_t length)
{
    // The buffer belongs to the string from this call on, and the caller must neither free nor
    // change it. Its characters are used in place.
    return from_impl(ExternalStringImpl::create(std::span(reinterpret_cast<const LChar*>(bytes), length),
        [](ExternalStringImpl*, void* buffer, unsigned) { free_adopted(buffer); }));
}

KivString KivString__adoptUTF16(char16_t* units, size_t length)
{
    return from_impl(ExternalStringImpl::create(std::span(static_cast<const char16_t*>(units), length),
        [](ExternalStringImpl*, void* buffer, unsigned) { free_adopted(buffer); }));
}

EncodedJSValue JSString__fromUTF8(JSC::JSGlobalObject* global, const char* bytes, size_t length)
{
    JSC::VM& vm = global->vm();
    if (!length)
        return encode(JSC::jsEmptyString(vm));
    // This check counts bytes, before any decoding, so 900 million 3-byte characters (2.7 billion
    // bytes) are refused although they would need only 900 million units.
    if (length > max_latin1_length) {
        JSGlobalObject__throwOutOfMemoryError(global);
        return js_value::empty;
    }
    if (::simdutf::validate_ascii(bytes, length)) {
        // One-character strings come from the VM's shared table instead of a new allocation.
        if (length == 1)
            return encode(JSC::jsSingleCharacterString(vm, static_cast<LChar>(bytes[0])));
        return encode(JSC::jsString(vm, String(std::span(reinterpret_cast<const LChar*>(bytes), length))));
    }
    String decoded;
    // Valid input (the common case) is converted in one exactly sized pass.
    if (::simdutf::validate_utf8(bytes, length))
        decoded = String(valid_utf8_to_utf16(bytes, length, ::simdutf::utf16_length_from_utf8(bytes, length)));
    else
        decoded = String::fromUTF8ReplacingInvalidSequences(std::span(reinterpret_cast<const char8_t*>(bytes), length));
    // Null here means the allocation failed or the text needs more than max_utf16_length units;
    // either way the script sees an out-of-memory error.
    if (decoded.isNull()) {
        JSGlobalObject__throwOutOfMemoryError(global);
        return js_value::empty;
    }
    return encode(JSC::jsString(vm, WTFMove(decoded)));
}

EncodedJSValue KivString__parseJSON(JSC::JSGlobalObject* global, KivString* string)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    String text = string->toOwnedWTFString();
    // Dead and Empty records arrive as null; parsing "" instead makes them fail as ordinary
    // malformed JSON.
    if (text.isNull())
        text = emptyString();
    JSC::JSValue result = JSC::JSONParse(global, text);
    // Malformed text can come back as an empty value with nothing thrown, so a SyntaxError is
    // raised here, but only when no exception is pending, to keep an earlier one intact.
    if (!result && !scope.exception())
        JSC::throwSyntaxError(global, scope, "Failed to parse JSON"_s);
    // This check also handles pending VM traps, such as a termination request, which can become an
    // exception at this point.
    if (vm.hasExceptionsAfterHandlingTraps())
        return js_value::empty;
    return encode(result);
}

EncodedJSValue KivString__createArray(JSC::JSGlobalObject* global, const KivString* strings, size_t count)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr, count);
    if (!array) {
        if (!scope.exception())
            JSC::throwOutOfMemoryError(global, scope);
        return js_value::empty;
    }
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    for (size_t i = 0; i < count; ++i) {
        // A Dead entry throws, and the partly filled array is then abandoned. toJS leaves each
        // record's ownership alone, so the caller still has to release all of them, on success or
        // failure.
        JSC::JSValue element = decode(strings[i].toJS(global));
        RETURN_IF_EXCEPTION(scope, js_value::empty);
        // Defines an own element directly, so setters on the prototype chain are not run.
        array->putDirectIndex(global, i, element);
        RETURN_IF_EXCEPTION(scope, js_value::empty);
    }
    return encode(array);
}

uint64_t WTFString__utf8ByteLength(const StringImpl* impl)
{
    if (!impl || !impl->length())
        return 0;
    if (impl->is8Bit()) {
        auto span = impl->span8();
        // Latin-1 characters from 0x80 up take two bytes in UTF-8, so "aé" has length 2 but counts
        // 3.
        return ::simdutf::utf8_length_from_latin1(reinterpret_cast<const char*>(span.data()), span.size());
    }
    auto span = impl->span16();
    return ::simdutf::utf8_length_from_utf16(span.data(), span.size());
}

namespace {

// The system layer's text records release the engine strings they hold through this; installed at
// load time, before any engine string can exist.
const bool engine_string_destroyer_installed = [] {
    engine_string::set_destroyer([](EngineStringImpl* impl) { StringImpl::destroy(reinterpret_cast<StringImpl*>(impl)); });
    return true;
}();

}  // namespace

}  // namespace kiv
