// The `process` object: made once per global object on first read of the global, with the values
// that describe the running program and the native members (the emitter, next-tick, warnings, exit
// and the standard streams live in their own files).

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <mutex>
#include <string>
#include <unistd.h>

#include <brotli/encode.h>
#include <unicode/uchar.h>
#include <unicode/ucal.h>
#include <unicode/ulocdata.h>
#include <unicode/uversion.h>
#include <zlib.h>

#include <JavaScriptCore/GCIncomingRefCountedSet.h>
#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/JSONObject.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSBigInt.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <wtf/Gigacage.h>

#include "engine/argument_errors.h"
#include "engine/error_objects.h"
#include "io/dns/dns_channel.h"
#include "platform/process_info.h"
#include "platform/sysinfo.h"
#include "sys/argv.h"
#include "sys/build_facts.h"
#include "sys/process_facts.h"
#include "sys/sys_error.h"
#include "sys/syscalls.h"
#include "sys/trace_agent.h"
#include "vm/debugger/debugger_settings.h"
#include "vm/loop_milestones.h"
#include "vm/process/process_internal.h"
#include "vm/virtual_machine.h"

namespace kiv {

namespace {

struct Arguments {
    std::mutex lock;
    std::string title;
};

// The title starts as the program's name as it was invoked (argv[0]), as node's does.
Arguments& arguments()
{
    static Arguments* value = [] {
        auto* made = new Arguments;
        const auto& raw = argv::raw_list();
        made->title = raw.empty() || raw[0].empty() ? std::string("kiv") : raw[0];
        return made;
    }();
    return *value;
}

using milestones::monotonic_ns;

JSC::JSArray* string_array(JSC::JSGlobalObject* global, const std::vector<std::string>& items)
{
    JSC::VM& vm = global->vm();
    JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr);
    for (const std::string& item : items)
        array->push(global, process_detail::js_string(vm, item));
    return array;
}

std::string exec_path()
{
    auto path = self_exe_path();
    return path ? std::string(*path) : std::string();
}

JSC_DEFINE_HOST_FUNCTION(processHrtime, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    uint64_t now = monotonic_ns();
    int64_t seconds = static_cast<int64_t>(now / 1000000000ull);
    int64_t nanoseconds = static_cast<int64_t>(now % 1000000000ull);
    JSC::JSValue previous = frame->argument(0);
    if (!previous.isUndefined()) {
        JSC::JSArray* start = JSC::jsDynamicCast<JSC::JSArray*>(previous);
        if (!start) {
            JSGlobalObject::throw_invalid_arg_received(global, "time", "an instance of Array", bridge::encode(previous));
            return {};
        }
        if (start->length() != 2) {
            auto error = JSGlobalObject::create_error_with_code(global, ErrorCode::ERR_OUT_OF_RANGE,
                "The value of \"time\" is out of range. It must be 2. Received " + std::to_string(start->length()));
            JSC::throwException(global, scope, bridge::decode(error));
            return {};
        }
        double start_seconds = start->getIndex(global, 0).toNumber(global);
        RETURN_IF_EXCEPTION(scope, {});
        double start_nanoseconds = start->getIndex(global, 1).toNumber(global);
        RETURN_IF_EXCEPTION(scope, {});
        seconds -= static_cast<int64_t>(start_seconds);
        nanoseconds -= static_cast<int64_t>(start_nanoseconds);
        if (nanoseconds < 0) {
            seconds -= 1;
            nanoseconds += 1000000000;
        }
    }
    JSC::JSArray* result = JSC::constructEmptyArray(global, nullptr);
    result->push(global, JSC::jsNumber(seconds));
    result->push(global, JSC::jsNumber(nanoseconds));
    return JSC::JSValue::encode(result);
}

JSC_DEFINE_HOST_FUNCTION(processHrtimeBigint, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    return JSC::JSValue::encode(JSC::JSBigInt::createFrom(global, monotonic_ns()));
}

JSC_DEFINE_HOST_FUNCTION(processUptime, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSC::JSValue::encode(JSC::jsNumber(static_cast<double>(monotonic_ns() - milestones::process_start_ns()) / 1e9));
}

// The prototype's `constructor`, named as node's, so that the object prints as `process {`. There
// is one process object: called on another object (jest calls every constructor of the chain on its
// copy of process) it does nothing but answer its receiver, as node's does.
JSC_DEFINE_HOST_FUNCTION(processConstructor, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return JSC::JSValue::encode(frame->thisValue().toThis(global, JSC::ECMAMode::sloppy()));
}

JSC_DEFINE_HOST_FUNCTION(processGetuid, (JSC::JSGlobalObject*, JSC::CallFrame*)) { return JSC::JSValue::encode(JSC::jsNumber(::getuid())); }
JSC_DEFINE_HOST_FUNCTION(processGeteuid, (JSC::JSGlobalObject*, JSC::CallFrame*)) { return JSC::JSValue::encode(JSC::jsNumber(::geteuid())); }
JSC_DEFINE_HOST_FUNCTION(processGetgid, (JSC::JSGlobalObject*, JSC::CallFrame*)) { return JSC::JSValue::encode(JSC::jsNumber(::getgid())); }
JSC_DEFINE_HOST_FUNCTION(processGetegid, (JSC::JSGlobalObject*, JSC::CallFrame*)) { return JSC::JSValue::encode(JSC::jsNumber(::getegid())); }

JSC_DEFINE_HOST_FUNCTION(processGetgroups, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    gid_t groups[1024];
    int count = ::getgroups(1024, groups);
    JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr);
    if (!list)
        return {};
    // The effective group is one of the process's groups even when the supplementary list
    // leaves it out, as node lists it.
    gid_t effective = ::getegid();
    bool listed = false;
    for (int i = 0; i < count; ++i) {
        list->push(global, JSC::jsNumber(groups[i]));
        listed |= groups[i] == effective;
    }
    if (!listed)
        list->push(global, JSC::jsNumber(effective));
    return JSC::JSValue::encode(list);
}

JSC_DEFINE_HOST_FUNCTION(processCwd, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto cwd = sys::current_directory();
    if (!cwd) {
        SystemError error = cwd.error().to_system_error();
        JSC::throwException(global, scope, bridge::decode(SystemError__toErrorInstance(&error, global)));
        return {};
    }
    return JSC::JSValue::encode(process_detail::js_string(vm, *cwd));
}

// The old form of reading standard input: process.stdin, flowing.
JSC_DEFINE_HOST_FUNCTION(processOpenStdin, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue process = frame->thisValue();
    if (!process.isObject())
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::JSValue stdin_value = process.get(global, JSC::Identifier::fromString(vm, "stdin"_s));
    RETURN_IF_EXCEPTION(scope, {});
    if (!stdin_value.isObject())
        return JSC::JSValue::encode(stdin_value);
    JSC::JSValue resume = stdin_value.get(global, JSC::Identifier::fromString(vm, "resume"_s));
    RETURN_IF_EXCEPTION(scope, {});
    if (auto call_data = JSC::getCallData(resume); call_data.type != JSC::CallData::Type::None) {
        JSC::MarkedArgumentBuffer arguments;
        JSC::call(global, resume, call_data, stdin_value, arguments);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(stdin_value);
}

// The memory of the count, made on first use and kept for the process's life (in the engine's
// cage for array buffer memory, where typed arrays may read it).
JSC::SharedArrayBufferContents& cwd_generation_contents()
{
    static JSC::SharedArrayBufferContents* contents = [] {
        auto* memory = static_cast<uint8_t*>(Gigacage::tryZeroedMalloc(Gigacage::Primitive, 8));
        RELEASE_ASSERT(memory);
        return &JSC::SharedArrayBufferContents::create(std::span<uint8_t>(memory, 4), std::nullopt, nullptr, nullptr,
            JSC::SharedArrayBufferContents::Mode::Default).leakRef();
    }();
    return *contents;
}

JSC_DEFINE_HOST_FUNCTION(processChdir, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue directory = frame->argument(0);
    if (!directory.isString()) {
        JSGlobalObject::throw_invalid_arg_type_received(global, "directory", "string", bridge::encode(directory));
        return {};
    }
    WTF::String text = directory.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    auto utf8 = text.utf8();
    std::string path(utf8.data(), utf8.length());
    auto changed = sys::chdir(path.c_str());
    if (!changed) {
        // Node's message names the directory it started from and the target: "chdir '/a' -> 'b'".
        // A failed change leaves that directory current; it is read only here, since reading it
        // costs a walk up the tree where it is deeper than a path can name.
        SysError failure = changed.error();
        std::string before = sys::current_directory().value_or(std::string());
        SystemError error;
        error.errnum = -static_cast<int32_t>(failure.errnum);
        error.code = std::string(SystemErrno::name(failure.errnum));
        error.syscall = "chdir";
        error.path = before;
        error.dest = path;
        error.message = error.code + ": " + std::string(SystemErrno::description(failure.errnum)) + ", chdir '" + before + "' -> '" + path + "'";
        JSC::throwException(global, scope, bridge::decode(SystemError__toErrorInstance(&error, global)));
        return {};
    }
    // Raised after the change, so a worker that reads the new count also sees the new directory.
    std::atomic_ref<int32_t>(*static_cast<int32_t*>(cwd_generation_contents().data())).fetch_add(1, std::memory_order_seq_cst);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

using ArrayBufferSet = JSC::GCIncomingRefCountedSet<JSC::ArrayBuffer>;

// The heap keeps the bytes of the array buffers its cells hold in a private set; this reaches it
// the standard way (an explicit instantiation may name private members).
ArrayBufferSet& array_buffer_set_of(JSC::Heap& heap);

template<ArrayBufferSet JSC::Heap::*Member>
struct ArrayBufferSetAccess {
    friend ArrayBufferSet& array_buffer_set_of(JSC::Heap& heap) { return heap.*Member; }
};
template struct ArrayBufferSetAccess<&JSC::Heap::m_arrayBuffers>;

// The bytes allocated since the last collection, kept in two private counters.
size_t normal_bytes_this_cycle(JSC::Heap& heap);
size_t oversized_bytes_this_cycle(JSC::Heap& heap);

template<size_t JSC::Heap::*Normal, size_t JSC::Heap::*Oversized>
struct CycleBytesAccess {
    friend size_t normal_bytes_this_cycle(JSC::Heap& heap) { return heap.*Normal; }
    friend size_t oversized_bytes_this_cycle(JSC::Heap& heap) { return heap.*Oversized; }
};
template struct CycleBytesAccess<&JSC::Heap::m_nonOversizedBytesAllocatedThisCycle, &JSC::Heap::m_oversizedBytesAllocatedThisCycle>;

// What the heap holds now, garbage not yet collected included (node's heapUsed): the engine's own
// size counts only what the last collection found alive, 0 before the first one.
size_t heap_bytes_in_use(JSC::Heap& heap)
{
    size_t used = heap.size() + normal_bytes_this_cycle(heap) + oversized_bytes_this_cycle(heap);
    return std::min(used, heap.capacity());
}

// Node's five figures; `arrayBuffers` (the bytes of ArrayBuffers and SharedArrayBuffers, Buffers
// among them) is part of `external`, as there.
JSC::JSObject* memory_usage_object(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* result = JSC::constructEmptyObject(global);
    plat::ResidentMemory memory = plat::resident_memory();
    result->putDirect(vm, process_detail::identifier(vm, "rss"), JSC::jsNumber(static_cast<double>(memory.current)));
    result->putDirect(vm, process_detail::identifier(vm, "heapTotal"), JSC::jsNumber(static_cast<double>(vm.heap.capacity())));
    result->putDirect(vm, process_detail::identifier(vm, "heapUsed"), JSC::jsNumber(static_cast<double>(heap_bytes_in_use(vm.heap))));
    result->putDirect(vm, process_detail::identifier(vm, "external"), JSC::jsNumber(static_cast<double>(vm.heap.extraMemorySize())));
    result->putDirect(vm, process_detail::identifier(vm, "arrayBuffers"), JSC::jsNumber(static_cast<double>(array_buffer_set_of(vm.heap).size())));
    return result;
}

JSC_DEFINE_HOST_FUNCTION(processMemoryUsage, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    return JSC::JSValue::encode(memory_usage_object(global));
}

JSC_DEFINE_HOST_FUNCTION(processMemoryUsageRss, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSC::JSValue::encode(JSC::jsNumber(static_cast<double>(plat::resident_memory().current)));
}

JSC_DEFINE_HOST_FUNCTION(processTitleGetter, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    Arguments& args = arguments();
    std::lock_guard guard(args.lock);
    return JSC::JSValue::encode(process_detail::js_string(global->vm(), args.title));
}

JSC_DEFINE_HOST_FUNCTION(processTitleSetter, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String text = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    auto utf8 = text.utf8();
    std::string title(utf8.data(), utf8.length());
    trace_agent::add_metadata("process_name", "{\"name\":" + trace_agent::json_string(title) + "}");
    process::set_title(std::move(title));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

void put_value(JSC::VM& vm, JSC::JSObject* target, std::string_view name, JSC::JSValue value, unsigned attributes = 0)
{
    target->putDirect(vm, process_detail::identifier(vm, name), value, attributes);
}

void put_accessor(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* target, std::string_view name, JSC::NativeFunction getter, JSC::NativeFunction setter)
{
    auto* get = JSC::JSFunction::create(vm, global, 0, WTF::String::fromUTF8(name), getter, JSC::ImplementationVisibility::Public);
    auto* set = setter ? JSC::JSFunction::create(vm, global, 1, WTF::String::fromUTF8(name), setter, JSC::ImplementationVisibility::Public) : nullptr;
    target->putDirectAccessor(global, process_detail::identifier(vm, name), JSC::GetterSetter::create(vm, global, get, set), static_cast<unsigned>(JSC::PropertyAttribute::Accessor));
}

// Stack traces map through source maps either way; the flag is what loaders that register
// their own transforms (tsx, ts-node) set and read back.
JSC_DEFINE_HOST_FUNCTION(processSetSourceMapsEnabled, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = process_detail::runtime_global(lexical);
    JSC::JSValue value = frame->argument(0);
    if (!value.isBoolean()) {
        (void)JSGlobalObject::throw_invalid_arg_type_received(lexical, "val", "boolean", bridge::encode(value));
        return {};
    }
    if (JSC::JSArray* state = process_detail::state_of(global))
        process_detail::state_set(lexical->vm(), state, process_detail::SourceMapsEnabled, value);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(processSourceMapsEnabledGetter, (JSC::JSGlobalObject * lexical, JSC::CallFrame*))
{
    JSC::JSArray* state = process_detail::state_of(process_detail::runtime_global(lexical));
    return JSC::JSValue::encode(state ? process_detail::state_get(state, process_detail::SourceMapsEnabled) : JSC::jsBoolean(false));
}

JSC_DEFINE_HOST_FUNCTION(processDebugPortGetter, (JSC::JSGlobalObject * lexical, JSC::CallFrame*))
{
    JSC::JSArray* state = process_detail::state_of(process_detail::runtime_global(lexical));
    return JSC::JSValue::encode(state ? process_detail::state_get(state, process_detail::DebugPort) : JSC::jsNumber(9229));
}

// Ends the main thread's inspector as inspector.close() does: its listeners and connections close
// and the front ends are let go. Nothing to end is not an error, as in node.
JSC_DEFINE_HOST_FUNCTION(processDebugEnd, (JSC::JSGlobalObject * lexical, JSC::CallFrame*))
{
    Host::GlobalObject* global = process_detail::runtime_global(lexical);
    VirtualMachine* machine = global ? global->virtualMachine() : nullptr;
    if (const DebuggerControls* controls = debugger_controls(); controls && machine && machine == VirtualMachine::main())
        controls->close(*machine);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// As node's: the value is taken as a 32-bit integer (so text that is no number is 0).
JSC_DEFINE_HOST_FUNCTION(processDebugPortSetter, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    int32_t port = frame->argument(0).toInt32(lexical);
    RETURN_IF_EXCEPTION(scope, {});
    if ((port != 0 && port < 1024) || port > 65535) {
        JSGlobalObject::throw_value(lexical, JSGlobalObject::create_error_with_code(lexical, ErrorCode::ERR_OUT_OF_RANGE,
            "process.debugPort must be 0 or in range 1024 to 65535"));
        return {};
    }
    if (JSC::JSArray* state = process_detail::state_of(process_detail::runtime_global(lexical)))
        process_detail::state_set(vm, state, process_detail::DebugPort, JSC::jsNumber(port));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// The port --inspect-port=N (or --inspect-port N) gives, else node's default.
int32_t debug_port_of(const std::vector<std::string>& exec_argv)
{
    for (size_t i = 0; i < exec_argv.size(); i++) {
        std::string_view argument = exec_argv[i];
        std::string_view value;
        if (argument.starts_with("--inspect-port="))
            value = argument.substr(15);
        else if (argument == "--inspect-port" && i + 1 < exec_argv.size())
            value = exec_argv[i + 1];
        else
            continue;
        int32_t port = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
        if (error == std::errc() && end == value.data() + value.size() && port >= 0 && port <= 65535)
            return port;
    }
    return 9229;
}

JSC_DEFINE_HOST_FUNCTION(processGetBuiltinModule, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue id = frame->argument(0);
    if (!id.isString()) {
        JSGlobalObject::throw_invalid_arg_type_received(lexical, "id", "string", bridge::encode(id));
        return {};
    }
    Host::GlobalObject* global = process_detail::runtime_global(lexical);
    if (!global || !Process::builtin_module)
        return JSC::JSValue::encode(JSC::jsUndefined());
    WTF::String name = JSC::asString(id)->value(lexical);
    RETURN_IF_EXCEPTION(scope, {});
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(Process::builtin_module(global, name)));
}

JSC_DEFINE_HOST_FUNCTION(processReportGetter, (JSC::JSGlobalObject * lexical, JSC::CallFrame*))
{
    Host::GlobalObject* global = process_detail::runtime_global(lexical);
    if (!global || !Process::make_report)
        return JSC::JSValue::encode(JSC::jsUndefined());
    return JSC::JSValue::encode(Process::make_report(global));
}

// The set is made on first read and then stays as a plain data property, which scripts may replace.
void settle_allowed_flags(JSC::JSGlobalObject* lexical, JSC::JSValue receiver, JSC::JSValue value)
{
    if (!receiver.isObject())
        return;
    JSC::VM& vm = lexical->vm();
    JSC::PropertyDescriptor descriptor(value, 0);
    JSC::JSObject* object = JSC::asObject(receiver);
    object->methodTable()->defineOwnProperty(object, lexical, process_detail::identifier(vm, "allowedNodeEnvironmentFlags"), descriptor, false);
}

JSC_DEFINE_HOST_FUNCTION(processAllowedFlagsGetter, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = process_detail::runtime_global(lexical);
    if (!global || !Process::make_allowed_flags)
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::JSValue flags = Process::make_allowed_flags(global);
    RETURN_IF_EXCEPTION(scope, {});
    settle_allowed_flags(lexical, frame->thisValue(), flags);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(flags);
}

JSC_DEFINE_HOST_FUNCTION(processAllowedFlagsSetter, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    settle_allowed_flags(lexical, frame->thisValue(), frame->argument(0));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// The reading lives in script (node:fs does the opening and its errors); this forwards the call.
JSC_DEFINE_HOST_FUNCTION(processLoadEnvFile, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = process_detail::runtime_global(lexical);
    if (!global || !Process::make_env_file_loader)
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::JSValue loader = Process::make_env_file_loader(global);
    RETURN_IF_EXCEPTION(scope, {});
    auto call_data = JSC::getCallData(loader);
    if (call_data.type == JSC::CallData::Type::None)
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::MarkedArgumentBuffer arguments;
    for (size_t i = 0; i < frame->argumentCount(); i++)
        arguments.append(frame->uncheckedArgument(i));
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(JSC::call(global, loader, call_data, frame->thisValue(), arguments)));
}

// The trace file's description of the process, as node writes it when tracing starts.
void add_trace_metadata(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* process)
{
    std::string title;
    {
        Arguments& args = arguments();
        std::lock_guard guard(args.lock);
        title = args.title;
    }
    trace_agent::add_metadata("process_name", "{\"name\":" + trace_agent::json_string(title) + "}");
    std::string version(build_facts::reported_node_version.substr(1));
    trace_agent::add_metadata("version", "{\"node\":" + trace_agent::json_string(version) + "}");
    trace_agent::add_metadata("thread_name", "{\"name\":\"JavaScriptMainThread\"}");
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSObject* facts = JSC::constructEmptyObject(global);
    for (std::string_view name : { "versions", "arch", "platform", "release" })
        put_value(vm, facts, name, process->get(global, process_detail::identifier(vm, name)));
    JSC::JSObject* description = JSC::constructEmptyObject(global);
    put_value(vm, description, "process", facts);
    WTF::String json = JSC::JSONStringify(global, description, 0);
    if (scope.exception()) {
        scope.clearException();
        return;
    }
    auto utf8 = json.utf8();
    trace_agent::add_metadata("node", std::string_view(utf8.data(), utf8.length()));
}

// "major.minor" of an ICU version record, as node prints ICU's, CLDR's and Unicode's versions.
std::string icu_version_text(const UVersionInfo version)
{
    return std::to_string(version[0]) + "." + std::to_string(version[1]);
}

// The versions read from ICU's data (opening its bundles cost a start-up about 0.15 ms), read when
// first asked for, in place: the key keeps its position and becomes the read-only string, as if
// it had always been one. A version the data does not give takes its key away.
std::string icu_data_version(std::string_view name)
{
    UErrorCode status = U_ZERO_ERROR;
    if (name == "cldr") {
        UVersionInfo version;
        ulocdata_getCLDRVersion(version, &status);
        return U_SUCCESS(status) ? icu_version_text(version) : std::string();
    }
    const char* time_zones = ucal_getTZDataVersion(&status);
    return U_SUCCESS(status) && time_zones ? std::string(time_zones) : std::string();
}

JSC_DEFINE_CUSTOM_GETTER(icuDataVersionGetter, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::PropertyName name))
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* versions = JSC::JSValue::decode(this_value).getObject();
    if (!versions || !name.uid() || name.isSymbol())
        return JSC::JSValue::encode(JSC::jsUndefined());
    auto key = WTF::String(name.uid()).utf8();
    std::string text = icu_data_version(std::string_view(key.data(), key.length()));
    if (text.empty()) {
        JSC::DeletePropertySlot slot;
        JSC::JSObject::deleteProperty(versions, global, name, slot);
        return JSC::JSValue::encode(JSC::jsUndefined());
    }
    JSC::JSValue value = process_detail::js_string(vm, text);
    // The attributes it has now: a frozen object stays frozen once the value is in.
    unsigned attributes = static_cast<unsigned>(JSC::PropertyAttribute::ReadOnly);
    versions->getDirectOffset(vm, name, attributes);
    versions->putDirect(vm, name, value, attributes & ~static_cast<unsigned>(JSC::PropertyAttribute::CustomValue));
    return JSC::JSValue::encode(value);
}

JSC::JSObject* versions_object(JSC::VM& vm, JSC::JSGlobalObject* global)
{
    JSC::JSObject* versions = JSC::constructEmptyObject(global);
    // Read-only, as node's are: a program that writes one gets the real value back.
    auto put = [&](std::string_view name, std::string_view value) {
        versions->putDirect(vm, process_detail::identifier(vm, name), process_detail::js_string(vm, value), static_cast<unsigned>(JSC::PropertyAttribute::ReadOnly));
    };
    put("node", build_facts::reported_node_version.substr(1));
    put("kiv", KIV_VERSION);
    put("webkit", "2.50.6");
    // The libraries linked in that node also names, each as it reports itself; V8's, libuv's and
    // the rest of node's own are not in this runtime and have no key.
    put("ares", dns::library_version());
    uint32_t brotli = BrotliEncoderVersion();
    put("brotli", std::to_string(brotli >> 24) + "." + std::to_string((brotli >> 12) & 0xfff) + "." + std::to_string(brotli & 0xfff));
    auto put_icu_data_version = [&](std::string_view name) {
        versions->putDirectCustomAccessor(vm, process_detail::identifier(vm, name), JSC::CustomGetterSetter::create(vm, icuDataVersionGetter, nullptr),
            JSC::PropertyAttribute::CustomValue | JSC::PropertyAttribute::ReadOnly);
    };
    put_icu_data_version("cldr");
    UVersionInfo version;
    u_getVersion(version);
    put("icu", icu_version_text(version));
    // The ABI version of addons built against the V8 interface (NODE_MODULE_VERSION of the Node 20
    // headers src/napi is built with), which addon loaders such as node-pre-gyp read.
    put("modules", "115");
    // The Node-API version napi_get_version gives, which prebuilt-binary loaders such as
    // node-pre-gyp match against a package's napi_versions.
    put("napi", "9");
    // The text BoringSSL gives for itself ("OpenSSL 1.1.1 (compatible; BoringSSL)").
    put("openssl", "1.1.1");
    put_icu_data_version("tz");
    u_getUnicodeVersion(version);
    put("unicode", icu_version_text(version));
    put("zlib", zlibVersion());
    return versions;
}

JSC::JSCell* create_process_object(Host::GlobalObject* global, JSC::VM& vm)
{
    using namespace process_detail;
    // The hidden state first: every member below may need it.
    JSC::JSArray* state = JSC::constructEmptyArray(global, nullptr, 0);
    for (unsigned slot = 0; slot < StateSlotCount; slot++)
        state->push(global, JSC::jsUndefined());
    state_set(vm, state, TickHead, JSC::jsNumber(0));
    state_set(vm, state, Ticks, JSC::constructEmptyArray(global, nullptr));
    state_set(vm, state, Events, JSC::constructEmptyObject(vm, global->nullPrototypeObjectStructure()));
    state_set(vm, state, WarnedEvents, JSC::constructEmptyObject(vm, global->nullPrototypeObjectStructure()));
    state_set(vm, state, CaptureCallback, JSC::jsNull());
    state_set(vm, state, ExitDispatched, JSC::jsBoolean(false));
    state_set(vm, state, Draining, JSC::jsBoolean(false));
    state_set(vm, state, LateTick, JSC::jsBoolean(false));
    state_set(vm, state, SourceMapsEnabled, JSC::jsBoolean(false));

    // The emitter methods sit on the prototype, as EventEmitter.prototype's do on Node's process.
    JSC::JSObject* prototype = JSC::constructEmptyObject(global);
    install_event_methods(vm, global, prototype);
    JSC::JSFunction* constructor = JSC::JSFunction::create(vm, global, 0, "process"_s, processConstructor, JSC::ImplementationVisibility::Public);
    constructor->putDirect(vm, vm.propertyNames->prototype, prototype, JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete);
    prototype->putDirect(vm, vm.propertyNames->constructor, constructor, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    JSC::JSObject* process = JSC::constructEmptyObject(vm, JSC::JSFinalObject::createStructure(vm, global, prototype, JSC::JSFinalObject::defaultInlineCapacity));
    state_set(vm, state, ProcessObject, process);
    global->setNextTickQueue(vm, state);

    VirtualMachine* machine = global->virtualMachine();
    std::vector<std::string> argv = script_arguments(global), exec_argv;
    if (machine)
        exec_argv = machine->exec_argv;
    std::string executable = exec_path();

    put_accessor(vm, global, process, "title", processTitleGetter, processTitleSetter);
    // These facts are read-only, as node's: an assignment leaves them as they are.
    constexpr unsigned read_only = static_cast<unsigned>(JSC::PropertyAttribute::ReadOnly);
    put_value(vm, process, "version", js_string(vm, build_facts::reported_node_version), read_only);
    put_value(vm, process, "versions", versions_object(vm, global), read_only);
    put_value(vm, process, "arch", js_string(vm, "x64"), read_only);
    put_value(vm, process, "platform", js_string(vm, "linux"), read_only);
    JSC::JSObject* release = JSC::constructEmptyObject(global);
    put_value(vm, release, "name", js_string(vm, "node"));
    put_value(vm, process, "release", release, read_only);
    if (trace_agent::started() && machine && !machine->worker)
        add_trace_metadata(vm, global, process);
    put_value(vm, process, "argv", string_array(global, argv));
    put_value(vm, process, "execArgv", string_array(global, exec_argv));
    const auto& raw = kiv::argv::raw_list();
    put_value(vm, process, "argv0", js_string(vm, raw.empty() ? std::string_view("kiv") : std::string_view(raw[0])));
    put_value(vm, process, "execPath", js_string(vm, executable));
    put_value(vm, process, "env", create_env_object(vm, global));
    put_value(vm, process, "pid", JSC::jsNumber(getpid()));
    put_value(vm, process, "ppid", JSC::jsNumber(getppid()));
    put_value(vm, process, "_exiting", JSC::jsBoolean(false));
    // Writable and not configurable, as node's.
    process->putDirect(vm, vm.propertyNames->toStringTagSymbol, js_string(vm, "process"), JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete);

    install_next_tick(vm, global, process);
    auto* hrtime = JSC::JSFunction::create(vm, global, 1, "hrtime"_s, processHrtime, JSC::ImplementationVisibility::Public);
    put_function(vm, global, hrtime, "bigint", 0, processHrtimeBigint);
    put_value(vm, process, "hrtime", hrtime);
    put_function(vm, global, process, "uptime", 0, processUptime);
    put_function(vm, global, process, "cwd", 0, processCwd);
    put_function(vm, global, process, "getuid", 0, processGetuid);
    put_function(vm, global, process, "geteuid", 0, processGeteuid);
    put_function(vm, global, process, "getgid", 0, processGetgid);
    put_function(vm, global, process, "getegid", 0, processGetegid);
    put_function(vm, global, process, "getgroups", 0, processGetgroups);
    put_function(vm, global, process, "chdir", 1, processChdir);
    put_function(vm, global, process, "openStdin", 0, processOpenStdin);
    auto* memory_usage = JSC::JSFunction::create(vm, global, 0, "memoryUsage"_s, processMemoryUsage, JSC::ImplementationVisibility::Public);
    put_function(vm, global, memory_usage, "rss", 0, processMemoryUsageRss);
    put_value(vm, process, "memoryUsage", memory_usage);
    install_config_members(vm, global, process);
    install_warning_methods(vm, global, process);
    install_exit_methods(vm, global, process);
    install_kill_method(vm, global, process);
    install_binding_method(vm, global, process);
    install_active_resource_methods(vm, global, process);
    install_system_methods(vm, global, process);
    install_ipc_methods(vm, global, process);
    install_streams(vm, global, process);
    put_accessor(vm, global, process, "report", processReportGetter, nullptr);
    put_function(vm, global, process, "getBuiltinModule", 1, processGetBuiltinModule);
    put_function(vm, global, process, "loadEnvFile", 0, processLoadEnvFile);
    put_accessor(vm, global, process, "allowedNodeEnvironmentFlags", processAllowedFlagsGetter, processAllowedFlagsSetter);
    state_set(vm, state, DebugPort, JSC::jsNumber(debug_port_of(exec_argv)));
    put_accessor(vm, global, process, "debugPort", processDebugPortGetter, processDebugPortSetter);
    put_function(vm, global, process, "_debugEnd", 0, processDebugEnd);
    bool source_maps = std::find(exec_argv.begin(), exec_argv.end(), "--enable-source-maps") != exec_argv.end();
    state_set(vm, state, SourceMapsEnabled, JSC::jsBoolean(source_maps));
    put_function(vm, global, process, "setSourceMapsEnabled", 1, processSetSourceMapsEnabled);
    put_accessor(vm, global, process, "sourceMapsEnabled", processSourceMapsEnabledGetter, nullptr);
    if (Process::make_dlopen)
        put_value(vm, process, "dlopen", Process::make_dlopen(global));
    return process;
}

}  // namespace

namespace process_detail {

std::vector<std::string> script_arguments(Host::GlobalObject* global)
{
    VirtualMachine* machine = global->virtualMachine();
    std::vector<std::string> argv;
    if (machine)
        argv = machine->argv;
    // A VM made without a command line still shows the executable, as Node's argv[0].
    if (argv.empty())
        argv.push_back(exec_path());
    return argv;
}

JSC::JSArray* state_of(Host::GlobalObject* global)
{
    return global ? JSC::jsCast<JSC::JSArray*>(global->nextTickQueue()) : nullptr;
}

Host::GlobalObject* runtime_global(JSC::JSGlobalObject* global)
{
    return Host::is_runtime_global(global) ? JSC::jsCast<Host::GlobalObject*>(global) : nullptr;
}

JSC::JSString* js_string(JSC::VM& vm, std::string_view text)
{
    return JSC::jsString(vm, bridge::string_from_utf8(text));
}

JSC::Identifier identifier(JSC::VM& vm, std::string_view text)
{
    return JSC::Identifier::fromString(vm, bridge::string_from_utf8(text));
}

void put_function(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* target, std::string_view name, unsigned length, JSC::NativeFunction function, unsigned attributes)
{
    JSC::Identifier id = identifier(vm, name);
    target->putDirect(vm, id, JSC::JSFunction::create(vm, global, length, id.string(), function, JSC::ImplementationVisibility::Public), attributes);
}

}  // namespace process_detail

JSC::JSValue (*Process::make_report)(Host::GlobalObject* global) = nullptr;
JSC::JSValue (*Process::make_env_file_loader)(Host::GlobalObject* global) = nullptr;
JSC::JSValue (*Process::make_allowed_flags)(Host::GlobalObject* global) = nullptr;

JSC::JSObject* Process::get(Host::GlobalObject* global)
{
    // Native callers may come before the start-up registration (tests that make a bare VM).
    process::register_globals();
    return JSC::asObject(global->lazyValue(process_slots::process_object));
}

JSC::JSObject* Process::existing(Host::GlobalObject* global)
{
    if (!global || !global->nextTickQueue())
        return nullptr;
    return JSC::asObject(process_detail::state_get(process_detail::state_of(global), process_detail::ProcessObject));
}

namespace process {

void set_title(std::string title)
{
    // The argument lists are copies made from the process's argument strings, which the title
    // overwrites: they must exist first.
    argv::raw_list();
    argv::init();
    Arguments& args = arguments();
    std::lock_guard guard(args.lock);
    plat::set_process_title(program_argv, program_argc, title.data(), title.size());
    args.title = std::move(title);
}

void register_globals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Host::register_lazy_value(process_slots::process_object, create_process_object);
        Host::register_lazy_global("process", Host::LazyGlobalKind::Value, process_slots::process_object);
        process_detail::register_kiv_members();
    });
}

}  // namespace process

namespace process {

JSC::JSValue cwd_generation_buffer(Host::GlobalObject* global)
{
    Ref<JSC::ArrayBuffer> buffer = JSC::ArrayBuffer::createShared(Ref(cwd_generation_contents()));
    return JSC::JSArrayBuffer::create(global->vm(), global->arrayBufferStructure(JSC::ArrayBufferSharingMode::Shared), WTFMove(buffer));
}

}  // namespace process

}  // namespace kiv
