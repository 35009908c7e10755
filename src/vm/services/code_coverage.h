#pragma once
// Line and function coverage of the files a run loaded, from the engine's basic-block profiler. The
// module loaders note every file source they hand the engine while coverage is on; the report
// builder asks the engine which blocks and functions ran and maps them through the module's source
// map to the lines as written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace JSC {
class SourceProvider;
class VM;
}

namespace kiv::coverage {

// One source file's figures; lines are 0-based.
struct FileCoverage {
    std::string path;
    // Per executable line, ascending: the line and how often its first code ran.
    std::vector<std::pair<uint32_t, uint32_t>> lines;
    uint32_t function_count = 0;
    uint32_t functions_hit = 0;
};

// One counted stretch of source text, in UTF-16 offsets; `end` is past its last character.
struct CountedRange {
    uint32_t start;
    uint32_t end;
    uint64_t count;
};

// A function's coverage as the inspector protocol gives it: the function's whole range first, then
// the stretches inside it that ran a different number of times than the stretch around them.
struct FunctionRanges {
    std::string name;
    std::vector<CountedRange> ranges;
    // False for a function that never ran: the engine never compiled it, so it has no blocks.
    bool block_coverage = true;
};

struct ScriptRanges {
    uint64_t script_id = 0;
    std::string url;
    std::vector<FunctionRanges> functions;
};

// Turns the engine's profiler on for `vm`; code compiled from now on counts its blocks.
void enable(JSC::VM& vm);
bool enabled();

// An inspector session's precise coverage: sources compiled from the start on are reported by
// `collect_ranges` until the stop, which forgets them (the engine keeps counting for kiv test).
void start_session(JSC::VM& vm);
void stop_session();
bool session_active();
std::vector<ScriptRanges> collect_ranges(JSC::VM& vm);

// Called by the loaders for each source they compile (a file path or a URL); `wrapper_length` is the length of a function
// head the loader put in front of the file's text (the CommonJS wrapper), whose function is not
// the file's own. Does nothing while coverage is off or for sources that are not files.
// `printed`: the text is the loader's printing of the file, whose positions go back to the file
// through the source map the loader saved for it.
void note_source(JSC::SourceProvider& provider, const std::string& path, unsigned wrapper_length = 0, bool printed = false);

// The figures of every noted source with profiler data, in the order the sources were noted; a
// file loaded more than once appears once per load.
std::vector<FileCoverage> collect(JSC::VM& vm, bool ignore_source_maps);

} // namespace kiv::coverage
