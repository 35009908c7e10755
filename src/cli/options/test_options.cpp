// The option reader's `kiv test` options: timeouts, concurrency, coverage, reporters, patterns.
#include <atomic>
#include <string>

#include "cli/options/option_messages.h"
#include "cli/options/option_reader.h"
#include "sys/thread_pool.h"

namespace kiv::cli::OptionReader {

using option_messages::fail;

namespace {

// Null until set_pattern_compiler stores a function. read_test loads it once into a local, so the
// null check and the call use the same pointer.
std::atomic<PatternCompiler> pattern_compiler { nullptr };

// Passes the parser's error on unchanged, so a caller can name it through number_error_name or
// drop it and quote the raw text instead.
std::expected<uint32_t, NumberError> parse_u32(std::string_view text)
{
    // UINT32_MAX goes in as the bound, and the narrowing cast below relies on it: a larger value
    // has to come back as an error, not be cut to 32 bits.
    auto value = parse_option_number(text, UINT32_MAX);
    if (!value)
        return std::unexpected(value.error());
    return static_cast<uint32_t>(*value);
}

bool has_byte_above_127(std::string_view text)
{
    // The cast matters where char is signed: byte 0xC3 would read as -61 there and fail the
    // comparison, while as uint8_t it is 195.
    for (char c : text)
        if (static_cast<uint8_t>(c) > 127)
            return true;
    return false;
}

}

// Has to run before read_test if --test-name-pattern is to be checked and compiled; with no
// compiler stored, only the pattern's text is kept.
void set_pattern_compiler(PatternCompiler compiler) { pattern_compiler.store(compiler); }

// Outside step 16, an absent option leaves the value already in the shared context. The order
// counts: step 5 stores the outfile that step 6 checks, and step 16 must come before steps 17 and
// 19, which turn on flags that it assigns. The code reads *number straight after a fail call, so
// it depends on fail not returning.
void read_test(const ParsedArgs& parsed)
{
    Command::Context& context = Command::get();

    // 1.
    if (auto value = parsed.option("--timeout"); value && !value->empty()) {
        // An empty value does not get here, so "--timeout=" keeps the earlier timeout. This step
        // sets no lower limit of its own.
        auto number = parse_u32(*value);
        if (!number)
            fail("Invalid timeout: \"" + std::string(*value) + "\"");
        context.default_timeout_ms = *number;
    }

    // 2.
    if (auto value = parsed.option("--max-concurrency"); value && !value->empty()) {
        auto number = parse_u32(*value);
        if (!number)
            fail("Invalid max-concurrency: \"" + std::string(*value) + "\"");
        context.max_concurrency = *number;
    }

    // 3.
    if (parsed.flag("--coverage") && !context.coverage.enabled)
        context.coverage.enabled = true;

    // 4.
    if (auto reporters = parsed.options("--coverage-reporter"); !reporters.empty()) {
        // Naming a reporter replaces the current choice, so both are cleared first: "lcov" alone
        // ends with text off and lcov on, and giving both turns both on.
        context.coverage.reporter_text = false;
        context.coverage.reporter_lcov = false;
        for (auto reporter : reporters) {
            if (reporter == "text")
                context.coverage.reporter_text = true;
            else if (reporter == "lcov")
                context.coverage.reporter_lcov = true;
            else
                fail("invalid coverage reporter '" + std::string(reporter) + "'. Available options: 'text' (console output), 'lcov' (code coverage file)");
        }
    }

    // 5.
    if (auto value = parsed.option("--reporter-outfile"))
        context.reporter_outfile = std::string(*value);

    // 6.
    if (auto value = parsed.option("--reporter")) {
        if (*value == "dots" || *value == "dot") {
            context.reporter_dots = true;
        } else if (*value == "junit") {
            // The outfile may come from step 5 or have been in the context before this call;
            // either satisfies junit.
            if (!context.reporter_outfile)
                fail("--reporter=junit requires --reporter-outfile [file] to specify where to save the XML report");
            context.reporter_junit = true;
        } else {
            fail("unsupported reporter format '" + std::string(*value) + "'. Available options: 'junit' (for XML test results), 'dots'");
        }
    }

    // 7.
    if (parsed.flag("--dots"))
        context.reporter_dots = true;
    if (parsed.flag("--only-failures"))
        context.only_failures = true;

    // 8.
    if (auto value = parsed.option("--coverage-dir"))
        context.coverage.dir = std::string(*value);

    // 9.
    if (auto patterns = parsed.options("--path-ignore-patterns"); !patterns.empty()) {
        // The command line's patterns replace the list already in the context and are not appended
        // to it.
        context.path_ignore_patterns.assign(patterns.begin(), patterns.end());
        context.path_ignore_patterns_set = true;
    }

    // 10. Given without a value, --bail stops at the first failure.
    if (auto value = parsed.option("--bail")) {
        if (value->empty()) {
            context.bail = 1;
        } else {
            // Zero is refused here, unlike in the timeout step: "--bail=3" stores 3 and "--bail=0"
            // fails.
            auto number = parse_u32(*value);
            if (!number)
                fail("--bail expects a number: " + std::string(number_error_name(number.error())));
            if (*number == 0)
                fail("--bail expects a number greater than 0");
            context.bail = *number;
        }
    }

    // 11.
    if (auto value = parsed.option("--rerun-each"); value && !value->empty()) {
        auto number = parse_u32(*value);
        if (!number)
            fail("--rerun-each expects a number: " + std::string(number_error_name(number.error())));
        context.rerun_each = *number;
    }

    // 12.
    if (auto value = parsed.option("--retry"); value && !value->empty()) {
        auto number = parse_u32(*value);
        if (!number)
            fail("--retry expects a number: " + std::string(number_error_name(number.error())));
        context.retry = *number;
    }
    // Tests the context and not the options, so a value set before this call also conflicts. Zero
    // counts as unset: "--retry=0" with "--rerun-each=5" passes.
    if (context.retry != 0 && context.rerun_each != 0)
        fail("--retry cannot be used with --rerun-each");

    // 13.
    if (auto pattern = parsed.option("--test-name-pattern")) {
        context.test_name_pattern = std::string(*pattern);
        if (PatternCompiler compiler = pattern_compiler.load()) {
            CompiledPattern compiled;
            if (!compiler(*pattern, has_byte_above_127(*pattern), compiled))
                fail("--test-name-pattern expects a valid regular expression but received " + std::string(*pattern));
            context.test_name_regex = compiled;
        }
    }

    // 14.
    if (auto value = parsed.option("--changed"))
        context.changed = std::string(*value);

    // 15.
    if (auto value = parsed.option("--shard")) {
        // Splits at the first slash: "1/3" gives "1" and "3", while "1/2/3" gives "1" and "2/3",
        // leaving the second part to the number parser. The npos check has to precede the substr
        // calls, because npos + 1 wraps to 0 and the count would be the whole text.
        size_t slash = value->find('/');
        if (slash == std::string_view::npos)
            option_messages::fail_markup("--shard expects <d>'<r>index/count<d>'<r>, e.g. --shard=1/3");
        std::string_view index_text = value->substr(0, slash);
        std::string_view count_text = value->substr(slash + 1);
        auto index = parse_u32(index_text);
        if (!index)
            fail("--shard index must be a positive integer, got \"" + std::string(index_text) + "\"");
        auto count = parse_u32(count_text);
        if (!count)
            fail("--shard count must be a positive integer, got \"" + std::string(count_text) + "\"");
        // Checked before the range, which would otherwise report an index "between 1 and 0".
        if (*count == 0)
            fail("--shard count must be greater than 0");
        // The index counts from 1 and may equal the count: 1/3 and 3/3 pass, 0/3 and 4/3 fail.
        if (*index < 1 || *index > *count)
            fail("--shard index must be between 1 and " + std::to_string(*count) + ", got " + std::to_string(*index));
        context.shard = ShardOptions { *index, *count };
    }

    // 16.
    context.update_snapshots = parsed.flag("--update-snapshots");
    // These flags are assigned directly, so leaving one out clears a value that was already in the
    // context.
    context.run_todo = parsed.flag("--todo");
    context.only = parsed.flag("--only");
    context.pass_with_no_tests = parsed.flag("--pass-with-no-tests");
    context.concurrent = parsed.flag("--concurrent");
    context.randomize = parsed.flag("--randomize");
    context.isolate = parsed.flag("--isolate");
    context.test_worker = parsed.flag("--test-worker");

    // 17. Parallel workers run each file in a fresh global object.
    if (auto value = parsed.option("--parallel")) {
        if (value->empty()) {
            // The lower limit of 1 keeps a worker even if the CPU count comes back as zero.
            context.parallel_workers = std::max<uint32_t>(1, cpu_count_for_pool());
        } else {
            auto number = parse_u32(*value);
            if (!number || *number == 0)
                fail("--parallel expects a positive integer, received \"" + std::string(*value) + "\"");
            context.parallel_workers = *number;
        }
        // Overrides step 16, so --parallel isolates even when --isolate is absent.
        context.isolate = true;
    }

    // 18.
    if (auto value = parsed.option("--parallel-delay"); value && !value->empty()) {
        auto number = parse_u32(*value);
        if (!number)
            fail("--parallel-delay expects a non-negative integer (milliseconds), received \"" + std::string(*value) + "\"");
        context.parallel_delay_ms = *number;
    }

    // 19.
    if (auto value = parsed.option("--seed")) {
        // A seed implies random order even without --randomize. An empty value is not skipped here
        // but goes to the parser.
        context.randomize = true;
        auto number = parse_u32(*value);
        if (!number)
            fail("Invalid seed value: " + std::string(*value));
        context.seed = *number;
    }
}

}
