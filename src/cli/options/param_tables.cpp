// The commands' parameter tables (runtime, transpiler, base, test, auto-only) with their help rows.
#include "cli/options/param_table.h"

#include <algorithm>
#include <type_traits>

#include "base/panic.h"

namespace kiv::cli {

namespace {

// Declares the commands' options as groups and joins them at compile time into five parameter
// tables. Each joined list yields three constants: the parse rows, a lookup index and a pool of
// help text. A `ParamTable` view ties them together and is what callers get. Lookups by name use
// the index, or a scan for a table without one, and yield a row position that holds only within
// that table. Help rows are made from the pool on first request, in the order of the parse rows.
// Sizes are asserted, so a group that grows or shrinks stops compiling until the counts are
// updated.
constexpr TakesValue F = TakesValue::none;
constexpr TakesValue ONE = TakesValue::one;
constexpr TakesValue MANY = TakesValue::many;
// Shares the single-value slots with `ONE`: `kind_index_of` numbers both from one counter.
constexpr TakesValue OPT = TakesValue::one_optional;

// One option as the groups declare it; `plain` is given only where `help` carries markup.
struct Spec {
    // Empty for an option with only a short name and for the positional row; such a row gets no
    // long-name entry in the index.
    std::string_view long_name;
    char short_name;
    TakesValue takes_value;
    std::string_view help;
    // When this is empty, the pool gives the plain text the same range as `help`. The plain form
    // is written out as it stands, so help with colour tags or escaped brackets needs its own text
    // here, as `rerun-each` has, or the markup would show in uncoloured output.
    std::string_view plain = {};
    // A view of an array that must outlive the tables, which the namespace-scope alias arrays
    // below do. Each alias gets its own index entry pointing at the same row, but the printed
    // option list shows only the long name.
    std::span<const std::string_view> aliases = {};
};

// `--grep` resolves to the row of `test-name-pattern`, position 15 in the test table.
constexpr std::string_view grep_alias[] = { "grep" };
constexpr std::string_view loader_alias[] = { "experimental-loader" };

// Row order is the order of the help list and fixes the positions the index stores. `parallel` is
// a plain flag here but takes an optional value in the test group; the two groups are not joined
// in one table, so the names don't collide.
constexpr Spec auto_only_group[] = {
    { "silent", 0, F, "Don't print the script command" },
    { "elide-lines", 0, ONE, "Number of lines of script output shown when using --filter (default: 10). Set to 0 to show all lines." },
    { "version", 'v', F, "Print version and exit" },
    { "revision", 0, F, "Print version with revision and exit" },
    { "filter", 'F', MANY, "Run a script in all workspace packages matching the pattern" },
    { "kiv", 'k', F, "Force a script or package to use Kiv's runtime instead of Node.js (via symlinking node)" },
    { "no-orphans", 0, F, "Exit when the parent process dies, and on exit SIGKILL every descendant. Linux/macOS only." },
    { "shell", 0, ONE, "Control the shell used for package.json scripts. Supports either 'kiv' or 'system'" },
    { "workspaces", 0, F, "Run a script in all workspace packages (from the \"workspaces\" field in package.json)" },
    { "parallel", 0, F, "Run multiple scripts concurrently with Foreman-style output" },
    { "sequential", 0, F, "Run multiple scripts sequentially with Foreman-style output" },
    { "no-exit-on-error", 0, F, "Continue running other scripts when one fails (with --parallel/--sequential)" },
};

// `require` and `import` are rows of their own, not aliases, so each has its own slot: in the auto
// table `preload`, `require` and `import` hold multi slots 1, 2 and 3. The row with an empty long
// name can be found only as `-i`, and that short name keeps it from counting as the positional.
// Rows with empty help are indexed like the others but stay out of the printed list.
constexpr Spec runtime_group[] = {
    { "watch", 0, F, "Automatically restart the process on file change" },
    { "hot", 0, F, "Enable auto reload in the Kiv runtime, test runner, or bundler" },
    { "no-clear-screen", 0, F, "Disable clearing the terminal screen on reload when --hot or --watch is enabled" },
    { "smol", 0, F, "Use less memory, but run garbage collection more often" },
    { "preload", 'r', MANY, "Import a module before other modules are loaded" },
    { "require", 0, MANY, "Alias of --preload, for Node.js compatibility" },
    { "import", 0, MANY, "Alias of --preload, for Node.js compatibility" },
    { "inspect", 0, OPT, "Activate Kiv's debugger" },
    { "inspect-wait", 0, OPT, "Activate Kiv's debugger, wait for a connection before executing" },
    { "inspect-brk", 0, OPT, "Activate Kiv's debugger, set breakpoint on first line of code and wait" },
    { "cpu-prof", 0, F, "Start CPU profiler and write profile to disk on exit" },
    { "cpu-prof-name", 0, ONE, "Specify the name of the CPU profile file" },
    { "cpu-prof-dir", 0, ONE, "Specify the directory where the CPU profile will be saved" },
    { "cpu-prof-md", 0, F, "Output CPU profile in markdown format (grep-friendly, designed for LLM analysis)" },
    { "cpu-prof-interval", 0, ONE, "Specify the sampling interval in microseconds for CPU profiling (default: 1000)" },
    { "heap-prof", 0, F, "Generate V8 heap snapshot on exit (.heapsnapshot)" },
    { "heap-prof-name", 0, ONE, "Specify the name of the heap profile file" },
    { "heap-prof-dir", 0, ONE, "Specify the directory where the heap profile will be saved" },
    { "heap-prof-md", 0, F, "Generate markdown heap profile on exit (for CLI analysis)" },
    { "if-present", 0, F, "Exit without an error if the entrypoint does not exist" },
    { "no-install", 0, F, "Disable auto install in the Kiv runtime" },
    { "install", 0, ONE, "Configure auto-install behavior (off by default). One of \"auto\" (auto-installs when no node_modules), \"fallback\" (missing packages only), \"force\" (always)." },
    { "", 'i', F, "Auto-install dependencies during execution. Equivalent to --install=fallback." },
    { "eval", 'e', ONE, "Evaluate argument as a script" },
    { "print", 'p', ONE, "Evaluate argument as a script and print the result" },
    { "interactive", 0, F, "Start node's REPL (node:repl) even when stdin is not a terminal; an --eval text runs after it starts" },
    { "prefer-offline", 0, F, "Skip staleness checks for packages in the Kiv runtime and resolve from disk" },
    { "prefer-latest", 0, F, "Use the latest matching versions of packages in the Kiv runtime, always checking npm" },
    { "port", 0, ONE, "Set the default port for Kiv.serve" },
    { "origin", 'u', ONE, "" },
    { "conditions", 'C', MANY, "Pass custom conditions to resolve" },
    { "fetch-preconnect", 0, MANY, "Preconnect to a URL while code is loading" },
    { "experimental-http2-fetch", 0, F, "Offer h2 in fetch() TLS ALPN. Same as KIV_FEATURE_FLAG_EXPERIMENTAL_HTTP2_CLIENT=1" },
    { "experimental-http3-fetch", 0, F, "Honor Alt-Svc: h3 in fetch() and upgrade to HTTP/3. Same as KIV_FEATURE_FLAG_EXPERIMENTAL_HTTP3_CLIENT=1" },
    { "max-http-header-size", 0, ONE, "Set the maximum size of HTTP headers in bytes. Default is 16KiB" },
    { "dns-result-order", 0, ONE, "Set the default order of DNS lookup results. Valid orders: verbatim (default), ipv4first, ipv6first" },
    { "expose-gc", 0, F, "Expose gc() on the global object. Has no effect on Kiv.gc()." },
    { "no-deprecation", 0, F, "Suppress all reporting of the custom deprecation." },
    { "throw-deprecation", 0, F, "Determine whether or not deprecation warnings result in errors." },
    { "title", 0, ONE, "Set the process title" },
    { "trace-event-categories", 0, ONE, "Record trace events of these comma separated categories, written at exit to node_trace.1.log" },
    { "trace-events-enabled", 0, F, "Record the v8, node and node.async_hooks trace event categories" },
    { "trace-event-file-pattern", 0, ONE, "Name of the trace events file, with ${pid} and ${rotation} (default: node_trace.${rotation}.log)" },
    { "zero-fill-buffers", 0, F, "Boolean to force Buffer.allocUnsafe(size) to be zero-filled." },
    { "use-system-ca", 0, F, "Use the system's trusted certificate authorities" },
    { "use-openssl-ca", 0, F, "Use OpenSSL's default CA store" },
    { "use-bundled-ca", 0, F, "Use bundled CA store" },
    { "redis-preconnect", 0, F, "Preconnect to $REDIS_URL at startup" },
    { "sql-preconnect", 0, F, "Preconnect to PostgreSQL at startup" },
    { "no-addons", 0, F, "Throw an error if process.dlopen is called, and disable export condition \"node-addons\"" },
    { "unhandled-rejections", 0, ONE, "One of \"strict\", \"throw\", \"warn\", \"none\", or \"warn-with-error-code\"" },
    { "console-depth", 0, ONE, "Set the default depth for console.log object inspection (default: 2)" },
    { "user-agent", 0, ONE, "Set the default User-Agent header for HTTP requests" },
    { "cron-title", 0, ONE, "Title for cron execution mode" },
    { "cron-period", 0, ONE, "Cron period for cron execution mode" },
    // Node's options that take a value (attached or as the next word), accepted so that the value is
    // not taken for the script.
    { "allow-fs-read", 0, MANY, "" },
    { "allow-fs-write", 0, MANY, "" },
    { "disable-warning", 0, MANY, "" },
    { "debug-port", 0, ONE, "" },
    { "diagnostic-dir", 0, ONE, "" },
    { "experimental-default-type", 0, ONE, "" },
    { "experimental-policy", 0, ONE, "" },
    { "heap-prof-interval", 0, ONE, "" },
    { "heapsnapshot-near-heap-limit", 0, ONE, "" },
    { "heapsnapshot-signal", 0, ONE, "" },
    { "input-type", 0, ONE, "" },
    { "inspect-port", 0, ONE, "" },
    { "inspect-publish-uid", 0, ONE, "" },
    { "network-family-autoselection-attempt-timeout", 0, ONE, "" },
    { "policy-integrity", 0, ONE, "" },
    { "redirect-warnings", 0, ONE, "" },
    { "report-signal", 0, ONE, "" },
};

// Part of all five tables. `loader` passes `{}` for the plain text because the alias list comes
// after it in `Spec`.
constexpr Spec transpiler_group[] = {
    { "main-fields", 0, MANY, "Main fields to lookup in package.json. Defaults to --target dependent" },
    { "preserve-symlinks", 0, F, "Preserve symlinks when resolving files" },
    { "preserve-symlinks-main", 0, F, "Preserve symlinks when resolving the main entry point" },
    { "extension-order", 0, MANY, "Defaults to: .tsx,.ts,.jsx,.js,.json" },
    { "tsconfig-override", 0, ONE, "Specify custom tsconfig.json. Default <d>$cwd<r>/tsconfig.json", "Specify custom tsconfig.json. Default $cwd/tsconfig.json" },
    { "define", 'd', MANY, "Substitute K:V while parsing, e.g. --define process.env.NODE_ENV:\"development\". Values are parsed as JSON." },
    { "drop", 0, MANY, "Remove function calls, e.g. --drop=console removes all console.* calls." },
    { "feature", 0, MANY, "Enable a feature flag for dead-code elimination, e.g. --feature=SUPER_SECRET" },
    { "loader", 'l', MANY, "Parse files with .ext:loader, e.g. --loader .js:jsx. Valid loaders: js, jsx, ts, tsx, json, toml, text, file, wasm, napi. Any other value names a module of Node.js customization hooks", {}, loader_alias },
    { "no-macros", 0, F, "Disable macros from being executed in the bundler, transpiler and runtime" },
    { "jsx-factory", 0, ONE, "Changes the function called when compiling JSX elements using the classic JSX runtime" },
    { "jsx-fragment", 0, ONE, "Changes the function called when compiling JSX fragments" },
    { "jsx-import-source", 0, ONE, "Declares the module specifier to be used for importing the jsx and jsxs factory functions. Default: \"react\"" },
    { "jsx-runtime", 0, ONE, "\"automatic\" (default) or \"classic\"" },
    { "jsx-side-effects", 0, F, "Treat JSX elements as having side effects (disable pure annotations)" },
    { "ignore-dce-annotations", 0, F, "Ignore tree-shaking annotations such as @__PURE__" },
};

// Part of all five tables, and the source of their positional parameter: the last row, which has
// neither name. A table joined without this group would have none.
constexpr Spec base_group[] = {
    { "env-file", 0, MANY, "Load environment variables from the specified file(s)" },
    { "no-env-file", 0, F, "Disable automatic loading of .env files" },
    { "cwd", 0, ONE, "Absolute path to resolve files & entry points from. This just changes the process' cwd." },
    { "config", 'c', OPT, "Specify path to Kiv config file. Default <d>$cwd<r>/kivfig.toml", "Specify path to Kiv config file. Default $cwd/kivfig.toml" },
    { "help", 'h', F, "Display this menu and exit" },
    { "", 0, MANY, "" },
};

// Comes first in the test table, which decides two things. `-u` means `update-snapshots` there,
// because the short index keeps the first row with a letter; `origin` from the runtime group comes
// later and is found by its long name. And `test_only_help` cuts these rows off the front of the
// table's help.
constexpr Spec test_only_group[] = {
    { "no-orphans", 0, F, "Exit when the parent process dies, and on exit SIGKILL every descendant. Linux/macOS only." },
    { "timeout", 0, ONE, "Set the per-test timeout in milliseconds, default is 5000." },
    { "update-snapshots", 'u', F, "Update snapshot files" },
    { "rerun-each", 0, ONE, "Re-run each test file \\<NUMBER\\> times, helps catch certain bugs", "Re-run each test file <NUMBER> times, helps catch certain bugs" },
    { "retry", 0, ONE, "Default retry count for all tests, overridden by per-test { retry: N }" },
    { "todo", 0, F, "Include tests that are marked with \"test.todo()\"" },
    { "only", 0, F, "Run only tests that are marked with \"test.only()\" or \"describe.only()\"" },
    { "pass-with-no-tests", 0, F, "Exit with code 0 when no tests are found" },
    { "concurrent", 0, F, "Treat all tests as `test.concurrent()` tests" },
    { "randomize", 0, F, "Run tests in random order" },
    { "seed", 0, ONE, "Set the random seed for test randomization" },
    { "coverage", 0, F, "Generate a coverage profile" },
    { "coverage-reporter", 0, MANY, "Report coverage in 'text' and/or 'lcov'. Defaults to 'text'." },
    { "coverage-dir", 0, ONE, "Directory for coverage files. Defaults to 'coverage'." },
    { "bail", 0, OPT, "Exit the test suite after \\<NUMBER\\> failures. If you do not specify a number, it defaults to 1.", "Exit the test suite after <NUMBER> failures. If you do not specify a number, it defaults to 1." },
    { "test-name-pattern", 't', ONE, "Run only tests with a name that matches the given regex.", {}, grep_alias },
    { "reporter", 0, ONE, "Test output reporter format. Available: 'junit' (requires --reporter-outfile), 'dots'. Default: console output." },
    { "reporter-outfile", 0, ONE, "Output file path for the reporter format (required with --reporter)." },
    { "dots", 0, F, "Enable dots reporter. Shorthand for --reporter=dots." },
    { "only-failures", 0, F, "Only display test failures, hiding passing tests." },
    { "max-concurrency", 0, ONE, "Maximum number of concurrent tests to execute at once. Default is 20." },
    { "path-ignore-patterns", 0, MANY, "Glob patterns for test file paths to ignore." },
    { "changed", 0, OPT, "Only run test files affected by changed files according to git. Optionally pass a commit or branch to compare against." },
    { "isolate", 0, F, "Run each test file in a fresh global object. Leaked handles from one file cannot affect another." },
    { "parallel", 0, OPT, "Run test files in parallel using N worker processes. Implies --isolate. Defaults to CPU core count." },
    { "parallel-delay", 0, ONE, "Milliseconds the first --parallel worker must be busy before spawning the rest. 0 spawns all immediately. Default 5." },
    { "test-worker", 0, F, "(internal) Run as a --parallel worker, receiving files over IPC." },
    { "shard", 0, ONE, "Run a subset of test files, e.g. '--shard=1/3' runs the first of three shards. Useful for splitting tests across multiple CI jobs." },
};

// The build table has no runtime group, so `watch`, `no-clear-screen` and `conditions` are
// declared again here. For the same reason `-e` can mean `external` without meeting `eval` of the
// runtime group.
constexpr Spec build_only_group[] = {
    { "production", 0, F, "Set NODE_ENV=production and enable minification" },
    { "compile", 0, F, "Generate a standalone Kiv executable containing your bundled code. Implies --production" },
    { "compile-exec-argv", 0, ONE, "Prepend arguments to the standalone executable's execArgv" },
    { "compile-autoload-dotenv", 0, F, "Enable autoloading of .env files in standalone executable (default: true)" },
    { "no-compile-autoload-dotenv", 0, F, "Disable autoloading of .env files in standalone executable" },
    { "compile-autoload-kivfig", 0, F, "Enable autoloading of kivfig.toml in standalone executable (default: true)" },
    { "no-compile-autoload-kivfig", 0, F, "Disable autoloading of kivfig.toml in standalone executable" },
    { "compile-autoload-tsconfig", 0, F, "Enable autoloading of tsconfig.json at runtime in standalone executable (default: false)" },
    { "no-compile-autoload-tsconfig", 0, F, "Disable autoloading of tsconfig.json at runtime in standalone executable" },
    { "compile-autoload-package-json", 0, F, "Enable autoloading of package.json at runtime in standalone executable (default: false)" },
    { "no-compile-autoload-package-json", 0, F, "Disable autoloading of package.json at runtime in standalone executable" },
    { "compile-executable-path", 0, ONE, "Path to a Kiv executable to use for cross-compilation instead of downloading" },
    { "bytecode", 0, F, "Use a bytecode cache" },
    { "watch", 0, F, "Automatically restart the process on file change" },
    { "no-clear-screen", 0, F, "Disable clearing the terminal screen on reload when --watch is enabled" },
    { "target", 0, ONE, "The intended execution environment for the bundle. \"browser\", \"kiv\" or \"node\"" },
    { "outdir", 0, ONE, "Default to \"dist\" if multiple files" },
    { "outfile", 0, ONE, "Write to a file" },
    { "metafile", 0, OPT, "Write a JSON file with metadata about the build" },
    { "metafile-md", 0, OPT, "Write a markdown file with a visualization of the module graph (LLM-friendly)" },
    { "sourcemap", 0, OPT, "Build with sourcemaps - 'linked', 'inline', 'external', or 'none'" },
    { "banner", 0, ONE, "Add a banner to the bundled output such as \"use client\"; for a bundle being used with RSCs" },
    { "footer", 0, ONE, "Add a footer to the bundled output such as // built with kiv!" },
    { "format", 0, ONE, "Specifies the module format to build to. \"esm\", \"cjs\" and \"iife\" are supported. Defaults to \"esm\", or \"cjs\" with --bytecode." },
    { "root", 0, ONE, "Root directory used for multiple entry points" },
    { "splitting", 0, F, "Enable code splitting" },
    { "public-path", 0, ONE, "A prefix to be appended to any import paths in bundled code" },
    { "external", 'e', MANY, "Exclude module from transpilation (can use * wildcards). ex: -e react" },
    { "allow-unresolved", 0, MANY, "Allow unresolved dynamic import()/require() specifiers matching these glob patterns. Use '\\<empty\\>' for opaque specifiers. Default is '*' (allow all).", "Allow unresolved dynamic import()/require() specifiers matching these glob patterns. Use '<empty>' for opaque specifiers. Default is '*' (allow all)." },
    { "reject-unresolved", 0, F, "Fail the build on any dynamic import()/require() specifier that cannot be resolved at build time." },
    { "packages", 0, ONE, "Add dependencies to bundle or keep them external. \"external\", \"bundle\" is supported. Defaults to \"bundle\"." },
    { "entry-naming", 0, ONE, "Customize entry point filenames. Defaults to \"[dir]/[name].[ext]\"" },
    { "chunk-naming", 0, ONE, "Customize chunk filenames. Defaults to \"[name]-[hash].[ext]\"" },
    { "asset-naming", 0, ONE, "Customize asset filenames. Defaults to \"[name]-[hash].[ext]\"" },
    { "react-fast-refresh", 0, F, "Enable React Fast Refresh transform (does not emit hot-module code, use this for testing)" },
    { "no-bundle", 0, F, "Transpile file only, do not bundle" },
    { "emit-dce-annotations", 0, F, "Re-emit DCE annotations in bundles. Enabled by default unless --minify-whitespace is passed." },
    { "minify", 0, F, "Enable all minification flags" },
    { "minify-syntax", 0, F, "Minify syntax and inline data" },
    { "minify-whitespace", 0, F, "Minify whitespace" },
    { "minify-identifiers", 0, F, "Minify identifiers" },
    { "keep-names", 0, F, "Preserve original function and class names when minifying" },
    { "css-chunking", 0, F, "Chunk CSS files together to reduce duplicated CSS loaded in a browser. Only has an effect when multiple entrypoints import CSS" },
    { "dump-environment-variables", 0, F, "" },
    { "conditions", 0, MANY, "Pass custom conditions to resolve" },
    { "app", 0, F, "(EXPERIMENTAL) Build a web app for production using Kiv Tandor." },
    { "server-components", 0, F, "(EXPERIMENTAL) Enable server components" },
    { "env", 0, ONE, "Inline environment variables into the bundle as process.env.${name}. Defaults to 'disable'. To inline environment variables matching a prefix, use my prefix like 'FOO_PUBLIC_*'." },
    { "windows-hide-console", 0, F, "When using --compile targeting Windows, prevent a Command prompt from opening alongside the executable" },
    { "windows-icon", 0, ONE, "When using --compile targeting Windows, assign an executable icon" },
    { "windows-title", 0, ONE, "When using --compile targeting Windows, set the executable product name" },
    { "windows-publisher", 0, ONE, "When using --compile targeting Windows, set the executable company name" },
    { "windows-version", 0, ONE, "When using --compile targeting Windows, set the executable version (e.g. 1.2.3.4)" },
    { "windows-description", 0, ONE, "When using --compile targeting Windows, set the executable description" },
    { "windows-copyright", 0, ONE, "When using --compile targeting Windows, set the executable copyright" },
    { "debug-dump-server-files", 0, F, "When --app is set, dump all server files to disk even when building statically" },
    { "debug-no-minify", 0, F, "When --app is set, do not minify anything" },
};

// Adding or removing an option fails here first. The table counts further down and the expected
// index sizes then need the same change: one more flag in the runtime group raises the auto, run,
// test and default counts by one and leaves build alone.
static_assert(std::size(auto_only_group) == 12 && std::size(runtime_group) == 72 && std::size(transpiler_group) == 16);
static_assert(std::size(base_group) == 6 && std::size(test_only_group) == 28 && std::size(build_only_group) == 57);

// The run-only group is the auto-only group without --version and --revision.
constexpr std::array<Spec, 10> run_only_group = [] {
    // Holds exactly the 12 auto-only rows less two. Were one of the two excluded names changed in
    // the group, an eleventh write would run past the array, which a constant expression can't do,
    // so compilation would stop.
    std::array<Spec, 10> out {};
    size_t n = 0;
    for (const Spec& spec : auto_only_group)
        if (spec.long_name != "version" && spec.long_name != "revision")
            out[n++] = spec;
    return out;
}();

// The value names of the help rows.
enum class ValueName : uint8_t { none, number, path, integer, string };

// Picks the value name by long name alone, once flags are out of the way. So `parallel` gives
// `none` in the auto-only group, where it is a flag, and `number` in the test group, where it
// takes a value. A value option that no case names falls through to `string`, so a new numeric or
// path option must be added to its list to be labelled as one.
constexpr ValueName value_name_of(const Spec& spec)
{
    if (spec.takes_value == F)
        return ValueName::none;
    constexpr std::string_view numbers[] = { "elide-lines", "cpu-prof-interval", "max-http-header-size", "console-depth", "timeout",
        "rerun-each", "retry", "seed", "bail", "max-concurrency", "parallel", "parallel-delay" };
    constexpr std::string_view paths[] = { "preload", "require", "import", "cpu-prof-dir", "heap-prof-dir", "tsconfig-override", "env-file",
        "cwd", "config", "coverage-dir", "reporter-outfile", "compile-executable-path", "outdir", "outfile", "metafile", "metafile-md",
        "root", "windows-icon" };
    if (spec.long_name == "port")
        return ValueName::integer;
    for (auto name : numbers)
        if (spec.long_name == name)
            return ValueName::number;
    for (auto name : paths)
        if (spec.long_name == name)
            return ValueName::path;
    return ValueName::string;
}

// Turns the stored code into text when the help rows are made, so the pool itself can hold a small
// number instead of a view with a pointer.
std::string_view text_of(ValueName name)
{
    switch (name) {
    case ValueName::none:
        return {};
    case ValueName::number:
        return "NUMBER";
    case ValueName::path:
        return "PATH";
    case ValueName::integer:
        return "INT";
    case ValueName::string:
        return "STR";
    }
    return {};
}

// The lookup half of a table: plain numbers, kept apart from the rows so that it lies in read-only
// data instead of among the pointers the loader rewrites at every start.
template<size_t IndexCount>
struct TableIndex {
    // One entry per long name and per alias, so the length can differ from the number of rows.
    std::array<LongIndexEntry, IndexCount> long_index {};
    // Zero is a valid position, so the zeros set here are no "none" marker; `build_index`
    // overwrites them with -1 before it fills in letters.
    std::array<int16_t, 128> short_index {};
    size_t flag_count = 0;
    // Counts the options with an optional value too.
    size_t single_count = 0;
    // Leaves out the positional row, which has no slot.
    size_t multi_count = 0;
};

// The help texts of a table as ranges of one character array: only --help reads them, so the rows
// of views (504 rows of 88 bytes, each page of them written by the loader at every start) are made
// from these the first time they are asked for.
struct TextRange {
    // An offset into the pool's characters; unlike a pointer it needs no adjusting when the
    // program is loaded.
    uint32_t at = 0;
    uint32_t size = 0;
};
struct PooledHelp {
    TextRange help;
    // The same range as `help` where the option gives no separate plain text.
    TextRange plain;
    ValueName value_name = ValueName::none;
};
template<size_t TextSize, size_t Count>
struct HelpPool {
    // The texts follow one another without terminators, so they can be read only through their
    // ranges.
    std::array<char, TextSize> text {};
    std::array<PooledHelp, Count> rows {};
};

// Joins the groups in the order given. `Count` must be their exact sum. If it is too small, the
// write past the array ends constant evaluation with a compile error. If it is too large, the
// leftover rows stay blank; `kind_index_of` counts those as flags, so the size assertions below
// fail.
template<size_t Count>
constexpr std::array<Spec, Count> concat(std::initializer_list<std::span<const Spec>> groups)
{
    std::array<Spec, Count> out {};
    size_t n = 0;
    for (auto group : groups)
        for (const Spec& spec : group)
            out[n++] = spec;
    return out;
}

// The number of entries `build_index` will write: the long name, if there is one, and each alias.
// The `-i` row and the positional add nothing, while `loader` adds two.
template<size_t Count>
constexpr size_t index_count(const std::array<Spec, Count>& specs)
{
    size_t count = 0;
    for (const Spec& spec : specs)
        count += (spec.long_name.empty() ? 0 : 1) + spec.aliases.size();
    return count;
}

// Must add up to exactly what `build_help` copies. Both agree on a missing plain text: it adds
// zero here and reuses the range of `help` there.
template<size_t Count>
constexpr size_t help_text_size(const std::array<Spec, Count>& specs)
{
    size_t size = 0;
    for (const Spec& spec : specs)
        size += spec.help.size() + spec.plain.size();
    return size;
}

// Hands out the next slot of the option's kind and advances that counter, so slots follow row
// order. The auto table starts with `silent` as flag 0, `elide-lines` as single 0, `version` as
// flag 1, `revision` as flag 2 and `filter` as multi 0. The 0 returned for the positional row is
// not a slot: multi slot 0 belongs to the first named multi option, so test `is_positional` before
// using the number.
constexpr size_t kind_index_of(const Spec& spec, size_t& flags, size_t& singles, size_t& multis)
{
    switch (spec.takes_value) {
    case F:
        return flags++;
    case ONE:
    case OPT:
        return singles++;
    case MANY:
        // The positional values are collected apart, so the positional row has no slot.
        return spec.long_name.empty() && spec.short_name == 0 ? 0 : multis++;
    }
    return 0;
}

// Makes the parse rows in the order of `specs`, so that a position means the same option in the
// rows, the index and the help pool. The counters start at zero for each table, which makes an
// option's slot valid only together with the table it came from.
template<size_t Count>
constexpr std::array<Param, Count> build_params(const std::array<Spec, Count>& specs)
{
    std::array<Param, Count> params {};
    size_t flags = 0, singles = 0, multis = 0;
    for (size_t i = 0; i < Count; i++) {
        const Spec& spec = specs[i];
        params[i] = Param { kind_index_of(spec, flags, singles, multis), spec.aliases, spec.long_name, spec.short_name, spec.takes_value };
    }
    return params;
}

// Makes the lookup half from the same list. `IndexCount` has to come from `index_count` on that
// list: a shorter array would be overrun, which fails at compile time, and a longer one would keep
// zeroed entries that point at row 0.
template<size_t IndexCount, size_t Count>
constexpr TableIndex<IndexCount> build_index(const std::array<Spec, Count>& specs)
{
    TableIndex<IndexCount> table {};
    for (auto& slot : table.short_index)
        slot = -1;
    size_t entry = 0;
    for (size_t i = 0; i < Count; i++) {
        const Spec& spec = specs[i];
        // Called for its effect on the counters; the returned slot is dropped. Using the same
        // function as `build_params` keeps these totals equal to the number of slots handed out
        // there.
        kind_index_of(spec, table.flag_count, table.single_count, table.multi_count);
        if (!spec.long_name.empty())
            table.long_index[entry++] = { fnv1a_64(spec.long_name), i };
        // An alias stores the position of its option's row, so a lookup by either name ends at the
        // same `Param` and the same slot.
        for (auto alias : spec.aliases)
            table.long_index[entry++] = { fnv1a_64(alias), i };
        // The first row with a letter keeps it, which matches the table-order scan in
        // `position_of_short`. In the test table `-u` is already set to position 2 when `origin`
        // is reached, so that row leaves it alone.
        if (spec.short_name != 0 && table.short_index[static_cast<uint8_t>(spec.short_name)] == -1)
            table.short_index[static_cast<uint8_t>(spec.short_name)] = static_cast<int16_t>(i);
    }
    // `position_of` does a binary search, so the entries must be in ascending order of hash. The
    // position breaks ties, which makes the order definite for equal hashes and puts the earlier
    // row first.
    std::sort(table.long_index.begin(), table.long_index.end(), [](const LongIndexEntry& a, const LongIndexEntry& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.position < b.position;
    });
    return table;
}

// Copies the help texts one after another into a single array and notes where each lies.
// `TextSize` must be the result of `help_text_size` for the same list, as the copy fills the array
// to its last character.
template<size_t TextSize, size_t Count>
constexpr HelpPool<TextSize, Count> build_help(const std::array<Spec, Count>& specs)
{
    HelpPool<TextSize, Count> pool {};
    size_t at = 0;
    auto add = [&](std::string_view text) {
        // The range is taken before the copy moves `at` on. In the auto table the first text has
        // 30 characters, so row 0 gets offset 0 and size 30, and row 1 starts at 30.
        TextRange range { static_cast<uint32_t>(at), static_cast<uint32_t>(text.size()) };
        for (char c : text)
            pool.text[at++] = c;
        return range;
    };
    for (size_t i = 0; i < Count; i++) {
        const Spec& spec = specs[i];
        pool.rows[i].help = add(spec.help);
        pool.rows[i].plain = spec.plain.empty() ? pool.rows[i].help : add(spec.plain);
        pool.rows[i].value_name = value_name_of(spec);
    }
    return pool;
}

// Sums of the group sizes: auto 12 + 72 + 16 + 6, run 10 + 72 + 16 + 6, test 28 + 72 + 16 + 6,
// build 57 + 16 + 6, default 6 + 72 + 16.
constexpr size_t auto_count = 106, run_count = 104, test_count = 122, build_count = 79, default_count = 94;

// The order of the groups sets the order of the help list and decides which row wins a shared
// short name. It also gives one name different positions: `watch` is row 12 in auto, 10 in run, 28
// in test, 13 in build and 6 in default.
constexpr auto auto_specs = concat<auto_count>({ auto_only_group, runtime_group, transpiler_group, base_group });
constexpr auto run_specs = concat<run_count>({ run_only_group, runtime_group, transpiler_group, base_group });
constexpr auto test_specs = concat<test_count>({ test_only_group, runtime_group, transpiler_group, base_group });
constexpr auto build_specs = concat<build_count>({ build_only_group, transpiler_group, base_group });
// Starts with the base group, so the positional parameter is row 5 here and not the last row.
constexpr auto default_specs = concat<default_count>({ base_group, runtime_group, transpiler_group });

constexpr auto auto_params = build_params(auto_specs);
constexpr auto run_params = build_params(run_specs);
constexpr auto test_params = build_params(test_specs);
// The trailing underscore keeps the name apart from the function template `build_params` in the
// same scope; `build_index_` and `build_help_` below do the same.
constexpr auto build_params_ = build_params(build_specs);
constexpr auto default_params = build_params(default_specs);

// The list is used twice: first to work out the array size, which has to be a template argument,
// then as the data.
constexpr auto auto_index = build_index<index_count(auto_specs)>(auto_specs);
constexpr auto run_index = build_index<index_count(run_specs)>(run_specs);
constexpr auto test_index = build_index<index_count(test_specs)>(test_specs);
constexpr auto build_index_ = build_index<index_count(build_specs)>(build_specs);
constexpr auto default_index = build_index<index_count(default_specs)>(default_specs);

constexpr auto auto_help = build_help<help_text_size(auto_specs)>(auto_specs);
constexpr auto run_help = build_help<help_text_size(run_specs)>(run_specs);
constexpr auto test_help = build_help<help_text_size(test_specs)>(test_specs);
constexpr auto build_help_ = build_help<help_text_size(build_specs)>(build_specs);
constexpr auto default_help = build_help<help_text_size(default_specs)>(default_specs);

// Checks the finished index against numbers written by hand, so a change of an option's kind is
// noticed even when the number of rows stays the same.
template<typename Index>
constexpr bool has_sizes(const Index& index, size_t entries, size_t flags, size_t singles, size_t multis)
{
    return index.long_index.size() == entries && index.flag_count == flags && index.single_count == singles && index.multi_count == multis;
}
// 106 rows, less the positional and `-i`, which have no long name, plus the alias of `loader` give
// 105 entries. The kinds also add up to 105 (43 + 46 + 16), which is the rows without the
// positional.
static_assert(has_sizes(auto_index, 105, 43, 46, 16));
// Without the runtime group there is no `-i` row, so only the positional lacks a long name and the
// `loader` alias makes up for it: 79 - 1 + 1. The kinds add up to 78.
static_assert(has_sizes(build_index_, 79, 37, 31, 10));
static_assert(has_sizes(run_index, 103, 41, 46, 16));
// Two rows without a long name and two aliases, `grep` and `experimental-loader`, cancel out: 122
// - 2 + 2. The kinds add up to 121, the rows without the positional.
static_assert(has_sizes(test_index, 122, 46, 58, 17));
static_assert(has_sizes(default_index, 93, 34, 44, 15));

// The help rows of one table, made on first use (thread-safe, as a function-local static).
template<const auto& params, const auto& pool>
std::span<const ParamHelp> help_rows()
{
    // Each pair of template arguments has its own static array, which lasts until the process
    // ends, so the returned span stays valid. Rows and pool must come from the same list, because
    // row i of one is combined with row i of the other.
    static const auto rows = [] {
        std::array<ParamHelp, std::tuple_size_v<std::remove_cvref_t<decltype(params)>>> out {};
        // Makes a view into the pool without copying; the stored size is what ends it.
        auto text = [](TextRange range) { return std::string_view(pool.text.data() + range.at, range.size); };
        for (size_t i = 0; i < out.size(); i++) {
            const Param& param = params[i];
            const PooledHelp& row = pool.rows[i];
            // Names, aliases and kind are taken from the parse row, so the printed list can't
            // differ from what the lookup accepts.
            out[i] = ParamHelp { text(row.help), text(row.plain), text_of(row.value_name), param.aliases, param.long_name, param.short_name,
                param.takes_value };
        }
        return out;
    }();
    return rows;
}

// Takes the parts as reference template arguments, not as function parameters. The spans and the
// short-index pointer then refer to the namespace-scope constants themselves, and `help_rows`
// becomes a separate function for each table that needs no arguments, so its address fits the
// table's plain function pointer.
template<const auto& params, const auto& index, const auto& pool>
constexpr ParamTable view_of(std::string_view name)
{
    return ParamTable { name, params, index.long_index, index.flag_count, index.single_count, index.multi_count, &index.short_index,
        &help_rows<params, pool> };
}

// Storing the address of `help_rows` does not run it; the rows are made when `help()` is first
// called.
constexpr ParamTable auto_view = view_of<auto_params, auto_index, auto_help>("auto");
constexpr ParamTable run_view = view_of<run_params, run_index, run_help>("run");
constexpr ParamTable test_view = view_of<test_params, test_index, test_help>("test");
constexpr ParamTable build_view = view_of<build_params_, build_index_, build_help_>("build");
constexpr ParamTable default_view = view_of<default_params, default_index, default_help>("default");

// Compares byte for byte, case included, with the long name and then the aliases. Both callers
// pass at least one character, so a row with an empty long name can't match by accident.
bool names_param(const Param& param, std::string_view name)
{
    if (param.long_name == name)
        return true;
    for (auto alias : param.aliases)
        if (alias == name)
            return true;
    return false;
}

}

// Gives the first row in table order that has this letter, or -1. The scan and the index agree on
// a shared letter, since the index keeps the first row too. A zero gives -1 both ways: the scan
// tests for it, because rows without a short name store zero, and `build_index` leaves entry 0 at
// -1.
ptrdiff_t ParamTable::position_of_short(char short_name) const
{
    if (short_index == nullptr) {
        // Tables without indexes (the package manager's) are scanned in table order.
        for (size_t i = 0; i < params.size(); i++)
            if (short_name != 0 && params[i].short_name == short_name)
                return static_cast<ptrdiff_t>(i);
        return -1;
    }
    // `char` may be signed. Read as an unsigned code, a byte outside ASCII is 128 or more and is
    // turned away before it can index past the 128 entries.
    auto code = static_cast<uint8_t>(short_name);
    if (code >= 128)
        return -1;
    return (*short_index)[code];
}

// Tells short from long by the shape of the text. `-p` goes to the short lookup, while `-`, `--`
// and `-ab` give -1. What follows `--` is compared whole, so `--port=80` finds nothing unless the
// caller cuts it at the equals sign first.
ptrdiff_t ParamTable::position_of(std::string_view dashed_name) const
{
    if (dashed_name.size() == 2 && dashed_name[0] == '-' && dashed_name[1] != '-')
        return position_of_short(dashed_name[1]);
    if (dashed_name.size() < 3 || !dashed_name.starts_with("--"))
        return -1;
    std::string_view name = dashed_name.substr(2);
    // A table without an index is scanned in row order, so the first row with the name wins, as it
    // does with the sorted index.
    if (long_index.empty()) {
        for (size_t i = 0; i < params.size(); i++)
            if (names_param(params[i], name))
                return static_cast<ptrdiff_t>(i);
        return -1;
    }
    uint64_t hash = fnv1a_64(name);
    // Stops at the first entry whose hash is not below the wanted one, which is the start of the
    // run of equal hashes if there is one.
    auto it = std::lower_bound(long_index.begin(), long_index.end(), hash,
        [](const LongIndexEntry& entry, uint64_t wanted) { return entry.hash < wanted; });
    // Equal hashes don't prove equal names, so the row's names are compared before its position is
    // returned. A name that is not in the table but happens to share a hash therefore still ends
    // in -1.
    for (; it != long_index.end() && it->hash == hash; ++it)
        if (names_param(params[it->position], name))
            return static_cast<ptrdiff_t>(it->position);
    return -1;
}

// For names the program itself asks for and that have to exist: a miss stops the process. Use
// `position_of` for text that may not be an option, such as a word typed by the user.
const Param& ParamTable::find_long(std::string_view dashed_name) const
{
    // `find_linear` stops the process itself on a miss, so its result can be used as an index
    // without a check.
    if (long_index.empty())
        return params[find_linear(params, dashed_name)];
    // `position_of` would also accept `-p`; the prefix test keeps short names out, so here they
    // count as unknown.
    ptrdiff_t position = dashed_name.starts_with("--") ? position_of(dashed_name) : -1;
    // The name is printed with an explicit length because a string view need not end in a zero
    // byte.
    if (position < 0)
        panic_fmt("internal error: entered unreachable code: %.*s is not a parameter.", int(dashed_name.size()), dashed_name.data());
    return params[static_cast<size_t>(position)];
}

// Sends `-x` to the short names and all other text to `find_long`, so a miss stops the process
// here as well.
const Param& ParamTable::find(std::string_view dashed_name) const
{
    if (dashed_name.size() == 2 && dashed_name[0] == '-' && dashed_name[1] != '-') {
        // Tested before `position_of_short`, which would also scan such a table but report a miss
        // as -1.
        if (short_index == nullptr)
            return params[find_linear(params, dashed_name)];
        ptrdiff_t position = position_of_short(dashed_name[1]);
        if (position < 0)
            panic_fmt("internal error: entered unreachable code: %.*s is not a parameter.", int(dashed_name.size()), dashed_name.data());
        return params[static_cast<size_t>(position)];
    }
    return find_long(dashed_name);
}

// Looks for a row with neither name. The `-i` row has no long name but does not count, as its
// short name is set. The five tables here give true because of the last row of the base group.
bool ParamTable::has_positional() const
{
    for (const Param& param : params)
        if (param.is_positional())
            return true;
    return false;
}

// Returns a valid position or does not return, so callers index `params` with the result directly.
// It takes only the rows, which lets code without a `ParamTable` use it.
size_t ParamTable::find_linear(std::span<const Param> params, std::string_view dashed_name)
{
    if (dashed_name.size() == 2 && dashed_name[0] == '-') {
        for (size_t i = 0; i < params.size(); i++)
            if (params[i].short_name == dashed_name[1])
                return i;
    } else if (dashed_name.size() >= 3 && dashed_name.starts_with("--")) {
        for (size_t i = 0; i < params.size(); i++)
            if (names_param(params[i], dashed_name.substr(2)))
                return i;
    }
    // Reached for an unknown name and also for text of another shape, such as `port` without
    // dashes or `-ab`.
    panic_with_message("clap: no such parameter");
}

namespace ParamTables {
// These functions return references to constants that last as long as the program, so callers may
// keep them.
const ParamTable& auto_table() { return auto_view; }
const ParamTable& run_table() { return run_view; }
const ParamTable& test_table() { return test_view; }
const ParamTable& build_table() { return build_view; }
const ParamTable& default_table() { return default_view; }
// Relies on `build_only_group` being the first group in `build_specs`: its 57 rows are then the
// front of the table's help. With another group first, this would return the wrong rows. The first
// call makes the help rows of the whole build table, not just these.
std::span<const ParamHelp> build_only_help() { return build_view.help().first(std::size(build_only_group)); }
// The same cut from the test table: 28 rows, the last being `shard`, just before `watch` of the
// runtime group.
std::span<const ParamHelp> test_only_help() { return test_view.help().first(std::size(test_only_group)); }
}

}
