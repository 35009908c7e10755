/*
 * Checks the command lines that make Command::create_context end the process: wrong options, help
 * and version requests. Each case runs in a child process through run_check, and its exit code and
 * complete output are compared with the expected ones. The cases are grouped by the options they
 * exercise: parsing itself, runtime options, build options and test options. Because the whole
 * output must match, the tests also fix the order in which warnings and errors appear. The version
 * flags have a test of their own, since one of them prints a value that can only be matched by a
 * pattern.
 */
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "cli/options/command_context.h"
#include "cli/options/usage_texts.h"
#include "sys/output.h"

namespace kiv::cli {
namespace {

// The expected texts hold no colour sequences, so colours are switched off for both streams while
// the globals are initialised. The child processes get the same setting.
[[maybe_unused]] const bool colors_off = (Output::stdout_colors = Output::stderr_colors = false, true);

using Command::Tag;

// One command line and the way the process must end. The later members have defaults, so a row for
// an ordinary error stops after the output and gets exit code 1.
struct Check {
    const char* name;
    Tag tag;
    // Starts after the program name, which run_check adds. Named commands include their own word,
    // such as "run", while auto_command lines begin directly with the options.
    std::vector<std::string_view> args;
    // Compared as a whole, so it has to include any warnings printed before the final error and
    // the exact line ends.
    std::string output;       // standard error (and standard output when `with_stdout`)
    int exit_code = 1;
    // Needed for cases that expect usage, help or version text, because the death test captures
    // only standard error.
    bool with_stdout = false; // standard output is sent to standard error too
};

// Runs in the child process of a death test. Marked noreturn because it ends in _exit even when
// create_context comes back.
[[noreturn]] void run_check(const Check& check)
{
    // Makes descriptor 1 a copy of descriptor 2. This has to happen before create_context, or text
    // written to standard output would miss the capture.
    if (check.with_stdout)
        dup2(2, 1);
    // A copy, since the case is const and the program name still has to go in front.
    std::vector<std::string_view> args = check.args;
    args.insert(args.begin(), "kiv");
    // In a passing case this call does not return, because the process exits inside it with the
    // code the case expects.
    auto result = Command::create_context(check.tag, args);
    // Reaching this point is a failure of the check: report how.
    fprintf(stderr, "<no exit: %s>", result ? "context built" : "error code");
    // 99 is used by no case as its exit code, so returning from create_context always fails the
    // check, and the text above then appears in the failure report. _exit skips the exit handlers;
    // the message is already out because standard error is unbuffered.
    _exit(99);
}

class OptionCheck : public testing::TestWithParam<Check> { };

// Shared by the four groups below. A group only supplies rows, so how a case is run and compared
// is decided here alone.
TEST_P(OptionCheck, EndsTheProcessWithTheMessage)
{
    const Check& check = GetParam();
    // The statement runs in a child process, so the exit does not end the test program and nothing
    // a command line sets carries over to the next case. Eq asks for the entire captured output,
    // not just a part of it.
    EXPECT_EXIT(run_check(check), testing::ExitedWithCode(check.exit_code), testing::Eq(check.output));
}

// What ".js:foo" must print. It passes the two earlier checks, having a ":" and an extension that
// starts with a dot, and fails on the loader name. The list has to match the accepted loaders in
// both content and order.
const std::string loader_list = "error: invalid loader foo, expected one of:\n-  jsx\n-  js\n-  ts\n-  tsx\n-  css\n-  file\n-  json\n"
                                "-  jsonc\n-  toml\n-  wasm\n-  napi\n-  base64\n-  dataurl\n-  text\n-  kivsh\n-  sqlite\n"
                                "-  sqlite_embedded\n-  html\n-  yaml\n-  json5\n-  md\n";

// Errors end with code 1 and help with code 0. In usage_after_error both streams go to one
// descriptor, so the comparison also shows that the error comes before the usage text. In
// help_short the extra "x" does not keep -h from printing the help.
INSTANTIATE_TEST_SUITE_P(Parse, OptionCheck,
    testing::Values(
        Check { "unknown_short", Tag::auto_command, { "-Z" }, "error: Invalid Argument '-Z'\n" },
        Check { "flag_value", Tag::run, { "run", "-h=1" }, "error: The argument '-h' does not take a value.\n" },
        Check { "missing_value", Tag::run, { "run", "--cwd" }, "error: The argument '--cwd' requires a value but none was supplied.\n" },
        // A parse error prints the command's short usage on standard output.
        Check { "usage_after_error", Tag::getcompletes, { "getcompletes", "-Z" }, "error: Invalid Argument '-Z'\nUsage: kiv getcompletes", 1, true },
        Check { "help", Tag::getcompletes, { "getcompletes", "--help" }, "Usage: kiv getcompletes", 0, true },
        Check { "help_short", Tag::repl, { "repl", "-h", "x" }, "Usage: kiv repl [flags]\n  Open a Kiv REPL\n\n", 0, true }),
    [](const testing::TestParamInfo<Check>& info) { return std::string(info.param.name); });

// The values are checked strictly: "_1" and "1k" are not numbers here, and port 70000 lies above
// 65535. The two cron options have separate errors for one missing and for one empty. In
// profile_warnings the interval comes first on the command line but is warned about last, so the
// order is that of the checks and not of the arguments. There is no warning for --heap-prof-dir,
// because heap profiling is enabled in that line.
INSTANTIATE_TEST_SUITE_P(Runtime, OptionCheck,
    testing::Values(
        Check { "elide_lines_underscore", Tag::auto_command, { "--elide-lines=_1" }, "error: Invalid elide-lines: \"_1\"\n" },
        Check { "elide_lines_negative", Tag::run, { "run", "--elide-lines", "-1" }, "error: Invalid elide-lines: \"-1\"\n" },
        Check { "define_no_colon", Tag::auto_command, { "--define", "a" }, "error: expected \":\" separator\n" },
        Check { "loader_no_colon", Tag::run, { "run", "-l", "jsx" }, "error: expected \":\" separator\n" },
        Check { "loader_extension", Tag::auto_command, { "--loader", "js:jsx" },
            "error: file extension must start with a '.' (while mapping loader js:jsx)\n" },
        Check { "loader_name", Tag::auto_command, { "--loader=.js:foo" }, loader_list },
        Check { "unhandled_rejections", Tag::run, { "run", "--unhandled-rejections=maybe" },
            "error: Invalid value for --unhandled-rejections: \"maybe\". Must be one of \"strict\", \"throw\", \"warn\", \"none\", \"warn-with-error-code\"\n" },
        Check { "port_range", Tag::run, { "run", "--port=70000" },
            "error: The value of \"--port\" is out of range. It must be >= 0 and <= 65535. Received 70000\n"
            "note: To evaluate TypeScript here, use 'kiv --print'\n" },
        Check { "max_header_size", Tag::auto_command, { "--max-http-header-size=1k" },
            "error: Invalid value for --max-http-header-size: \"1k\". Must be a positive integer\n" },
        Check { "install_value", Tag::run, { "run", "--install=always" },
            "error: Invalid value for --install: \"always\". Must be either \"auto\", \"fallback\", \"force\", or \"disable\"\n" },
        Check { "console_depth", Tag::test, { "test", "--console-depth=-2" },
            "error: Invalid value for --console-depth: \"-2\". Must be a positive integer\n" },
        Check { "cron_alone", Tag::run, { "run", "--cron-title", "x" }, "error: --cron-title and --cron-period must be provided together\n" },
        Check { "cron_empty", Tag::run, { "run", "--cron-title=", "--cron-period=x" }, "error: --cron-title and --cron-period must not be empty\n" },
        Check { "certificate_stores", Tag::auto_command, { "--use-system-ca", "--use-bundled-ca" },
            "error: choose exactly one of --use-system-ca, --use-openssl-ca, or --use-bundled-ca\n" },
        Check { "shell", Tag::run, { "run", "--shell=zsh" }, "error: Expected --shell to be one of 'kiv' or 'system'. Received: \"zsh\"\n" },
        // Warnings do not stop the command; the parse error after them does.
        Check { "profile_warnings", Tag::run, { "run", "--cpu-prof-interval=5", "--cpu-prof-name=n", "--heap-prof-dir=d", "--cpu-prof-dir=x", "--heap-prof", "--heap-prof-md", "--shell=x" },
            "warn: --cpu-prof-name requires --cpu-prof or --cpu-prof-md to be enabled\n"
            "warn: --cpu-prof-dir requires --cpu-prof or --cpu-prof-md to be enabled\n"
            "warn: --cpu-prof-interval requires --cpu-prof or --cpu-prof-md to be enabled\n"
            "warn: Both --heap-prof and --heap-prof-md specified; using --heap-prof-md (markdown format)\n"
            "error: Expected --shell to be one of 'kiv' or 'system'. Received: \"x\"\n" }),
    [](const testing::TestParamInfo<Check>& info) { return std::string(info.param.name); });

// Some problems are reported without stopping: app_target_goes_on prints the target error,
// continues to the format check and exits there, which gives two error lines. In the same way
// dev_format warns about the format before the bytecode check rejects it. In windows_console the
// hide-console flag is reported although the title comes first in the arguments. The Windows cases
// expect the messages of a host that is not Windows. KIV_VERSION is joined to the text around it,
// so it must be a string literal.
INSTANTIATE_TEST_SUITE_P(Build, OptionCheck,
    testing::Values(
        Check { "missing_entry_points", Tag::build, { "build" },
            "kiv build v" KIV_VERSION "\nerror: Missing entrypoints. What would you like to bundle?\n\nUsage:\n"
            "  $ kiv build <entrypoint> [...<entrypoints>] [...flags]  \n\nTo see full documentation:\n  $ kiv build --help\n",
            1, true },
        Check { "esm_bytecode", Tag::build, { "build", "a.ts", "--bytecode", "--format=esm" },
            "error: ESM bytecode requires --compile. Use --format=cjs for bytecode without --compile.\n" },
        Check { "iife_bytecode", Tag::build, { "build", "a.ts", "--bytecode", "--format=iife" },
            "error: format must be 'cjs' or 'esm' when bytecode is true.\n" },
        Check { "dev_format", Tag::build, { "build", "a.ts", "--bytecode", "--format=internal_tandor_dev" },
            "warn: --format=internal_tandor_dev is for debugging only, and may experience breaking changes at any moment\n"
            "error: format must be 'cjs' or 'esm' when bytecode is true.\n" },
        Check { "bad_format", Tag::build, { "build", "a.ts", "--format=amd" }, "error: Invalid format - must be esm, cjs, or iife\n" },
        Check { "bytecode_target", Tag::build, { "build", "a.ts", "--target=node", "--bytecode" },
            "error: target must be 'kiv' when bytecode is true. Received: node\n" },
        Check { "app_target_goes_on", Tag::build, { "build", "a.ts", "--target=browser", "--app", "--format=x" },
            "error: target must be 'kiv' when using --app. Received: browser\nerror: Invalid format - must be esm, cjs, or iife\n" },
        Check { "invalid_target", Tag::build, { "build", "a.ts", "--target=deno" }, "error: InvalidTarget while parsing argument '--target'\n" },
        Check { "env_value", Tag::build, { "build", "a.ts", "--env=true" },
            "error: Expected 'env' to be 'inline', 'disable', or a prefix with a '*' character\n" },
        Check { "env_empty", Tag::build, { "build", "a.ts", "--env=" },
            "error: Expected 'env' to be 'inline', 'disable', or a prefix with a '*' character\n" },
        Check { "autoload_without_compile", Tag::build, { "build", "a.ts", "--no-compile-autoload-dotenv" },
            "error: --compile-autoload-dotenv requires --compile\n" },
        Check { "autoload_both", Tag::build, { "build", "a.ts", "--compile", "--compile-autoload-kivfig", "--no-compile-autoload-kivfig" },
            "error: Cannot use both --compile-autoload-kivfig and --no-compile-autoload-kivfig\n" },
        Check { "autoload_package_json", Tag::build, { "build", "a.ts", "--compile-autoload-package-json" },
            "error: --compile-autoload-package-json requires --compile\n" },
        Check { "exec_argv", Tag::build, { "build", "a.ts", "--compile-exec-argv=x" }, "error: --compile-exec-argv requires --compile\n" },
        Check { "executable_path", Tag::build, { "build", "a.ts", "--compile-executable-path=x" },
            "error: --compile-executable-path requires --compile\n" },
        Check { "unresolved_both", Tag::build, { "build", "a.ts", "--reject-unresolved", "--allow-unresolved=x" },
            "error: --reject-unresolved and --allow-unresolved cannot be used together\n" },
        Check { "packages", Tag::build, { "build", "a.ts", "--packages=some" }, "error: Invalid packages setting: \"some\"\n" },
        Check { "windows_console", Tag::build, { "build", "a.ts", "--windows-title=t", "--windows-hide-console" },
            "error: Using --windows-hide-console is only available when compiling on Windows\n" },
        Check { "windows_copyright", Tag::build, { "build", "a.ts", "--compile", "--windows-copyright=c" },
            "error: Using --windows-copyright is only available when compiling on Windows\n" },
        Check { "server_components", Tag::build, { "build", "a.ts", "--target=browser", "--server-components" },
            "error: Cannot use client-side --target=browser with --server-components\n" },
        Check { "sourcemap", Tag::build, { "build", "a.ts", "--sourcemap=full" }, "error: Invalid sourcemap setting: \"full\"\n" }),
    [](const testing::TestParamInfo<Check>& info) { return std::string(info.param.name); });

// The bail overflow value 4294967296 is one more than 32 unsigned bits can hold. A retry of -1 is
// also an Overflow and not an InvalidCharacter: the sign is read, but the value does not fit. For
// --shard the form comes first, then the two numbers, then a count above zero and last the index
// range, so "0/0" is reported for its count and "0/2" for its index. Retry and rerun-each are each
// valid alone and fail only together.
INSTANTIATE_TEST_SUITE_P(Test, OptionCheck,
    testing::Values(
        Check { "timeout", Tag::test, { "test", "--timeout=1s" }, "error: Invalid timeout: \"1s\"\n" },
        Check { "max_concurrency", Tag::test, { "test", "--max-concurrency=99999999999" }, "error: Invalid max-concurrency: \"99999999999\"\n" },
        Check { "coverage_reporter", Tag::test, { "test", "--coverage-reporter=html" },
            "error: invalid coverage reporter 'html'. Available options: 'text' (console output), 'lcov' (code coverage file)\n" },
        Check { "junit_without_file", Tag::test, { "test", "--reporter=junit" },
            "error: --reporter=junit requires --reporter-outfile [file] to specify where to save the XML report\n" },
        Check { "reporter", Tag::test, { "test", "--reporter=tap" },
            "error: unsupported reporter format 'tap'. Available options: 'junit' (for XML test results), 'dots'\n" },
        Check { "bail_zero", Tag::test, { "test", "--bail=0" }, "error: --bail expects a number greater than 0\n" },
        Check { "bail_text", Tag::test, { "test", "--bail=x" }, "error: --bail expects a number: InvalidCharacter\n" },
        Check { "bail_overflow", Tag::test, { "test", "--bail=4294967296" }, "error: --bail expects a number: Overflow\n" },
        Check { "rerun_each", Tag::test, { "test", "--rerun-each=two" }, "error: --rerun-each expects a number: InvalidCharacter\n" },
        Check { "retry", Tag::test, { "test", "--retry=-1" }, "error: --retry expects a number: Overflow\n" },
        Check { "retry_and_rerun", Tag::test, { "test", "--retry=2", "--rerun-each=3" }, "error: --retry cannot be used with --rerun-each\n" },
        Check { "shard_form", Tag::test, { "test", "--shard=2" }, "error: --shard expects 'index/count', e.g. --shard=1/3\n" },
        Check { "shard_empty", Tag::test, { "test", "--shard=" }, "error: --shard expects 'index/count', e.g. --shard=1/3\n" },
        Check { "shard_index", Tag::test, { "test", "--shard=a/3" }, "error: --shard index must be a positive integer, got \"a\"\n" },
        Check { "shard_count", Tag::test, { "test", "--shard=1/" }, "error: --shard count must be a positive integer, got \"\"\n" },
        Check { "shard_zero_count", Tag::test, { "test", "--shard=0/0" }, "error: --shard count must be greater than 0\n" },
        Check { "shard_above", Tag::test, { "test", "--shard=3/2" }, "error: --shard index must be between 1 and 2, got 3\n" },
        Check { "shard_zero_index", Tag::test, { "test", "--shard=0/2" }, "error: --shard index must be between 1 and 2, got 0\n" },
        Check { "parallel_zero", Tag::test, { "test", "--parallel=0" }, "error: --parallel expects a positive integer, received \"0\"\n" },
        Check { "parallel_text", Tag::test, { "test", "--parallel=many" }, "error: --parallel expects a positive integer, received \"many\"\n" },
        Check { "parallel_delay", Tag::test, { "test", "--parallel-delay=-5" },
            "error: --parallel-delay expects a non-negative integer (milliseconds), received \"-5\"\n" },
        Check { "seed_empty", Tag::test, { "test", "--seed=" }, "error: Invalid seed value: \n" },
        Check { "seed_text", Tag::test, { "test", "--seed", "abc" }, "error: Invalid seed value: abc\n" }),
    [](const testing::TestParamInfo<Check>& info) { return std::string(info.param.name); });

TEST(OptionCheckDeathTest, VersionFlagsOfTheAutoTable)
{
    // run_check reads only the tag, the arguments and with_stdout, so the empty output and the 0
    // in the braces are not compared; the expectations are the other arguments of EXPECT_EXIT. The
    // extra argument must not stop the version from being printed.
    EXPECT_EXIT(run_check({ "version", Tag::auto_command, { "--version", "extra" }, "", 0, true }), testing::ExitedWithCode(0),
        testing::Eq(KIV_VERSION "\n"));
    // The revision differs between builds, so only its shape is checked: the version, a plus sign
    // and nine lowercase hexadecimal digits. The plus is escaped because it would otherwise be a
    // repetition sign in the pattern.
    EXPECT_EXIT(run_check({ "revision", Tag::auto_command, { "--revision", "x.ts" }, "", 0, true }), testing::ExitedWithCode(0),
        testing::MatchesRegex(KIV_VERSION "\\+[0-9a-f]{9}\n"));
    // --version before --revision.
    EXPECT_EXIT(run_check({ "both", Tag::auto_command, { "--revision", "-v" }, "", 0, true }), testing::ExitedWithCode(0),
        testing::Eq(KIV_VERSION "\n"));
}

}
}
