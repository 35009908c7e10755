// The node:: part of the V8 interface: module registration (node_module_register and the
// node_register_module_v<version> entry), Buffers, exit and cleanup hooks, MakeCallback, system
// call errors, uncaught exceptions, and bytes in node's encodings.

#include "napi/v8_registration.h"
#include "napi/v8_templates.h"

#include <node_buffer.h>

#include <JavaScriptCore/JSTypedArrays.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include <cstring>
#include <mutex>
#include <string>

#include "buffer/buffer_class.h"
#include "vm/virtual_machine.h"

namespace kiv::v8shim {

namespace {

// Null except between begin_v8_registration and end_v8_registration. It is per thread because an
// addon's static constructors run on the thread that opens it, so loads on two threads fill
// separate lists.
thread_local std::vector<node::node_module*>* registering = nullptr;

// The once_flag makes repeated calls register the slot a single time. The GlobalInternals itself
// is made later, by the callback, for the global object it is handed.
void register_internals_slot()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Host::register_lazy_value(slots::internals, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            return GlobalInternals::create(vm, global);
        });
    });
}

}  // namespace

// Only the pointer is kept, so `records` must stay alive until end_v8_registration is called on
// the same thread.
void begin_v8_registration(std::vector<void*>* records)
{
    registering = reinterpret_cast<std::vector<node::node_module*>*>(records);
}

// Detaches the caller's list, so a registration that comes later on this thread is ignored instead
// of reaching a vector that may be gone.
void end_v8_registration()
{
    registering = nullptr;
}

// Runs one addon's entry function against `module`. The record is checked first, and a bad one
// leaves a JavaScript exception pending without any addon code having run. The entry function
// returns nothing here: its results are what it puts on exports or on the module object.
void initialise_v8_module(Host::GlobalObject* global, node::node_module* record, JSC::JSObject* module)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String name = record->nm_modname ? WTF::String::fromUTF8(record->nm_modname) : WTF::emptyString();
    // Comes before either entry pointer is used, since code built for another ABI version can't be
    // called reliably.
    if (record->nm_version != NODE_MODULE_VERSION) {
        JSC::throwException(global, scope,
            JSC::createError(global,
                makeString("The module '"_s, name, "' was compiled against a different Node.js ABI version using NODE_MODULE_VERSION "_s, record->nm_version,
                    ". This version of Kiv requires NODE_MODULE_VERSION "_s, NODE_MODULE_VERSION, ". Please try re-compiling or re-installing the module."_s)));
        return;
    }
    if (!record->nm_context_register_func && !record->nm_register_func) {
        JSC::throwException(global, scope, JSC::createError(global, makeString("The module '"_s, name, "' has no declared entry point."_s)));
        return;
    }
    // `exports` may be a getter, so this lookup can run script and throw.
    JSC::JSValue exports = module->get(global, JSC::Identifier::fromString(vm, "exports"_s));
    RETURN_IF_EXCEPTION(scope, );
    // The entry function takes an Object handle. A primitive such as 5 is wrapped in a Number
    // object, while undefined or null makes toObject throw and ends the load here.
    if (!exports.isObject()) {
        exports = exports.toObject(global);
        RETURN_IF_EXCEPTION(scope, );
    }
    GlobalInternals* internals = internals_of(global);
    v8::Isolate* isolate = isolate_of(internals);
    // Must be open before the handles below are made. They end with this function, so an addon
    // that wants to keep one needs a persistent handle.
    v8::HandleScope handles(isolate);
    auto exports_handle = local<v8::Object>(internals, exports);
    auto module_handle = local<v8::Value>(internals, module);
    // A record with both functions gets only the context-aware call, the one that also receives
    // the context.
    if (record->nm_context_register_func)
        record->nm_context_register_func(exports_handle, module_handle, local<v8::Context>(internals, global), record->nm_priv);
    else
        record->nm_register_func(exports_handle, module_handle, record->nm_priv);
}

// Records run in list order against the same module object, so a later one sees what earlier ones
// left in its exports. The first exception stops the loop and the remaining records are not run.
// An empty list succeeds.
bool initialise_v8_records(Host::GlobalObject* global, const std::vector<void*>& records, JSC::JSObject* module)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    for (void* record : records) {
        initialise_v8_module(global, static_cast<node::node_module*>(record), module);
        RETURN_IF_EXCEPTION(scope, false);
    }
    return true;
}

bool initialise_v8_entry(Host::GlobalObject* global, void* entry, JSC::JSObject* module)
{
    // NODE_MODULE_INIT without a static constructor: the exported initializer itself.
    node::node_module made {};
    // An exported initializer carries no version field; the version is part of the symbol name it
    // was found under (see v8_entry_symbol). Filling in our own lets the record pass the check in
    // initialise_v8_module.
    made.nm_version = NODE_MODULE_VERSION;
    made.nm_context_register_func = reinterpret_cast<node::addon_context_register_func>(entry);
    made.nm_modname = "";
    initialise_v8_module(global, &made, module);
    // initialise_v8_module returns nothing, so a pending exception is the sign of failure. It is
    // only looked at here and stays pending for the caller.
    return !global->vm().exceptionForInspection();
}

// Joined from literals at compile time, so the caller must not free it. With a NODE_MODULE_VERSION
// of 127 it would be "node_register_module_v127".
const char* v8_entry_symbol()
{
    return "node_register_module_v" NODE_STRINGIFY(NODE_MODULE_VERSION);
}

void register_v8_interface()
{
    register_internals_slot();
}

}  // namespace kiv::v8shim

using namespace kiv::v8shim;

// Called from the static constructor of an addon built with NODE_MODULE while process.dlopen opens it.
extern "C" __attribute__((visibility("default"))) void node_module_register(void* record)
{
    // Outside a registration window the record is dropped. Only the pointer is stored, so the
    // record remains the addon's and must outlive its initialisation.
    if (registering)
        registering->push_back(static_cast<node::node_module*>(record));
}

namespace {

// Null for an empty handle, for a non-cell such as a number, and for a cell of another type. A
// plain Uint8Array passes just as a Buffer does.
JSC::JSUint8Array* buffer_cell(v8::Local<v8::Value> value)
{
    if (value.IsEmpty())
        return nullptr;
    JSC::JSValue subject = value_of(value);
    return subject.isCell() ? JSC::jsDynamicCast<JSC::JSUint8Array*>(subject.asCell()) : nullptr;
}

// The common end of the functions that create a Buffer. The exception check stands first so that
// an exception is routed even when the cell is null; either case gives an empty result.
v8::MaybeLocal<v8::Object> hand_buffer(GlobalInternals* internals, JSC::JSUint8Array* buffer)
{
    if (route_exception(internals) || !buffer)
        return {};
    return local<v8::Object>(internals, buffer);
}

}  // namespace

bool node::Buffer::HasInstance(v8::Local<v8::Value> value) { return buffer_cell(value); }
bool node::Buffer::HasInstance(v8::Local<v8::Object> value) { return buffer_cell(value); }

// Accepts more than HasInstance does: a DataView or any other typed array works too. The pointer
// is to the view's first byte, with its offset already applied. It is null for other values and
// for a view whose buffer was detached.
char* node::Buffer::Data(v8::Local<v8::Value> value)
{
    JSC::JSValue subject = value_of(value);
    auto* view = subject.isCell() ? JSC::jsDynamicCast<JSC::JSArrayBufferView*>(subject.asCell()) : nullptr;
    return view ? static_cast<char*>(view->vector()) : nullptr;
}

char* node::Buffer::Data(v8::Local<v8::Object> value)
{
    return Data(value.As<v8::Value>());
}

// Counts bytes, not elements: a Uint16Array of 4 elements gives 8. A value that is not a view
// gives 0, the same as an empty view.
size_t node::Buffer::Length(v8::Local<v8::Value> value)
{
    JSC::JSValue subject = value_of(value);
    auto* view = subject.isCell() ? JSC::jsDynamicCast<JSC::JSArrayBufferView*>(subject.asCell()) : nullptr;
    return view ? view->byteLength() : 0;
}

size_t node::Buffer::Length(v8::Local<v8::Object> value)
{
    return Length(value.As<v8::Value>());
}

// No deallocator goes along with `data`, so the memory remains the addon's to free.
v8::MaybeLocal<v8::Object> node::Buffer::Copy(v8::Isolate* isolate, const char* data, size_t length)
{
    GlobalInternals* internals = internals_of(isolate);
    return hand_buffer(internals, kiv::buffer::create_buffer(internals->global, reinterpret_cast<const uint8_t*>(data), length));
}

// The bytes start out uninitialised, so the addon has to fill all of `length` before script can
// read the Buffer.
v8::MaybeLocal<v8::Object> node::Buffer::New(v8::Isolate* isolate, size_t length)
{
    GlobalInternals* internals = internals_of(isolate);
    return hand_buffer(internals, kiv::buffer::create_uninitialized(internals->global, length));
}

v8::MaybeLocal<v8::Object> node::Buffer::New(v8::Isolate* isolate, char* data, size_t length, node::Buffer::FreeCallback callback, void* hint)
{
    GlobalInternals* internals = internals_of(isolate);
    // The deallocator receives a single context pointer, so the addon's callback and its hint
    // travel together in this heap object, which the deallocator deletes after use.
    struct Release {
        node::Buffer::FreeCallback callback;
        void* hint;
    };
    auto* release = new Release { callback, hint };
    return hand_buffer(internals, kiv::buffer::create_with_deallocator(internals->global, data, length, release, [](void* bytes, void* context) {
        auto* owned = static_cast<Release*>(context);
        // With a null callback the bytes are left alone and only the Release is freed.
        if (owned->callback)
            owned->callback(static_cast<char*>(bytes), owned->hint);
        delete owned;
    }));
}

// The Buffer takes the memory, which the addon allocated with malloc.
v8::MaybeLocal<v8::Object> node::Buffer::New(v8::Isolate* isolate, char* data, size_t length)
{
    GlobalInternals* internals = internals_of(isolate);
    // Since std::free releases the bytes, memory from new[] or static storage has to go through
    // the overload with a callback.
    return hand_buffer(internals, kiv::buffer::create_with_deallocator(internals->global, data, length, nullptr, [](void* bytes, void*) { std::free(bytes); }));
}

v8::MaybeLocal<v8::Uint8Array> node::Buffer::New(v8::Isolate* isolate, v8::Local<v8::ArrayBuffer> array_buffer, size_t byte_offset, size_t length)
{
    GlobalInternals* internals = internals_of(isolate);
    auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(cell_of(*array_buffer));
    // The typed handle was cast wrongly by the addon, which is treated as a fatal error and not as
    // a JavaScript exception.
    if (!buffer)
        fatal("node::Buffer::New was given a handle that is not an ArrayBuffer");
    JSC::JSUint8Array* view = kiv::buffer::create_view(internals->global, buffer->impl(), byte_offset, length);
    // hand_buffer is not used because it returns an Object handle, and this overload promises a
    // Uint8Array.
    if (route_exception(internals) || !view)
        return {};
    return local<v8::Uint8Array>(internals, view);
}

// Calls the Buffer constructor's `from` with the string and an encoding name, so strings decode
// exactly as they do for script.
v8::MaybeLocal<v8::Object> node::Buffer::New(v8::Isolate* isolate, v8::Local<v8::String> string, node::encoding encoding)
{
    GlobalInternals* internals = internals_of(isolate);
    auto* global = internals->global;
    JSC::VM& vm = global->vm();
    // Indexed by node::encoding, so the order must follow that enum: UCS2 is 3 and picks
    // "utf16le".
    static constexpr const char* names[] = { "ascii", "utf8", "base64", "utf16le", "latin1", "hex" };
    // HEX is the last value with an entry in the table. Anything outside it starts as "utf8", and
    // the two tests below then replace that for BUFFER and BASE64URL.
    const char* name = encoding >= 0 && encoding <= node::HEX ? names[encoding] : "utf8";
    if (encoding == node::BUFFER)
        name = "latin1";
    if (encoding == node::BASE64URL)
        name = "base64url";
    JSC::JSObject* constructor = kiv::buffer::buffer_constructor(global);
    JSC::JSValue from = constructor->get(global, JSC::Identifier::fromString(vm, "from"_s));
    if (route_exception(internals))
        return {};
    // Keeps the arguments visible to the garbage collector while the name string is allocated and
    // the call runs.
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(value_of(string));
    arguments.append(JSC::jsString(vm, WTF::String::fromLatin1(name)));
    JSC::JSValue result = JSC::call(global, from, JSC::getCallData(from), constructor, arguments);
    if (route_exception(internals))
        return {};
    return local<v8::Object>(internals, result);
}

void node::AtExit(node::Environment*, void (*callback)(void*), void* argument)
{
    // The environment argument is ignored in favour of the current internals; without any, the
    // callback is not recorded. Inserting at the front puts the newest first: AtExit(a) then
    // AtExit(b) leaves b, a.
    if (GlobalInternals* internals = current_internals())
        internals->exit_hooks.insert(internals->exit_hooks.begin(), { callback, argument });
}

void node::AddEnvironmentCleanupHook(v8::Isolate* isolate, void (*callback)(void*), void* argument)
{
    internals_of(isolate)->exit_hooks.push_back({ callback, argument });
}

// Both callback and argument must match, and one entry goes per call, so a pair added twice needs
// two removals. No match is not an error.
void node::RemoveEnvironmentCleanupHook(v8::Isolate* isolate, void (*callback)(void*), void* argument)
{
    auto& hooks = internals_of(isolate)->exit_hooks;
    for (auto found = hooks.begin(); found != hooks.end(); ++found) {
        if (found->first == callback && found->second == argument) {
            hooks.erase(found);
            return;
        }
    }
}

// The Environment pointer is really the GlobalInternals of the context's global object. It is an
// opaque token and must not be read as a node::Environment.
node::Environment* node::GetCurrentEnvironment(v8::Local<v8::Context> context)
{
    return reinterpret_cast<node::Environment*>(internals_of(JSC::jsCast<kiv::Host::GlobalObject*>(cell_of(*context))));
}

// The overloads below all end here. The async context is unused, so this is a plain Call with its
// result or failure passed on.
v8::MaybeLocal<v8::Value> node::MakeCallback(v8::Isolate* isolate, v8::Local<v8::Object> receiver, v8::Local<v8::Function> callback, int argc, v8::Local<v8::Value>* argv, node::async_context)
{
    return callback->Call(isolate->GetCurrentContext(), receiver, argc, argv);
}

v8::MaybeLocal<v8::Value> node::MakeCallback(v8::Isolate* isolate, v8::Local<v8::Object> receiver, const char* method, int argc, v8::Local<v8::Value>* argv, node::async_context context)
{
    v8::Local<v8::String> name = v8::String::NewFromUtf8(isolate, method).ToLocalChecked();
    return MakeCallback(isolate, receiver, name, argc, argv, context);
}

v8::MaybeLocal<v8::Value> node::MakeCallback(v8::Isolate* isolate, v8::Local<v8::Object> receiver, v8::Local<v8::String> symbol, int argc, v8::Local<v8::Value>* argv, node::async_context context)
{
    v8::Local<v8::Value> function;
    // ToLocal comes first so that IsFunction is not asked of an empty handle. A missing or
    // non-callable property gives an empty result without throwing an error of its own.
    if (!receiver->Get(isolate->GetCurrentContext(), symbol).ToLocal(&function) || !function->IsFunction())
        return {};
    return MakeCallback(isolate, receiver, function.As<v8::Function>(), argc, argv, context);
}

// The older form without an async context. Its return type can't express failure, so an empty
// handle stands for it and the caller has to test IsEmpty.
v8::Local<v8::Value> node::MakeCallback(v8::Isolate* isolate, v8::Local<v8::Object> receiver, v8::Local<v8::Function> callback, int argc, v8::Local<v8::Value>* argv)
{
    return MakeCallback(isolate, receiver, callback, argc, argv, node::async_context { 0, 0 }).FromMaybe(v8::Local<v8::Value>());
}

v8::Local<v8::Value> node::MakeCallback(v8::Isolate* isolate, v8::Local<v8::Object> receiver, const char* method, int argc, v8::Local<v8::Value>* argv)
{
    return MakeCallback(isolate, receiver, method, argc, argv, node::async_context { 0, 0 }).FromMaybe(v8::Local<v8::Value>());
}

v8::Local<v8::Value> node::MakeCallback(v8::Isolate* isolate, v8::Local<v8::Object> receiver, v8::Local<v8::String> symbol, int argc, v8::Local<v8::Value>* argv)
{
    return MakeCallback(isolate, receiver, symbol, argc, argv, node::async_context { 0, 0 }).FromMaybe(v8::Local<v8::Value>());
}

// Errors as node makes them for a system call: "<code>, <message>[ '<path>']" with errno, code,
// path and syscall properties.
v8::Local<v8::Value> node::ErrnoException(v8::Isolate* isolate, int errorno, const char* syscall, const char* message, const char* path)
{
    v8::EscapableHandleScope scope(isolate);
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    // Null for a number the C library has no name for. The code is then empty and the text begins
    // with the comma.
    const char* code = strerrorname_np(errorno);
    if (!code)
        code = "";
    // A null and an empty message both fall back to strerror. ENOENT with no message and path "/a"
    // gives "ENOENT, No such file or directory '/a'".
    std::string text = std::string(code) + ", " + (message && *message ? message : std::strerror(errorno));
    if (path)
        text += std::string(" '") + path + "'";
    v8::Local<v8::Object> error = v8::Exception::Error(v8::String::NewFromUtf8(isolate, text.c_str()).ToLocalChecked()).As<v8::Object>();
    // A failed Set is ignored: the error is still returned, lacking that property.
    auto put = [&](const char* name, v8::Local<v8::Value> value) {
        (void)error->Set(context, v8::String::NewFromUtf8(isolate, name).ToLocalChecked(), value);
    };
    put("errno", v8::Integer::New(isolate, errorno));
    put("code", v8::String::NewFromUtf8(isolate, code).ToLocalChecked());
    // Without a path or syscall the property is absent, not present as undefined.
    if (path)
        put("path", v8::String::NewFromUtf8(isolate, path).ToLocalChecked());
    if (syscall)
        put("syscall", v8::String::NewFromUtf8(isolate, syscall).ToLocalChecked());
    // Moves the error to the caller's scope; the other handles made here end with this one.
    return scope.Escape(error);
}

// What a TryCatch caught goes to the process's uncaught-exception handling, as if thrown there.
void node::FatalException(v8::Isolate* isolate, const v8::TryCatch& try_catch)
{
    if (!try_catch.HasCaught())
        return;
    v8::HandleScope scope(isolate);
    GlobalInternals* internals = internals_of(isolate);
    internals->global->reportUncaughtException(value_of(try_catch.Exception()));
}

// The bytes of a value in one of node's encodings, through Buffer (the one place that knows them all).
namespace {

// The bytes a value stands for: a Buffer's own, or a string's in `encoding`.
JSC::JSUint8Array* bytes_of(GlobalInternals* internals, v8::Local<v8::Value> value, node::encoding encoding)
{
    // A Buffer's bytes are used as they are, whatever `encoding` says.
    if (JSC::JSUint8Array* buffer = buffer_cell(value))
        return buffer;
    JSC::JSValue subject = value_of(value);
    // Other values are not converted to strings, so a number gives null and the callers return -1.
    if (!subject.isString())
        return nullptr;
    v8::Local<v8::Object> made;
    if (!node::Buffer::New(isolate_of(internals), value.As<v8::String>(), encoding).ToLocal(&made))
        return nullptr;
    // A bare cell is returned while its handle sits in the caller's scope. Both callers therefore
    // open a HandleScope first and keep it until they are done with the bytes.
    return buffer_cell(made);
}

}  // namespace

// Measures by really decoding: "é" gives 2 as UTF8 and 1 as LATIN1. For a string, a DecodeWrite
// afterwards does that work again.
ssize_t node::DecodeBytes(v8::Isolate* isolate, v8::Local<v8::Value> value, node::encoding encoding)
{
    v8::HandleScope scope(isolate);
    JSC::JSUint8Array* bytes = bytes_of(internals_of(isolate), value, encoding);
    return bytes ? static_cast<ssize_t>(bytes->byteLength()) : -1;
}

ssize_t node::DecodeWrite(v8::Isolate* isolate, char* buffer, size_t length, v8::Local<v8::Value> value, node::encoding encoding)
{
    v8::HandleScope scope(isolate);
    JSC::JSUint8Array* bytes = bytes_of(internals_of(isolate), value, encoding);
    if (!bytes)
        return -1;
    // Output that doesn't fit is cut at a byte, not a character: "é" as UTF8 with a length of 1
    // writes only 0xC3. No terminator is added.
    size_t written = std::min(length, bytes->byteLength());
    // With nothing to copy, either pointer may be null, which memcpy does not allow even for zero
    // bytes.
    if (written)
        std::memcpy(buffer, bytes->vector(), written);
    return static_cast<ssize_t>(written);
}
