/*
 * Recognizes built-in module names by scanning one constant table, from which the list of Node
 * names and their "node:" forms are derived. Both derived lists keep the order of `rows`, so an
 * index from `node_module_index` fits either span. The lookups are templates over the view type,
 * which lets 8-bit and 16-bit names share the same code.
 */
#include "sys/builtin_module_names.h"

#include <array>

namespace kiv::builtin_modules {

namespace {

using namespace std::string_view_literals;

// Every built-in module name; the runtime's own and the ones Node does not have are marked by
// `node == false`.
struct Row {
    std::string_view name;
    bool node;
};

// A name's index counts only the `node` rows before it: "dns" is at position 6 here but has index
// 4, since "ws" and "kiv" are skipped. Inserting or moving a Node row therefore shifts the indexes
// of the rows behind it.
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
    {"diagnostics_channel", true},
};
// Adding or removing a row must update this count, and the one below if the row is a Node name.
static_assert(std::size(rows) == 78);

constexpr size_t node_count = [] {
    size_t n = 0;
    for (const Row& r : rows)
        n += r.node;
    return n;
}();
static_assert(node_count == 68);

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
    // 5 is the length of "node:".
    for (std::string_view name : node_names)
        n += 5 + name.size();
    return n;
}();
// `spans` holds offset and length pairs rather than views, because a view made inside the lambda
// below would point into its local table. The first entries are {0, 7} for "node:fs" and {7, 7}
// for "node:os".
struct PrefixedTable {
    std::array<char, prefixed_bytes> bytes{};
    std::array<std::pair<size_t, size_t>, node_count> spans{};
};
constexpr PrefixedTable prefixed = [] {
    PrefixedTable t;
    size_t at = 0;
    for (size_t i = 0; i < node_count; i++) {
        t.spans[i] = {at, 5 + node_names[i].size()};
        for (char c : "node:"sv)
            t.bytes[at++] = c;
        for (char c : node_names[i])
            t.bytes[at++] = c;
    }
    return t;
}();
// The views point into `prefixed`, which has static storage, so they stay valid for the whole
// process.
const auto prefixed_views = [] {
    std::array<std::string_view, node_count> out;
    for (size_t i = 0; i < node_count; i++)
        out[i] = std::string_view(prefixed.bytes.data() + prefixed.spans[i].first, prefixed.spans[i].second);
    return out;
}();

template <class View>
bool equal(View name, std::string_view row)
{
    if (name.size() != row.size())
        return false;
    // The rows are plain ASCII, so a unit of 0x80 or above never matches, whichever sign `char`
    // has.
    for (size_t i = 0; i < row.size(); i++)
        if (static_cast<char16_t>(name[i]) != static_cast<unsigned char>(row[i]))
            return false;
    return true;
}

template <class View>
bool in_table(View name)
{
    for (const Row& r : rows)
        if (equal(name, r.name))
            return true;
    return false;
}

template <class View>
bool is_builtin(View name)
{
    // The whole name goes first because some rows contain a prefix themselves: "node:test" is a
    // row, but "test" is not.
    if (in_table(name))
        return true;
    // The rest is looked up without removing another prefix, so "node:fs" is found and
    // "node:node:fs" is not.
    if (name.size() >= 5 && equal(name.substr(0, 5), "node:"sv))
        return in_table(name.substr(5));
    return false;
}

// Compares bare Node names only, so "node:fs" and "ws" both give -1.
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
std::span<const std::string_view> node_module_names() { return node_names; }
std::span<const std::string_view> node_prefixed_names() { return prefixed_views; }
int node_module_index(std::string_view name) { return node_index(name); }
int node_module_index(std::u16string_view name) { return node_index(name); }

} // namespace kiv::builtin_modules
