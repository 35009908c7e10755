// `kiv test`: prints the banner, starts the runtime with the test options, hands them to the test
// runner (internal:test/runner, through module/builtins/test_module.h) with the natives it needs,
// runs the preloads, then turns the event loop until the runner's run settles and exits with the
// code it answers.
#include "engine/engine_pch.h"

#include <csignal>
#include <ctime>
#include <unistd.h>
#include <string>

#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "cli/ci_detection.h"
#include "cli/cli.h"
#include "cli/command_env.h"
#include "cli/commands.h"
#include "cli/options/command_context.h"
#include "cli/options/option_reader.h"
#include "cli/test_command.h"
#include "cli/runtime_options.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/module_services.h"
#include "module/builtins/test_module.h"
#include "module/fetch_state.h"
#include "platform/process_info.h"
#include "platform/spawn.h"
#include "startup/crash_report.h"
#include "sys/env_map.h"
#include "sys/global.h"
#include "sys/output.h"
#include "vm/event_loop.h"
#include "vm/run_entry.h"
#include "vm/services/code_coverage.h"
#include "vm/unhandled_rejections.h"
#include "vm/virtual_machine.h"

namespace kiv::cli {

namespace {

// An unset variable is false, and a set one is true unless it is empty or spelled exactly as one
// of these words. The comparison respects case, so "False" counts as true.
bool env_truthy(const char* name)
{
    auto value = EnvMap::process().get(name);
    if (!value)
        return false;
    std::string_view text = *value;
    return !(text.empty() || text == "0" || text == "no" || text == "off" || text == "false");
}

// An automated coding agent runs the command: only failures are printed.
bool agent_mode()
{
    // When AGENT is set it decides alone: "1" turns the mode on and any other value, an empty one
    // too, turns it off whatever the variables below say.
    auto& env = EnvMap::process();
    if (auto agent = env.get("AGENT"))
        return *agent == "1";
    // Someone who debugs the runner wants the full output, so this outranks the two variables
    // after it.
    if (env_truthy("RUNNER_DEBUG"))
        return false;
    if (env_truthy("CLAUDECODE"))
        return true;
    return env_truthy("REPL_ID");
}

void json_string(std::string& out, std::string_view text)
{
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                // The escape takes six characters and a terminator, so eight bytes are enough.
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// Writes the comma, the name and the colon. A length above 1 means that something already follows
// the opening brace, so each object has to be started in a string that holds just "{". Names are
// not escaped; the callers pass plain literals.
void json_field(std::string& out, std::string_view name) { out += out.size() > 1 ? ",\"" : "\""; out += name; out += "\":"; }
void json_bool(std::string& out, std::string_view name, bool value) { json_field(out, name); out += value ? "true" : "false"; }
void json_number(std::string& out, std::string_view name, uint64_t value) { json_field(out, name); out += std::to_string(value); }
void json_text(std::string& out, std::string_view name, std::string_view value) { json_field(out, name); json_string(out, value); }

// Writes the values from index `from` on; when `from` is at or past the end the result is an empty
// list.
void json_list(std::string& out, std::string_view name, const std::vector<std::string>& values, size_t from = 0)
{
    json_field(out, name);
    out += '[';
    for (size_t i = from; i < values.size(); ++i) {
        if (i > from)
            out += ',';
        json_string(out, values[i]);
    }
    out += ']';
}

// What a parallel run's workers are started with after "test": the options that shape how a file
// runs. Reporters, bail, the file selection and the coverage report stay with the coordinator.
std::vector<std::string> worker_arguments(const Command::Context& context)
{
    // The timeout is passed even when it is the default, so a worker does not depend on working
    // out the same value itself.
    std::vector<std::string> list = { "--test-worker", "--isolate", "--timeout=" + std::to_string(context.default_timeout_ms) };
    auto flag = [&](bool on, const char* name) {
        if (on)
            list.emplace_back(name);
    };
    // Repeats the option name before each value: two preloads a and b become --preload a --preload
    // b.
    auto each = [&](const char* name, const std::vector<std::string>& values) {
        for (const std::string& value : values) {
            list.emplace_back(name);
            list.push_back(value);
        }
    };
    flag(context.run_todo, "--todo");
    flag(context.only, "--only");
    flag(context.reporter_dots, "--dots");
    flag(context.only_failures, "--only-failures");
    flag(context.update_snapshots, "--update-snapshots");
    flag(context.concurrent, "--concurrent");
    flag(context.randomize, "--randomize");
    // Zero sends nothing for this option and for retry, whereas max-concurrency is passed whatever
    // its value.
    if (context.rerun_each)
        list.push_back("--rerun-each=" + std::to_string(context.rerun_each));
    if (context.retry)
        list.push_back("--retry=" + std::to_string(context.retry));
    list.push_back("--max-concurrency=" + std::to_string(context.max_concurrency));
    // The name and the pattern are separate list entries, so blanks inside the pattern need no
    // quoting.
    if (context.test_name_pattern) {
        list.emplace_back("-t");
        list.push_back(*context.test_name_pattern);
    }
    each("--preload", context.preloads);
    const TransformOptions& args = context.args;
    if (args.define) {
        // Keys and values are matched by position up to the shorter list, and each pair is joined
        // as key:value.
        for (size_t i = 0; i < args.define->keys.size() && i < args.define->values.size(); ++i) {
            list.emplace_back("--define");
            list.push_back(args.define->keys[i] + ":" + args.define->values[i]);
        }
    }
    if (args.loaders) {
        for (size_t i = 0; i < args.loaders->extensions.size() && i < args.loaders->codes.size(); ++i) {
            std::string_view name = OptionReader::loader_option_name(args.loaders->codes[i]);
            // A loader code without an option name cannot be written on a command line and is left
            // out.
            if (name.empty())
                continue;
            list.emplace_back("--loader");
            list.push_back(args.loaders->extensions[i] + ":" + std::string(name));
        }
    }
    if (args.tsconfig_override) {
        list.emplace_back("--tsconfig-override");
        list.push_back(*args.tsconfig_override);
    }
    each("--conditions", args.conditions);
    each("--drop", args.drop);
    each("--main-fields", args.main_fields);
    each("--extension-order", args.extension_order);
    each("--env-file", args.env_files);
    each("--feature", args.feature_flags);
    flag(args.preserve_symlinks, "--preserve-symlinks");
    flag(context.smol, "--smol");
    flag(context.experimental_http2_fetch, "--experimental-http2-fetch");
    flag(context.experimental_http3_fetch, "--experimental-http3-fetch");
    // Three states are possible: unset and true send nothing, and an explicit false sends the
    // switch.
    flag(args.allow_addons && !*args.allow_addons, "--no-addons");
    flag(args.disable_default_env_files, "--no-env-file");
    if (args.jsx) {
        if (!args.jsx->factory.empty())
            list.push_back("--jsx-factory=" + args.jsx->factory);
        if (!args.jsx->fragment.empty())
            list.push_back("--jsx-fragment=" + args.jsx->fragment);
        if (!args.jsx->import_source.empty())
            list.push_back("--jsx-import-source=" + args.jsx->import_source);
        if (std::string_view runtime = OptionReader::jsx_runtime_name(args.jsx->runtime); !runtime.empty())
            list.push_back("--jsx-runtime=" + std::string(runtime));
        flag(args.jsx->side_effects, "--jsx-side-effects");
    }
    // Passes the switch alone. The reporters, directory and thresholds go to the runner in
    // coverageOptions, built in options_json.
    flag(context.coverage.enabled, "--coverage");
    return list;
}

// Builds the JSON text that run_test_command passes to the runner's "begin". Optional settings
// such as the seed are left out when they are not set, so the runner can tell a missing value from
// zero or empty text. A new option that shapes how a file runs has to be added in worker_arguments
// as well, or the workers of a parallel run will not get it.
std::string options_json(const Command::Context& context, const std::string& cwd, bool agent)
{
    std::string out = "{";
    json_text(out, "cwd", cwd);
    // The first positional is skipped: {"test", "a", "b"} gives the filters ["a", "b"].
    json_list(out, "filters", context.positionals, 1);
    json_number(out, "timeout", context.default_timeout_ms);
    json_number(out, "maxConcurrency", context.max_concurrency);
    json_number(out, "rerunEach", context.rerun_each);
    json_number(out, "retry", context.retry);
    json_number(out, "bail", context.bail);
    json_bool(out, "updateSnapshots", context.update_snapshots);
    json_bool(out, "todo", context.run_todo);
    json_bool(out, "only", context.only);
    json_bool(out, "passWithNoTests", context.pass_with_no_tests);
    json_bool(out, "concurrent", context.concurrent);
    json_bool(out, "randomize", context.randomize);
    json_bool(out, "dots", context.reporter_dots);
    json_bool(out, "junit", context.reporter_junit);
    json_bool(out, "onlyFailures", context.only_failures);
    json_bool(out, "coverage", context.coverage.enabled);
    json_number(out, "parallel", context.parallel_workers);
    json_bool(out, "isolate", context.isolate);
    json_bool(out, "agent", agent);
    // Agent mode switches this off even when GITHUB_ACTIONS is set.
    json_bool(out, "github", env_truthy("GITHUB_ACTIONS") && !agent);
    json_bool(out, "ci", ci::is_ci());
    json_bool(out, "colors", Output::stderr_colors);
    if (context.seed)
        json_number(out, "seed", *context.seed);
    if (context.test_name_pattern)
        json_text(out, "namePattern", *context.test_name_pattern);
    if (context.changed)
        json_text(out, "changed", *context.changed);
    if (context.reporter_outfile)
        json_text(out, "reporterOutfile", *context.reporter_outfile);
    if (context.test_root)
        json_text(out, "testRoot", *context.test_root);
    // A nested object written by hand: index 1 of 3 gives {"index":1,"count":3}.
    if (context.shard) {
        json_field(out, "shard");
        out += "{\"index\":" + std::to_string(context.shard->index) + ",\"count\":" + std::to_string(context.shard->count) + "}";
    }
    json_list(out, "pathIgnorePatterns", context.path_ignore_patterns);
    json_list(out, "concurrentTestGlob", context.concurrent_test_glob);
    if (context.parallel_delay_ms)
        json_number(out, "parallelDelay", *context.parallel_delay_ms);
    json_bool(out, "testWorker", context.test_worker);
    const CoverageOptions& coverage = context.coverage;
    json_field(out, "coverageOptions");
    {
        // Built in a string of its own because json_field decides about the comma from the length;
        // written straight into `out`, the first inner field would get a comma after the brace.
        std::string inner = "{";
        json_bool(inner, "text", coverage.reporter_text);
        json_bool(inner, "lcov", coverage.reporter_lcov);
        json_text(inner, "dir", coverage.dir);
        json_list(inner, "ignorePatterns", coverage.path_ignore_patterns);
        json_field(inner, "functions");
        // json_number takes a whole number and would cut a fraction such as 0.9 down to 0, so the
        // thresholds are converted here directly.
        inner += std::to_string(coverage.threshold_functions);
        json_field(inner, "lines");
        inner += std::to_string(coverage.threshold_lines);
        json_bool(inner, "thresholdGiven", coverage.threshold_given);
        json_bool(inner, "skipTestFiles", coverage.skip_test_files);
        json_bool(inner, "ignoreSourceMaps", coverage.ignore_sourcemaps);
        inner += '}';
        out += inner;
    }
    json_list(out, "workerArgs", worker_arguments(context));
    out += '}';
    return out;
}

// The machine of this run, set in run_test_command before the natives are handed to the runner.
// The natives are plain functions without captured state and reach the machine through this
// pointer.
VirtualMachine* test_vm = nullptr;

// Declared ahead because testRunPreloads calls it above its definition.
[[noreturn]] void finish(VirtualMachine* vm, uint8_t code);

// Looks the function up in the exports of the global it is given, on each call, since a fresh
// global has runner exports of its own. The answer is empty when the exports are no object.
// Reading the property can throw, so callers check their own scope afterwards.
JSC::JSValue runner_function(Host::GlobalObject* global, ASCIILiteral name)
{
    JSC::VM& vm = global->vm();
    JSC::JSValue exports = builtins::test_runner_exports(global);
    if (!exports || !exports.isObject())
        return {};
    return exports.get(global, JSC::Identifier::fromString(vm, name));
}

// Errors the runtime cannot hand to a caller go to the runner, which blames the running test.
void on_test_error(VirtualMachine* vm, Host::GlobalObject* global, EncodedJSValue error)
{
    auto scope = DECLARE_CATCH_SCOPE(global->vm());
    JSC::JSValue handler = runner_function(global, "onUnhandledError"_s);
    auto call_data = JSC::getCallData(handler);
    // Without a callable handler the error is printed, so it is not lost. The pending exception is
    // cleared first, because printing may run script and that needs a clean state.
    if (scope.exception() || call_data.type == JSC::CallData::Type::None) {
        scope.clearException();
        VirtualMachine::print_unhandled_error(vm, global, error);
        return;
    }
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(bridge::decode(error));
    JSC::call(global, handler, call_data, JSC::jsUndefined(), arguments);
    // The handler's own exception is printed here, as there is no caller left to take it.
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearException();
        VirtualMachine::print_unhandled_error(vm, global, bridge::encode(exception->value()));
    }
}

// Writes to stderr and flushes each time, so the runner's output appears while the tests run.
// Turning the argument into a string can run script and throw, hence the check before the text is
// used.
JSC_DEFINE_HOST_FUNCTION(testWrite, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    WTF::String text = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    Output::write_str(false, text.utf8().toStdString());
    Output::flush();
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// The natives live in the runner's global object; a test file under --isolate runs in the
// machine's current one, which is where its modules load and its errors print.
Host::GlobalObject* file_global(JSC::JSGlobalObject* lexical)
{
    // The fallback serves while the machine or its global is not set; the cast demands that the
    // caller's global is a Host::GlobalObject.
    return test_vm && test_vm->global ? test_vm->global : JSC::jsCast<Host::GlobalObject*>(lexical);
}

// The flush before keeps earlier buffered text ahead of the error, and the one after shows the
// error before the next test starts.
JSC_DEFINE_HOST_FUNCTION(testPrintError, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    Output::flush();
    VirtualMachine::print_unhandled_error(test_vm, file_global(global), JSC::JSValue::encode(frame->argument(0)));
    Output::flush();
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Evaluates a test file as a module; the answer is a promise of its evaluation.
JSC_DEFINE_HOST_FUNCTION(testLoadFile, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String path = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    std::string utf8 = path.utf8().toStdString();
    KivString name = KivString::host(HostString::utf8(utf8));
    // The module goes into the file's global, while the promise made below belongs to the calling
    // global, that is, the runner's.
    JSC::JSInternalPromise* loaded = JSModuleLoader__loadAndEvaluateModule(file_global(global), &name);
    RETURN_IF_EXCEPTION(scope, {});
    if (!loaded)
        return JSC::JSValue::encode(JSC::jsUndefined());
    // Script awaits an ordinary promise; the loader's own promise stays internal.
    JSC::JSPromise* promise = JSC::JSPromise::create(vm, global->promiseStructure());
    // Resolving with another promise makes this one follow it: it stays pending until the module
    // has been evaluated and then takes over its value or its error.
    promise->resolve(global, loaded);
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(promise));
}

// Removes the path's entry from the module registry, so that the next loadFile of the same path
// evaluates the file again and does not get the finished module. It works on the same global that
// loadFile uses, and the two have to stay in step.
JSC_DEFINE_HOST_FUNCTION(testClearModule, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    WTF::String path = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    std::string utf8 = path.utf8().toStdString();
    HostString key = HostString::utf8(utf8);
    JSGlobalObject__deleteModuleRegistryEntry(file_global(global), &key);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(testElapsedMs, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    // The start is in nanoseconds on the wall clock, the same clock read below; zero means it was
    // not recorded.
    __int128 start = start_time();
    if (!start)
        return JSC::JSValue::encode(JSC::jsNumber(0));
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Subtracted as integers before the change to double: nanoseconds since the epoch need more
    // than the 53 bits a double holds exactly. A difference of 1500000000 becomes 1500
    // milliseconds.
    __int128 elapsed = __int128(now.tv_sec) * 1000000000 + now.tv_nsec - start;
    return JSC::JSValue::encode(JSC::jsNumber(static_cast<double>(elapsed) / 1e6));
}

// `expect(promise).resolves` waits here: the loop runs (timers, I/O, other tests) until it settles.
JSC_DEFINE_HOST_FUNCTION(testWaitForPromise, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    // Other script can run before this call returns, so state read earlier may have changed. The
    // outcome is not looked at here: a rejected promise also gives undefined, and the caller reads
    // the result from the promise.
    test_vm->event_loop->wait_for_promise(JSC::JSValue::encode(frame->argument(0)));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Bail ends the process at once, through the machine's exit path.
JSC_DEFINE_HOST_FUNCTION(testExit, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    // There is no return value because global_exit does not come back. The code is set before
    // on_exit, so that work done at exit finds it in place; it is cut to eight bits, the width of
    // a process status.
    Output::flush();
    test_vm->exit_code = static_cast<uint8_t>(frame->argument(0).toInt32(global));
    test_vm->on_exit();
    test_vm->global_exit();
}

// --isolate: gives the machine a fresh global object for the next test file and answers that
// global's runner exports, whose module state is its own while the run's record is shared.
JSC_DEFINE_HOST_FUNCTION(testFreshGlobal, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    // The runner has to use the returned exports for the next file, since those it already holds
    // belong to the old global. loadFile, clearModule and printError need no change, as
    // file_global reads the machine's current global on each call.
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Output::flush();
    Host::GlobalObject* fresh = test_vm->new_global_for_isolation();
    JSC::JSValue exports = builtins::test_runner_exports(fresh);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(exports);
}

// Runs the preloads again in the current (fresh) global object; a preload that fails ends the run,
// as it does before the first file.
JSC_DEFINE_HOST_FUNCTION(testRunPreloads, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    // Does nothing without a preload hook or with an empty list. Otherwise it returns to the
    // runner on success and ends the process with code 1 on failure, so the runner has no error to
    // handle.
    VirtualMachine* vm = test_vm;
    if (!VirtualMachine::run_preloads || vm->preload_list.empty())
        return JSC::JSValue::encode(JSC::jsUndefined());
    Host::GlobalObject* global = vm->global;
    EncodedJSValue rejected = js_value::empty;
    AnyErrorCode error = VirtualMachine::run_preloads(*vm, rejected);
    // Both have to be clear: a preload can fail with an error code or by leaving a rejected
    // promise.
    if (!error && !rejected)
        return JSC::JSValue::encode(JSC::jsUndefined());
    // The most telling source is printed first: the value the promise was rejected with, then a
    // pending exception, and last the bare name of the error code.
    if (rejected) {
        VirtualMachine::print_unhandled_error(vm, global, JSC::JSValue::encode(JSC::jsCast<JSC::JSPromise*>(bridge::decode(rejected))->result(global->vm())));
    } else if (JSC::Exception* exception = JSGlobalObject__tryTakeException(global)) {
        VirtualMachine::print_unhandled_error(vm, global, bridge::encode(exception->value()));
    } else {
        std::string_view name = AnyError::name(error);
        Output::print_error_fmt("error: %.*s loading a preload\n", int(name.size()), name.data());
    }
    finish(vm, 1);
}

// The spawn count when a test starts, so that a test that times out can end the children it started.
JSC_DEFINE_HOST_FUNCTION(testSpawnMark, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSC::JSValue::encode(JSC::jsNumber(static_cast<double>(plat::spawn_mark())));
}

// Ends (SIGTERM, as at a program's end) the children started since the mark that still run; a
// server an earlier hook started stays up. Returns how many were signalled.
JSC_DEFINE_HOST_FUNCTION(testKillDanglingProcesses, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    double mark = frame->argument(0).toNumber(global);
    // Written as a negation so that NaN is caught too: a call without an argument gives NaN, which
    // `mark < 0` would let through to the integer conversion below.
    if (!(mark >= 0))
        return JSC::JSValue::encode(JSC::jsNumber(0));
    // One call looks at no more than 64 children.
    pid_t pids[64];
    int count = plat::spawned_since(static_cast<uint64_t>(mark), pids, 64);
    pid_t self = ::getpid();
    uint32_t killed = 0;
    for (int i = 0; i < count; ++i) {
        // A pid that is no longer our running child was reaped (and maybe reused).
        plat::ProcBsdInfo info;
        if (!plat::proc_pidinfo_bsd(pids[i], info) || info.ppid != self || info.state == 'Z')
            continue;
        // Counts the signals that were delivered. The child is not waited for, so it may still run
        // for a moment after this returns.
        if (::kill(pids[i], SIGTERM) == 0)
            ++killed;
    }
    return JSC::JSValue::encode(JSC::jsNumber(killed));
}

// The coverage of every file the run loaded: [{ path, functions, functionsHit, lines }], where
// lines holds pairs of a 0-based executable line and its hit count.
JSC_DEFINE_HOST_FUNCTION(testCoverageFiles, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::vector<coverage::FileCoverage> files = coverage::collect(vm, frame->argument(0).toBoolean(global));
    JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr, 0);
    // Each allocation can throw, and the next engine call must not run with an exception pending.
    RETURN_IF_EXCEPTION(scope, {});
    for (size_t i = 0; i < files.size(); ++i) {
        const coverage::FileCoverage& file = files[i];
        JSC::JSObject* entry = JSC::constructEmptyObject(global);
        entry->putDirect(vm, JSC::Identifier::fromString(vm, "path"_s), JSC::jsString(vm, WTF::String::fromUTF8(file.path.c_str())));
        entry->putDirect(vm, JSC::Identifier::fromString(vm, "functions"_s), JSC::jsNumber(file.function_count));
        entry->putDirect(vm, JSC::Identifier::fromString(vm, "functionsHit"_s), JSC::jsNumber(file.functions_hit));
        JSC::JSArray* lines = JSC::constructEmptyArray(global, nullptr, 0);
        RETURN_IF_EXCEPTION(scope, {});
        unsigned index = 0;
        for (const auto& [line, hits] : file.lines) {
            lines->putDirectIndex(global, index++, JSC::jsNumber(line));
            lines->putDirectIndex(global, index++, JSC::jsNumber(hits));
            RETURN_IF_EXCEPTION(scope, {});
        }
        entry->putDirect(vm, JSC::Identifier::fromString(vm, "lines"_s), lines);
        list->putDirectIndex(global, unsigned(i), entry);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(list);
}

// Builds the object the runner receives in "begin". The names are the contract with the runner's
// script, so renaming a row breaks its callers there; a new native needs a function above and a
// row here. `length` is the argument count the function object reports to script and does not
// limit what is passed.
JSC::JSObject* make_natives(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* natives = JSC::constructEmptyObject(global);
    struct Row {
        ASCIILiteral name;
        JSC::NativeFunction function;
        unsigned length;
    };
    const Row rows[] = {
        { "write"_s, testWrite, 1 }, { "printError"_s, testPrintError, 1 }, { "loadFile"_s, testLoadFile, 1 },
        { "clearModule"_s, testClearModule, 1 }, { "elapsedMs"_s, testElapsedMs, 0 }, { "exit"_s, testExit, 1 },
        { "waitForPromise"_s, testWaitForPromise, 1 }, { "coverageFiles"_s, testCoverageFiles, 1 },
        { "killDanglingProcesses"_s, testKillDanglingProcesses, 1 }, { "spawnMark"_s, testSpawnMark, 0 },
        { "freshGlobal"_s, testFreshGlobal, 0 }, { "runPreloads"_s, testRunPreloads, 0 },
    };
    for (const Row& row : rows)
        natives->putDirect(vm, JSC::Identifier::fromString(vm, row.name),
            JSC::JSFunction::create(vm, global, row.length, row.name, row.function, JSC::ImplementationVisibility::Public));
    return natives;
}

// Goes to stdout, unlike the runner's output, with the revision cut to its first eight characters.
// Four workers add "4x PARALLEL", or the multiplication sign when colors are on.
void print_banner(uint32_t parallel)
{
    std::string line = Output::pretty_fmt("<r><b>kiv test <r><d>v", Output::stdout_colors);
    line += crash_handler::product_version_full;
    line += " (";
    line += crash_handler::source_revision.substr(0, 8);
    line += ")";
    if (parallel) {
        std::string count = std::to_string(parallel);
        line += Output::stdout_colors ? Output::pretty_fmt("<r> <b><d>" + count + "× PARALLEL", true) : " " + count + "x PARALLEL";
    }
    line += Output::pretty_fmt("<r>\n", Output::stdout_colors);
    Output::write_str(true, line);
    Output::flush();
}

// Every ending in this group of functions goes through here, apart from testExit, which takes the
// same steps in the same order: flush, set the code, run the exit work, leave.
[[noreturn]] void finish(VirtualMachine* vm, uint8_t code)
{
    Output::flush();
    vm->exit_code = code;
    vm->on_exit();
    vm->global_exit();
}

// After a --watch run: the loop turns until a watched file changes, whose reload task restarts the
// process with the same command line.
[[noreturn]] void keep_watching(VirtualMachine* vm)
{
    // The loop below does not end, so whatever is still buffered has to be written now.
    Output::flush();
    vm_flags::test_runner_active.store(false, std::memory_order_relaxed);
    while (true)
        vm->event_loop->run_turn(TurnMode::keep_alive);
}

}  // namespace

// The order is the delicate part. The environment and time zone are settled before the engine
// starts, the loader flags before the machine exists, "begin" before errors are sent to the
// runner, and the preloads before "run".
[[noreturn]] void run_test_command(Command::Context& context)
{
    // A worker stays silent here, so that a parallel run shows one banner.
    if (!context.test_worker)
        print_banner(context.parallel_workers);

    // The process environment and the project's .env files (the test set among them).
    if (AnyErrorCode code = load_command_env(context, true)) {
        Output::print_error_fmt("error: could not load the environment: %.*s\n", int(AnyError::name(code).size()), AnyError::name(code).data());
        Output::flush();
        Global::exit(1);
    }
    // Read after the environment is loaded, so that variables from the project's .env files count.
    bool agent = agent_mode();
    EnvMap& env = EnvMap::process();
    if (!env.get("NODE_ENV"))
        env.put("NODE_ENV", "test");
    // Tests see one time zone on every machine unless they ask for another.
    auto zone = env.get("TZ");
    // An empty TZ counts as unset. The value goes into the runtime's own map and also into the C
    // library's environment, where tzset makes it take effect; with one of the two missing, script
    // and native code could disagree on local time.
    if (!zone || zone->empty()) {
        env.put("TZ", "Etc/UTC");
        ::setenv("TZ", "Etc/UTC", 1);
        ::tzset();
    }

    apply_runtime_options(context);
    // Under --isolate the preloads stay listed (each fresh global runs them) and the loader keeps
    // transpiled sources across the global objects.
    module_loader::loader_state().test_isolation = context.isolate;
    module_loader::test_run_active.store(true, std::memory_order_relaxed);
    vm::RunEntryOptions options = runtime_entry_options(context);
    // The entry path is empty because a test run has no main script: the files are loaded one by
    // one through the loadFile native.
    VirtualMachine* vm = vm::start_main_vm({}, options);
    test_vm = vm;
    Host::GlobalObject* global = vm->global;
    JSC::VM& engine = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(engine);
    // Switched on before the preloads and test files are loaded, so that their code is counted
    // from its first run. The engine has to be locked while its state is changed from native code.
    if (context.coverage.enabled) {
        JSC::JSLockHolder lock(engine);
        coverage::enable(engine);
    }

    // A directory given as an option wins over the process's own. If neither is available the
    // runner gets an empty string.
    std::string cwd = context.args.absolute_working_dir.value_or(std::string());
    if (cwd.empty()) {
        char buffer[4096];
        if (::getcwd(buffer, sizeof buffer))
            cwd = buffer;
    }
    // Calls a runner export by name and returns only on success. A missing function or a thrown
    // exception is reported where there is something to print and ends the process with code 1, so
    // the callers below do not check for exceptions.
    auto call_runner = [&](ASCIILiteral name, JSC::MarkedArgumentBuffer& arguments) -> JSC::JSValue {
        JSC::JSValue function = runner_function(global, name);
        auto call_data = JSC::getCallData(function);
        if (scope.exception() || call_data.type == JSC::CallData::Type::None) {
            if (JSC::Exception* exception = scope.exception()) {
                scope.clearException();
                VirtualMachine::print_unhandled_error(vm, global, bridge::encode(exception->value()));
            }
            finish(vm, 1);
        }
        JSC::JSValue result = JSC::call(global, function, call_data, JSC::jsUndefined(), arguments);
        if (JSC::Exception* exception = scope.exception()) {
            scope.clearException();
            VirtualMachine::print_unhandled_error(vm, global, bridge::encode(exception->value()));
            finish(vm, 1);
        }
        return result;
    };

    {
        // The marked buffer keeps the new objects visible to the garbage collector until the call
        // has taken them.
        JSC::MarkedArgumentBuffer arguments;
        arguments.append(make_natives(global));
        arguments.append(JSC::jsString(engine, WTF::String::fromUTF8(options_json(context, cwd, agent).c_str())));
        call_runner("begin"_s, arguments);
    }
    // Done after "begin", since on_test_error passes errors to the runner, which by then has its
    // natives and options.
    vm_flags::test_runner_active.store(true, std::memory_order_relaxed);
    vm->on_unhandled_error = &on_test_error;
    // --watch: every file the run loads (test files and what they import) is watched from its
    // first read; a change after the run restarts the command.
    bool watching = context.hot_reload == static_cast<uint8_t>(ReloadMode::watch) && VirtualMachine::enable_reloader;
    // Has to come before the preloads are run, otherwise the files they read would not be watched.
    if (watching) {
        vm->reload_mode = ReloadMode::watch;
        VirtualMachine::enable_reloader(*vm);
    }
    vm::run_debugger_and_preloads(vm, options);

    JSC::JSValue result;
    {
        JSC::MarkedArgumentBuffer arguments;
        result = call_runner("run"_s, arguments);
    }
    // Any answer other than a promise gives nothing to wait for and counts as a failed run.
    auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(result);
    if (!promise)
        finish(vm, 1);
    EventLoop* loop = vm->event_loop;
    while (promise->status(engine) == JSC::JSPromise::Status::Pending) {
        // Pending microtasks alone may settle the run, so they are drained and the status is read
        // again before the loop is judged to be idle.
        engine.drainMicrotasks();
        if (promise->status(engine) != JSC::JSPromise::Status::Pending)
            break;
        // tick_concurrent is reached when the first two tests find no work; it takes in what other
        // threads have queued, and zero means that nothing came. Only all three together show that
        // the run is stuck; without the last one, a result just arriving from another thread would
        // be missed.
        if (!vm->is_event_loop_alive() && !vm->has_pending_immediates() && loop->tick_concurrent() == 0) {
            // Nothing can settle the run any more (a test waits on a promise nobody resolves).
            Output::write_str(false, Output::pretty_fmt("<r><red>error<r><d>:<r> the test run stopped: a test waits for something that never happens\n", Output::stderr_colors));
            finish(vm, 1);
        }
        // One turn at a time, so the status is checked after each. A server or timer a test left
        // behind therefore does not hold up the end of the run.
        loop->run_turn(TurnMode::once);
    }
    vm_flags::test_runner_active.store(false, std::memory_order_relaxed);
    // A rejection means the runner itself failed, not a test. It ends the process with code 1 even
    // under --watch.
    if (promise->status(engine) == JSC::JSPromise::Status::Rejected) {
        VirtualMachine::print_unhandled_error(vm, global, JSC::JSValue::encode(promise->result(engine)));
        finish(vm, 1);
    }
    JSC::JSValue code = promise->result(engine);
    // When watching, the result code is dropped and the process stays up for the next change.
    if (watching)
        keep_watching(vm);
    // An answer that is not a number becomes 1, so an unexpected result does not pass for success.
    finish(vm, static_cast<uint8_t>(code.isNumber() ? code.asNumber() : 1));
}

}  // namespace kiv::cli
