// The engine's floor under Buffer's toString of 1 KB: what making a 1 KB script string costs
// (a string of its own memory, the cell, the reported memory and the collections it causes), from
// a C++ loop and from a native function called by a script loop, next to the bare native call.
#include "engine/config.h"

#include <cstring>

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/InitializeThreading.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSGlobalObject.h>
#include <JavaScriptCore/SourceCode.h>
#include <JavaScriptCore/VM.h>

#include <benchmark/benchmark.h>

namespace {

constexpr int calls_per_run = 1000000;
constexpr size_t string_length = 1024;

struct Engine {
    JSC::VM* vm;
    JSC::JSGlobalObject* global;
};

Engine& engine()
{
    static Engine e = [] {
        JSC::initialize();
        JSC::VM* vm = &JSC::VM::create(JSC::HeapType::Large).leakRef();
        JSC::JSLockHolder lock(*vm);
        auto* global = JSC::JSGlobalObject::create(*vm, JSC::JSGlobalObject::createStructure(*vm, JSC::jsNull()));
        JSC::gcProtect(global);
        return Engine { vm, global };
    }();
    return e;
}

void run(Engine& e, const char* source)
{
    NakedPtr<JSC::Exception> exception;
    JSC::evaluate(e.global, JSC::makeSource(WTF::String::fromLatin1(source), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
    if (exception)
        std::abort();
}

const LChar* text()
{
    static LChar bytes[string_length];
    static bool filled = [] {
        for (size_t i = 0; i < string_length; i++)
            bytes[i] = LChar('a' + i % 26);
        return true;
    }();
    (void)filled;
    return bytes;
}

// The least a native string result can do: one allocation holding header and characters, one copy.
JSC::JSString* make_string(JSC::VM& vm)
{
    std::span<LChar> data;
    auto impl = WTF::StringImpl::createUninitialized(string_length, data);
    std::memcpy(data.data(), text(), string_length);
    return JSC::jsString(vm, WTF::String(WTFMove(impl)));
}

JSC_DEFINE_HOST_FUNCTION(makeString1KB, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    return JSC::JSValue::encode(make_string(global->vm()));
}

JSC_DEFINE_HOST_FUNCTION(returnConstant, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSC::JSValue::encode(JSC::jsNumber(string_length));
}

void define(Engine& e, const char* name, JSC::NativeFunction function)
{
    auto identifier = JSC::Identifier::fromString(*e.vm, WTF::String::fromLatin1(name));
    e.global->putDirect(*e.vm, identifier, JSC::JSFunction::create(*e.vm, e.global, 0, identifier.string(), function, JSC::ImplementationVisibility::Public));
}

void BM_string_1kb_cpp_loop(benchmark::State& state)
{
    Engine& e = engine();
    JSC::JSLockHolder lock(*e.vm);
    for (auto _ : state) {
        for (int i = 0; i < calls_per_run; i++)
            benchmark::DoNotOptimize(make_string(*e.vm));
    }
    state.SetItemsProcessed(state.iterations() * calls_per_run);
}

void BM_string_1kb_from_script(benchmark::State& state)
{
    Engine& e = engine();
    JSC::JSLockHolder lock(*e.vm);
    define(e, "make", makeString1KB);
    run(e, "function loop_make(n) { let s = 0; for (let i = 0; i < n; i++) s += make().length; return s; } loop_make(1000)");
    for (auto _ : state)
        run(e, "loop_make(1000000)");
    state.SetItemsProcessed(state.iterations() * calls_per_run);
}

// The same loop with a native function that makes nothing: the call's own share.
void BM_native_call_only(benchmark::State& state)
{
    Engine& e = engine();
    JSC::JSLockHolder lock(*e.vm);
    define(e, "constant", returnConstant);
    run(e, "function loop_constant(n) { let s = 0; for (let i = 0; i < n; i++) s += constant(); return s; } loop_constant(1000)");
    for (auto _ : state)
        run(e, "loop_constant(1000000)");
    state.SetItemsProcessed(state.iterations() * calls_per_run);
}

BENCHMARK(BM_string_1kb_cpp_loop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_string_1kb_from_script)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_native_call_only)->Unit(benchmark::kMillisecond);

}  // namespace
