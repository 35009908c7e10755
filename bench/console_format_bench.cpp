// The console formatter on its own: one small object, as console.log prints it, into memory; and a
// list of values with a format string.
#include "engine/config.h"

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/InitializeThreading.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSGlobalObject.h>
#include <JavaScriptCore/SourceCode.h>
#include <JavaScriptCore/VM.h>

#include <benchmark/benchmark.h>

#include "console/formatter.h"
#include "engine/bridge_internal.h"

namespace {

using namespace kiv;

// Times format_values on script values, with a writer that gathers the output in a string. Both
// benchmarks share one VM and global, made by engine() on first use, and hold the VM's lock while
// they build their values and format them. The values are evaluated before the timed loop, so
// neither parsing nor running script is measured.
struct Engine {
    JSC::VM* vm;
    JSC::JSGlobalObject* global;
};

// The static initialiser runs once. JSC::initialize has to come before the VM, and the lock before
// anything is allocated in it. leakRef keeps the VM for the life of the process, and gcProtect
// keeps the global alive, since the collector does not scan this static struct for roots.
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

// The caller must hold the VM's lock. The result is protected and never released, so it outlives
// any collection during the timed loop.
JSC::JSValue evaluate(Engine& e, const char* source)
{
    NakedPtr<JSC::Exception> exception;
    JSC::JSValue value = JSC::evaluate(e.global, JSC::makeSource(WTF::String::fromLatin1(source), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
    JSC::gcProtect(value);
    return value;
}

// The text is kept between iterations so only the formatting is measured, not the buffer's growth.
class ReusedWriter final : public FormatWriter {
public:
    bool write(std::string_view bytes) override
    {
        text.append(bytes);
        return true;
    }
    std::string text;
};

void BM_FormatSmallObject(benchmark::State& state)
{
    Engine& e = engine();
    JSC::JSLockHolder lock(*e.vm);
    EncodedJSValue value = bridge::encode(evaluate(e, "({ id: 7, name: 'item', tags: [1, 2], ok: true })"));
    ConsoleFormatOptions options;
    options.add_newline = true;
    ReusedWriter writer;
    for (auto _ : state) {
        writer.text.clear();
        format_values(3, e.global, &value, 1, writer, options);
        benchmark::DoNotOptimize(writer.text.data());
    }
    // Drops the last character, the newline asked for by add_newline, so the label stays on one
    // line. The text is still there because each pass clears it before formatting, not after.
    state.SetLabel(writer.text.substr(0, writer.text.size() - 1));
}
BENCHMARK(BM_FormatSmallObject);

void BM_FormatStringWithArguments(benchmark::State& state)
{
    Engine& e = engine();
    JSC::JSLockHolder lock(*e.vm);
    // The first value is the format string: by console.log's rules %s takes 'cart' and %d takes 3,
    // giving "cart has 3 items".
    EncodedJSValue values[3] = {
        bridge::encode(evaluate(e, "'%s has %d items'")),
        bridge::encode(evaluate(e, "'cart'")),
        bridge::encode(evaluate(e, "3")),
    };
    ConsoleFormatOptions options;
    ReusedWriter writer;
    for (auto _ : state) {
        writer.text.clear();
        format_values(3, e.global, values, 3, writer, options);
        benchmark::DoNotOptimize(writer.text.data());
    }
}
BENCHMARK(BM_FormatStringWithArguments);

}  // namespace
