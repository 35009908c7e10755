#include <gtest/gtest.h>

#include <string>
#include <csignal>
#include <unistd.h>
#include <vector>

#include <JavaScriptCore/JSPromise.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/vm_setup.h"
#include "sys/env_map.h"
#include "vm/event_loop.h"
#include "vm/process/process_object.h"
#include "vm/runtime_init.h"
#include "vm/unhandled_rejections.h"
#include "vm/virtual_machine.h"

#include "main_thread_vm.h"

namespace kiv {
namespace {

// The runtime's VM on this thread, with the process object's globals and hooks in place.
VirtualMachine* process_test_vm()
{
    static VirtualMachine* vm = [] {
        process::register_globals();
        Host::register_kiv_namespace();
        vm::initialize_runtime_once(false, process::fill_runtime_hooks);
        Host::RuntimeHooks hooks = Host::runtime_hooks();
        process::fill_runtime_hooks(hooks);
        Host::set_runtime_hooks(hooks);
        if (VirtualMachine* existing = VirtualMachine::get())
            return existing;
        return vm_test::new_main_thread_vm(process::fill_runtime_hooks);
    }();
    return vm;
}

// The errors handed to `on_unhandled_error`, as text.
std::vector<std::string> reported_errors;

void record_unhandled_error(VirtualMachine*, Host::GlobalObject* global, EncodedJSValue error)
{
    reported_errors.push_back(bridge::decode(error).toWTFString(global).utf8().data());
}

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vm = process_test_vm();
        lock = new JSC::JSLockHolder(*vm->engine_vm);
        global = vm->global;
        saved_callback = vm->on_unhandled_error;
        vm->on_unhandled_error = record_unhandled_error;
        vm->exit_code = 0;
        vm->unhandled_error_count = 0;
        vm->unhandled_rejections = 255;
        reported_errors.clear();
        // Each test starts as a process does: with node's own 'warning' listener, which prints.
        eval("globalThis.log = []; { const printers = globalThis.startupWarningListeners ??= process.listeners('warning');"
             " process.removeAllListeners(); for (const printer of printers) process.on('warning', printer); }");
    }

    void TearDown() override
    {
        auto scope = DECLARE_CATCH_SCOPE(*vm->engine_vm);
        scope.clearException();
        eval("process.removeAllListeners(); process.exitCode = undefined;");
        drain();
        // A handled uncaught exception queues an immediate for the ticks it cut off; the process's
        // loop would run it, so run it here rather than hand it to the next test.
        EventLoop* loop = vm->event_loop;
        for (int turn = 0; turn < 100 && (loop->has_immediates() || loop->pending_task_count() > 0); turn++)
            loop->run_turn(TurnMode::once);
        EXPECT_FALSE(loop->has_immediates());
        vm->on_unhandled_error = saved_callback;
        vm->exit_code = 0;
        delete lock;
    }

    JSC::JSValue eval(std::string_view source)
    {
        WTF::String text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(source.data()), source.size()));
        JSC::SourceCode code = JSC::makeSource(text, JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted);
        NakedPtr<JSC::Exception> exception;
        JSC::JSValue result = JSC::evaluate(global, code, JSC::JSValue(), exception);
        EXPECT_FALSE(exception) << source << " threw " << (exception ? exception->value().toWTFString(global).utf8().data() : "");
        return result;
    }

    // Runs a script that must throw and returns the thrown value's text.
    std::string eval_error(std::string_view source)
    {
        WTF::String text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(source.data()), source.size()));
        JSC::SourceCode code = JSC::makeSource(text, JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted);
        NakedPtr<JSC::Exception> exception;
        JSC::evaluate(global, code, JSC::JSValue(), exception);
        EXPECT_TRUE(exception) << source;
        return exception ? exception->value().toWTFString(global).utf8().data() : "";
    }

    std::string text(std::string_view source) { return eval(source).toWTFString(global).utf8().data(); }
    std::string log_text() { return text("log.join(' ')"); }
    void drain() { JSGlobalObject__drainMicrotasks(global); }

    // Rejects a promise without a handler and runs the end-of-turn rejection pass.
    void reject_unhandled(std::string_view reason_source)
    {
        eval(std::string("Promise.reject(") + std::string(reason_source) + ");");
        drain();
        global->handleRejectedPromises();
        drain();
    }

    VirtualMachine* vm = nullptr;
    Host::GlobalObject* global = nullptr;
    JSC::JSLockHolder* lock = nullptr;
    VirtualMachine::UnhandledErrorCallback saved_callback = nullptr;
};

TEST_F(ProcessTest, NextTickRunsBeforePromiseJobsAndTicksQueuedByTicksRunInTheSamePass)
{
    eval(R"(
        Promise.resolve().then(() => log.push('p1'));
        process.nextTick(() => log.push('t1'));
        Promise.resolve().then(() => log.push('m1'));
        process.nextTick(() => { log.push('t2'); process.nextTick(() => log.push('t3')); });
        Promise.resolve().then(() => { log.push('p2'); process.nextTick(() => log.push('t4')); Promise.resolve().then(() => log.push('p3')); });
        process.nextTick((a, b) => log.push('args:' + a + ',' + b), 1, 2);
        process.nextTick(function () { log.push('n:' + arguments.length); });
    )");
    drain();
    // Node's order for the same script.
    EXPECT_EQ(log_text(), "t1 t2 args:1,2 n:0 t3 p1 m1 p2 p3 t4");
}

TEST_F(ProcessTest, ThrowingTickIsReportedAndTheNextTickStillRuns)
{
    eval(R"(
        process.on('uncaughtException', (e, origin) => log.push('caught:' + e.message + ':' + origin));
        process.nextTick(() => { throw new Error('tick'); });
        process.nextTick(() => log.push('after'));
    )");
    drain();
    // As in node, the throw ends the drain: the next tick waits for the next one.
    EXPECT_EQ(log_text(), "caught:tick:uncaughtException");
    drain();
    EXPECT_EQ(log_text(), "caught:tick:uncaughtException after");
    EXPECT_EQ(vm->exit_code, 0);
}

TEST_F(ProcessTest, NextTickRejectsNonFunctions)
{
    EXPECT_EQ(eval_error("process.nextTick(5)"), "TypeError [ERR_INVALID_ARG_TYPE]: The \"callback\" argument must be of type function. Received type number (5)");
}

TEST_F(ProcessTest, EmitterKeepsNodesOrderForOnOncePrependAndRemoval)
{
    struct Case {
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        { "process.on('x', () => log.push('a')); process.on('x', () => log.push('b')); process.emit('x'); process.emit('x');", "a b a b" },
        { "process.once('x', () => log.push('once')); process.on('x', () => log.push('on')); process.emit('x'); process.emit('x');", "once on on" },
        { "process.on('x', () => log.push('last')); process.prependListener('x', () => log.push('first')); process.emit('x');", "first last" },
        { "const f = () => log.push('f'); process.on('x', f); process.on('x', f); process.off('x', f); process.emit('x'); log.push(process.listenerCount('x'));", "f 1" },
        { "const g = () => log.push('g'); process.once('x', g); process.removeListener('x', g); log.push(process.emit('x'));", "false" },
        { "process.on('x', (a, b) => log.push(a + b)); log.push(process.emit('x', 2, 3));", "5 true" },
        { "process.on('x', function () { log.push(this === process); }); process.emit('x');", "true" },
        { "process.on('x', () => {}); process.on('y', () => {}); process.removeAllListeners('x'); log.push(process.eventNames().join());", "y" },
        { "const h = () => {}; process.once('x', h); log.push(process.listeners('x')[0] === h);", "true" },
        // A listener removed during an emission still runs in that emission.
        { "const k = () => log.push('k'); process.on('x', () => { log.push('j'); process.off('x', k); }); process.on('x', k); process.emit('x'); process.emit('x');", "j k j" },
        { "process.on('newListener', (name) => log.push('new:' + name)); process.on('z', () => {});", "new:z" },
    };
    for (const Case& c : cases) {
        eval("log = []; process.removeAllListeners();");
        eval(c.script);
        EXPECT_EQ(log_text(), c.expected) << c.script;
    }
}

TEST_F(ProcessTest, BadArgumentsThrowNodesErrors)
{
    EXPECT_EQ(eval_error("process.emit('error', new Error('boom'))"), "Error: boom");
    struct Case {
        const char* script;
        const char* error;
    };
    // Node's texts for the same calls.
    const Case cases[] = {
        { "process.on('x', 5)", "TypeError [ERR_INVALID_ARG_TYPE]: The \"listener\" argument must be of type function. Received type number (5)" },
        { "process.setMaxListeners(-1)", "RangeError [ERR_OUT_OF_RANGE]: The value of \"setMaxListeners\" is out of range. It must be >= 0. Received -1" },
        { "process.hrtime(5)", "TypeError [ERR_INVALID_ARG_TYPE]: The \"time\" argument must be an instance of Array. Received type number (5)" },
        { "process.hrtime([1])", "RangeError [ERR_OUT_OF_RANGE]: The value of \"time\" is out of range. It must be 2. Received 1" },
        { "process.chdir(5)", "TypeError [ERR_INVALID_ARG_TYPE]: The \"directory\" argument must be of type string. Received type number (5)" },
        { "process.setUncaughtExceptionCaptureCallback(5)", "TypeError [ERR_INVALID_ARG_TYPE]: The \"fn\" argument must be of type function or null. Received type number (5)" },
        { "process.emitWarning('x', 5)", "TypeError [ERR_INVALID_ARG_TYPE]: The \"type\" argument must be of type string. Received type number (5)" },
        { "process.emitWarning('x', 'T', 5)", "TypeError [ERR_INVALID_ARG_TYPE]: The \"code\" argument must be of type string. Received type number (5)" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval_error(c.script), c.error) << c.script;
}

TEST_F(ProcessTest, UncaughtExceptionGoesToMonitorThenListenersAndCountsOnlyWhenNobodyListens)
{
    JSC::JSValue error = eval("new Error('first')");
    EXPECT_FALSE(vm->uncaught_exception(global, bridge::encode(error), false));
    EXPECT_EQ(vm->exit_code, 1);
    EXPECT_EQ(vm->unhandled_error_count, 1u);
    ASSERT_EQ(reported_errors.size(), 1u);
    EXPECT_EQ(reported_errors[0], "Error: first");

    vm->exit_code = 0;
    eval(R"(
        process.on('uncaughtExceptionMonitor', (e, origin) => log.push('monitor:' + origin));
        process.on('uncaughtException', (e, origin) => log.push('listener:' + e.message + ':' + origin));
    )");
    error = eval("new Error('second')");
    EXPECT_TRUE(vm->uncaught_exception(global, bridge::encode(error), false));
    EXPECT_TRUE(vm->uncaught_exception(global, bridge::encode(error), true));
    EXPECT_EQ(log_text(), "monitor:uncaughtException listener:second:uncaughtException monitor:unhandledRejection listener:second:unhandledRejection");
    EXPECT_EQ(vm->exit_code, 0);
    EXPECT_EQ(vm->unhandled_error_count, 1u);
    EXPECT_FALSE(vm->is_handling_uncaught_exception);
}

TEST_F(ProcessTest, CaptureCallbackTakesTheErrorInsteadOfListeners)
{
    eval(R"(
        process.on('uncaughtException', () => log.push('listener'));
        process.setUncaughtExceptionCaptureCallback((e) => log.push('captured:' + e.message));
    )");
    EXPECT_EQ(text("process.hasUncaughtExceptionCaptureCallback()"), "true");
    EXPECT_EQ(eval_error("process.setUncaughtExceptionCaptureCallback(() => {})").rfind("Error [ERR_UNCAUGHT_EXCEPTION_CAPTURE_ALREADY_SET]: `process.setupUncaughtExceptionCapture()` was called", 0), 0u);
    EXPECT_TRUE(vm->uncaught_exception(global, bridge::encode(eval("new Error('c')")), false));
    eval("process.setUncaughtExceptionCaptureCallback(null)");
    EXPECT_EQ(log_text(), "captured:c");
}

TEST_F(ProcessTest, UnderTheTestRunnerEveryErrorGoesToTheCallbackAndCounts)
{
    eval("process.on('uncaughtException', () => log.push('listener')); process.on('unhandledRejection', () => log.push('rejection'));");
    vm_flags::test_runner_active = true;
    EXPECT_TRUE(vm->uncaught_exception(global, bridge::encode(eval("new Error('in test')")), false));
    for (uint8_t mode : { 0, 1, 2, 3, 4, 255 }) {
        vm->unhandled_rejections = mode;
        reject_unhandled("new Error('rejected in test')");
    }
    vm_flags::test_runner_active = false;
    EXPECT_EQ(log_text(), "");
    EXPECT_EQ(reported_errors.size(), 7u);
    EXPECT_EQ(vm->unhandled_error_count, 7u);
    EXPECT_EQ(vm->exit_code, 0);
}

TEST_F(ProcessTest, ShuttingDownIgnoresErrorsAndRejections)
{
    vm->is_shutting_down = true;
    EXPECT_TRUE(vm->uncaught_exception(global, bridge::encode(eval("new Error('late')")), false));
    reject_unhandled("new Error('late rejection')");
    vm->is_shutting_down = false;
    EXPECT_TRUE(reported_errors.empty());
    EXPECT_EQ(vm->exit_code, 0);
}

// One rejection per mode, with and without an 'unhandledRejection' listener; warnings and
// uncaught-exception listeners are recorded in `log`.
TEST_F(ProcessTest, UnhandledRejectionModes)
{
    struct Case {
        uint8_t mode;
        bool listener;
        const char* reason;
        const char* expected_log;
        size_t expected_reports;
        uint8_t expected_exit_code;
    };
    const char* wrapped_42 = "This error originated either by throwing inside of an async function without a catch block, or by rejecting a promise which was not handled with .catch(). The promise rejected with the reason \"42\".";
    std::string strict_log = std::string("uncaught:ERR_UNHANDLED_REJECTION:") + wrapped_42 + ":unhandledRejection rejection:42";
    std::string throw_log = std::string("uncaught:ERR_UNHANDLED_REJECTION:") + wrapped_42 + ":unhandledRejection";
    const Case cases[] = {
        // default: the event, else the error printer
        { 255, true, "42", "rejection:42", 0, 0 },
        { 255, false, "42", "", 1, 1 },
        // strict: uncaught exception first, then the event
        { 0, true, "42", strict_log.c_str(), 0, 0 },
        // throw: the event; unheard, the uncaught exception
        { 1, true, "42", "rejection:42", 0, 0 },
        { 1, false, "42", throw_log.c_str(), 0, 0 },
        // warn: the event and always the warnings
        { 2, true, "42", "rejection:42 warning:UnhandledPromiseRejectionWarning:42 warning:UnhandledPromiseRejectionWarning:Unhandled promise rejection.", 0, 0 },
        // none: the event only
        { 3, false, "42", "", 0, 0 },
        // warn-with-error-code: unheard, the warnings and exit code 1
        { 4, true, "42", "rejection:42", 0, 0 },
        { 4, false, "42", "warning:UnhandledPromiseRejectionWarning:42 warning:UnhandledPromiseRejectionWarning:Unhandled promise rejection.", 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mode ") + std::to_string(c.mode) + (c.listener ? " with listener" : " without listener"));
        eval("log = []; process.removeAllListeners();");
        eval(R"(process.on('warning', (w) => log.push('warning:' + w.name + ':' + w.message.split(' This')[0]));)");
        if (c.mode <= 1)
            eval("process.on('uncaughtException', (e, origin) => log.push('uncaught:' + e.code + ':' + e.message + ':' + origin));");
        if (c.listener)
            eval("process.on('unhandledRejection', (reason, promise) => log.push('rejection:' + reason + (promise instanceof Promise ? '' : ' no promise')));");
        reported_errors.clear();
        vm->exit_code = 0;
        vm->unhandled_rejections = c.mode;
        reject_unhandled(c.reason);
        EXPECT_EQ(log_text(), c.expected_log);
        EXPECT_EQ(reported_errors.size(), c.expected_reports);
        EXPECT_EQ(vm->exit_code, c.expected_exit_code);
    }
}

// The wrapped error is the one report: the reason is not reported a second time.
TEST_F(ProcessTest, ThrowModeWithoutAnyListenerReportsTheWrappedErrorOnce)
{
    vm->unhandled_rejections = 1;
    reject_unhandled("undefined");
    ASSERT_EQ(reported_errors.size(), 1u);
    EXPECT_TRUE(reported_errors[0].ends_with("The promise rejected with the reason \"undefined\".")) << reported_errors[0];
    EXPECT_EQ(vm->unhandled_error_count, 1u);
    EXPECT_EQ(vm->exit_code, 1);
}

TEST_F(ProcessTest, LateHandlerEmitsRejectionHandled)
{
    eval(R"(
        process.on('unhandledRejection', () => log.push('unhandled'));
        process.on('rejectionHandled', (p) => log.push('handled:' + (p === globalThis.late)));
        globalThis.late = Promise.reject(new Error('x'));
    )");
    drain();
    global->handleRejectedPromises();
    eval("late.catch(() => {});");
    drain();
    // The notification is a task of its own: after the code that added the handler.
    EXPECT_EQ(log_text(), "unhandled");
    vm->event_loop->run_turn(TurnMode::no_wait);
    EXPECT_EQ(log_text(), "unhandled handled:true");
}

TEST_F(ProcessTest, EmitWarningShapesTheWarningAndHonoursNoDeprecation)
{
    eval(R"(
        process.on('warning', (w) => log.push(w.name + '/' + w.message + '/' + w.code + '/' + (w instanceof Error)));
        process.emitWarning('plain');
        process.emitWarning('typed', 'CustomWarning', 'C01');
        process.emitWarning('opts', { type: 'OptWarning', code: 'O1', detail: 'more' });
        process.emitWarning(new RangeError('as is'));
        process.noDeprecation = true;
        process.emitWarning('old', 'DeprecationWarning', 'DEP0');
        process.noDeprecation = false;
        log.push('sync');
    )");
    drain();
    EXPECT_EQ(log_text(), "sync Warning/plain/undefined/true CustomWarning/typed/C01/true OptWarning/opts/O1/true RangeError/as is/undefined/true");
    EXPECT_EQ(eval_error("process.emitWarning(5)"), "TypeError [ERR_INVALID_ARG_TYPE]: The \"warning\" argument must be of type string or an instance of Error. Received type number (5)");
    // Under throwDeprecation the warning is thrown from a later tick, as in node, not by the call.
    EXPECT_EQ(text("process.throwDeprecation = true; try { process.emitWarning('t', 'DeprecationWarning'); 'returned'; } finally { process.throwDeprecation = false; }"), "returned");
}

TEST_F(ProcessTest, UnheardWarningIsPrintedAsNodePrintsIt)
{
    std::string prefix = "(node:" + std::to_string(getpid()) + ") ";
    struct Case {
        const char* script;
        std::string expected;
    };
    const Case cases[] = {
        { "process.emitWarning('careful', 'CustomWarning', 'C1')", prefix + "[C1] CustomWarning: careful\n" },
        { "process.emitWarning('plain')", prefix + "Warning: plain\n" },
        { "process.emitWarning('d', { type: 'Hint', detail: 'more text' })", prefix + "Hint: d\nmore text\n" },
    };
    // The thread's first warning also prints node's one hint about --trace-warnings (whose test is
    // vm/process_node_parity); spend it first, so the cases do not depend on the tests run before.
    ::testing::internal::CaptureStderr();
    eval("process.emitWarning('first')");
    drain();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Warning: first\n"), std::string::npos);
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        eval(c.script);
        drain();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected) << c.script;
    }
    EnvMap::process().put("NODE_NO_WARNINGS", "1");
    ::testing::internal::CaptureStderr();
    eval("process.emitWarning('quiet')");
    drain();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EnvMap::process().remove("NODE_NO_WARNINGS");
}

TEST_F(ProcessTest, ExitCodeAcceptsIntegersAndIntegerTexts)
{
    struct Case {
        const char* value;
        const char* read_back;
        uint8_t exit_code;
    };
    const Case cases[] = {
        { "3", "3", 3 },
        { "'4'", "4", 4 },
        { "256 + 7", "263", 7 },
        { "undefined", "undefined", 0 },
        { "null", "null", 0 },
    };
    for (const Case& c : cases) {
        eval(std::string("process.exitCode = ") + c.value);
        EXPECT_EQ(text("String(process.exitCode)"), c.read_back) << c.value;
        EXPECT_EQ(vm->exit_code, c.exit_code) << c.value;
    }
    EXPECT_EQ(eval_error("process.exitCode = 'abc'"), "TypeError [ERR_INVALID_ARG_TYPE]: The \"code\" argument must be of type number. Received type string ('abc')");
    EXPECT_EQ(eval_error("process.exitCode = 1.5"), "RangeError [ERR_OUT_OF_RANGE]: The value of \"code\" is out of range. It must be an integer. Received 1.5");
    EXPECT_EQ(eval_error("process.exit(true)"), "TypeError [ERR_INVALID_ARG_TYPE]: The \"code\" argument must be of type number. Received type boolean (true)");
}

TEST_F(ProcessTest, EnvironmentWritesAndDeletesReachTheMap)
{
    EnvMap& map = vm->env ? *vm->env : EnvMap::process();
    eval("process.env.KIV_PROCESS_TEST = 5;");
    EXPECT_EQ(text("typeof process.env.KIV_PROCESS_TEST + ':' + process.env.KIV_PROCESS_TEST"), "string:5");
    ASSERT_TRUE(map.get("KIV_PROCESS_TEST").has_value());
    EXPECT_EQ(*map.get("KIV_PROCESS_TEST"), "5");
    EXPECT_EQ(text("Object.keys(process.env).includes('KIV_PROCESS_TEST')"), "true");
    eval("Object.defineProperty(process.env, 'KIV_PROCESS_TEST', { value: true, enumerable: true, configurable: true, writable: true });");
    EXPECT_EQ(*map.get("KIV_PROCESS_TEST"), "true");
    eval("delete process.env.KIV_PROCESS_TEST;");
    EXPECT_FALSE(map.get("KIV_PROCESS_TEST").has_value());
    EXPECT_EQ(text("'KIV_PROCESS_TEST' in process.env"), "false");
    EXPECT_EQ(eval_error("Object.defineProperty(process.env, 'X', { get() { return 1; } })"),
        "TypeError [ERR_INVALID_OBJECT_DEFINE_PROPERTY]: 'process.env' does not accept an accessor(getter/setter) descriptor");
}

TEST_F(ProcessTest, DescriptiveMembers)
{
    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        { "process.platform", "linux" },
        { "process.arch", "x64" },
        { "process.pid > 0", "true" },
        { "typeof process.ppid", "number" },
        { "process.version.startsWith('v')", "true" },
        { "typeof process.versions.kiv", "string" },
        { "process.versions.modules + ' ' + process.versions.napi", "115 9" },
        { "process.release.name", "node" },
        // Writable and not configurable, as node's.
        { "(() => { const d = Object.getOwnPropertyDescriptor(process, Symbol.toStringTag); return [d.value, d.writable, d.configurable, d.enumerable].join(); })()", "process,true,false,false" },
        { "Array.isArray(process.argv) && Array.isArray(process.execArgv)", "true" },
        { "process.cwd() === process.env.PWD || process.cwd().startsWith('/')", "true" },
        { "(() => { const t = process.hrtime(); const d = process.hrtime(t); return t.length === 2 && d[0] >= 0 && d[1] >= 0; })()", "true" },
        { "typeof process.hrtime.bigint()", "bigint" },
        { "process.uptime() >= 0", "true" },
        { "process.memoryUsage().rss > 0 && process.memoryUsage.rss() > 0", "true" },
        { "process.title", "kiv" },
        { "process._exiting", "false" },
        { "typeof process.on", "function" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.expression), c.expected) << c.expression;
}

TEST_F(ProcessTest, KivNamespaceDescribesTheRunningProgram)
{
    std::string saved_main = vm->main_path;
    vm->main_path = "/app/entry.mjs";
    EXPECT_EQ(text("Kiv.env === process.env"), "true");
    EXPECT_EQ(text("Array.isArray(Kiv.argv) && Kiv.argv !== process.argv && Kiv.argv.join() === process.argv.join()"), "true");
    EXPECT_EQ(text("Kiv.isMainThread"), "true");
    EXPECT_EQ(text("Kiv.main"), "/app/entry.mjs");
    EXPECT_EQ(text("Kiv.main = '/other.mjs'; Kiv.main"), "/other.mjs");
    // A value that is not a cell gives the entry path back.
    EXPECT_EQ(text("Kiv.main = 5; Kiv.main"), "/app/entry.mjs");
    vm->main_path = saved_main;
}

TEST_F(ProcessTest, ChdirChangesTheDirectoryAndReportsFailuresAsNodeDoes)
{
    std::string before = text("process.cwd()");
    eval("process.chdir('/tmp')");
    EXPECT_EQ(text("process.cwd()"), "/tmp");
    std::string error = text("(() => { try { process.chdir('/no/such/dir/h3'); } catch (e) { return [e.message, e.code, e.syscall, e.errno].join('|'); } })()");
    EXPECT_EQ(error, "ENOENT: no such file or directory, chdir '/tmp' -> '/no/such/dir/h3'|ENOENT|chdir|-2");
    eval(std::string("process.chdir('") + before + "')");
}

TEST_F(ProcessTest, BeforeExitRunsAgainOnlyAfterItScheduledWork)
{
    eval(R"(
        let rounds = 0;
        process.on('beforeExit', (code) => {
            log.push('beforeExit:' + code);
            if (++rounds === 1) process.nextTick(() => log.push('tick'));
        });
    )");
    vm->before_exit_dispatched = false;
    vm->on_before_exit();
    EXPECT_TRUE(vm->before_exit_dispatched);
    // The tick runs in the drain after the first dispatch; no task was queued, so no second round.
    EXPECT_EQ(log_text(), "beforeExit:0 tick");
    vm->before_exit_dispatched = false;
}

TEST_F(ProcessTest, SignalListenerReceivesTheSignalThroughTheLoopsRingAndLastRemovalRestoresTheDefault)
{
    eval("globalThis.onUsr2 = (name, number) => log.push(name + ':' + number); process.on('SIGUSR2', onUsr2);");
    SignalRing* ring = vm->event_loop->signal_ring;
    ASSERT_NE(ring, nullptr);
    uint16_t before = ring->write_index.load();
    raise(SIGUSR2);
    for (int i = 0; i < 2000 && ring->write_index.load() == before; i++)
        usleep(1000);
    ASSERT_NE(ring->write_index.load(), before);
    uint8_t signal = ring->bytes[before % SignalRing::slots].load();
    // Consumed here, so no later turn of the shared loop sees it.
    ring->read_index.store(ring->write_index.load());
    EXPECT_EQ(signal, SIGUSR2);
    Process::emit_signal(signal, global);
    EXPECT_EQ(log_text(), "SIGUSR2:12");

    eval("process.off('SIGUSR2', onUsr2);");
    struct sigaction current {};
    sigaction(SIGUSR2, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
    EXPECT_EQ(process::signal_number("SIGINT"), SIGINT);
    EXPECT_EQ(process::signal_number("SIGIOT"), SIGABRT);
    EXPECT_EQ(process::signal_number("SIGNOPE"), 0);
}

// The exits end the process: each case runs in a child.
class ProcessExitDeathTest : public ProcessTest {};

TEST_F(ProcessExitDeathTest, ExitRunsTheExitListenersOnceAndEndsWithTheCode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            eval(R"(
                process.on('exit', (code) => { console.error('exit:' + code + ':' + process._exiting); process.exit(9); });
                process.exitCode = 4;
                process.exit();
            )");
        },
        ::testing::ExitedWithCode(9), "exit:4:true");
}

void count_exit_handler(void* context)
{
    auto* vm = static_cast<VirtualMachine*>(context);
    fprintf(stderr, "handler\n");
    static bool again = true;
    if (again) {
        again = false;
        vm->rare().exit_handlers.push_back(ExitHandler { count_exit_handler, vm, nullptr });
    }
}

TEST_F(ProcessExitDeathTest, ExitHandlersRunInPassesUntilNoneAreLeft)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            vm->rare().exit_handlers.push_back(ExitHandler { count_exit_handler, vm, nullptr });
            eval("process.exit(3)");
        },
        ::testing::ExitedWithCode(3), "^handler\nhandler\n$");
}

TEST_F(ProcessExitDeathTest, ThrowInsideUncaughtExceptionListenerExitsWithSeven)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            vm->on_unhandled_error = VirtualMachine::print_unhandled_error;
            eval("process.on('uncaughtException', () => { throw new Error('inner'); });");
            vm->uncaught_exception(global, bridge::encode(eval("new Error('outer')")), false);
        },
        ::testing::ExitedWithCode(7), "inner");
}

TEST_F(ProcessExitDeathTest, ErrorAfterBeforeExitExitsWithOneWithoutListeners)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            eval("process.on('uncaughtException', () => process.reallyExit(5));");
            vm->before_exit_dispatched = true;
            vm->uncaught_exception(global, bridge::encode(eval("new Error('late')")), false);
        },
        ::testing::ExitedWithCode(1), "late");
}

}  // namespace
}  // namespace kiv
