// A generated class's host paths from script against plain script code in the same run: a method
// call into native code, a cached accessor read, and the same shapes on a plain script object.
// Ratios: divide each generated figure by the plain method call (minus the empty loop, if wanted).
#include "engine/engine_pch.h"

#include <cstdio>

#include <benchmark/benchmark.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/testing/counter.generated.h"

namespace {

using namespace kiv;

constexpr int calls_per_run = 1000000;

struct Engine {
    JSC::VM* vm;
    Host::GlobalObject* global;
};

Engine& engine()
{
    static Engine e = [] {
        JSC::initialize();
        JSC::VM* vm = &JSC::VM::create(JSC::HeapType::Large).leakRef();
        JSC::JSLockHolder lock(*vm);
        Counter__registerClass();
        auto* global = Host::GlobalObject::create(*vm, Host::GlobalObjectSetup {});
        JSC::gcProtect(global);
        JSC::JSObject* g = global;
        g->putDirect(*vm, JSC::Identifier::fromString(*vm, "Counter"_s), bridge::decode(Counter__getConstructor(global)));
        return Engine {vm, global};
    }();
    return e;
}

void run(Engine& e, const char* source)
{
    NakedPtr<JSC::Exception> exception;
    JSC::evaluate(e.global, JSC::makeSource(WTF::String::fromLatin1(source), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
    if (exception) {
        WTF::CString text = exception->value().toWTFStringForConsole(e.global).utf8();
        fprintf(stderr, "script failed: %s\n", text.data());
        std::abort();
    }
}

void measure(benchmark::State& state, const char* setup, const char* loop)
{
    Engine& e = engine();
    JSC::JSLockHolder lock(*e.vm);
    run(e, setup);
    for (auto _ : state)
        run(e, loop);
    state.SetItemsProcessed(state.iterations() * calls_per_run);
}

// Infallible native method (receiver test, one load, native call).
void BM_generated_method_call(benchmark::State& state)
{
    measure(state,
        "globalThis.gc1 = new Counter(1);"
        "function loop_gm(n) { let s = 0; for (let i = 0; i < n; i++) s += gc1.peek(); return s; } loop_gm(1000)",
        "loop_gm(1000000)");
}

// Fallible native method with the wrapper passed (result record, a cached-slot store).
void BM_generated_fallible_method_call(benchmark::State& state)
{
    measure(state,
        "globalThis.gc2 = new Counter(1);"
        "function loop_gf(n) { let s = 0; for (let i = 0; i < n; i++) s += gc2.increment(0); return s; } loop_gf(1000)",
        "loop_gf(1000000)");
}

// A cached accessor after its first read: the slot is returned without calling native code.
void BM_generated_cached_read(benchmark::State& state)
{
    measure(state,
        "globalThis.gc3 = new Counter(1); gc3.label;"
        "function loop_gc(n) { let s = 0; for (let i = 0; i < n; i++) s += gc3.label.start; return s; } loop_gc(1000)",
        "loop_gc(1000000)");
}

// A plain (uncached) native getter, for comparison with the cached one.
void BM_generated_getter_read(benchmark::State& state)
{
    measure(state,
        "globalThis.gc4 = new Counter(1);"
        "function loop_gg(n) { let s = 0; for (let i = 0; i < n; i++) s += gc4.count; return s; } loop_gg(1000)",
        "loop_gg(1000000)");
}

// The same shape written in script: a class with a method.
void BM_plain_script_method_call(benchmark::State& state)
{
    measure(state,
        "globalThis.Plain = class Plain { constructor(v) { this.v = v; } peek() { return this.v; } };"
        "globalThis.p1 = new Plain(1);"
        "function loop_pm(n) { let s = 0; for (let i = 0; i < n; i++) s += p1.peek(); return s; } loop_pm(1000)",
        "loop_pm(1000000)");
}

// The empty loop, to read the per-call costs above as (call - loop).
void BM_script_loop_only(benchmark::State& state)
{
    measure(state,
        "function loop_empty(n) { let s = 0; for (let i = 0; i < n; i++) s += i; return s; } loop_empty(1000)",
        "loop_empty(1000000)");
}

BENCHMARK(BM_generated_method_call)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_generated_fallible_method_call)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_generated_cached_read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_generated_getter_read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_script_method_call)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_script_loop_only)->Unit(benchmark::kMillisecond);

}  // namespace
