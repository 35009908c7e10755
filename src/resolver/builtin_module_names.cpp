/*
 * Answers which import names are built in, and which canonical module a specifier stands for. The
 * first half scans one constant table of names, from which the Node lists, bare and prefixed, are
 * derived at compile time. The second half looks specifiers up in hashed alias maps, each built on
 * first use, and numbers the distinct alias paths with 8-bit ids. The usual path is specifier to
 * alias, then the alias's path to an id. The halves keep separate tables: "kiv:app" is an alias
 * key but not a row of the first table, so adding a name to one does not add it to the other.
 */
#include "resolver/builtin_module_names.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "base/static_string_map.h"

namespace kiv::builtin_modules {

namespace {

using namespace std::string_view_literals;

// Every built-in module name; the runtime's own and the ones Node does not have are marked by
// `node == false`.
struct Row {
    // "node:test" and "node:test/reporters" carry their prefix in the name itself and have `node`
    // false; with true they would enter the prefixed list as "node:node:test".
    std::string_view name;
    bool node;
};

// The order of the rows matters to callers: the Node names keep it, and node_module_index returns
// positions in it. Inserting a Node name in the middle shifts the index of every Node name after
// it.
constexpr Row rows[] = {
    {"fs", true}, {"os", true}, {"v8", true}, {"vm", true}, {"ws", false}, {"kiv", false}, {"dns", true},
    {"net", true}, {"sys", true}, {"tls", true}, {"tty", true}, {"url", true}, {"http", true}, {"path", true},
    {"repl", true}, {"util", true}, {"wasi", true}, {"zlib", true}, {"dgram", true}, {"http2", true},
    {"https", true}, {"assert", true}, {"buffer", true}, {"crypto", true}, {"domain", true}, {"events", true},
    {"module", true}, {"stream", true}, {"timers", true}, {"undici", false}, {"kiv:ffi", false},
    {"kiv:jsc", false}, {"cluster", true}, {"console", true}, {"process", true}, {"kiv:wrap", false},
    {"punycode", true}, {"kiv:test", false}, {"kiv:main", false}, {"readline", true}, {"_tls_wrap", true},
    {"constants", true}, {"inspector", true}, {"node:test", false}, {"kiv:sqlite", false}, {"path/posix", true},
    {"path/win32", true}, {"perf_hooks", true}, {"stream/web", true}, {"util/types", true}, {"_http_agent", true},
    {"_tls_common", true}, {"async_hooks", true}, {"fs/promises", true}, {"querystring", true},
    {"_http_client", true}, {"_http_common", true}, {"_http_server", true}, {"_stream_wrap", true},
    {"dns/promises", true}, {"trace_events", true}, {"assert/strict", true}, {"child_process", true},
    {"_http_incoming", true}, {"_http_outgoing", true}, {"_stream_duplex", true}, {"string_decoder", true},
    {"worker_threads", true}, {"stream/promises", true}, {"timers/promises", true}, {"_stream_readable", true},
    {"_stream_writable", true}, {"stream/consumers", true}, {"_stream_transform", true},
    {"readline/promises", true}, {"inspector/promises", true}, {"_stream_passthrough", true},
    {"diagnostics_channel", true}, {"node:test/reporters", false},
};
// Adding or dropping a row stops the build until this count, and the Node count below if the row
// is Node's, is changed with it.
static_assert(std::size(rows) == 79);

// Counted first because the arrays below need their size as a constant; 79 rows less the 11 with
// `node` false leave 68.
constexpr size_t node_count = [] {
    size_t n = 0;
    for (const Row& r : rows)
        n += r.node;
    return n;
}();
static_assert(node_count == 68);

// Rows with `node` false are skipped without leaving a gap, so "dns", the seventh row, lands at
// index 4 after "fs", "os", "v8" and "vm".
constexpr auto node_names = [] {
    std::array<std::string_view, node_count> out{};
    size_t k = 0;
    for (const Row& r : rows)
        if (r.node)
            out[k++] = r.name;
    return out;
}();

// "node:" + name, built once at compile time into one constant buffer.
constexpr size_t prefixed_bytes = [] {
    size_t n = 0;
    for (std::string_view name : node_names)
        n += 5 + name.size();
    return n;
}();
// Holds offsets and lengths instead of views, so the table can be returned by value from its
// initializer without pointing into a temporary. The texts lie end to end with no terminators
// between them.
struct PrefixedTable {
    std::array<char, prefixed_bytes> bytes{};
    std::array<std::pair<size_t, size_t>, node_count> spans{};
};
constexpr PrefixedTable prefixed = [] {
    PrefixedTable t;
    size_t at = 0;
    for (size_t i = 0; i < node_count; i++) {
        // The span is recorded before `at` moves, so it holds the start of this name: "node:fs" is
        // {0, 7}, "node:os" {7, 7} and "node:dns", at index 4, {28, 8}.
        t.spans[i] = {at, 5 + node_names[i].size()};
        // The sv suffix matters: a plain literal would also yield its terminating zero, making six
        // characters where the size computed above allows five.
        for (char c : "node:"sv)
            t.bytes[at++] = c;
        for (char c : node_names[i])
            t.bytes[at++] = c;
    }
    return t;
}();
// Turns the offsets into views of the static buffer, which lives as long as the program. Entry i
// is the prefixed form of node_names[i], so one index serves both lists.
const auto prefixed_views = [] {
    std::array<std::string_view, node_count> out;
    for (size_t i = 0; i < node_count; i++)
        out[i] = std::string_view(prefixed.bytes.data() + prefixed.spans[i].first, prefixed.spans[i].second);
    return out;
}();

// Compares 8-bit and 16-bit names with the same ASCII rows. Units are compared at 16 bits and not
// cut to a byte; otherwise the unit 0x0166 would pass for "f" (0x66) and a foreign name could
// match "fs".
template <class View>
bool equal(View name, std::string_view row)
{
    if (name.size() != row.size())
        return false;
    for (size_t i = 0; i < row.size(); i++)
        if (static_cast<char16_t>(name[i]) != static_cast<unsigned char>(row[i]))
            return false;
    return true;
}

// A linear scan in which the length test in equal() dismisses rows of another size before any
// character is read. An empty name matches nothing, since no row is empty.
template <class View>
bool in_table(View name)
{
    for (const Row& r : rows)
        if (equal(name, r.name))
            return true;
    return false;
}

// The whole name is tried first because some rows hold the prefix themselves: "node:test" is found
// at once, while its bare "test" is no row and would be refused. "node:fs" misses the first time
// and is found as "fs" once the five prefix characters are off.
template <class View>
bool is_builtin(View name)
{
    if (in_table(name))
        return true;
    if (name.size() >= 5 && equal(name.substr(0, 5), "node:"sv))
        return in_table(name.substr(5));
    return false;
}

// Expects the bare name: "dns" gives 4, while "node:dns" gives -1, as do names whose row is not
// Node's, such as "ws".
template <class View>
int node_index(View name)
{
    for (size_t i = 0; i < node_count; i++)
        if (equal(name, node_names[i]))
            return static_cast<int>(i);
    return -1;
}

} // namespace

bool is_builtin_module(std::string_view name) { return is_builtin(name); }
bool is_builtin_module(std::u16string_view name) { return is_builtin(name); }
// Both spans refer to constants with static storage, so callers may keep them. The two lists have
// the same length and order.
std::span<const std::string_view> node_module_names() { return node_names; }
std::span<const std::string_view> node_prefixed_names() { return prefixed_views; }
int node_module_index(std::string_view name) { return node_index(name); }
int node_module_index(std::u16string_view name) { return node_index(name); }

} // namespace kiv::builtin_modules

namespace kiv {

namespace {

using AliasRow = StaticStringMap<BuiltinModuleAlias>::Row;

// Node's names, prefixed and bare. No key of this table is also one of the runtime table's.
constexpr AliasRow node_alias_rows[] = {
    {"node:assert", {"node:assert", 2, true, false}},
    {"node:assert/strict", {"node:assert/strict", 2, true, false}},
    {"node:async_hooks", {"node:async_hooks", 2, true, false}},
    {"node:buffer", {"node:buffer", 2, true, false}},
    {"node:child_process", {"node:child_process", 2, true, false}},
    {"node:cluster", {"node:cluster", 2, true, false}},
    {"node:console", {"node:console", 2, true, false}},
    {"node:constants", {"node:constants", 2, true, false}},
    {"node:crypto", {"node:crypto", 2, true, false}},
    {"node:dgram", {"node:dgram", 2, true, false}},
    {"node:diagnostics_channel", {"node:diagnostics_channel", 2, true, false}},
    {"node:dns", {"node:dns", 2, true, false}},
    {"node:dns/promises", {"node:dns/promises", 2, true, false}},
    {"node:domain", {"node:domain", 2, true, false}},
    {"node:events", {"node:events", 2, true, false}},
    {"node:fs", {"node:fs", 2, true, false}},
    {"node:fs/promises", {"node:fs/promises", 2, true, false}},
    {"node:http", {"node:http", 2, true, false}},
    {"node:http2", {"node:http2", 2, true, false}},
    {"node:https", {"node:https", 2, true, false}},
    {"node:inspector", {"node:inspector", 2, true, false}},
    {"node:inspector/promises", {"node:inspector/promises", 2, true, false}},
    {"node:module", {"node:module", 2, true, false}},
    {"node:net", {"node:net", 2, true, false}},
    {"node:os", {"node:os", 2, true, false}},
    {"node:path", {"node:path", 2, true, false}},
    {"node:path/posix", {"node:path/posix", 2, true, false}},
    {"node:path/win32", {"node:path/win32", 2, true, false}},
    {"node:perf_hooks", {"node:perf_hooks", 2, true, false}},
    {"node:process", {"node:process", 2, true, false}},
    {"node:punycode", {"node:punycode", 2, true, false}},
    {"node:querystring", {"node:querystring", 2, true, false}},
    {"node:readline", {"node:readline", 2, true, false}},
    {"node:readline/promises", {"node:readline/promises", 2, true, false}},
    {"node:repl", {"node:repl", 2, true, false}},
    {"node:stream", {"node:stream", 2, true, false}},
    {"node:stream/consumers", {"node:stream/consumers", 2, true, false}},
    {"node:stream/promises", {"node:stream/promises", 2, true, false}},
    {"node:stream/web", {"node:stream/web", 2, true, false}},
    {"node:string_decoder", {"node:string_decoder", 2, true, false}},
    {"node:timers", {"node:timers", 2, true, false}},
    {"node:timers/promises", {"node:timers/promises", 2, true, false}},
    {"node:tls", {"node:tls", 2, true, false}},
    {"node:trace_events", {"node:trace_events", 2, true, false}},
    {"node:tty", {"node:tty", 2, true, false}},
    {"node:url", {"node:url", 2, true, false}},
    {"node:util", {"node:util", 2, true, false}},
    {"node:util/types", {"node:util/types", 2, true, false}},
    {"node:v8", {"node:v8", 2, true, false}},
    {"node:vm", {"node:vm", 2, true, false}},
    {"node:wasi", {"node:wasi", 2, true, false}},
    {"node:worker_threads", {"node:worker_threads", 2, true, false}},
    {"node:zlib", {"node:zlib", 2, true, false}},
    {"node:test", {"node:test", 2, true, true}},
    {"node:test/reporters", {"node:test/reporters", 2, true, true}},
    {"assert", {"node:assert", 2, true, false}},
    {"assert/strict", {"node:assert/strict", 2, true, false}},
    {"async_hooks", {"node:async_hooks", 2, true, false}},
    {"buffer", {"node:buffer", 2, true, false}},
    {"child_process", {"node:child_process", 2, true, false}},
    {"cluster", {"node:cluster", 2, true, false}},
    {"console", {"node:console", 2, true, false}},
    {"constants", {"node:constants", 2, true, false}},
    {"crypto", {"node:crypto", 2, true, false}},
    {"dgram", {"node:dgram", 2, true, false}},
    {"diagnostics_channel", {"node:diagnostics_channel", 2, true, false}},
    {"dns", {"node:dns", 2, true, false}},
    {"dns/promises", {"node:dns/promises", 2, true, false}},
    {"domain", {"node:domain", 2, true, false}},
    {"events", {"node:events", 2, true, false}},
    {"fs", {"node:fs", 2, true, false}},
    {"fs/promises", {"node:fs/promises", 2, true, false}},
    {"http", {"node:http", 2, true, false}},
    {"http2", {"node:http2", 2, true, false}},
    {"https", {"node:https", 2, true, false}},
    {"inspector", {"node:inspector", 2, true, false}},
    {"inspector/promises", {"node:inspector/promises", 2, true, false}},
    {"module", {"node:module", 2, true, false}},
    {"net", {"node:net", 2, true, false}},
    {"os", {"node:os", 2, true, false}},
    {"path", {"node:path", 2, true, false}},
    {"path/posix", {"node:path/posix", 2, true, false}},
    {"path/win32", {"node:path/win32", 2, true, false}},
    {"perf_hooks", {"node:perf_hooks", 2, true, false}},
    {"process", {"node:process", 2, true, false}},
    {"punycode", {"node:punycode", 2, true, false}},
    {"querystring", {"node:querystring", 2, true, false}},
    {"readline", {"node:readline", 2, true, false}},
    {"readline/promises", {"node:readline/promises", 2, true, false}},
    {"repl", {"node:repl", 2, true, false}},
    {"stream", {"node:stream", 2, true, false}},
    {"stream/consumers", {"node:stream/consumers", 2, true, false}},
    {"stream/promises", {"node:stream/promises", 2, true, false}},
    {"stream/web", {"node:stream/web", 2, true, false}},
    {"string_decoder", {"node:string_decoder", 2, true, false}},
    {"timers", {"node:timers", 2, true, false}},
    {"timers/promises", {"node:timers/promises", 2, true, false}},
    {"tls", {"node:tls", 2, true, false}},
    {"trace_events", {"node:trace_events", 2, true, false}},
    {"tty", {"node:tty", 2, true, false}},
    {"url", {"node:url", 2, true, false}},
    {"util", {"node:util", 2, true, false}},
    {"util/types", {"node:util/types", 2, true, false}},
    {"v8", {"node:v8", 2, true, false}},
    {"vm", {"node:vm", 2, true, false}},
    {"wasi", {"node:wasi", 2, true, false}},
    {"worker_threads", {"node:worker_threads", 2, true, false}},
    {"zlib", {"node:zlib", 2, true, false}},
    {"node:_http_agent", {"node:_http_agent", 2, true, false}},
    {"node:_http_client", {"node:_http_client", 2, true, false}},
    {"node:_http_common", {"node:_http_common", 2, true, false}},
    {"node:_http_incoming", {"node:_http_incoming", 2, true, false}},
    {"node:_http_outgoing", {"node:_http_outgoing", 2, true, false}},
    {"node:_http_server", {"node:_http_server", 2, true, false}},
    {"_http_agent", {"node:_http_agent", 2, true, false}},
    {"_http_client", {"node:_http_client", 2, true, false}},
    {"_http_common", {"node:_http_common", 2, true, false}},
    {"_http_incoming", {"node:_http_incoming", 2, true, false}},
    {"_http_outgoing", {"node:_http_outgoing", 2, true, false}},
    {"_http_server", {"node:_http_server", 2, true, false}},
    {"sys", {"node:util", 2, true, false}},
    {"node:sys", {"node:util", 2, true, false}},
    {"node:_stream_duplex", {"node:_stream_duplex", 2, true, false}},
    {"node:_stream_passthrough", {"node:_stream_passthrough", 2, true, false}},
    {"node:_stream_readable", {"node:_stream_readable", 2, true, false}},
    {"node:_stream_transform", {"node:_stream_transform", 2, true, false}},
    {"node:_stream_wrap", {"node:_stream_wrap", 2, true, false}},
    {"node:_stream_writable", {"node:_stream_writable", 2, true, false}},
    {"node:_tls_wrap", {"node:tls", 2, true, false}},
    {"node:_tls_common", {"node:_tls_common", 2, true, false}},
    {"_stream_duplex", {"node:_stream_duplex", 2, true, false}},
    {"_stream_passthrough", {"node:_stream_passthrough", 2, true, false}},
    {"_stream_readable", {"node:_stream_readable", 2, true, false}},
    {"_stream_transform", {"node:_stream_transform", 2, true, false}},
    {"_stream_wrap", {"node:_stream_wrap", 2, true, false}},
    {"_stream_writable", {"node:_stream_writable", 2, true, false}},
    {"_tls_wrap", {"node:tls", 2, true, false}},
    {"_tls_common", {"node:_tls_common", 2, true, false}},
};
// The 138 keys lead to 68 paths. Most modules have a prefixed and a bare key, and a few keys lead
// to another module's path: "sys" to "node:util" and "_tls_wrap" to "node:tls".
static_assert(std::size(node_alias_rows) == 138);

// Several keys may share a path: "ws/lib/websocket" and "next/dist/compiled/ws" both lead to "ws".
// These rows come first when ids are given out, so their 16 distinct paths take ids 0 to 15, and a
// new path inserted here moves every id after it.
constexpr AliasRow runtime_alias_rows[] = {
    {"kiv", {"kiv", 1, false, false}},
    {"kiv:test", {"kiv:test", 2, false, false}},
    {"kiv:app", {"kiv:app", 2, false, false}},
    {"kiv:ffi", {"kiv:ffi", 2, false, false}},
    {"kiv:jsc", {"kiv:jsc", 2, false, false}},
    {"kiv:main", {"kiv:main", 2, false, false}},
    {"kiv:sqlite", {"kiv:sqlite", 2, false, false}},
    {"kiv:wrap", {"kiv:wrap", 2, false, false}},
    {"kiv:internal-for-testing", {"kiv:internal-for-testing", 2, false, false}},
    {"ffi", {"kiv:ffi", 2, false, false}},
    {"@vercel/fetch", {"@vercel/fetch", 2, false, false}},
    {"isomorphic-fetch", {"isomorphic-fetch", 2, false, false}},
    {"node-fetch", {"node-fetch", 2, false, false}},
    {"undici", {"undici", 2, false, false}},
    {"utf-8-validate", {"utf-8-validate", 2, false, false}},
    {"ws", {"ws", 2, false, false}},
    {"ws/lib/websocket", {"ws", 2, false, false}},
    {"abort-controller", {"abort-controller", 2, false, false}},
    {"abort-controller/polyfill", {"abort-controller", 2, false, false}},
    {"next/dist/compiled/ws", {"ws", 2, false, false}},
    {"next/dist/compiled/node-fetch", {"node-fetch", 2, false, false}},
    {"next/dist/compiled/undici", {"undici", 2, false, false}},
};
static_assert(std::size(runtime_alias_rows) == 22);

// Used only when the caller asks for test aliases. Both rows lead to "kiv:test", which already has
// an id from the runtime's rows, so they add none.
constexpr AliasRow test_alias_rows[] = {
    {"@jest/globals", {"kiv:test", 2, false, false}},
    {"vitest", {"kiv:test", 2, false, false}},
};

// Copies the tables one after another. The comma fold runs left to right, so `k` is the start of
// the table being copied: with sizes 22, 138 and 2 the starts are 0, 22 and 160, and the result
// has 162 rows.
template<size_t... Sizes>
constexpr auto join_rows(const AliasRow (&... tables)[Sizes])
{
    std::array<AliasRow, (Sizes + ...)> out {};
    size_t k = 0;
    ((std::copy(std::begin(tables), std::end(tables), out.begin() + k), k += Sizes), ...);
    return out;
}

// A map of the tables' rows in turn. The rows are joined when the map is built: joined constant
// copies of them were 13 KB of pointers for the loader to rewrite at every start.
StaticStringMap<BuiltinModuleAlias> alias_map_of(std::initializer_list<std::span<const AliasRow>> tables)
{
    // This vector is gone when the function returns, but the texts its rows refer to are string
    // literals and stay.
    std::vector<AliasRow> rows;
    for (std::span<const AliasRow> table : tables)
        rows.insert(rows.end(), table.begin(), table.end());
    return StaticStringMap<BuiltinModuleAlias>::build_or_panic(rows);
}

// A function-local static is built on the first call, and the language guarantees that happens
// once even when threads race for it. The other two maps work the same way, so a map that nobody
// asks for is never built. This one needs no joining, having a single table.
const StaticStringMap<BuiltinModuleAlias>& node_alias_map()
{
    static const auto map = StaticStringMap<BuiltinModuleAlias>::build_or_panic(node_alias_rows);
    return map;
}
const StaticStringMap<BuiltinModuleAlias>& runtime_alias_map()
{
    static const auto map = alias_map_of({ node_alias_rows, runtime_alias_rows });
    return map;
}
const StaticStringMap<BuiltinModuleAlias>& test_alias_map()
{
    static const auto map = alias_map_of({ node_alias_rows, runtime_alias_rows, test_alias_rows });
    return map;
}

// The canonical specifiers: each alias row's path once, in the order the runtime's rows, Node's and
// the test runner's first give it ("kiv" is id 0). A row with a new path adds its id.
constexpr auto id_rows = join_rows(runtime_alias_rows, node_alias_rows, test_alias_rows);

// The array has room for the case where no path repeats. Only the first `count` entries are filled
// and the rest are empty views, so readers must stop at `count`.
struct CanonicalNames {
    std::array<std::string_view, id_rows.size()> names {};
    size_t count = 0;
};
// Keeps the first appearance of each path and skips later ones; the 162 rows shrink to 84 names.
// The position in `names` becomes the id, so "kiv:ffi" is 3, its second key "ffi" adds nothing,
// and "node:assert", the first of Node's, is 16.
constexpr CanonicalNames canonical_names = [] {
    CanonicalNames out;
    for (const AliasRow& row : id_rows) {
        bool seen = false;
        for (size_t k = 0; k < out.count && !seen; k++)
            seen = out.names[k] == row.value.path;
        if (!seen)
            out.names[out.count++] = row.value.path;
    }
    return out;
}();
// id() narrows a position to uint8_t, so a 257th name would wrap round to id 0; the build stops
// before that.
static_assert(canonical_names.count <= 256, "module ids are 8-bit");

// Cut to `count`, so the unfilled tail of the array can neither be matched nor be given an id.
constexpr std::span<const std::string_view> hardcoded_module_names(canonical_names.names.data(), canonical_names.count);

// The shortest and longest, so that most other texts are refused by length.
constexpr auto canonical_lengths = [] {
    // The bounds start the wrong way round so that the first name replaces both. They end at 2,
    // from "ws", and 24, from names such as "node:diagnostics_channel".
    std::pair<size_t, size_t> bounds {SIZE_MAX, 0};
    for (size_t i = 0; i < canonical_names.count; i++) {
        bounds.first = std::min(bounds.first, canonical_names.names[i].size());
        bounds.second = std::max(bounds.second, canonical_names.names[i].size());
    }
    return bounds;
}();

} // namespace

// Returns a copy of the alias, or nothing for an unknown specifier or target. Matching is on the
// exact text, and the table depends on the target: "ws" is found for targets 1, 2 and 4 but not
// for 3, which sees Node's rows alone.
std::optional<BuiltinModuleAlias> BuiltinModuleAlias::get(std::string_view specifier, uint8_t target, uint32_t flags)
{
    const StaticStringMap<BuiltinModuleAlias>* map;
    switch (target) {
    case 1:
    case 2:
    case 4:
        map = (flags & test_aliases) ? &test_alias_map() : &runtime_alias_map();
        break;
    case 3:
        // The flags are not consulted here, so "vitest" stays unresolved for this target even with
        // test_aliases set.
        map = &node_alias_map();
        break;
    default:
        return std::nullopt;
    }
    if (const BuiltinModuleAlias* alias = map->get(specifier))
        return *alias;
    return std::nullopt;
}

// Gives the same answer as get() with target 1 and no flags, so the test runner names "vitest" and
// "@jest/globals" yield nothing.
std::optional<BuiltinModuleAlias> BuiltinModuleAlias::get_runtime(std::string_view specifier)
{
    // Every require and import asks this; the two tables share no key, so the hashed map of both
    // answers as a scan of them in order would.
    if (const BuiltinModuleAlias* alias = runtime_alias_map().get(specifier))
        return *alias;
    return std::nullopt;
}

// Ids past the last name give an empty view instead of reading beyond the table: with 84 names, 83
// is the last that has a text.
std::string_view HardcodedModule::name(uint8_t id)
{
    return id < hardcoded_module_names.size() ? hardcoded_module_names[id] : std::string_view {};
}

// The reverse of name(), for canonical paths only. "fs" passes the length test but is refused by
// the scan, because its canonical form is "node:fs"; a specifier has to go through its alias
// first.
std::optional<uint8_t> HardcodedModule::id(std::string_view canonical_name)
{
    if (canonical_name.size() < canonical_lengths.first || canonical_name.size() > canonical_lengths.second)
        return std::nullopt;
    for (size_t id = 0; id < hardcoded_module_names.size(); id++) {
        if (hardcoded_module_names[id] == canonical_name)
            return static_cast<uint8_t>(id);
    }
    return std::nullopt;
}

// The position of a name in this span is its id, so callers can index by id as long as they stay
// below its size.
std::span<const std::string_view> HardcodedModule::names() { return hardcoded_module_names; }

} // namespace kiv
