// The members of the namespace object that do their own work in this layer: build facts, byte
// allocation, line search, blocking sleep, executable search, footprint shrinking and the top-level
// directory. Members owned by other subsystems are registered by them.

#include <cerrno>
#include <climits>
#include <cmath>
#include <ctime>
#include <unistd.h>

#include <JavaScriptCore/JSArrayBufferView.h>

#include "engine/partial_matching.h"
#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "engine/kiv_namespace.h"
#include "engine/kiv_string_width.h"
#include "engine/property_readers.h"
#include "engine/vm_services.h"
#include "sys/build_facts.h"
#include "sys/env_map.h"
#include "sys/path.h"
#include "sys/which.h"

namespace kiv::Host {

namespace {

using JSC::JSValue;
namespace JSGlobalObject = kiv::JSGlobalObject;

JSC::JSValue string_of(JSC::VM& vm, std::string_view text)
{
    return JSC::jsString(vm, bridge::string_from_utf8(text));
}

// Converting an object can run script and throw, so callers must check for an exception before
// they use the result. The explicit length keeps any NUL characters inside the text.
std::string utf8_of(JSC::JSGlobalObject* global, JSValue value)
{
    auto text = value.toWTFString(global).utf8();
    return std::string(text.data(), text.length());
}

// Takes the size as a number only, with no conversion: the string "5" is refused. The bytes of the
// new array are uninitialised, so a script has to write them before it relies on their content.
JSC_DEFINE_HOST_FUNCTION(kivAllocUnsafe, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSValue size = frame->argument(0);
    // Sizes beyond the int32 range arrive as doubles, so both forms are checked. 0 and 4294967295
    // are accepted; 1.5 fails the trunc test, and NaN fails the comparisons. Negative zero
    // compares equal to 0, so only the signbit test catches it.
    bool valid = size.isInt32() ? size.asInt32() >= 0
                                : size.isDouble() && size.asDouble() >= 0 && size.asDouble() <= 4294967295.0 && std::trunc(size.asDouble()) == size.asDouble() && !std::signbit(size.asDouble());
    if (!valid) {
        JSGlobalObject::throw_message(global, "Expected a positive number");
        // The empty value tells the engine that an exception is pending, so it is returned only
        // after a throw.
        return {};
    }
    size_t length = size.isInt32() ? static_cast<size_t>(size.asInt32()) : static_cast<size_t>(size.asDouble());
    EncodedJSValue array = JSUint8Array__createUninitialized(global, length);
    if (array == js_value::empty) {
        auto scope = DECLARE_THROW_SCOPE(global->vm());
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    return static_cast<JSC::EncodedJSValue>(array);
}

// Finds the next line feed at or after an optional byte offset. The result is counted from the
// start of the bytes, not from the offset, and -1 means that there is none.
JSC_DEFINE_HOST_FUNCTION(kivIndexOfLine, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (frame->argumentCount() == 0)
        return JSValue::encode(JSC::jsNumber(-1));
    ArrayBufferViewRecord bytes;
    // An argument that does not give bytes counts as having no line feed.
    if (!JSValue__asArrayBuffer(bridge::encode(frame->uncheckedArgument(0)), global, &bytes))
        return JSValue::encode(JSC::jsNumber(-1));
    // A null pointer is treated as zero bytes, so the loop below does not run.
    size_t length = bytes.ptr ? bytes.byte_len : 0;
    size_t i = 0;
    if (frame->argumentCount() > 1) {
        auto scope = DECLARE_THROW_SCOPE(global->vm());
        double offset = frame->uncheckedArgument(1).toIntegerOrInfinity(global);
        RETURN_IF_EXCEPTION(scope, {});
        // For 10 bytes, -3 starts at 0, 3.7 at 3, and 10 or Infinity at the end, which gives -1.
        i = offset <= 0 ? 0 : offset >= static_cast<double>(length) ? length : static_cast<size_t>(offset);
    }
    const uint8_t* data = bytes.ptr;
    while (i < length) {
        // Control bytes and the start of any non-ASCII sequence.
        size_t j = i;
        // Jumps over plain ASCII in one run; a line feed is below 0x20 and so stops it.
        while (j < length && data[j] >= 0x20 && data[j] < 0x80)
            j++;
        if (j >= length)
            break;
        uint8_t byte = data[j];
        if (byte == 0x0A)
            return JSValue::encode(JSC::jsNumber(static_cast<double>(j)));
        // Another control byte is stepped over alone, a lead byte together with its whole
        // sequence. For the bytes 61 09 C3 A9 0A the scan stops at 1 (tab), goes on from 2, stops
        // at C3, goes on from 4 and returns 4. A sequence cut off at the end moves `i` past
        // `length`, which ends the loop.
        if (byte < 0x80)
            i = j + 1;
        else if ((byte & 0xE0) == 0xC0)
            i = j + 2;
        else if ((byte & 0xF0) == 0xE0)
            i = j + 3;
        else if ((byte & 0xF8) == 0xF0)
            i = j + 4;
        else
            i = j + 1;
    }
    return JSValue::encode(JSC::jsNumber(-1));
}

// Blocks the calling thread for the whole time, so no other script runs on it meanwhile.
JSC_DEFINE_HOST_FUNCTION(kivSleepSync, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (frame->argumentCount() == 0) {
        JSGlobalObject::throw_not_enough_arguments(global, "sleepSync", 1, 0);
        return {};
    }
    JSValue argument = frame->uncheckedArgument(0);
    if (!argument.isNumber()) {
        JSGlobalObject::throw_invalid_argument_type(global, "sleepSync", "milliseconds", "number");
        return {};
    }
    int32_t milliseconds;
    if (argument.isInt32()) {
        milliseconds = argument.asInt32();
    } else {
        double value = argument.asDouble();
        // Clamped before the cast, because casting a double outside the int32 range is undefined
        // in C++. NaN becomes 0, 2.9 becomes 2, and -0.5 becomes 0 and so passes the negative
        // check below.
        milliseconds = std::isnan(value) ? 0 : value >= 2147483647.0 ? INT32_MAX : value <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(value);
    }
    if (milliseconds < 0) {
        JSGlobalObject::throw_message(global, "argument to sleepSync must not be negative, got " + std::to_string(milliseconds));
        return {};
    }
    // 1500 ms becomes 1 second and 500000000 nanoseconds.
    struct timespec wanted = { milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L };
    struct timespec remaining;
    // A signal can end nanosleep early; sleeping again for the remainder keeps the total at least
    // as long as asked. Zero skips the call.
    while (milliseconds && ::nanosleep(&wanted, &remaining) == -1 && errno == EINTR)
        wanted = remaining;
    return JSValue::encode(JSC::jsUndefined());
}

// Searches the process's PATH from the top-level directory unless the options object replaces
// either one. A command that is not found gives null, not an exception.
JSC_DEFINE_HOST_FUNCTION(kivWhich, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() == 0) {
        JSGlobalObject::throw_message(global, "which: expected 1 argument, got 0");
        return {};
    }
    JSValue command = frame->uncheckedArgument(0);
    // Checked before the conversion, which would otherwise search for a program called "undefined"
    // or "null".
    if (command.isUndefinedOrNull())
        return JSValue::encode(JSC::jsNull());
    std::string name = utf8_of(global, command);
    RETURN_IF_EXCEPTION(scope, {});
    if (name.empty())
        return JSValue::encode(JSC::jsNull());
    // The limit counts UTF-8 bytes, not characters: 1023 is the longest name accepted.
    if (name.size() >= 1024) {
        JSGlobalObject::throw_message(global, "bin path is too long");
        return {};
    }
    std::string search_path(EnvMap::process().get("PATH").value_or(""));
    std::string directory = top_level_directory();
    if (frame->argumentCount() > 1 && frame->uncheckedArgument(1).isObject()) {
        JSC::JSObject* options = JSC::asObject(frame->uncheckedArgument(1));
        // Reading an option can run a getter, and converting it can run script, so each step is
        // followed by its own exception check.
        JSValue path = options->get(global, JSC::Identifier::fromString(vm, "PATH"_s));
        RETURN_IF_EXCEPTION(scope, {});
        // An absent or undefined option keeps the default taken above; an empty string does
        // replace it.
        if (!path.isUndefined()) {
            search_path = utf8_of(global, path);
            RETURN_IF_EXCEPTION(scope, {});
        }
        JSValue cwd = options->get(global, JSC::Identifier::fromString(vm, "cwd"_s));
        RETURN_IF_EXCEPTION(scope, {});
        if (!cwd.isUndefined()) {
            directory = utf8_of(global, cwd);
            RETURN_IF_EXCEPTION(scope, {});
        }
    }
    // The result is only a view, so it is made into a script string while this buffer still
    // exists.
    char buffer[PATH_MAX];
    std::optional<std::string_view> found = which(std::span<char>(buffer, sizeof buffer), search_path, directory, name);
    if (!found)
        return JSValue::encode(JSC::jsNull());
    return JSValue::encode(string_of(vm, *found));
}

JSC_DEFINE_HOST_FUNCTION(kivShrink, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    VM__shrinkFootprint(&global->vm());
    return JSValue::encode(JSC::jsUndefined());
}

}  // namespace

// Called once, from register_kiv_namespace. Each name must be a row of the matching kind, or the
// process stops at start-up.
void register_kiv_namespace_members()
{
    register_kiv_lazy("version", [](GlobalObject* global, JSC::JSObject*) { return string_of(global->vm(), build_facts::version); });
    register_kiv_lazy("revision", [](GlobalObject* global, JSC::JSObject*) { return string_of(global->vm(), build_facts::revision); });
    register_kiv_lazy("version_with_sha", [](GlobalObject* global, JSC::JSObject*) {
        // Gives "v", the full version, and the first nine characters of the revision in
        // parentheses.
        std::string text = "v" + std::string(build_facts::version_full) + " (" + std::string(build_facts::revision.substr(0, 9)) + ")";
        return string_of(global->vm(), text);
    });
    // Read on first use and then kept, so a later change of the top-level directory does not show
    // in a value already read.
    register_kiv_lazy("cwd", [](GlobalObject* global, JSC::JSObject*) { return string_of(global->vm(), top_level_directory()); });
    register_kiv_function("allocUnsafe", kivAllocUnsafe);
    register_kiv_function("indexOfLine", kivIndexOfLine);
    register_kiv_function("sleepSync", kivSleepSync);
    register_kiv_function("which", kivWhich);
    register_kiv_function("shrink", kivShrink);
    register_kiv_comparison_members();
    register_kiv_string_width();
}

}  // namespace kiv::Host
