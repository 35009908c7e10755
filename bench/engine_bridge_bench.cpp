// The bridge's hot paths against the engine's public C API on the same VM: a native function called
// from script, and making a 20-byte script string.
#include "engine/config.h"

#include <JavaScriptCore/APICast.h>
#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/InitializeThreading.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSContextRef.h>
#include <JavaScriptCore/JSGlobalObject.h>
#include <JavaScriptCore/JSObjectRef.h>
#include <JavaScriptCore/JSStringRef.h>
#include <JavaScriptCore/JSValueRef.h>
#include <JavaScriptCore/SourceCode.h>
#include <JavaScriptCore/VM.h>

#include <benchmark/benchmark.h>

#include "engine/bridge_internal.h"
#include "engine/functions.h"
#include "engine/kiv_string.h"

namespace {

using namespace kiv;

// Compares the bridge with JavaScriptCore's C API on two jobs, calling a native function from
// script and making 20-byte strings. Each benchmark uses the one VM and global from engine(), and
// those that touch script hold its lock. The call benchmarks define a script loop, run it briefly,
// then time runs of a million calls, with an empty loop to subtract. This constant must equal the
// count written in the timed scripts, or the per-call figures are wrong.
constexpr int calls_per_run = 1000000;

struct Engine {
    JSC::VM* vm;
    JSC::JSGlobalObject* global;
};

// Built on the first call and reused, so functions defined by one benchmark stay on the global for
// the next, which is why the loops have different names. The VM is leaked and the global
// protected, so both last until the process ends.
Engine& engine()
{
    static Engine e = [] {
        JSC::initialize();
        JSC::VM* vm = &JSC::VM::create(JSC::HeapType::Large).leakRef();
        JSC::JSLockHolder lock(*vm);
        auto* global = JSC::JSGlobalObject::create(*vm, JSC::JSGlobalObject::createStructure(*vm, JSC::jsNull()));
        JSC::gcProtect(global);
        return Engine {vm, global};
    }();
    return e;
}

// The caller must hold the VM's lock. A script that throws aborts the process, because a loop that
// stopped early would otherwise be reported as a fast one.
void run(Engine& e, const char* source)
{
    NakedPtr<JSC::Exception> exception;
    JSC::evaluate(e.global, JSC::makeSource(WTF::String::fromLatin1(source), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
    if (exception)
        std::abort();
}

void set_global(Engine& e, const char* name, JSC::JSValue value)
{
    JSC::JSObject* g = e.global;
    g->putDirect(*e.vm, JSC::Identifier::fromString(*e.vm, WTF::String::fromLatin1(name)), value);
}

// Returns its first argument unchanged, as c_api_native does, so both loops add up the same
// numbers and differ only in how the call gets to native code.
EncodedJSValue bridge_native(JSC::JSGlobalObject*, JSC::CallFrame* frame) { return CallFrame__argument(frame, 0); }

JSValueRef c_api_native(JSContextRef, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[], JSValueRef*) { return count ? arguments[0] : nullptr; }

void BM_native_call_bridge(benchmark::State& state)
{
    Engine& e = engine();
    JSC::JSLockHolder lock(*e.vm);
    KivString name = KivString::static_latin1("native");
    set_global(e, "native", bridge::decode(JSFunction__create(e.global, &name, bridge_native, 1, 0, 0, nullptr)));
    // The closing loop(1000) warms the code up before timing. Its sum is 499500, but in the timed
    // run the sum passes the 32-bit integer range when i reaches 65536 and goes on as a double.
    // The empty loop does the same additions, so subtracting it removes that cost as well.
    run(e, "function loop(n) { let s = 0; for (let i = 0; i < n; i++) s += native(i); return s; } loop(1000)");
    for (auto _ : state)
        run(e, "loop(1000000)");
    state.SetItemsProcessed(state.iterations() * calls_per_run);
}

void BM_native_call_c_api(benchmark::State& state)
{
    Engine& e = engine();
    JSC::JSLockHolder lock(*e.vm);
    JSContextRef context = toRef(e.global);
    JSStringRef name = JSStringCreateWithUTF8CString("native_c");
    set_global(e, "native_c", toJS(JSObjectMakeFunctionWithCallback(context, name, c_api_native)));
    // The name came from a Create call, so this code owns a reference and gives it back once the
    // function exists.
    JSStringRelease(name);
    run(e, "function loop_c(n) { let s = 0; for (let i = 0; i < n; i++) s += native_c(i); return s; } loop_c(1000)");
    for (auto _ : state)
        run(e, "loop_c(1000000)");
    state.SetItemsProcessed(state.iterations() * calls_per_run);
}

// The empty loop, to read the per-call cost above as (call - loop).
void BM_script_loop_only(benchmark::State& state)
{
    Engine& e = engine();
    JSC::JSLockHolder lock(*e.vm);
    run(e, "function loop_empty(n) { let s = 0; for (let i = 0; i < n; i++) s += i; return s; } loop_empty(1000)");
    for (auto _ : state)
        run(e, "loop_empty(1000000)");
    state.SetItemsProcessed(state.iterations() * calls_per_run);
}

const char ascii20[] = "content-type: text/h";            // 20 bytes
const char utf8_20[] = "caf\xC3\xA9na\xC3\xAFve r\xC3\xA9sum\xC3\xA9";  // 20 bytes, 4 two-byte characters
// Each byte above 0x7F is a whole character here, so this holds 20 characters where utf8_20 holds
// only 16 in the same number of bytes.
const char latin1_20[] = "caf\xE9 na\xEFve r\xE9sum\xE9 ok";   // 20 bytes of Latin-1
// 21 is the 20 bytes plus the terminating NUL. The check guards the literal 20 passed as the
// length below, and the C API benchmark relies on the NUL to find the end.
static_assert(sizeof(ascii20) == 21 && sizeof(utf8_20) == 21 && sizeof(latin1_20) == 21);

void BM_kivstring_fromUTF8(benchmark::State& state)
{
    engine();  // the engine's string library is set up with the VM
    const char* text = state.range(0) ? utf8_20 : ascii20;
    for (auto _ : state) {
        KivString s = KivString__fromUTF8(text, 20);
        benchmark::DoNotOptimize(s.tag);
        // Only the tag is handed to DoNotOptimize, so this makes the compiler treat the string's
        // memory as read and keep the writes to it.
        benchmark::ClobberMemory();
        // Gives back the new string's reference inside the timed loop, so the figure covers making
        // and releasing, and memory does not grow with the iterations.
        s.deref();
    }
}

void BM_kivstring_fromBytes(benchmark::State& state)
{
    engine();  // the engine's string library is set up with the VM
    const char* text = state.range(0) ? utf8_20 : ascii20;
    for (auto _ : state) {
        KivString s = KivString__fromBytes(text, 20);
        benchmark::DoNotOptimize(s.tag);
        benchmark::ClobberMemory();
        s.deref();
    }
}

void BM_kivstring_createLatin1(benchmark::State& state)
{
    engine();  // the engine's string library is set up with the VM
    for (auto _ : state) {
        KivString s = KivString__createLatin1(latin1_20, 20);
        benchmark::DoNotOptimize(s.tag);
        benchmark::ClobberMemory();
        s.deref();
    }
}

// Script string values, the shape the C API figure measures (its string made and handed to script).
void BM_script_string_bridge_utf8(benchmark::State& state)
{
    Engine& e = engine();
    JSC::JSLockHolder lock(*e.vm);
    // 0 picks the ASCII text and any other argument the UTF-8 one, outside the loop so the choice
    // is not timed.
    const char* text = state.range(0) ? utf8_20 : ascii20;
    for (auto _ : state)
        benchmark::DoNotOptimize(JSString__fromUTF8(e.global, text, 20));
}

void BM_script_string_bridge_latin1(benchmark::State& state)
{
    Engine& e = engine();
    JSC::JSLockHolder lock(*e.vm);
    for (auto _ : state) {
        KivString s = KivString__createLatin1(latin1_20, 20);
        // No deref follows as in the loops above: the string is handed to script here. The values
        // made are garbage at once, so collections they cause fall within the timing.
        benchmark::DoNotOptimize(KivString__transferToJS(&s, e.global));
    }
}

void BM_script_string_c_api_utf8(benchmark::State& state)
{
    Engine& e = engine();
    JSC::JSLockHolder lock(*e.vm);
    JSContextRef context = toRef(e.global);
    const char* text = state.range(0) ? utf8_20 : ascii20;
    for (auto _ : state) {
        // Takes no length, so finding the end of the text is part of this figure, unlike the
        // bridge call that is given 20.
        JSStringRef s = JSStringCreateWithUTF8CString(text);
        benchmark::DoNotOptimize(JSValueMakeString(context, s));
        JSStringRelease(s);
    }
}

// One iteration is a million calls, so a reading of 5 ms means 5 ns per call.
BENCHMARK(BM_native_call_bridge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_native_call_c_api)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_script_loop_only)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kivstring_fromUTF8)->Arg(0)->Arg(1);
BENCHMARK(BM_kivstring_fromBytes)->Arg(0)->Arg(1);
BENCHMARK(BM_kivstring_createLatin1);
BENCHMARK(BM_script_string_bridge_utf8)->Arg(0)->Arg(1);
BENCHMARK(BM_script_string_bridge_latin1);
BENCHMARK(BM_script_string_c_api_utf8)->Arg(0)->Arg(1);

}  // namespace
