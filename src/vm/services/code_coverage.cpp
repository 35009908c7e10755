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
#include <wtf/URL.h>

#include "sys/file_helpers.h"
#include "vm/errors/saved_source_maps.h"

namespace kiv::coverage {

namespace {

struct NotedSource {
    std::string path;
    RefPtr<JSC::SourceProvider> provider;
    unsigned wrapper_length = 0;
    bool printed = false;
};

std::atomic<bool> coverage_on {false};
bool session_on = false;
bool test_coverage = false;
// Where the session's sources begin in the noted list.
size_t session_first = 0;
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

static void turn_on(JSC::VM& vm)
{
    coverage_thread = std::this_thread::get_id();
    vm.enableControlFlowProfiler();
    coverage_on.store(true, std::memory_order_release);
}

void enable(JSC::VM& vm)
{
    test_coverage = true;
    turn_on(vm);
}

bool enabled() { return coverage_on.load(std::memory_order_acquire); }

void note_source(JSC::SourceProvider& provider, const std::string& path, unsigned wrapper_length, bool printed)
{
    if (!enabled() || path.empty() || std::this_thread::get_id() != coverage_thread)
        return;
    std::lock_guard guard(sources_lock);
    // Between two sessions nothing wants the sources: holding them would keep every text alive.
    if (!test_coverage && !session_on)
        return;
    // A provider reused for another load (the isolation cache) is noted once.
    if (!noted_providers().insert(&provider).second)
        return;
    noted_sources().push_back({path, RefPtr<JSC::SourceProvider>(&provider), wrapper_length, printed});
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
        // Dependencies are not the project's code (jest leaves node_modules out too).
        if (noted.path[0] != '/' || noted.path.find("/node_modules/") != std::string::npos)
            continue;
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


void start_session(JSC::VM& vm)
{
    std::lock_guard guard(sources_lock);
    if (!session_on)
        session_first = noted_sources().size();
    session_on = true;
    if (!enabled())
        turn_on(vm);
}

void stop_session()
{
    std::lock_guard guard(sources_lock);
    session_on = false;
    // Sources noted for the session alone are let go; kiv test's coverage keeps its own.
    if (!test_coverage) {
        for (size_t i = session_first; i < noted_sources().size(); ++i)
            noted_providers().erase(noted_sources()[i].provider.get());
        noted_sources().resize(session_first);
    }
}

bool session_active()
{
    std::lock_guard guard(sources_lock);
    return session_on;
}

namespace {

bool is_identifier_part(UChar c) { return c == '_' || c == '$' || isASCIIAlphanumeric(c) || c > 0x7F; }

// The name a function is known by, read from the text around its range as the protocol names it:
// its own name, else the binding, property or member chain it is assigned to; "" for a callback.
std::string function_name(WTF::StringView text, unsigned start)
{
    auto skip_space_forward = [&](unsigned at) {
        while (at < text.length() && (is_space(text[at]) || text[at] == '\n'))
            ++at;
        return at;
    };
    auto identifier_from = [&](unsigned at) {
        unsigned end = at;
        while (end < text.length() && is_identifier_part(text[end]))
            ++end;
        return text.substring(at, end - at);
    };
    unsigned at = start;
    if (text.substring(at).startsWith("async"_s) && !is_identifier_part(at + 5 < text.length() ? text[at + 5] : ' '))
        at = skip_space_forward(at + 5);
    bool keyword = text.substring(at).startsWith("function"_s) && !(at + 8 < text.length() && is_identifier_part(text[at + 8]));
    if (keyword) {
        unsigned name_at = skip_space_forward(at + 8);
        if (name_at < text.length() && text[name_at] == '*')
            name_at = skip_space_forward(name_at + 1);
        WTF::StringView own = identifier_from(name_at);
        if (!own.isEmpty())
            return own.utf8().toStdString();
    } else if (at < text.length() && is_identifier_part(text[at])) {
        // A method, getter or a one-parameter arrow: the name is where the range starts, unless
        // an arrow follows it.
        WTF::StringView word = identifier_from(at);
        unsigned after = skip_space_forward(at + word.length());
        if (!(after + 1 < text.length() && text[after] == '=' && text[after + 1] == '>'))
            return word.utf8().toStdString();
    }
    // Anonymous: the target of `name =`, `name:` or `a.b.c =` in front of it.
    unsigned back = start;
    while (back > 0 && (is_space(text[back - 1]) || text[back - 1] == '\n'))
        --back;
    if (back == 0)
        return {};
    UChar sign = text[back - 1];
    if (sign == '=' && back >= 2 && (text[back - 2] == '=' || text[back - 2] == '!' || text[back - 2] == '<' || text[back - 2] == '>'))
        return {};
    if (sign != '=' && sign != ':')
        return {};
    --back;
    while (back > 0 && is_space(text[back - 1]))
        --back;
    // A quoted property name is the name as written.
    if (sign == ':' && back > 0 && (text[back - 1] == '"' || text[back - 1] == '\'')) {
        UChar quote = text[back - 1];
        unsigned open = back - 1;
        while (open > 0 && text[open - 1] != quote)
            --open;
        if (open == 0)
            return {};
        return text.substring(open, back - 1 - open).utf8().toStdString();
    }
    while (back > 0 && is_space(text[back - 1]))
        --back;
    unsigned end = back;
    while (back > 0 && (is_identifier_part(text[back - 1]) || text[back - 1] == '.' || text[back - 1] == '"' || text[back - 1] == '\''))
        --back;
    WTF::StringView target = text.substring(back, end - back);
    if (target.isEmpty())
        return {};
    std::string name = target.utf8().toStdString();
    std::erase_if(name, [](char c) { return c == '"' || c == '\''; });
    return name;
}

struct FunctionSpan {
    uint32_t start;
    uint32_t end;  // past the last character
    bool executed;
    int parent = -1;
    std::vector<JSC::BasicBlockRange> blocks;
    bool folded = false;
};

// Just enough of the language's lexical shape to find where a bracket or a statement ends:
// strings, template literals, comments and bracket depth. A regular expression literal is read
// as division, which matters only for one holding an unmatched bracket or quote.
class StatementScanner {
public:
    explicit StatementScanner(WTF::StringView text)
        : m_text(text)
    {
    }

    unsigned skip_space(unsigned at) const
    {
        while (at < m_text.length()) {
            UChar c = m_text[at];
            if (is_space(c) || c == '\n') {
                ++at;
            } else if (c == '/' && at + 1 < m_text.length() && m_text[at + 1] == '/') {
                while (at < m_text.length() && m_text[at] != '\n')
                    ++at;
            } else if (c == '/' && at + 1 < m_text.length() && m_text[at + 1] == '*') {
                size_t close = m_text.find("*/"_s, at + 2);
                at = close == WTF::notFound ? m_text.length() : unsigned(close) + 2;
            } else {
                break;
            }
        }
        return at;
    }

    bool word_at(unsigned at, ASCIILiteral word) const
    {
        unsigned end = at + word.length();
        return m_text.substring(at).startsWith(word) && (end >= m_text.length() || !is_identifier_part(m_text[end]));
    }

    // Past the matching closer of the bracket at `at`.
    unsigned after_bracket(unsigned at) const
    {
        unsigned depth = 0;
        while (at < m_text.length()) {
            unsigned next = after_token(at);
            UChar c = m_text[at];
            if (c == '(' || c == '[' || c == '{')
                ++depth;
            else if ((c == ')' || c == ']' || c == '}') && --depth == 0)
                return at + 1;
            at = next;
        }
        return at;
    }

    // Past the statement that starts at or after `at` (its `;` included).
    unsigned after_statement(unsigned at) const
    {
        at = skip_space(at);
        if (at >= m_text.length())
            return at;
        if (m_text[at] == '{')
            return after_bracket(at);
        if (word_at(at, "if"_s)) {
            unsigned end = after_statement(after_bracket(skip_space(at + 2)));
            unsigned next = skip_space(end);
            return word_at(next, "else"_s) ? after_statement(next + 4) : end;
        }
        for (ASCIILiteral loop : { "for"_s, "while"_s, "with"_s }) {
            if (word_at(at, loop))
                return after_statement(after_bracket(skip_space(at + loop.length())));
        }
        if (word_at(at, "try"_s)) {
            unsigned end = after_bracket(skip_space(at + 3));
            unsigned next = skip_space(end);
            if (word_at(next, "catch"_s))
                end = after_catch(next);
            next = skip_space(end);
            if (word_at(next, "finally"_s))
                end = after_bracket(skip_space(next + 7));
            return end;
        }
        // A simple statement ends at its `;`, where its enclosing bracket closes, or at a line end
        // after which it cannot go on.
        unsigned last = at;
        while (at < m_text.length()) {
            UChar c = m_text[at];
            if (c == ';')
                return at + 1;
            if (c == '}' || c == ')' || c == ']')
                return last;
            if (c == '\n' && !continues_after(last)) {
                unsigned next = skip_space(at);
                if (next >= m_text.length() || !continues_before(next))
                    return last;
            }
            unsigned next = after_token(at);
            if (!is_space(c) && c != '\n')
                last = next;
            at = next;
        }
        return last;
    }

    // Where a conditional expression's branch that starts at its `?` or `:` ends: at the `:` that
    // closes the first branch, or where the whole expression ends for the second.
    unsigned conditional_branch_end(unsigned at) const
    {
        unsigned nested = 0;
        unsigned last = at + 1;
        for (at = at + 1; at < m_text.length();) {
            UChar c = m_text[at];
            if (c == ')' || c == ']' || c == '}' || c == ',' || c == ';')
                return last;
            if (c == ':') {
                if (!nested)
                    return last;
                --nested;
            } else if (c == '?' && at + 1 < m_text.length() && m_text[at + 1] != '.' && m_text[at + 1] != '?' && m_text[at - 1] != '?') {
                ++nested;
            } else if (c == '\n' && !continues_after(last)) {
                unsigned next = skip_space(at);
                if (next >= m_text.length() || !continues_before(next))
                    return last;
            }
            unsigned next = (c == '(' || c == '[' || c == '{') ? after_bracket(at) : after_token(at);
            if (!is_space(c) && c != '\n')
                last = next;
            at = next;
        }
        return last;
    }

    unsigned after_catch(unsigned at) const
    {
        at = skip_space(at + 5);
        if (at < m_text.length() && m_text[at] == '(')
            at = skip_space(after_bracket(at));
        return after_bracket(at);
    }

private:
    // One step: a whole string, template literal or comment, a bracketed part when asked, or one
    // character.
    unsigned after_token(unsigned at) const
    {
        UChar c = m_text[at];
        if (c == '"' || c == '\'') {
            ++at;
            while (at < m_text.length() && m_text[at] != c && m_text[at] != '\n')
                at += m_text[at] == '\\' ? 2 : 1;
            return std::min(at + 1, m_text.length());
        }
        if (c == '`') {
            ++at;
            while (at < m_text.length() && m_text[at] != '`') {
                if (m_text[at] == '\\')
                    at += 2;
                else if (m_text[at] == '$' && at + 1 < m_text.length() && m_text[at + 1] == '{')
                    at = after_bracket(at + 1);
                else
                    ++at;
            }
            return std::min(at + 1, m_text.length());
        }
        if (c == '/' && at + 1 < m_text.length() && (m_text[at + 1] == '/' || m_text[at + 1] == '*'))
            return std::max(skip_space(at), at + 1);
        return at + 1;
    }

    // Whether an expression goes on past the line end after the text ending at `end`.
    bool continues_after(unsigned end) const
    {
        if (!end)
            return false;
        UChar c = m_text[end - 1];
        return c == '=' || c == '+' || c == '-' || c == '*' || c == '/' || c == '%' || c == ',' || c == '.' || c == '(' || c == '['
            || c == '{' || c == '&' || c == '|' || c == '?' || c == ':' || c == '<' || c == '>' || c == '!';
    }

    bool continues_before(unsigned at) const
    {
        UChar c = m_text[at];
        return c == '.' || c == '?' || c == ':' || c == '+' || c == '*' || c == '/' || c == '%' || c == '&' || c == '|' || c == ','
            || c == '=' || c == '<' || c == '>' || c == '(' || c == '[';
    }

    WTF::StringView m_text;
};

// A stretch holding only brackets, separators and comments: the engine's block after a return or
// at a body's end, which the protocol does not report.
bool has_no_code(WTF::StringView text, unsigned start, unsigned end)
{
    StatementScanner scanner(text);
    for (unsigned at = scanner.skip_space(start); at < end; at = scanner.skip_space(at + 1)) {
        UChar c = text[at];
        if (c != '}' && c != ')' && c != ']' && c != ';' && c != ',')
            return false;
    }
    return true;
}

// Removes the ranges that ran as often as the range around them and joins neighbours with equal
// counts, as the protocol reports block coverage. `ranges` is ordered by start, outer first.
void normalize(std::vector<CountedRange>& ranges)
{
    std::vector<CountedRange> kept;
    std::vector<size_t> open;  // indices into `kept`: the chain of ranges holding the current one
    std::vector<size_t> last_child;  // per open level: the last range kept directly inside it
    kept.reserve(ranges.size());
    for (const CountedRange& range : ranges) {
        while (!open.empty() && kept[open.back()].end <= range.start) {
            open.pop_back();
            last_child.pop_back();
        }
        if (!open.empty() && kept[open.back()].count == range.count)
            continue;
        // Only a neighbour that is the range just before joins: one with a child of another count
        // in between stays apart, as the protocol's own merging walks the ranges in order.
        if (!last_child.empty() && last_child.back() != SIZE_MAX && last_child.back() + 1 == kept.size()) {
            CountedRange& sibling = kept[last_child.back()];
            if (sibling.end == range.start && sibling.count == range.count && range.end <= (open.empty() ? UINT32_MAX : kept[open.back()].end)) {
                sibling.end = range.end;
                open.push_back(last_child.back());
                last_child.push_back(SIZE_MAX);
                continue;
            }
        }
        if (!last_child.empty())
            last_child.back() = kept.size();
        open.push_back(kept.size());
        last_child.push_back(SIZE_MAX);
        kept.push_back(range);
    }
    ranges = std::move(kept);
}

// Gives one function's flat blocks the nesting of the statements they begin: a block that starts
// a bracketed body, an `else`, `catch` or `finally` part spans that part, and the others run up to
// the next block; then the ranges are normalized.
void nest_blocks(WTF::StringView text, FunctionSpan& function, uint64_t count, std::vector<CountedRange>& ranges)
{
    StatementScanner scanner(text);
    auto& blocks = function.blocks;
    std::sort(blocks.begin(), blocks.end(), [](const auto& a, const auto& b) { return a.m_startOffset < b.m_startOffset; });
    // An arrow's expression body ends in a return the engine closes one character early.
    bool expression_body = function.end && text[function.end - 1] != '}';
    std::erase_if(blocks, [&](const JSC::BasicBlockRange& block) {
        if (&block == &blocks.front())
            return false;
        if (expression_body && !block.m_hasExecuted && block.m_startOffset == block.m_endOffset && uint32_t(block.m_endOffset) + 1 == function.end)
            return true;
        return has_no_code(text, block.m_startOffset, block.m_endOffset + 1);
    });

    std::vector<CountedRange> flat;
    flat.push_back({function.start, function.end, count});
    std::vector<uint32_t> open_ends {function.end};
    // The last range that runs up to the next block, and whether it was a conditional's first branch.
    size_t last_run = 0;
    bool after_condition = false;
    for (size_t i = 1; i < blocks.size(); ++i) {
        const JSC::BasicBlockRange& block = blocks[i];
        uint32_t start = block.m_startOffset;
        unsigned first = scanner.skip_space(start);
        // The block after a bracketed part may begin on its closing bracket, which is the part's.
        if (first < text.length() && text[first] == '}')
            start = first + 1;
        while (open_ends.size() > 1 && open_ends.back() <= start)
            open_ends.pop_back();
        uint64_t hits = block.m_hasExecuted ? std::max<uint64_t>(block.m_executionCount, 1) : 0;
        std::optional<uint32_t> part_end;
        if (first < text.length() && text[first] == '{')
            part_end = scanner.after_bracket(first);
        else if (scanner.word_at(first, "else"_s))
            part_end = scanner.after_statement(first + 4);
        else if (scanner.word_at(first, "catch"_s))
            part_end = scanner.after_catch(first);
        else if (scanner.word_at(first, "finally"_s))
            part_end = scanner.after_bracket(scanner.skip_space(first + 7));
        uint32_t end;
        bool condition_branch = false;
        if (part_end) {
            end = std::min<uint32_t>(*part_end, open_ends.back());
            open_ends.push_back(end);
        } else {
            end = std::min(uint32_t(block.m_endOffset) + 1, open_ends.back());
            // A conditional expression's branches: the protocol's ranges begin at the `?` and the
            // `:` and end with the branch's expression, where the engine's end one character later.
            unsigned before = start;
            while (before > 0 && (is_space(text[before - 1]) || text[before - 1] == '\n'))
                --before;
            bool then_branch = before > 0 && text[before - 1] == '?' && !(before > 1 && text[before - 2] == '?');
            bool else_branch = after_condition && (text[first] == ':' || (before > 0 && text[before - 1] == ':'));
            if (then_branch || else_branch) {
                start = then_branch ? before - 1 : (text[first] == ':' ? first : before - 1);
                end = std::min<uint32_t>(scanner.conditional_branch_end(start), open_ends.back());
                open_ends.push_back(end);
                part_end = end;
                condition_branch = then_branch;
            }
        }
        if (end <= start)
            continue;
        // The range running up to this block ends where this one begins.
        if (last_run && flat[last_run].end > start && flat[last_run].start < start)
            flat[last_run].end = start;
        last_run = part_end ? 0 : flat.size();
        after_condition = condition_branch;
        flat.push_back({start, end, hits});
    }
    std::stable_sort(flat.begin() + 1, flat.end(), [](const CountedRange& a, const CountedRange& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    normalize(flat);
    ranges = std::move(flat);
}

std::vector<uint32_t> line_starts(WTF::StringView text)
{
    std::vector<uint32_t> starts {0};
    for (unsigned i = 0; i < text.length(); ++i) {
        if (text[i] == '\n')
            starts.push_back(i + 1);
    }
    return starts;
}

// Offsets in the loader's printing of a file, moved to the file as written through its source map.
class PrintedPositions {
public:
    PrintedPositions(errors::ParsedSourceMap& map, WTF::StringView printed, WTF::String authored)
        : m_map(map)
        , m_printed_lines(line_starts(printed))
        , m_authored(WTFMove(authored))
        , m_authored_lines(line_starts(m_authored))
    {
    }

    uint32_t authored_length() const { return m_authored.length(); }

    std::optional<uint32_t> authored_offset(uint32_t offset) const
    {
        int32_t line = int32_t(std::upper_bound(m_printed_lines.begin(), m_printed_lines.end(), offset) - m_printed_lines.begin()) - 1;
        int32_t column = int32_t(offset - m_printed_lines[line]);
        auto mapping = m_map.find(line, column);
        if (!mapping || mapping->source_index > 0 || mapping->original_line < 0 || size_t(mapping->original_line) >= m_authored_lines.size())
            return std::nullopt;
        // The map names where a token starts: the columns back to that start are the same in both.
        int32_t into = 0;
        while (into < column && into < 256) {
            auto before = m_map.find(line, column - into - 1);
            if (!before || before->original_line != mapping->original_line || before->original_column != mapping->original_column)
                break;
            ++into;
        }
        uint32_t authored = m_authored_lines[mapping->original_line] + uint32_t(mapping->original_column + into);
        return std::min(authored, m_authored.length());
    }

    // A range's end is past its last character: that character is mapped. A closing bracket
    // printed without a mapping of its own is the next one after the last mapped token.
    std::optional<uint32_t> authored_end(WTF::StringView printed, uint32_t end) const
    {
        if (!end)
            return 0;
        auto last = authored_offset(end - 1);
        if (!last)
            return std::nullopt;
        UChar wanted = printed[end - 1];
        if ((wanted == '}' || wanted == ')' || wanted == ']') && *last < m_authored.length() && m_authored[*last] != wanted) {
            size_t found = m_authored.find(wanted, *last);
            if (found != WTF::notFound && found - *last < 4096)
                last = uint32_t(found);
        }
        return std::min(*last + 1, m_authored.length());
    }

private:
    errors::ParsedSourceMap& m_map;
    std::vector<uint32_t> m_printed_lines;
    WTF::String m_authored;
    std::vector<uint32_t> m_authored_lines;
};

// The positions of a printed source, or none when its map or its file cannot be had.
std::optional<PrintedPositions> printed_positions(JSC::VM& vm, const NotedSource& noted, errors::ParsedSourceMap*& map)
{
    map = nullptr;
    if (!noted.printed || noted.path.empty() || noted.path[0] != '/')
        return std::nullopt;
    map = errors::SavedSourceMap::of(vm).get(noted.path);
    if (!map)
        return std::nullopt;
    Maybe<std::string> bytes = sys::read_file_at(fd_none, noted.path);
    if (!bytes)
        return std::nullopt;
    return PrintedPositions(*map, noted.provider->source(), WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(bytes->data()), bytes->size())));
}

} // namespace

std::vector<ScriptRanges> collect_ranges(JSC::VM& vm)
{
    std::vector<ScriptRanges> result;
    JSC::ControlFlowProfiler* profiler = vm.controlFlowProfiler();
    if (!profiler)
        return result;
    std::vector<NotedSource> sources;
    {
        std::lock_guard guard(sources_lock);
        if (session_first < noted_sources().size())
            sources.assign(noted_sources().begin() + session_first, noted_sources().end());
    }
    for (const NotedSource& noted : sources) {
        JSC::SourceID id = noted.provider->asID();
        WTF::StringView text = noted.provider->source();
        uint32_t wrapper = std::min<uint32_t>(noted.wrapper_length, text.length());
        uint32_t length = text.length();

        std::vector<FunctionSpan> functions;
        functions.push_back({0, length, true});
        for (const auto& [executed, start, end] : vm.functionHasExecutedCache()->getFunctionRanges(id)) {
            // The program's own range and the loader's wrapper are the script's top level.
            if ((start == 0 && end + 1 >= length) || start < wrapper)
                continue;
            functions.push_back({start, std::min<uint32_t>(end + 1, length), executed});
        }
        std::sort(functions.begin() + 1, functions.end(), [](const FunctionSpan& a, const FunctionSpan& b) {
            return a.start != b.start ? a.start < b.start : a.end > b.end;
        });
        std::vector<int> stack {0};
        for (size_t i = 1; i < functions.size(); ++i) {
            while (stack.size() > 1 && functions[stack.back()].end <= functions[i].start)
                stack.pop_back();
            functions[i].parent = stack.back();
            stack.push_back(int(i));
        }
        Vector<JSC::BasicBlockRange> blocks = profiler->getBasicBlocksForSourceID(id, vm);
        // The engine appends each function's range as a block of its own: those are not blocks.
        blocks.shrink(blocks.size() - std::min<size_t>(blocks.size(), vm.functionHasExecutedCache()->getFunctionRanges(id).size()));
        // A source that never ran (a syntax check's compile) is not a script of the run.
        if (blocks.isEmpty())
            continue;
        // Each block goes to the innermost function holding it.
        for (const JSC::BasicBlockRange& block : blocks) {
            if (block.m_endOffset < block.m_startOffset || uint32_t(block.m_startOffset) < wrapper)
                continue;
            auto after = std::upper_bound(functions.begin() + 1, functions.end(), uint32_t(block.m_startOffset), [](uint32_t offset, const FunctionSpan& f) { return offset < f.start; });
            int owner = int(after - functions.begin()) - 1;
            while (owner > 0 && functions[owner].end <= uint32_t(block.m_startOffset))
                owner = functions[owner].parent;
            functions[owner].blocks.push_back(block);
        }
        // An async function or generator runs its body as a function of its own, from its brace to
        // the same end: that body is the function's. Its first block is entered again at every
        // resumption, so only the blocks after it count.
        for (size_t i = functions.size(); i-- > 1;) {
            FunctionSpan& body = functions[i];
            FunctionSpan& outer = functions[body.parent];
            if (body.parent == 0 || body.end != outer.end || text[body.start] != '{')
                continue;
            body.folded = true;
            std::sort(body.blocks.begin(), body.blocks.end(), [](const auto& a, const auto& b) { return a.m_startOffset < b.m_startOffset; });
            if (!body.blocks.empty())
                outer.blocks.insert(outer.blocks.end(), body.blocks.begin() + 1, body.blocks.end());
        }

        errors::ParsedSourceMap* map = nullptr;
        std::optional<PrintedPositions> positions = printed_positions(vm, noted, map);
        ScriptRanges script;
        script.script_id = uint64_t(id);
        script.url = noted.path[0] == '/' ? WTF::URL::fileURLWithFileSystemPath(WTF::String::fromUTF8(noted.path.c_str())).string().utf8().toStdString() : noted.path;
        for (size_t i = 0; i < functions.size(); ++i) {
            FunctionSpan& function = functions[i];
            // Functions inside one that never ran are not reported, as they were never compiled.
            if (function.folded || (i && !function.executed && !functions[function.parent].executed))
                continue;
            uint64_t count = 0;
            if (function.executed) {
                auto first = std::min_element(function.blocks.begin(), function.blocks.end(), [](const auto& a, const auto& b) { return a.m_startOffset < b.m_startOffset; });
                count = first == function.blocks.end() ? 1 : std::max<uint64_t>(first->m_executionCount, 1);
            }
            FunctionRanges ranges;
            if (i)
                ranges.name = function_name(text, function.start);
            if (function.executed)
                nest_blocks(text, function, count, ranges.ranges);
            else {
                ranges.ranges.push_back({function.start, function.end, 0});
                ranges.block_coverage = false;
            }
            if (positions) {
                // The top level is the whole file; a range the map cannot place is left out.
                if (!i) {
                    ranges.ranges.front() = {0, positions->authored_length(), ranges.ranges.front().count};
                }
                std::vector<CountedRange> placed;
                for (const CountedRange& range : ranges.ranges) {
                    bool whole = !i && &range == &ranges.ranges.front();
                    auto start = whole ? std::optional<uint32_t>(range.start) : positions->authored_offset(range.start);
                    auto end = whole ? std::optional<uint32_t>(range.end) : positions->authored_end(text, range.end);
                    if (start && end && *start < *end)
                        placed.push_back({*start, *end, range.count});
                    else if (&range == &ranges.ranges.front())
                        break;
                }
                if (placed.empty())
                    continue;
                ranges.ranges = std::move(placed);
            } else {
                for (CountedRange& range : ranges.ranges) {
                    range.start = std::max(range.start, wrapper) - wrapper;
                    range.end = std::max(range.end, wrapper) - wrapper;
                }
            }
            script.functions.push_back(std::move(ranges));
        }
        positions.reset();
        if (map)
            map->deref();
        result.push_back(std::move(script));
    }
    return result;
}

} // namespace kiv::coverage
