// The shell's front end: lexing and parsing a script of ordinary commands (ASCII and UTF-8 text),
// a template with interpolated strings, and brace expansion of one word.
#include "base/arena.h"
#include "shell/syntax/braces.h"
#include "shell/syntax/parse.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace kiv;

// Builds shell scripts in memory and times parsing them, plus the expansion of one brace pattern.
// The parse cases differ only in the text and the string values they hand to one shared loop; both
// are made before timing starts. Each iteration parses into a fresh arena, so taking and releasing
// that memory is part of the measured time.
std::string commands(int count, const char* extra)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "mkdir -p dir" + std::to_string(i) + "/sub && echo \"made $NAME " + extra + "\" > dir" + std::to_string(i) + "/log.txt 2>&1 | cat; ls *.ts\n";
    return text;
}

void parse_text(benchmark::State& state, const std::string& text, const std::vector<std::string_view>& strings)
{
    for (auto _ : state) {
        Arena arena;
        shell::ScriptInput input {text, strings.data(), static_cast<uint32_t>(strings.size()), 0};
        shell::ParseResult result = shell::parse_script({arena.allocator()}, input);
        benchmark::DoNotOptimize(result.script.stmts.len);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}

void BM_ShellParseAscii(benchmark::State& state) { parse_text(state, commands(int(state.range(0)), "ok"), {}); }
BENCHMARK(BM_ShellParseAscii)->Arg(1)->Arg(1000);

// The bytes C3 A9 are one character in UTF-8, so each line has a single non-ASCII character,
// inside double quotes.
void BM_ShellParseUtf8(benchmark::State& state) { parse_text(state, commands(int(state.range(0)), "caf\xC3\xA9"), {}); }
BENCHMARK(BM_ShellParseUtf8)->Arg(1000);

void BM_ShellParseInterpolated(benchmark::State& state)
{
    std::vector<std::string_view> strings;
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        // Entry i of strings belongs to the marker numbered i in the text, so both are added in
        // the same step.
        strings.push_back("a value with spaces; and $(syntax)");
        text += "printf '%s\\n' \x08__kivstr_" + std::to_string(i) + "\n";
    }
    parse_text(state, text, strings);
}
BENCHMARK(BM_ShellParseInterpolated);

void BM_BraceExpansion(benchmark::State& state)
{
    for (auto _ : state) {
        // The groups offer 3, 4 and 2 choices, which multiply to 24 words, such as src/bin/c.ts.
        shell::braces::Tokens tokens = shell::braces::tokenize("src/{lib,bin,test}/{a,b,c,d}.{js,ts}");
        std::vector<std::string> outputs;
        shell::braces::expand(tokens, outputs);
        benchmark::DoNotOptimize(outputs.data());
    }
}
BENCHMARK(BM_BraceExpansion);

} // namespace
