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

// Turns the engine's profiler on for `vm`; code compiled from now on counts its blocks.
void enable(JSC::VM& vm);
bool enabled();

// Called by the loaders for each source of a file; `wrapper_length` is the length of a function
// head the loader put in front of the file's text (the CommonJS wrapper), whose function is not
// the file's own. Does nothing while coverage is off or for sources that are not files.
void note_source(JSC::SourceProvider& provider, const std::string& path, unsigned wrapper_length = 0);

// The figures of every noted source with profiler data, in the order the sources were noted; a
// file loaded more than once appears once per load.
std::vector<FileCoverage> collect(JSC::VM& vm, bool ignore_source_maps);

} // namespace kiv::coverage
