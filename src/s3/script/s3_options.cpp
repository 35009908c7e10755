/*
 * Reads S3 settings out of a script's options object and lays them over a base. Small readers each
 * fetch one property, check its type and range, and fill an optional that stays untouched when the
 * property is absent. They share one convention: true means carry on, whether or not a value was
 * found, and false means an exception is pending. The merge calls them in a fixed order and stops
 * at the first failure. Credentials are shared and immutable, so changes go into a copy that
 * replaces the shared pointer only at the end.
 */
#include "s3/script/s3_options.h"

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/StringObject.h>

#include <cmath>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/error_builders.h"
#include "engine/kiv_string.h"
#include "startup/env_loader.h"

namespace kiv::s3_script {

namespace {

using JSC::JSValue;

// The lookup can run a getter or proxy trap of the script, so callers must check for an exception
// before using the result.
JSValue property(JSC::JSGlobalObject* global, JSC::JSObject* object, const char* name)
{
    JSC::VM& vm = global->vm();
    return object->get(global, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(name)));
}

// An option's value: absent when missing or undefined (or null, when null counts as absent).
enum class Read : uint8_t { Absent, Given, Threw };
// Splits a lookup into three outcomes, so that a throwing getter is not mistaken for a missing
// option. `value` is meaningful only for Given.
Read read_option(JSC::JSGlobalObject* global, JSC::JSObject* object, const char* name, bool null_is_absent, JSValue& value)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    value = property(global, object, name);
    RETURN_IF_EXCEPTION(scope, Read::Threw);
    if (value.isUndefined() || (null_is_absent && value.isNull()))
        return Read::Absent;
    return Read::Given;
}

// Missing, undefined, null and "" are not given; a string (or String object) is its UTF-8 text;
// anything else fails with the argument-type error. False with an exception pending.
bool read_string(JSC::JSGlobalObject* global, JSC::JSObject* object, const char* name, std::optional<std::string>& out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue value;
    // Absent returns true with `out` untouched, while Threw returns false; the readers below use
    // the same line.
    if (Read read = read_option(global, object, name, true, value); read != Read::Given)
        return read == Read::Absent;
    if (!value.isString() && !(value.isObject() && value.getObject()->inherits<JSC::StringObject>())) {
        Host::throwInvalidArgTypeError(scope, global, WTF::String::fromLatin1(name), "string"_s, value);
        return false;
    }
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    // An empty string counts as not given, so accessKeyId: "" keeps the base's key and cannot
    // clear it.
    if (text.isEmpty())
        return true;
    out = bridge::utf8_from_string(text);
    return true;
}

// Null is not absent here: it fails the type check and is reported as "object". Nothing is
// coerced, so 0 and "true" are refused too.
bool read_boolean(JSC::JSGlobalObject* global, JSC::JSObject* object, const char* name, std::optional<bool>& out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue value;
    if (Read read = read_option(global, object, name, false, value); read != Read::Given)
        return read == Read::Absent;
    if (!value.isBoolean()) {
        // typeof gives "object" for an array, so arrays are named separately to make the message
        // useful.
        WTF::String type = JSC::isArray(global, value) ? WTF::String("array"_s) : WTF::String(JSC::jsTypeStringForValue(global, value)->value(global));
        RETURN_IF_EXCEPTION(scope, false);
        std::string message = format_message("The \"{}\" property must be of type {}, got {}", { name, "boolean", bridge::utf8_from_string(type) });
        throw_with_code(global, ErrorCode::ERR_INVALID_ARG_TYPE, message);
        return false;
    }
    out = value.asBoolean();
    return true;
}

// An integer option checked against [lower, upper] (upper < 0: none).
bool read_integer(JSC::JSGlobalObject* global, JSC::JSObject* object, const char* name, double lower, double upper, std::optional<int64_t>& out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue value;
    if (Read read = read_option(global, object, name, false, value); read != Read::Given)
        return read == Read::Absent;
    double number = value.isNumber() ? value.asNumber() : 0;
    // Non-numbers and fractions share this branch, and the message then asks for "number" or
    // "integer" accordingly. NaN lands here as well, since it never compares equal to itself.
    if (!value.isNumber() || std::trunc(number) != number) {
        KivString received = JSValue__describeForError(global, JSValue::encode(value));
        RETURN_IF_EXCEPTION(scope, false);
        std::string description = bridge::utf8_from_string(received.transferToWTFString());
        throw_with_code(global, ErrorCode::ERR_INVALID_ARG_TYPE,
            format_message("The \"{}\" property must be of type {}. Received {}", { name, value.isNumber() ? "integer" : "number", description }));
        return false;
    }
    // Both bounds are inclusive. A partSize of 1024 gives "It must be >= 5242880 and <=
    // 5368709120. Received 1024".
    if (number < lower || (upper >= 0 && number > upper)) {
        std::string bound = upper >= 0 ? format_message(">= {} and <= {}.", { std::to_string(int64_t(lower)), std::to_string(int64_t(upper)) })
                                       : format_message(">= {}.", { std::to_string(int64_t(lower)) });
        // Below 2^53 in magnitude the number prints as a plain integer; larger ones are formatted
        // as doubles, because a cast to int64_t could overflow.
        std::string received = std::abs(number) < 9.007199254740992e15 ? std::to_string(int64_t(number)) : std::to_string(number);
        std::string message = "The value of \"" + std::string(name) + "\" is out of range. It must be " + bound + " Received " + received;
        throw_with_code(global, ErrorCode::ERR_OUT_OF_RANGE, message);
        return false;
    }
    out = int64_t(number);
    return true;
}

// Reads an option that must name one member of a fixed set; `from_text` maps the text and `list`
// is only for the message. Null counts as absent, but unlike read_string a String object is
// refused. An unknown name is reported with the argument-type code, not the range one.
template<typename Member>
bool read_member(JSC::JSGlobalObject* global, JSC::JSObject* object, const char* name, std::optional<Member> (*from_text)(std::string_view), std::string_view list, std::optional<Member>& out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue value;
    if (Read read = read_option(global, object, name, true, value); read != Read::Given)
        return read == Read::Absent;
    if (!value.isString()) {
        throw_with_code(global, ErrorCode::ERR_INVALID_ARG_TYPE, format_message("{} must be a string", { name }));
        return false;
    }
    std::string text = bridge::utf8_from_string(value.toWTFString(global));
    RETURN_IF_EXCEPTION(scope, false);
    std::optional<Member> member = from_text(text);
    if (!member) {
        throw_with_code(global, ErrorCode::ERR_INVALID_ARG_TYPE, format_message("{} must be one of {}", { name, list }));
        return false;
    }
    out = member;
    return true;
}

// A CR or LF inside the value would end the header line early. On that failure `out` already holds
// the refused text, so callers must stop on false.
bool read_header_text(JSC::JSGlobalObject* global, JSC::JSObject* object, const char* name, std::optional<std::string>& out)
{
    if (!read_string(global, object, name, out))
        return false;
    if (out && out->find_first_of("\r\n") != std::string::npos) {
        throw_with_code(global, ErrorCode::ERR_INVALID_ARG_TYPE, std::string(name) + " must not contain newline characters (CR/LF)");
        return false;
    }
    return true;
}

}  // namespace

void throw_with_code(JSC::JSGlobalObject* global, ErrorCode code, std::string_view message)
{
    // When no error object comes back, nothing is thrown here.
    if (EncodedJSValue error = JSGlobalObject::create_error_with_code(global, code, message))
        JSGlobalObject::throw_value(global, error);
}

S3Settings S3Settings__fromEnvironment()
{
    // The environment is read on the first call only, and every result shares this one credentials
    // object. Virtual-hosted style is not taken from the environment and keeps its default.
    static const std::shared_ptr<const S3Credentials> environment = [] {
        const EnvLoader::S3Credentials& source = EnvLoader::process().get_s3_credentials();
        auto credentials = std::make_shared<S3Credentials>();
        credentials->access_key_id = source.access_key_id;
        credentials->secret_access_key = source.secret_access_key;
        credentials->region = source.region;
        credentials->endpoint = source.endpoint;
        credentials->bucket = source.bucket;
        credentials->session_token = source.session_token;
        credentials->insecure_http = source.insecure_http;
        return credentials;
    }();
    S3Settings settings;
    settings.credentials = environment;
    return settings;
}

// `out` is reset before `base` is copied, so `base` must not refer to `out.settings`.
// `base.credentials` must be set when options is an object, because it is dereferenced. After a
// false return `out` may be partly filled and should be discarded.
bool S3Options__merge(JSC::JSGlobalObject* global, const S3Settings& base, bool given, JSValue options, S3MergedOptions& out)
{
    out = S3MergedOptions();
    out.settings = base;
    if (!given || !options.isObject())
        return true;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = options.getObject();
    // A working copy: other clients and files may hold the base's credentials, so edits must not
    // reach them.
    S3Credentials credentials = *base.credentials;
    std::optional<std::string> text;

    // The reset matters because read_string leaves `text` alone for an absent option, and a
    // moved-from value would otherwise be stored in the next field. Giving a value counts as a
    // change even when it equals the old one.
    auto credential = [&](const char* name, std::string& field) {
        text.reset();
        if (!read_string(global, object, name, text))
            return false;
        if (text) {
            field = std::move(*text);
            out.credentials_changed = true;
        }
        return true;
    };
    if (!credential("accessKeyId", credentials.access_key_id) || !credential("secretAccessKey", credentials.secret_access_key) || !credential("region", credentials.region))
        return false;
    {
        // The raw value is kept because read_string yields only text, while the error for a
        // refused endpoint reports the script value.
        JSValue value = property(global, object, "endpoint");
        RETURN_IF_EXCEPTION(scope, false);
        text.reset();
        if (!read_string(global, object, "endpoint", text))
            return false;
        if (text) {
            // The endpoint text also decides between plain HTTP and HTTPS, so both fields of the
            // local copy are passed together.
            if (!S3Endpoint__reduce(*text, credentials.endpoint, credentials.insecure_http)) {
                Host::throwInvalidArgTypeError(scope, global, "endpoint"_s, "string"_s, value);
                return false;
            }
            out.credentials_changed = true;
        }
    }
    if (!credential("bucket", credentials.bucket))
        return false;
    std::optional<bool> flag;
    if (!read_boolean(global, object, "virtualHostedStyle", flag))
        return false;
    if (flag) {
        credentials.virtual_hosted_style = *flag;
        out.credentials_changed = true;
    }
    if (!credential("sessionToken", credentials.session_token))
        return false;

    std::optional<int64_t> number;
    // S3's limits for a multipart part: 5 MiB (5 * 1048576) and 5 GiB (5 * 1073741824).
    constexpr double min_part = 5242880, max_part = 5368709120;
    // pageSize and partSize set the same field; partSize is read later and wins when both are
    // given.
    if (!read_integer(global, object, "pageSize", min_part, max_part, number))
        return false;
    if (number)
        out.settings.upload.part_size = uint64_t(*number);
    number.reset();
    if (!read_integer(global, object, "partSize", min_part, max_part, number))
        return false;
    if (number)
        out.settings.upload.part_size = uint64_t(*number);
    // Without this reset a partSize of 5242880 would carry over to an absent queueSize and set it
    // to 255.
    number.reset();
    if (!read_integer(global, object, "queueSize", 1, -1, number))
        return false;
    // queueSize has no upper limit for the script but is stored in eight bits, so 1000 becomes
    // 255; a bare cast would turn 256 into 0. An oversized retry is refused instead.
    if (number)
        out.settings.upload.queue_size = uint8_t(std::min<int64_t>(*number, 255));
    number.reset();
    if (!read_integer(global, object, "retry", 0, 255, number))
        return false;
    if (number)
        out.settings.upload.retry = uint8_t(*number);
    // These two readers write straight into the merged settings, so an absent option keeps the
    // base's value.
    if (!read_member(global, object, "acl", S3Acl__fromText, kS3AclList, out.settings.acl))
        return false;
    if (!read_member(global, object, "storageClass", S3StorageClass__fromText, kS3StorageClassList, out.settings.storage_class))
        return false;
    // These three belong to the merged result and not to S3Settings, so they are never inherited
    // from `base`.
    if (!read_header_text(global, object, "contentDisposition", out.content_disposition) || !read_header_text(global, object, "type", out.content_type)
        || !read_header_text(global, object, "contentEncoding", out.content_encoding))
        return false;
    // Cleared so that a given virtualHostedStyle does not also decide requestPayer.
    flag.reset();
    if (!read_boolean(global, object, "requestPayer", flag))
        return false;
    if (flag)
        out.settings.request_payer = *flag;
    // With no credential option given, the result goes on sharing the base's object and allocates
    // nothing.
    if (out.credentials_changed)
        out.settings.credentials = std::make_shared<const S3Credentials>(std::move(credentials));
    return true;
}

}  // namespace kiv::s3_script
