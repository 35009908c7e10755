// `Kiv.Glob`: a pattern that tests paths (the matcher of sys/glob.h) and walks a directory tree for
// the entries it matches, synchronously or on the worker pool. The class itself is a small script
// over three natives, so the pattern sits in a private field scripts cannot reach.

#include "cli/engine_services/kiv_utilities.h"
#include "cli/engine_services/script_class.h"

#if KIV_HAVE_ENGINE

#include "engine/config.h"

#include "cli/engine_services/pool_promise_job.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "sys/glob.h"
#include "sys/path.h"
#include "sys/sys_error.h"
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
    int error = 0;  // errno of a failure that ends the walk
    std::string error_path;
};

bool has_magic(std::string_view segment)
{
    return segment.find_first_of("*?[]{}\\!") != std::string_view::npos;
}

// Walks from the pattern's literal leading directories down, as deep as the pattern can reach,
// and keeps the entries whose path (relative to the cwd, or absolute for an absolute pattern)
// matches.
void walk(const std::string& pattern, const WalkOptions& options, WalkOutcome& outcome)
{
    std::vector<std::string_view> segments;
    for (size_t start = 0; start <= pattern.size();) {
        size_t slash = pattern.find('/', start);
        if (slash == std::string::npos)
            slash = pattern.size();
        segments.push_back(std::string_view(pattern).substr(start, slash - start));
        start = slash + 1;
    }
    const bool absolute_pattern = pattern.starts_with('/');
    std::string prefix = absolute_pattern ? "/" : "";
    size_t first = absolute_pattern ? 1 : 0;
    // The last segment is what is matched, so it never joins the prefix.
    while (first + 1 < segments.size() && !has_magic(segments[first]) && !segments[first].empty() && segments[first] != "." && segments[first] != "..") {
        prefix += std::string(segments[first]) + "/";
        first++;
    }
    bool unbounded = pattern.find("**") != std::string::npos;
    size_t max_depth = segments.size() - first;
    bool dot = options.dot || pattern.starts_with('.') || pattern.find("/.") != std::string::npos;

    auto full_of = [&](const std::string& relative) {
        return absolute_pattern || relative.starts_with('/') ? relative : options.cwd + (options.cwd.ends_with('/') ? "" : "/") + relative;
    };
    using Identity = std::pair<dev_t, ino_t>;
    struct Pending {
        std::string relative;  // with a trailing '/', or empty for the cwd itself
        size_t depth;
        std::vector<Identity> ancestors;  // followed links may lead back into these
    };
    std::vector<Pending> stack { { prefix, 0, {} } };
    bool first_directory = true;
    while (!stack.empty()) {
        Pending directory = std::move(stack.back());
        stack.pop_back();
        std::string full = directory.relative.empty() ? options.cwd : full_of(directory.relative);
        DIR* handle = ::opendir(full.c_str());
        if (!handle) {
            // A missing start directory is an empty result; unreadable inner ones are passed over.
            if (first_directory && errno != ENOENT && errno != ENOTDIR) {
                outcome.error = errno;
                outcome.error_path = full;
                return;
            }
            first_directory = false;
            continue;
        }
        first_directory = false;
        if (options.follow_symlinks) {
            struct stat status;
            if (::fstat(dirfd(handle), &status) == 0) {
                Identity identity { status.st_dev, status.st_ino };
                if (std::find(directory.ancestors.begin(), directory.ancestors.end(), identity) != directory.ancestors.end()) {
                    ::closedir(handle);
                    continue;
                }
                directory.ancestors.push_back(identity);
            }
        }
        std::vector<Pending> children;
        while (dirent* entry = ::readdir(handle)) {
            std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            if (!dot && name.starts_with('.'))
                continue;
            std::string relative = directory.relative + std::string(name);
            bool is_directory = entry->d_type == DT_DIR;
            bool is_link = entry->d_type == DT_LNK;
            if (entry->d_type == DT_UNKNOWN || (is_link && options.follow_symlinks)) {
                struct stat status;
                int flags = options.follow_symlinks ? 0 : AT_SYMLINK_NOFOLLOW;
                if (::fstatat(dirfd(handle), entry->d_name, &status, flags) != 0) {
                    if (is_link && options.throw_on_broken_symlink) {
                        outcome.error = errno;
                        outcome.error_path = full_of(relative);
                        ::closedir(handle);
                        return;
                    }
                    if (!is_link)
                        continue;
                } else {
                    is_directory = S_ISDIR(status.st_mode);
                    is_link = S_ISLNK(status.st_mode);
                }
            }
            bool matched = glob::is_match(glob::match_path(pattern, relative));
            if (matched && !(options.only_files && is_directory))
                outcome.paths.push_back(options.absolute ? full_of(relative) : relative);
            if (is_directory && (unbounded || directory.depth + 1 < max_depth))
                children.push_back({ relative + "/", directory.depth + 1, directory.ancestors });
        }
        ::closedir(handle);
        // Depth first, in the directory's order.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            stack.push_back(std::move(*child));
    }
}

// The scan options; false with the exception pending.
bool read_walk_options(JSC::JSGlobalObject* global, JSValue value, std::string_view operation, WalkOptions& options)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    options.cwd = top_level_directory();
    if (value.isUndefinedOrNull())
        return true;
    if (value.isString()) {
        WTF::String text = value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        options.cwd = bridge::utf8_from_string(text);
    } else if (value.isObject()) {
        JSC::JSObject* object = JSC::asObject(value);
        struct Flag {
            ASCIILiteral name;
            bool* field;
        };
        const Flag flags[] = {
            { "onlyFiles"_s, &options.only_files }, { "throwErrorOnBrokenSymlink"_s, &options.throw_on_broken_symlink },
            { "followSymlinks"_s, &options.follow_symlinks }, { "absolute"_s, &options.absolute }, { "dot"_s, &options.dot },
        };
        for (const Flag& flag : flags) {
            JSValue field = object->get(global, JSC::Identifier::fromString(vm, flag.name));
            RETURN_IF_EXCEPTION(scope, false);
            if (!field.isUndefined())
                *flag.field = field.toBoolean(global);
        }
        JSValue cwd = object->get(global, JSC::Identifier::fromString(vm, "cwd"_s));
        RETURN_IF_EXCEPTION(scope, false);
        if (!cwd.isUndefined()) {
            if (!cwd.isString()) {
                JSGlobalObject::throw_message(global, std::string(operation) + ": invalid `cwd`, not a string");
                return false;
            }
            WTF::String text = cwd.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, false);
            options.cwd = bridge::utf8_from_string(text);
        }
    } else {
        JSGlobalObject::throw_message(global, std::string(operation) + ": expected first argument to be an object");
        return false;
    }
    // A relative cwd is taken from the runtime's directory.
    if (!options.cwd.starts_with('/'))
        options.cwd = top_level_directory() + "/" + options.cwd;
    return true;
}

JSValue outcome_value(JSC::JSGlobalObject* global, const WalkOutcome& outcome, bool& failed)
{
    JSC::VM& vm = global->vm();
    failed = outcome.error != 0;
    if (failed) {
        SystemError error = SysError::with_path(outcome.error, SyscallTag::open, outcome.error_path).to_system_error();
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
