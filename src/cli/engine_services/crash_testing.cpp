/*
 * Builds the object of native functions that tests use to reach the crash handler, and registers
 * the factory for it in the lazy binding table. Three of the functions return data: the
 * executable's load offset, the usage bitmask as text, and a record of feature names with build
 * details. The others pass a probe name to cli::run_crash_probe, some of them after setting up the
 * crash handler. No state is kept between calls. Without the engine, install() does nothing, so
 * its callers need no condition of their own.
 */
#include "cli/engine_services/crash_testing.h"

#if KIV_HAVE_ENGINE

// The engine's build configuration comes before any engine header: inline engine code compiled
// without it differs from the engine's own copy, and the linker keeps only one.
#include "engine/config.h"

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <ctime>
#include <link.h>

#include "base/fmt.h"
#include "cli/cli.h"
#include "engine/global_object.h"
#include "module/builtins/lazy_bindings.h"
#include "startup/crash_handler.h"
#include "startup/crash_report.h"
#include "sys/usage_counters.h"

namespace kiv::CrashTesting {

namespace {

constexpr unsigned crash_testing_binding = builtins::lazy_binding::crash_handler;

// dl_iterate_phdr visits the main program before its shared libraries, so the first address seen
// is the executable's.
int first_image(struct dl_phdr_info* info, size_t, void* out)
{
    *static_cast<uintptr_t*>(out) = info->dlpi_addr;
    // A non-zero result ends the iteration; returning 0 would let each later library overwrite the
    // address.
    return 1;
}

// The load offset of the executable (0 for an image that is not position-independent).
JSC_DEFINE_HOST_FUNCTION(getMachOImageZeroOffset, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    uintptr_t offset = 0;
    // The result is that of the last callback, so 0 means none ran. That case gives undefined,
    // because 0 is a valid offset.
    if (dl_iterate_phdr(first_image, &offset) == 0)
        return JSC::JSValue::encode(JSC::jsUndefined());
    return JSC::JSValue::encode(JSC::jsNumber(static_cast<double>(offset)));
}

JSC_DEFINE_HOST_FUNCTION(getFeaturesAsVLQ, (JSC::JSGlobalObject* global, JSC::CallFrame*))
{
    fmt::StringSink sink;
    crash_handler::write_vlq_u64(sink, usage_counters::bitmask());
    return JSC::JSValue::encode(JSC::jsString(global->vm(), WTF::String::fromLatin1(sink.text.c_str())));
}

// Whole milliseconds since the epoch by the wall clock; 0 before it.
uint64_t wall_clock_ms()
{
    struct timespec now {};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0)
        return 0;
    // Both divisions of time are whole: 5 s and 1999999 ns give 5000 + 1 = 5001.
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

JSC_DEFINE_HOST_FUNCTION(getFeatureData, (JSC::JSGlobalObject* global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The array has its final length from the start, and index i holds usage_counters::name(i).
    JSC::JSArray* names = JSC::constructEmptyArray(global, nullptr, usage_counters::feature_count);
    RETURN_IF_EXCEPTION(scope, {});
    for (size_t i = 0; i < usage_counters::feature_count; i++) {
        std::string name(usage_counters::name(i));
        names->putDirectIndex(global, static_cast<unsigned>(i), JSC::jsString(vm, WTF::String::fromLatin1(name.c_str())));
        RETURN_IF_EXCEPTION(scope, {});
    }
    JSC::JSObject* data = JSC::constructEmptyObject(global);
    // The temporary std::string supplies the terminating zero that fromLatin1 reads up to, which a
    // string_view does not promise.
    auto text = [&](std::string_view value) { return JSC::jsString(vm, WTF::String::fromLatin1(std::string(value).c_str())); };
    data->putDirect(vm, JSC::Identifier::fromString(vm, "features"_s), names);
    data->putDirect(vm, JSC::Identifier::fromString(vm, "version"_s), text(crash_handler::product_version));
    data->putDirect(vm, JSC::Identifier::fromString(vm, "is_canary"_s), JSC::jsBoolean(crash_handler::release_channel == "canary"));
    data->putDirect(vm, JSC::Identifier::fromString(vm, "revision"_s), text(crash_handler::source_revision));
    data->putDirect(vm, JSC::Identifier::fromString(vm, "generated_at"_s), JSC::jsNumber(static_cast<double>(wall_clock_ms())));
    return JSC::JSValue::encode(data);
}

JSC_DEFINE_HOST_FUNCTION(segfault, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    // Unlike panic and outOfMemory, this does not call crash_handler::init() first. The return
    // value matters only if the probe comes back.
    cli::run_crash_probe("segfault");
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(panic, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    // The handler is set up before the probe, so it is in place when the panic starts.
    crash_handler::init();
    cli::run_crash_probe("panic");
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(rootError, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    cli::run_crash_probe("rootError");
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(outOfMemory, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    crash_handler::init();
    cli::run_crash_probe("outOfMemory");
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(raiseIgnoringPanicHandler, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    crash_handler::init();
    cli::run_crash_probe("raiseIgnoringPanicHandler");
    return JSC::JSValue::encode(JSC::jsUndefined());
}

struct Entry {
    ASCIILiteral name;
    JSC::NativeFunction function;
};

}

JSC::JSValue create(Host::GlobalObject* global)
{
    // The table order is the order in which the properties are added, and so the order in which
    // script enumerates them.
    static const Entry entries[] = {
        { "getMachOImageZeroOffset"_s, getMachOImageZeroOffset }, { "getFeaturesAsVLQ"_s, getFeaturesAsVLQ },
        { "getFeatureData"_s, getFeatureData }, { "segfault"_s, segfault }, { "panic"_s, panic },
        { "rootError"_s, rootError }, { "outOfMemory"_s, outOfMemory }, { "raiseIgnoringPanicHandler"_s, raiseIgnoringPanicHandler },
    };
    JSC::VM& vm = global->vm();
    // The 8 reserves inline room for one property per table entry; keep it in step with the table.
    JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), 8);
    for (const Entry& entry : entries) {
        WTF::String name(entry.name);
        object->putDirect(vm, JSC::Identifier::fromString(vm, name),
            JSC::JSFunction::create(vm, global, 0, name, entry.function, JSC::ImplementationVisibility::Public));
    }
    return object;
}

// Only the factory's address is stored here; no script object is made at this point.
void install() { builtins::register_lazy_binding(crash_testing_binding, &create); }

}

#else

namespace kiv::CrashTesting {
void install() { }
}

#endif
