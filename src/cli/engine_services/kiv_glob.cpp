// `Kiv.Glob`: a pattern that tests paths (the matcher of sys/glob.h) and walks a directory tree for
// the entries it matches with the glob engine (glob/glob_walker.h), synchronously or on the worker pool. The class itself is a small script
// over three natives, so the pattern sits in a private field scripts cannot reach.

#include "cli/engine_services/kiv_utilities.h"
#include "cli/engine_services/script_class.h"

#if KIV_HAVE_ENGINE

#include "engine/config.h"

#include "cli/engine_services/pool_promise_job.h"

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSPromise.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/error_objects.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/promises.h"
#include "engine/strong.h"
#include "glob/glob_walker.h"
#include "sys/glob.h"
#include "sys/path.h"
#include "sys/sys_error.h"
#include "sys/syscalls.h"
#include "sys/thread_pool.h"
#include "vm/event_loop.h"
#include "vm/task.h"
#include "vm/virtual_machine.h"

namespace kiv::cli {

namespace {

using JSC::JSValue;
namespace JSGlobalObject = kiv::JSGlobalObject;

struct WalkOptions {
    std::string cwd;
    bool only_files = true;
    bool follow_symlinks = false;
    bool absolute = false;
    bool dot = false;
    bool throw_on_broken_symlink = false;
};

struct WalkOutcome {
    std::vector<std::string> paths;
    std::optional<SysError> error;  // the failure that ended the walk
};

constexpr size_t cwd_limit = 1024;

// The glob engine's walk, in the order it finds the matches.
void walk(const std::string& pattern, const WalkOptions& options, WalkOutcome& outcome)
{
    glob::GlobWalker walker = glob::GlobWalker::init(pattern, options.cwd, options.dot, options.absolute, options.follow_symlinks,
        options.throw_on_broken_symlink, options.only_files);
    Maybe<void> done = walker.walk_collect(outcome.paths);
    if (!done)
        outcome.error = std::move(done.error());
}

bool is_text(JSValue value)
{
    return value.isString() || (value.isObject() && JSC::asObject(value)->inherits<JSC::StringObject>());
}

// A `cwd` value: absolute as given, relative normalised (against the working directory when
// `resolve_relative`); empty for "use the default". False with the exception pending.
bool read_cwd_option(JSC::JSGlobalObject* global, JSValue value, bool resolve_relative, std::string_view operation, std::string& cwd)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    std::string path = bridge::utf8_from_string(text);
    auto too_long = [&] {
        JSGlobalObject::throw_message(global, std::string(operation) + ": invalid `cwd`, longer than " + std::to_string(cwd_limit) + " bytes");
        return false;
    };
    if (path.size() > cwd_limit)
        return too_long();
    if (path.empty() || path.starts_with('/')) {
        cwd = std::move(path);
        return true;
    }
    std::string working;
    if (resolve_relative) {
        auto current = sys::current_directory();
        if (!current) {
            SystemError error = SysError::from_errno(current.error().errnum, SyscallTag::getcwd).to_system_error();
            JSC::throwException(global, scope, bridge::decode(SystemError__toErrorInstance(&error, global)));
            return false;
        }
        working = std::move(*current);
    }
    char buffer[2 * cwd_limit];
    const std::string_view parts[2] = { working, path };
    auto joined = path_join_normalize(std::span<char>(buffer), resolve_relative ? std::span<const std::string_view>(parts, 2) : std::span<const std::string_view>(parts + 1, 1));
    if (!joined || joined->size() > cwd_limit)
        return too_long();
    cwd.assign(*joined);
    return true;
}

// The scan options; false with the exception pending. Only the boolean true turns a flag on.
bool read_walk_options(JSC::JSGlobalObject* global, JSValue value, std::string_view operation, WalkOptions& options)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::string cwd;
    if (value.isUndefinedOrNull()) {
    } else if (is_text(value)) {
        if (!read_cwd_option(global, value, false, operation, cwd))
            return false;
    } else if (value.isObject()) {
        JSC::JSObject* object = JSC::asObject(value);
        auto get = [&](ASCIILiteral name) { return object->get(global, JSC::Identifier::fromString(vm, name)); };
        auto is_unset = [](JSValue field) { return field.isUndefinedOrNull() || (field.isString() && JSC::asString(field)->length() == 0); };
        JSValue only_files = get("onlyFiles"_s);
        RETURN_IF_EXCEPTION(scope, false);
        if (!is_unset(only_files))
            options.only_files = only_files.isTrue();
        struct Flag {
            ASCIILiteral name;
            bool* field;
        };
        const Flag flags[] = {
            { "throwErrorOnBrokenSymlink"_s, &options.throw_on_broken_symlink },
            { "followSymlinks"_s, &options.follow_symlinks },
            { "absolute"_s, &options.absolute },
        };
        for (const Flag& flag : flags) {
            JSValue field = get(flag.name);
            RETURN_IF_EXCEPTION(scope, false);
            *flag.field = field.isTrue();
        }
        JSValue cwd_value = get("cwd"_s);
        RETURN_IF_EXCEPTION(scope, false);
        if (!is_unset(cwd_value)) {
            if (!is_text(cwd_value)) {
                JSGlobalObject::throw_message(global, std::string(operation) + ": invalid `cwd`, not a string");
                return false;
            }
            if (!read_cwd_option(global, cwd_value, options.absolute, operation, cwd))
                return false;
        }
        JSValue dot = get("dot"_s);
        RETURN_IF_EXCEPTION(scope, false);
        options.dot = dot.isTrue();
    } else {
        JSGlobalObject::throw_message(global, std::string(operation) + ": expected first argument to be an object");
        return false;
    }
    options.cwd = cwd.empty() ? top_level_directory() : std::move(cwd);
    return true;
}

JSValue outcome_value(JSC::JSGlobalObject* global, const WalkOutcome& outcome, bool& failed)
{
    JSC::VM& vm = global->vm();
    failed = outcome.error.has_value();
    if (failed) {
        SystemError error = outcome.error->to_system_error();
        return bridge::decode(SystemError__toErrorInstance(&error, global));
    }
    JSC::MarkedArgumentBuffer values;
    for (const std::string& path : outcome.paths)
        values.append(JSC::jsString(vm, bridge::string_from_utf8(path)));
    return JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), values);
}

std::string text_of(JSC::JSGlobalObject* global, JSValue value)
{
    WTF::String text = value.toWTFString(global);
    return bridge::utf8_from_string(text);
}

JSC_DEFINE_HOST_FUNCTION(globMatch, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    std::string pattern = text_of(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    std::string path = text_of(global, frame->argument(1));
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(JSC::jsBoolean(glob::is_match(glob::match_path(pattern, path))));
}

JSC_DEFINE_HOST_FUNCTION(globScanSync, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    std::string pattern = text_of(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    WalkOptions options;
    if (!read_walk_options(global, frame->argument(1), "scanSync", options))
        return {};
    WalkOutcome outcome;
    walk(pattern, options, outcome);
    bool failed = false;
    JSValue value = outcome_value(global, outcome, failed);
    if (failed) {
        JSC::throwException(global, scope, value);
        return {};
    }
    return JSValue::encode(value);
}

// One asynchronous walk: run on the pool, settled on the script thread.
struct ScanJob final : PoolPromiseJob {
    std::string pattern;
    WalkOptions options;
    WalkOutcome outcome;

    void work() override { walk(pattern, options, outcome); }

    void settle(JSC::JSPromise* promise) override
    {
        bool failed = false;
        JSValue value = outcome_value(global, outcome, failed);
        if (failed)
            JSPromise__reject(promise, global, bridge::encode(value));
        else
            JSPromise__resolve(promise, global, bridge::encode(value));
    }
};

JSC_DEFINE_HOST_FUNCTION(globScan, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto job = std::make_unique<ScanJob>();
    job->pattern = text_of(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    if (!read_walk_options(global, frame->argument(1), "scan", job->options))
        return {};
    return JSValue::encode(job.release()->start(global));
}

// The class over the natives; `native` is { match, scan, scanSync }.
constexpr ASCIILiteral glob_class_source = R"JS((function (native) {
  "use strict";
  const match = native.match, scan = native.scan, scanSync = native.scanSync;
  const patterns = new WeakMap();
  const weakGet = WeakMap.prototype.get, weakSet = WeakMap.prototype.set;
  const isText = value => typeof value === "string" || value instanceof String;
  function patternOf(glob) {
    const pattern = weakGet.call(patterns, glob);
    if (pattern === undefined) {
      const error = new TypeError("Expected this to be instanceof Glob");
      error.code = "ERR_INVALID_THIS";
      throw error;
    }
    return pattern;
  }
  function Glob() {
    const pattern = arguments[0];
    if (!new.target) {
      const error = new TypeError("Glob constructor cannot be invoked without 'new'");
      error.code = "ERR_ILLEGAL_CONSTRUCTOR";
      throw error;
    }
    if (arguments.length === 0)
      throw new Error("Glob.constructor: expected 1 arguments, got 0");
    if (!isText(pattern))
      throw new Error("Glob.constructor: first argument is not a string");
    weakSet.call(patterns, this, `${pattern}`);
  }
  const methods = {
    match(path) {
      const pattern = patternOf(this);
      if (arguments.length === 0)
        throw new Error("Glob.matchString: expected 1 arguments, got 0");
      if (!isText(path))
        throw new Error("Glob.matchString: first argument is not a string");
      return match(pattern, `${path}`);
    },
    scan(options) {
      const pending = scan(patternOf(this), options);
      return (async function* () {
        const paths = await pending;
        for (let i = 0; i < paths.length; i++)
          yield paths[i];
      })();
    },
    scanSync(options) {
      const paths = scanSync(patternOf(this), options);
      return (function* () {
        for (let i = 0; i < paths.length; i++)
          yield paths[i];
      })();
    },
  };
  for (const name of ["match", "scan", "scanSync"])
    Object.defineProperty(Glob.prototype, name, { value: methods[name], writable: true, enumerable: false, configurable: name !== "match" });
  return Glob;
}))JS"_s;

JSValue make_glob_class(Host::GlobalObject* global, JSC::JSObject*)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* native = JSC::constructEmptyObject(global, global->objectPrototype(), 3);
    native->putDirect(vm, JSC::Identifier::fromString(vm, "match"_s), JSC::JSFunction::create(vm, global, 2, "match"_s, globMatch, JSC::ImplementationVisibility::Private));
    native->putDirect(vm, JSC::Identifier::fromString(vm, "scan"_s), JSC::JSFunction::create(vm, global, 2, "__scan"_s, globScan, JSC::ImplementationVisibility::Private));
    native->putDirect(vm, JSC::Identifier::fromString(vm, "scanSync"_s), JSC::JSFunction::create(vm, global, 2, "__scanSync"_s, globScanSync, JSC::ImplementationVisibility::Private));
    JSC::MarkedArgumentBuffer natives;
    natives.append(native);
    return make_script_class(global, glob_class_source, "kiv:glob"_s, natives);
}

}  // namespace

void register_kiv_glob()
{
    Host::register_kiv_lazy("Glob", make_glob_class);
}

}  // namespace kiv::cli

#else

namespace kiv::cli {
void register_kiv_glob() { }
}  // namespace kiv::cli

#endif
