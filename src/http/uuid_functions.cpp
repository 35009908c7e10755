/*
 * Turns script arguments into 16 UUID bytes and returns them as text, a Buffer or base64. Each of
 * the two host functions checks its arguments first, with read_output choosing the form, then
 * fills the bytes and ends in result_of. The name-based function keeps nothing between calls. The
 * time-based one shares a last timestamp and a counter between all threads, guarded by a mutex.
 * Bad arguments leave through throw_coded or an equivalent throw, with an empty return value.
 */
#include "http/uuid_functions.h"

#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include <JavaScriptCore/DateInstance.h>
#include <JavaScriptCore/JSCInlines.h>

#include "base/base64.h"
#include "base/uuid.h"
#include "buffer/buffer_class.h"
#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "vm/virtual_machine.h"

namespace kiv::http_client {

namespace {

using JSC::JSValue;
using UuidBytes = std::array<uint8_t, 16>;

// The value text is the dashed form; it serves as the default and also answers to the name "hex".
enum class Output : uint8_t { text, buffer, base64, base64url };

constexpr const char* unknown_encoding = "Encoding must be one of base64, base64url, hex, or buffer";

// Returns the empty value so that a host function can throw and leave in one return statement.
JSC::EncodedJSValue throw_coded(JSC::JSGlobalObject* global, ErrorCode code, std::string_view message)
{
    JSGlobalObject::throw_value(global, JSGlobalObject::create_error_with_code(global, code, message));
    return {};
}

// The encoding argument: true when it is usable (or not a string, which gives the default).
bool read_output(JSC::JSGlobalObject* global, JSValue value, Output& output)
{
    // Set before the type check, so the caller's variable is initialised on each path, even for an
    // unknown name.
    output = Output::text;
    if (!value.isString())
        return true;
    // Resolving the string can throw, so callers test for an exception before they look at the
    // returned bool.
    WTF::String name = value.toWTFString(global);
    if (name == "hex"_s)
        output = Output::text;
    else if (name == "buffer"_s)
        output = Output::buffer;
    else if (name == "base64"_s)
        output = Output::base64;
    else if (name == "base64url"_s)
        output = Output::base64url;
    else
        return false;
    return true;
}

std::string base64_of(const UuidBytes& bytes, bool url)
{
    const base64::EncoderConfig& config = url ? base64::url_safe_no_pad : base64::standard;
    // Sized by the encoder's own estimate, then cut to what it reports as written. Sixteen bytes
    // need 22 base64 characters, or 24 where padding is written.
    std::string out(base64::encoded_len(config, bytes.size()), '\0');
    std::string_view written = base64::encode(config, { out.data(), out.size() }, { reinterpret_cast<const char*>(bytes.data()), bytes.size() });
    out.resize(written.size());
    return out;
}

JSC::EncodedJSValue result_of(JSC::JSGlobalObject* global, const UuidBytes& uuid, Output output)
{
    JSC::VM& vm = global->vm();
    switch (output) {
    case Output::buffer:
        return JSValue::encode(buffer::create_buffer(global, uuid.data(), uuid.size()));
    case Output::base64:
        return JSValue::encode(JSC::jsString(vm, bridge::string_from_utf8(base64_of(uuid, false))));
    case Output::base64url:
        return JSValue::encode(JSC::jsString(vm, bridge::string_from_utf8(base64_of(uuid, true))));
    case Output::text:
        break;
    }
    // The 36 characters are 32 hex digits and 4 dashes. The parameter uuid does not hide the
    // namespace here, since a name before :: is looked up only among namespaces and types.
    return JSValue::encode(JSC::jsString(vm, bridge::string_from_utf8(std::string_view(uuid::format(uuid).data(), 36))));
}

// Reduces the name to a byte string and the namespace to 16 bytes, then hashes both through
// new_v5. Missing arguments are reported first, then a bad encoding, then wrong types, so that
// order decides which error a call with several mistakes gets.
JSC_DEFINE_HOST_FUNCTION(randomUUIDv5, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue name = frame->argument(0);
    JSValue space = frame->argument(1);
    if (name.isUndefinedOrNull())
        return throw_coded(global, ErrorCode::ERR_INVALID_ARG_TYPE, "The \"name\" argument must be specified");
    if (frame->argumentCount() < 2 || space.isUndefinedOrNull())
        return throw_coded(global, ErrorCode::ERR_INVALID_ARG_TYPE, "The \"namespace\" argument must be specified");
    Output output;
    bool known = read_output(global, frame->argument(2), output);
    RETURN_IF_EXCEPTION(scope, {});
    if (!known)
        return throw_coded(global, ErrorCode::ERR_UNKNOWN_ENCODING, unknown_encoding);
    std::string name_bytes;
    // One record serves both arguments. This works because the name's bytes are copied into
    // name_bytes before the namespace refills it.
    ArrayBufferViewRecord record;
    if (name.isString()) {
        name_bytes = bridge::utf8_from_string(name.toWTFString(global));
        RETURN_IF_EXCEPTION(scope, {});
    } else if (JSValue__asArrayBuffer(JSValue::encode(name), global, &record)) {
        name_bytes.assign(reinterpret_cast<const char*>(record.ptr), record.byte_len);
    } else {
        return throw_coded(global, ErrorCode::ERR_INVALID_ARG_TYPE, "The \"name\" argument must be of type string or BufferSource");
    }
    UuidBytes space_bytes {};
    if (space.isString()) {
        std::string text = bridge::utf8_from_string(space.toWTFString(global));
        RETURN_IF_EXCEPTION(scope, {});
        // The length alone decides how the string is read: 36 characters must parse as a UUID, and
        // any other length is looked up as a namespace name. A failure of either gives the same
        // error.
        std::optional<UuidBytes> found = text.size() == 36 ? uuid::parse(text) : uuid::namespace_by_name(text);
        if (!found)
            return throw_coded(global, ErrorCode::ERR_INVALID_ARG_VALUE, "Invalid UUID format for namespace");
        space_bytes = *found;
    } else if (JSValue__asArrayBuffer(JSValue::encode(space), global, &record)) {
        if (record.byte_len != 16)
            return throw_coded(global, ErrorCode::ERR_INVALID_ARG_VALUE, "Namespace must be exactly 16 bytes");
        std::memcpy(space_bytes.data(), record.ptr, 16);
    } else {
        return throw_coded(global, ErrorCode::ERR_INVALID_ARG_TYPE, "The \"namespace\" argument must be a string or buffer");
    }
    uint8_t name_space[16];
    std::memcpy(name_space, space_bytes.data(), 16);
    return result_of(global, kiv::Uuid::new_v5(name_space, name_bytes), output);
}

// Guards the two variables below. Reading the old timestamp and taking a counter value must be one
// step, or two threads in the same millisecond could get the same sequence.
std::mutex v7_lock;
uint64_t v7_last_timestamp = 0;
uint32_t v7_counter = 0;

// Takes an encoding with an optional timestamp after it, or a timestamp alone. The bytes are then
// the time, a 12-bit sequence and random bits, with the version and variant marks set between
// them.
JSC_DEFINE_HOST_FUNCTION(randomUUIDv7, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    auto* global = JSC::jsCast<Host::GlobalObject*>(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Output output = Output::text;
    // Stays the empty value, which tests false, when no timestamp is given; the clock is used
    // then. An undefined argument counts as not given, but null does not and ends in the type
    // error.
    JSValue timestamp_value;
    JSValue first = frame->argument(0);
    if (first.isString()) {
        bool known = read_output(global, first, output);
        RETURN_IF_EXCEPTION(scope, {});
        if (!known)
            return throw_coded(global, ErrorCode::ERR_UNKNOWN_ENCODING, unknown_encoding);
        if (frame->argumentCount() > 1 && !frame->argument(1).isUndefined())
            timestamp_value = frame->argument(1);
    } else if (frame->argumentCount() == 1 && !first.isUndefined()) {
        timestamp_value = first;
    }
    uint64_t timestamp;
    if (timestamp_value) {
        if (auto* date = JSC::jsDynamicCast<JSC::DateInstance*>(timestamp_value)) {
            double time = date->internalNumber();
            // An invalid Date holds NaN, and converting NaN or a negative double to an unsigned
            // integer is undefined, so both become 0.
            timestamp = std::isnan(time) || time < 0 ? 0 : uint64_t(time);
        } else {
            if (!timestamp_value.isNumber()) {
                JSGlobalObject::throw_invalid_arg_type_received(global, "timestamp", "number", JSValue::encode(timestamp_value));
                return {};
            }
            double number = timestamp_value.asNumber();
            bool integer = std::isfinite(number) && std::trunc(number) == number;
            // The upper limit is 2^53 - 1, the largest safe integer in a double. NaN, infinities
            // and 1.5 get the "an integer" message, while -1 gets the range message. What passes
            // converts to uint64_t exactly.
            if (!integer || number < 0 || number > 9007199254740991.0) {
                std::string received = bridge::utf8_from_string(timestamp_value.toWTFString(global));
                return throw_coded(global, ErrorCode::ERR_OUT_OF_RANGE,
                    std::string("The value of \"timestamp\" is out of range. It must be ") + (integer ? ">= 0 && <= 9007199254740991" : "an integer") + ". Received " + received);
            }
            timestamp = uint64_t(number);
        }
    } else {
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        int64_t ms = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
        timestamp = ms < 0 ? 0 : uint64_t(ms);
    }
    uint64_t random = 0;
    VirtualMachine* machine = global->virtualMachine();
    std::span<const uint8_t> bytes = machine ? machine->rare().random_bytes(8) : std::span<const uint8_t>();
    if (bytes.size() == 8)
        std::memcpy(&random, bytes.data(), 8);
    uint32_t sequence;
    {
        std::lock_guard guard(v7_lock);
        uint64_t last = v7_last_timestamp;
        v7_last_timestamp = timestamp;
        // The comparison is with the previous call alone: timestamps 5, 5, 6, 5 get the sequences
        // 0, 1, 0, 0.
        if (last != timestamp)
            v7_counter = 0;
        sequence = v7_counter++;
    }
    UuidBytes uuid;
    // Writes the low 48 bits, most significant byte first, so that comparing UUIDs byte by byte
    // compares their times. 0x0123456789AB becomes 01 23 45 67 89 AB.
    for (int i = 0; i < 6; i++)
        uuid[i] = uint8_t(timestamp >> ((5 - i) * 8));
    // The high nibble is version 7 and the low one holds bits 8 to 11 of the sequence; the next
    // byte holds the low 8 bits. Sequence 0x1A5 gives 71 A5.
    uuid[6] = uint8_t(0x70 | ((sequence >> 8) & 0x0F));
    uuid[7] = uint8_t(sequence & 0xFF);
    // The top two bits are the variant, binary 10, which leaves six for random data. The loop
    // below adds random bytes 1 to 7, for 62 random bits in total.
    uuid[8] = uint8_t(0x80 | (random & 0x3F));
    for (int i = 1; i < 8; i++)
        uuid[8 + i] = uint8_t(random >> (i * 8));
    return result_of(global, uuid, output);
}

}  // namespace

void register_uuid_functions()
{
    Host::register_kiv_function("randomUUIDv5", randomUUIDv5);
    Host::register_kiv_function("randomUUIDv7", randomUUIDv7);
}

}  // namespace kiv::http_client
