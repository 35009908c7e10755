#include "http/uuid_functions.h"

#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include <JavaScriptCore/DateInstance.h>
#include <JavaScriptCore/JSCInlines.h>

#include "buffer/buffer_class.h"
#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "sys/text_helpers.h"
#include "sys/uuid_v5.h"
#include "vm/virtual_machine.h"

namespace kiv::http_client {

namespace {

using JSC::JSValue;
using UuidBytes = std::array<uint8_t, 16>;

enum class Output : uint8_t { text, buffer, base64, base64url };

constexpr const char* unknown_encoding = "Encoding must be one of base64, base64url, hex, or buffer";

JSC::EncodedJSValue throw_coded(JSC::JSGlobalObject* global, ErrorCode code, std::string_view message)
{
    JSGlobalObject::throw_value(global, JSGlobalObject::create_error_with_code(global, code, message));
    return {};
}

// The encoding argument: true when it is usable (or not a string, which gives the default).
bool read_output(JSC::JSGlobalObject* global, JSValue value, Output& output)
{
    output = Output::text;
    if (!value.isString())
        return true;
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

std::string uuid_text(const UuidBytes& uuid)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < 16; i++) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[uuid[i] >> 4];
        text += digits[uuid[i] & 15];
    }
    return text;
}

std::string base64_of(const UuidBytes& bytes, bool url)
{
    const char* digits = url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_" : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t n = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += digits[n >> 18];
        out += digits[(n >> 12) & 63];
        out += digits[(n >> 6) & 63];
        out += digits[n & 63];
    }
    // 16 bytes: one byte is left.
    uint32_t n = uint32_t(bytes[i]) << 16;
    out += digits[n >> 18];
    out += digits[(n >> 12) & 63];
    if (!url)
        out += "==";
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
    return JSValue::encode(JSC::jsString(vm, bridge::string_from_utf8(uuid_text(uuid))));
}

bool parse_uuid_text(std::string_view text, UuidBytes& out)
{
    if (text.size() != 36)
        return false;
    size_t byte = 0;
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return false;
            i++;
            continue;
        }
        int high = strings::hex_digit_value(uint8_t(text[i])), low = strings::hex_digit_value(uint8_t(text[i + 1]));
        if (high < 0 || low < 0)
            return false;
        out[byte++] = uint8_t(high * 16 + low);
        i += 2;
    }
    return true;
}

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] + 32) : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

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
        static constexpr std::pair<const char*, const char*> predefined[] = {
            { "dns", "6ba7b810-9dad-11d1-80b4-00c04fd430c8" },
            { "url", "6ba7b811-9dad-11d1-80b4-00c04fd430c8" },
            { "oid", "6ba7b812-9dad-11d1-80b4-00c04fd430c8" },
            { "x500", "6ba7b814-9dad-11d1-80b4-00c04fd430c8" },
        };
        bool found = false;
        if (text.size() == 36) {
            found = parse_uuid_text(text, space_bytes);
        } else {
            for (auto& [label, value] : predefined) {
                if (equals_ignoring_case(text, label))
                    found = parse_uuid_text(value, space_bytes);
            }
        }
        if (!found)
            return throw_coded(global, ErrorCode::ERR_INVALID_ARG_VALUE, "Invalid UUID format for namespace");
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

std::mutex v7_lock;
uint64_t v7_last_timestamp = 0;
uint32_t v7_counter = 0;

JSC_DEFINE_HOST_FUNCTION(randomUUIDv7, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    auto* global = JSC::jsCast<Host::GlobalObject*>(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Output output = Output::text;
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
            timestamp = std::isnan(time) || time < 0 ? 0 : uint64_t(time);
        } else {
            if (!timestamp_value.isNumber()) {
                JSGlobalObject::throw_invalid_arg_type_received(global, "timestamp", "number", JSValue::encode(timestamp_value));
                return {};
            }
            double number = timestamp_value.asNumber();
            bool integer = std::isfinite(number) && std::trunc(number) == number;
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
        if (last != timestamp)
            v7_counter = 0;
        sequence = v7_counter++;
    }
    UuidBytes uuid;
    for (int i = 0; i < 6; i++)
        uuid[i] = uint8_t(timestamp >> ((5 - i) * 8));
    uuid[6] = uint8_t(0x70 | ((sequence >> 8) & 0x0F));
    uuid[7] = uint8_t(sequence & 0xFF);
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
