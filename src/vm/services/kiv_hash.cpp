/*
 * Builds the `hash` function of the runtime's namespace object: called directly it computes
 * Wyhash, and its properties offer the other algorithms. Every entry point goes through `run`,
 * which turns the first argument into bytes with `read_data`, the second into a 64-bit seed with
 * `read_seed`, and passes both to a small lambda that calls the algorithm. Algorithms with a
 * 32-bit result return a number and those with a 64-bit result a BigInt.
 * `register_namespace_member` registers `create`, which assembles the function and its properties.
 */
#include "vm/services/kiv_hash.h"

#include <string>
#include <string_view>
#include <zlib.h>

#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSBigInt.h>

#include "base/hash_functions.h"
#include "base/wyhash.h"
#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"

namespace kiv::kiv_hash {

namespace {

// The bytes an argument stands for; `owned` keeps the UTF-8 of a string alive. False with an
// exception pending.
bool read_data(JSC::JSGlobalObject* global, JSC::CallFrame* frame, std::string& owned, std::string_view& bytes)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // A call without arguments hashes zero bytes. An explicit `undefined` does not: it falls
    // through to the string conversion and hashes the text "undefined".
    if (frame->argumentCount() == 0) {
        bytes = {};
        return true;
    }
    JSC::JSValue value = frame->uncheckedArgument(0);
    // A view contributes only its own window, not the whole buffer beneath it. The bytes are
    // borrowed, which works because `read_seed` runs no script that could detach the buffer before
    // the hash is done.
    if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value)) {
        if (view->isDetached()) {
            scope.release();
            (void)JSGlobalObject::throw_message(global, "ArrayBuffer conversion error");
            return false;
        }
        auto span = view->span();
        bytes = std::string_view(reinterpret_cast<const char*>(span.data()), span.size());
        return true;
    }
    if (auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(value)) {
        JSC::ArrayBuffer* impl = buffer->impl();
        if (!impl || impl->isDetached()) {
            scope.release();
            (void)JSGlobalObject::throw_message(global, "ArrayBuffer conversion error");
            return false;
        }
        bytes = std::string_view(static_cast<const char*>(impl->data()), impl->byteLength());
        return true;
    }
    // Everything else is hashed as its string form, so 123 and "123" give the same result. The
    // conversion may run user code or throw, as it does for a symbol.
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    WTF::CString utf8 = text.utf8();
    // `utf8` dies when this function returns, so the bytes are copied into the caller's string
    // before `bytes` is pointed at them.
    owned.assign(utf8.data(), utf8.length());
    bytes = owned;
    return true;
}

// The seed: 0 without one or for anything but a number or a BigInt; an int32 sign-extended, a
// BigInt's low 64 bits, another number only when it is a whole number from 1 to 2^51 - 1.
uint64_t read_seed(JSC::CallFrame* frame)
{
    if (frame->argumentCount() < 2)
        return 0;
    JSC::JSValue value = frame->uncheckedArgument(1);
    // -1 becomes 0xFFFFFFFFFFFFFFFF. An algorithm with a 32-bit seed then keeps the low half,
    // 0xFFFFFFFF.
    if (value.isInt32())
        return static_cast<uint64_t>(static_cast<int64_t>(value.asInt32()));
    if (value.isBigInt())
        return JSC::JSBigInt::toBigUInt64(value);
    if (value.isNumber()) {
        double number = value.asNumber();
        // The range tests come first so that the cast is defined; NaN fails them. The round trip
        // through `uint64_t` rejects fractions: 3000000000 is accepted, 1.5 yields 0.
        if (number >= 1 && number <= 2251799813685247.0 && number == static_cast<double>(static_cast<uint64_t>(number)))
            return static_cast<uint64_t>(number);
    }
    return 0;
}

// The value is unsigned, so a hash with its top bit set comes out as a positive number: 0xFFFFFFFF
// is 4294967295.
JSC::EncodedJSValue number_result(uint32_t value) { return JSC::JSValue::encode(JSC::jsNumber(value)); }
// A double is exact only up to 2^53, so a 64-bit hash needs a BigInt to keep all its bits.
JSC::EncodedJSValue bigint_result(JSC::JSGlobalObject* global, uint64_t value) { return JSC::JSValue::encode(JSC::JSBigInt::createFrom(global, value)); }

// `owned` lives here so that a converted string outlasts the call to `hash`; the lambda must not
// keep `bytes` beyond it. If reading the data failed, the seed is not read and the empty value
// passes the pending exception on.
template<typename Hash>
JSC::EncodedJSValue run(JSC::JSGlobalObject* global, JSC::CallFrame* frame, Hash&& hash)
{
    std::string owned;
    std::string_view bytes;
    if (!read_data(global, frame, owned, bytes))
        return {};
    return hash(bytes, read_seed(frame));
}

JSC_DEFINE_HOST_FUNCTION(hashWyhash, (JSC::JSGlobalObject * g, JSC::CallFrame* f))
{
    return run(g, f, [&](std::string_view b, uint64_t seed) { return bigint_result(g, Wyhash::one_shot(seed, b)); });
}
JSC_DEFINE_HOST_FUNCTION(hashAdler32, (JSC::JSGlobalObject * g, JSC::CallFrame* f))
{
    // The second argument is read like a seed; the checksum always starts from 1.
    return run(g, f, [&](std::string_view b, uint64_t) { return number_result(hash::adler32(1, b)); });
}
JSC_DEFINE_HOST_FUNCTION(hashCrc32, (JSC::JSGlobalObject * g, JSC::CallFrame* f))
{
    // zlib picks its carry-less multiply kernel once this call has read the CPU's features;
    // deflateInit and inflateInit do so too, but a checksum may come first.
    ::crc32(0, Z_NULL, 0);
    return run(g, f, [&](std::string_view b, uint64_t seed) {
        // The low 32 bits of the seed are the starting checksum, so the CRC of one piece can be
        // passed as the seed for the next to get the CRC of both joined. Empty input returns that
        // starting value unchanged.
        uLong crc = static_cast<uint32_t>(seed);
        const auto* data = reinterpret_cast<const Bytef*>(b.data());
        size_t left = b.size();
        // zlib takes the length as a 32-bit `uInt`, so longer input is fed in pieces of at most 1
        // GiB: 2.5 GiB takes three calls.
        while (left > 0) {
            uInt chunk = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
            crc = ::crc32(crc, data, chunk);
            data += chunk;
            left -= chunk;
        }
        return number_result(static_cast<uint32_t>(crc));
    });
}
// Both CityHash entries ignore the seed.
JSC_DEFINE_HOST_FUNCTION(hashCity32, (JSC::JSGlobalObject * g, JSC::CallFrame* f))
{
    return run(g, f, [&](std::string_view b, uint64_t) { return number_result(hash::city_hash32(b)); });
}
JSC_DEFINE_HOST_FUNCTION(hashCity64, (JSC::JSGlobalObject * g, JSC::CallFrame* f))
{
    return run(g, f, [&](std::string_view b, uint64_t) { return bigint_result(g, hash::city_hash64(b)); });
}
JSC_DEFINE_HOST_FUNCTION(hashXx32, (JSC::JSGlobalObject * g, JSC::CallFrame* f))
{
    return run(g, f, [&](std::string_view b, uint64_t seed) { return number_result(hash::xxhash32(static_cast<uint32_t>(seed), b)); });
}
JSC_DEFINE_HOST_FUNCTION(hashXx64, (JSC::JSGlobalObject * g, JSC::CallFrame* f))
{
    return run(g, f, [&](std::string_view b, uint64_t seed) { return bigint_result(g, hash::xxhash64(seed, b)); });
}
// Only the low 32 bits of the seed are used although the result has 64, so the seeds 0 and
// 4294967296n give the same hash.
JSC_DEFINE_HOST_FUNCTION(hashXx3, (JSC::JSGlobalObject * g, JSC::CallFrame* f))
{
    return run(g, f, [&](std::string_view b, uint64_t seed) { return bigint_result(g, hash::xxhash3(static_cast<uint32_t>(seed), b)); });
}
// The Murmur functions take the data first and the seed second, the reverse of the seeded hashes
// above.
JSC_DEFINE_HOST_FUNCTION(hashMurmur32v2, (JSC::JSGlobalObject * g, JSC::CallFrame* f))
{
    return run(g, f, [&](std::string_view b, uint64_t seed) { return number_result(hash::murmur2_32(b, static_cast<uint32_t>(seed))); });
}
JSC_DEFINE_HOST_FUNCTION(hashMurmur32v3, (JSC::JSGlobalObject * g, JSC::CallFrame* f))
{
    return run(g, f, [&](std::string_view b, uint64_t seed) { return number_result(hash::murmur3_32(b, static_cast<uint32_t>(seed))); });
}
JSC_DEFINE_HOST_FUNCTION(hashMurmur64v2, (JSC::JSGlobalObject * g, JSC::CallFrame* f))
{
    return run(g, f, [&](std::string_view b, uint64_t seed) { return bigint_result(g, hash::murmur64a(b, seed)); });
}
JSC_DEFINE_HOST_FUNCTION(hashRapidhash, (JSC::JSGlobalObject * g, JSC::CallFrame* f))
{
    return run(g, f, [&](std::string_view b, uint64_t seed) { return bigint_result(g, hash::rapidhash(seed, b)); });
}

// The function object doubles as the container for the other algorithms, so `hash(x)` and
// `hash.wyhash(x)` run the same code.
JSC::JSValue create(Host::GlobalObject* global, JSC::JSObject*)
{
    JSC::VM& vm = global->vm();
    auto* hash = JSC::JSFunction::create(vm, global, 1, "hash"_s, hashWyhash, JSC::ImplementationVisibility::Public);
    struct Row {
        ASCIILiteral name;
        JSC::NativeFunction function;
    };
    // A further algorithm needs a host function and a row here. The reported length is 1 for all
    // of them, as the seed is optional.
    const Row rows[] = {
        { "wyhash"_s, hashWyhash }, { "adler32"_s, hashAdler32 }, { "crc32"_s, hashCrc32 },
        { "cityHash32"_s, hashCity32 }, { "cityHash64"_s, hashCity64 }, { "xxHash32"_s, hashXx32 },
        { "xxHash64"_s, hashXx64 }, { "xxHash3"_s, hashXx3 }, { "murmur32v2"_s, hashMurmur32v2 },
        { "murmur32v3"_s, hashMurmur32v3 }, { "murmur64v2"_s, hashMurmur64v2 }, { "rapidhash"_s, hashRapidhash },
    };
    for (const Row& row : rows) {
        JSC::Identifier name = JSC::Identifier::fromString(vm, row.name);
        hash->putDirect(vm, name, JSC::JSFunction::create(vm, global, 1, name.string(), row.function, JSC::ImplementationVisibility::Public));
    }
    return hash;
}

}  // namespace

// Passes the address of `create`, not a finished object, so no function objects are built by this
// line itself.
void register_namespace_member()
{
    Host::register_kiv_lazy("hash", &create);
}

}  // namespace kiv::kiv_hash
