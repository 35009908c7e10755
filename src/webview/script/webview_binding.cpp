// The binding object of internal:webview over the engine-free core: strings in and out, no state.

#include "webview/script/webview_binding.h"

#include "engine/config.h"

#include <JavaScriptCore/JSCInlines.h>

#include <array>
#include <cstdlib>
#include <string>

#include "engine/global_object.h"
#include "webview/backend.h"
#include "webview/script/script_values.h"
#include "webview/chrome_discovery.h"
#include "webview/key_tables.h"
#include "webview/webkit/shm_region.h"

namespace kiv::webview_script {

namespace {

using JSC::JSValue;

// Gives an empty view both for an unset variable and for one set to nothing; a caller that must
// tell them apart passes `present`, as findChrome does. The view points into the process
// environment and copies nothing, so it holds only until that variable is changed.
std::string_view environment(const char* name, bool* present = nullptr)
{
    const char* value = std::getenv(name);
    if (present)
        *present = value != nullptr;
    return value ? std::string_view(value) : std::string_view();
}

// Takes a MarkedArgumentBuffer because the garbage collector can see the values in it while later
// ones are still being allocated. Building the array can throw, so callers check their scope
// before they encode the result.
JSValue array_of(JSC::JSGlobalObject* global, const JSC::MarkedArgumentBuffer& values)
{
    return JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), values);
}

// The debugger WebSocket address of a running browser, or "".
JSC_DEFINE_HOST_FUNCTION(detectRunningChrome, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    // The core fills this stack buffer and returns how many bytes it used. Only that prefix
    // becomes the string, so no terminator is needed and a length of 0 gives "".
    std::array<char, 128> buffer;
    size_t length = webview::detect_running_chrome(environment("HOME"), buffer);
    return JSValue::encode(string_value(global->vm(), std::string_view(buffer.data(), length)));
}

// The executable to launch (the argument is backend.path, "" for none), or null.
JSC_DEFINE_HOST_FUNCTION(findChrome, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Converting the argument can run script and throw, hence the check before the search starts.
    // The local outlives `search`, so the path stays valid for the whole lookup.
    std::string explicit_path = utf8_argument(global, frame, 0);
    RETURN_IF_EXCEPTION(scope, {});
    webview::ExecutableSearch search;
    search.explicit_path = explicit_path;
    // The flag is filled by the same call: KIV_CHROME_PATH set to nothing gives an empty path with
    // the flag true, an unset one gives an empty path with the flag false.
    search.chrome_path = environment("KIV_CHROME_PATH", &search.has_chrome_path);
    search.search_path = environment("PATH");
    search.home = environment("HOME");
    std::optional<std::string> found = webview::find_chrome_executable(search);
    if (!found)
        return JSValue::encode(JSC::jsNull());
    return JSValue::encode(string_value(vm, *found));
}

// The launch arguments after the profile argument, in order.
JSC_DEFINE_HOST_FUNCTION(chromeArguments, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::MarkedArgumentBuffer values;
    for (std::string_view argument : webview::chrome_fixed_arguments())
        values.append(string_value(vm, argument));
    JSValue array = array_of(global, values);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(array);
}

// [index, Chrome key, virtual key code, Chrome text] of a named key, or null.
JSC_DEFINE_HOST_FUNCTION(keyRow, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::string name = utf8_argument(global, frame, 0);
    RETURN_IF_EXCEPTION(scope, {});
    std::optional<webview::KeyIndex> index = webview::find_key(name);
    // An unknown name is an ordinary answer, null, and not an exception.
    if (!index)
        return JSValue::encode(JSC::jsNull());
    const webview::KeyRow& row = webview::key_row(*index);
    JSC::MarkedArgumentBuffer values;
    // Script reads the row by position, so these four appends must keep their order: index at 0,
    // Chrome key at 1, key code at 2, text at 3.
    values.append(JSC::jsNumber(*index));
    values.append(string_value(vm, row.chrome_key));
    values.append(JSC::jsNumber(row.virtual_key_code));
    values.append(string_value(vm, row.chrome_text));
    JSValue array = array_of(global, values);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(array);
}

// The ModifierBits bit of a modifier name, 0 for none.
JSC_DEFINE_HOST_FUNCTION(modifierBit, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::string name = utf8_argument(global, frame, 0);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(JSC::jsNumber(webview::modifier_bit(name)));
}

// Chrome's modifier number of ModifierBits.
JSC_DEFINE_HOST_FUNCTION(chromeModifiers, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // A missing argument is undefined, which converts to 0; an object may run script here and
    // throw.
    int32_t bits = frame->argument(0).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    // The cast keeps the low eight bits: 0x103 is looked up as 0x03.
    return JSValue::encode(JSC::jsNumber(webview::chrome_modifiers(static_cast<uint8_t>(bits))));
}

// Whether the build has a native back end of the kind (0 WebKit).
JSC_DEFINE_HOST_FUNCTION(hasNativeBackend, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    int32_t kind = frame->argument(0).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    // The mask leaves 0 or 1 whatever script passes (2 becomes 0, 3 becomes 1), so the cast gets
    // no other value. A null back end is what reads as false.
    return JSValue::encode(JSC::jsBoolean(webview::backend_of(static_cast<webview::BackendKind>(kind & 1)) != nullptr));
}

// A Chrome screenshot handed over in a new shared-memory region: { name, size }, or the error
// text of the failed creation (which leaves no region behind).
JSC_DEFINE_HOST_FUNCTION(writeSharedMemory, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    // Anything but a Uint8Array, a missing argument included, yields null here and is answered
    // with an error text instead of a throw.
    auto* bytes = JSC::jsDynamicCast<JSC::JSUint8Array*>(frame->argument(0));
    if (!bytes)
        return JSValue::encode(string_value(vm, "shm_open: no image bytes"));
    // The span borrows the array's own memory. No script runs between this line and create_region,
    // so the array cannot be detached or resized in between.
    std::span<const uint8_t> image(static_cast<const uint8_t*>(bytes->vector()), bytes->length());
    wk::CreatedRegion region = wk::create_region("kiv-chrome", image);
    // The caller tells the outcomes apart by type: a string is a failure, an object with `name`
    // and `size` is a success.
    if (!region.ok())
        return JSValue::encode(string_value(vm, region.error));
    JSC::JSObject* result = JSC::constructEmptyObject(global);
    result->putDirect(vm, JSC::Identifier::fromString(vm, "name"_s), string_value(vm, region.name));
    result->putDirect(vm, JSC::Identifier::fromString(vm, "size"_s), JSC::jsNumber(image.size()));
    return JSValue::encode(result);
}

}  // namespace

JSC::JSValue create_webview_binding(Host::GlobalObject* global)
{
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    // `length` is the number of arguments the native reads, 0 or 1 here; keep the two in step when
    // a native gains an argument.
    const auto put = [&](ASCIILiteral name, unsigned length, JSC::NativeFunction function) {
        put_function(global, object, name, length, function);
    };
    put("detectRunningChrome"_s, 0, detectRunningChrome);
    put("findChrome"_s, 1, findChrome);
    put("chromeArguments"_s, 0, chromeArguments);
    put("keyRow"_s, 1, keyRow);
    put("modifierBit"_s, 1, modifierBit);
    put("chromeModifiers"_s, 1, chromeModifiers);
    put("hasNativeBackend"_s, 1, hasNativeBackend);
    put("writeSharedMemory"_s, 1, writeSharedMemory);
    return object;
}

}  // namespace kiv::webview_script
