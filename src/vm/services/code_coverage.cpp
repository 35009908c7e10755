#include "vm/services/code_coverage.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <JavaScriptCore/ControlFlowProfiler.h>
#include <JavaScriptCore/FunctionHasExecutedCache.h>
#include <JavaScriptCore/SourceProvider.h>
#include <JavaScriptCore/VM.h>

#include "vm/errors/saved_source_maps.h"

namespace kiv::coverage {

namespace {

struct NotedSource {
    std::string path;
    RefPtr<JSC::SourceProvider> provider;
    unsigned wrapper_length = 0;
};

std::atomic<bool> coverage_on {false};
// Only the thread whose machine runs the tests is profiled; worker threads have engines of their own.
std::thread::id coverage_thread;
std::mutex sources_lock;
std::vector<NotedSource>& noted_sources()
{
    static std::vector<NotedSource> sources;
    return sources;
}

std::unordered_set<const JSC::SourceProvider*>& noted_providers()
{
    static std::unordered_set<const JSC::SourceProvider*> providers;
    return providers;
}

bool is_space(UChar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == 0xFEFF || c == 0xA0; }

// A line holding only closing brackets and separators, or starting a comment, has no code of its own.
bool is_code(WTF::StringView line)
{
    if (line.length() >= 2 && line[0] == '/' && (line[1] == '/' || line[1] == '*'))
        return false;
    if (line[0] == '*')
        return false;
    for (unsigned i = 0; i < line.length(); ++i) {
        UChar c = line[i];
        if (!is_space(c) && c != '}' && c != ')' && c != ']' && c != ';' && c != ',' && c != '{' && c != '(')
            return true;
    }
    return false;
}

// "export default async ": what may stand between a line's start and its function's range.
bool only_declaration_words(WTF::StringView text)
{
    unsigned i = 0;
    while (i < text.length()) {
        if (is_space(text[i])) {
            ++i;
            continue;
        }
        bool matched = false;
        for (ASCIILiteral word : { "export"_s, "default"_s, "async"_s }) {
            if (text.substring(i).startsWith(word) && (i + word.length() == text.length() || is_space(text[i + word.length()]))) {
                i += word.length();
                matched = true;
                break;
            }
        }
        if (!matched)
            return false;
    }
    return true;
}

// The first code position of each generated line: where the line's status is read.
struct Probe {
    int32_t offset;
    int32_t line;
    int32_t column;
    int64_t hits = -1;  // -1: in no block, so not executable
};

std::vector<Probe> probes_of(WTF::StringView text, unsigned wrapper_length)
{
    std::vector<Probe> probes;
    unsigned length = text.length();
    unsigned line_start = 0;
    int32_t line = 0;
    while (line_start <= length) {
        unsigned line_end = line_start;
        while (line_end < length && text[line_end] != '\n')
            ++line_end;
        unsigned first = line == 0 ? std::min(wrapper_length, line_end) : line_start;
        while (first < line_end && is_space(text[first]))
            ++first;
        if (first < line_end && is_code(text.substring(first, line_end - first)))
            probes.push_back({int32_t(first), line, int32_t(first - line_start)});
        if (line_end >= length)
            break;
        line_start = line_end + 1;
        ++line;
    }
    return probes;
}

} // namespace

void enable(JSC::VM& vm)
{
    coverage_thread = std::this_thread::get_id();
    vm.enableControlFlowProfiler();
    coverage_on.store(true, std::memory_order_release);
}

bool enabled() { return coverage_on.load(std::memory_order_acquire); }

void note_source(JSC::SourceProvider& provider, const std::string& path, unsigned wrapper_length)
{
    if (!enabled() || path.empty() || path[0] != '/' || std::this_thread::get_id() != coverage_thread)
        return;
    // Dependencies are not the project's code (jest leaves node_modules out too).
    if (path.find("/node_modules/") != std::string::npos)
        return;
    std::lock_guard guard(sources_lock);
    // A provider reused for another load (the isolation cache) is noted once.
    if (!noted_providers().insert(&provider).second)
        return;
    noted_sources().push_back({path, RefPtr<JSC::SourceProvider>(&provider), wrapper_length});
}

std::vector<FileCoverage> collect(JSC::VM& vm, bool ignore_source_maps)
{
    std::vector<FileCoverage> result;
    JSC::ControlFlowProfiler* profiler = vm.controlFlowProfiler();
    if (!profiler)
        return result;
    std::vector<NotedSource> sources;
    {
        std::lock_guard guard(sources_lock);
        sources = noted_sources();
    }
    for (const NotedSource& noted : sources) {
        JSC::SourceID id = noted.provider->asID();
        Vector<JSC::BasicBlockRange> blocks = profiler->getBasicBlocksForSourceID(id, vm);
        if (blocks.isEmpty())
            continue;
        WTF::StringView text = noted.provider->source();
        std::vector<Probe> probes = probes_of(text, noted.wrapper_length);

        // Widest blocks first, so the innermost block that holds a probe decides its status.
        std::sort(blocks.begin(), blocks.end(), [](const JSC::BasicBlockRange& a, const JSC::BasicBlockRange& b) {
            return a.m_endOffset - a.m_startOffset > b.m_endOffset - b.m_startOffset;
        });
        for (const JSC::BasicBlockRange& block : blocks) {
            // The gaps left by nested functions can come back as empty, inverted ranges.
            if (block.m_endOffset < block.m_startOffset)
                continue;
            auto it = std::lower_bound(probes.begin(), probes.end(), block.m_startOffset, [](const Probe& p, int32_t offset) { return p.offset < offset; });
            for (; it != probes.end() && it->offset <= block.m_endOffset; ++it)
                it->hits = block.m_hasExecuted ? int64_t(std::min<size_t>(std::max<size_t>(block.m_executionCount, 1), UINT32_MAX)) : 0;
        }

        // A declaration line starting with "export" or "async" lies before its function's range, in
        // the enclosing block that ran: the line ran only when the function did.
        auto functions = vm.functionHasExecutedCache()->getFunctionRanges(id);
        for (const auto& [executed, start, end] : functions) {
            if (executed)
                continue;
            auto it = std::upper_bound(probes.begin(), probes.end(), int32_t(start), [](int32_t offset, const Probe& p) { return offset < p.offset; });
            if (it == probes.begin())
                continue;
            Probe& probe = *(it - 1);
            if (probe.hits > 0 && only_declaration_words(text.substring(probe.offset, start - probe.offset)))
                probe.hits = 0;
        }

        FileCoverage file;
        file.path = noted.path;
        errors::ParsedSourceMap* map = ignore_source_maps ? nullptr : errors::SavedSourceMap::of(vm).get_or_load(noted.path);
        // Authored line -> (authored column of its first mapped code, hits there).
        std::map<uint32_t, std::pair<int32_t, uint32_t>> lines;
        for (const Probe& probe : probes) {
            if (probe.hits < 0)
                continue;
            int32_t line = probe.line;
            int32_t column = probe.column;
            if (map) {
                auto mapping = map->find(probe.line, probe.column);
                if (!mapping || mapping->source_index > 0 || mapping->original_line < 0)
                    continue;
                line = mapping->original_line;
                column = mapping->original_column;
            }
            auto [it, added] = lines.emplace(uint32_t(line), std::pair<int32_t, uint32_t>(column, uint32_t(probe.hits)));
            if (!added && column < it->second.first)
                it->second = {column, uint32_t(probe.hits)};
        }
        if (map)
            map->deref();
        file.lines.reserve(lines.size());
        for (auto& [line, value] : lines)
            file.lines.emplace_back(line, value.second);

        unsigned program_end = text.length() ? text.length() - 1 : 0;
        for (const auto& [executed, start, end] : functions) {
            // The module's own top level and the loader's wrapper function are not the file's functions.
            if ((start == 0 && end == program_end) || (noted.wrapper_length && start < noted.wrapper_length))
                continue;
            ++file.function_count;
            if (executed)
                ++file.functions_hit;
        }
        result.push_back(std::move(file));
    }
    return result;
}

} // namespace kiv::coverage
