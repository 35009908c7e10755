#include "module/builtins/builtin_module_tags.h"

#include <array>
#include <cstring>

namespace kiv::HardcodedModule {

namespace {

struct Entry {
    std::string_view name;
    uint32_t tag;
};

namespace module_id = builtins::module_id;

constexpr uint32_t tag(unsigned id) { return first_tag + id; }

// Sorted by length; "@vercel/fetch" is the one alias (of "vercel_fetch").
constexpr Entry entries[] = {
    {"ws", tag(module_id::ws)},
    {"kiv", tag(module_id::kiv)},
    {"undici", tag(module_id::undici)},
    {"kiv:app", tag(module_id::kiv_app)},
    {"kiv:ffi", tag(module_id::kiv_ffi)},
    {"kiv:jsc", tag(module_id::kiv_jsc)},
    {"kiv:sql", tag(module_id::kiv_sql)},
    {"node:fs", tag(module_id::node_fs)},
    {"node:os", tag(module_id::node_os)},
    {"node:v8", tag(module_id::node_v8)},
    {"node:vm", tag(module_id::node_vm)},
    {"kiv:test", tag(module_id::kiv_test)},
    {"node:dns", tag(module_id::node_dns)},
    {"node:net", tag(module_id::node_net)},
    {"node:tls", tag(module_id::node_tls)},
    {"node:tty", tag(module_id::node_tty)},
    {"node:url", tag(module_id::node_url)},
    {"node:http", tag(module_id::node_http)},
    {"node:path", tag(module_id::node_path)},
    {"node:repl", tag(module_id::node_repl)},
    {"node:test", tag(module_id::node_test)},
    {"node:util", tag(module_id::node_util)},
    {"node:wasi", tag(module_id::node_wasi)},
    {"node:zlib", tag(module_id::node_zlib)},
    {"kiv:sqlite", tag(module_id::kiv_sqlite)},
    {"node-fetch", tag(module_id::node_fetch)},
    {"node:dgram", tag(module_id::node_dgram)},
    {"node:http2", tag(module_id::node_http2)},
    {"node:https", tag(module_id::node_https)},
    {"node:assert", tag(module_id::node_assert)},
    {"node:buffer", tag(module_id::node_buffer)},
    {"node:crypto", tag(module_id::node_crypto)},
    {"node:domain", tag(module_id::node_domain)},
    {"node:events", tag(module_id::node_events)},
    {"node:module", tag(module_id::node_module)},
    {"node:stream", tag(module_id::node_stream)},
    {"node:timers", tag(module_id::node_timers)},
    {"internal:tls", tag(module_id::internal_tls)},
    {"internal:tty", tag(module_id::internal_tty)},
    {"internal:url", tag(module_id::internal_url)},
    {"node:cluster", tag(module_id::node_cluster)},
    {"node:console", tag(module_id::node_console)},
    {"node:process", tag(module_id::node_process)},
    {"vercel_fetch", tag(module_id::vercel_fetch)},
    {"@vercel/fetch", tag(module_id::vercel_fetch)},
    {"internal:fifo", tag(module_id::internal_fifo)},
    {"internal:html", tag(module_id::internal_html)},
    {"internal:http", tag(module_id::internal_http)},
    {"node:punycode", tag(module_id::node_punycode)},
    {"node:readline", tag(module_id::node_readline)},
    {"internal:fs/cp", tag(module_id::internal_fs_cp)},
    {"node:constants", tag(module_id::node_constants)},
    {"node:inspector", tag(module_id::node_inspector)},
    {"utf-8-validate", tag(module_id::utf_8_validate)},
    {"internal:buffer", tag(module_id::internal_buffer)},
    {"internal:errors", tag(module_id::internal_errors)},
    {"internal:shared", tag(module_id::internal_shared)},
    {"internal:stream", tag(module_id::internal_stream)},
    {"internal:timers", tag(module_id::internal_timers)},
    {"node:path/posix", tag(module_id::node_path_posix)},
    {"node:path/win32", tag(module_id::node_path_win32)},
    {"node:perf_hooks", tag(module_id::node_perf_hooks)},
    {"node:stream/web", tag(module_id::node_stream_web)},
    {"node:util/types", tag(module_id::node_util_types)},
    {"abort-controller", tag(module_id::abort_controller)},
    {"internal:fs/glob", tag(module_id::internal_fs_glob)},
    {"isomorphic-fetch", tag(module_id::isomorphic_fetch)},
    {"node:_http_agent", tag(module_id::node__http_agent)},
    {"node:_tls_common", tag(module_id::node__tls_common)},
    {"node:async_hooks", tag(module_id::node_async_hooks)},
    {"node:fs/promises", tag(module_id::node_fs_promises)},
    {"node:querystring", tag(module_id::node_querystring)},
    {"internal:debugger", tag(module_id::internal_debugger)},
    {"internal:freelist", tag(module_id::internal_freelist)},
    {"internal:fs/watch", tag(module_id::internal_fs_watch)},
    {"internal:net/isIP", tag(module_id::internal_net_isIP)},
    {"node:_http_client", tag(module_id::node__http_client)},
    {"node:_http_common", tag(module_id::node__http_common)},
    {"node:_http_server", tag(module_id::node__http_server)},
    {"node:_stream_wrap", tag(module_id::node__stream_wrap)},
    {"node:dns/promises", tag(module_id::node_dns_promises)},
    {"node:trace_events", tag(module_id::node_trace_events)},
    {"internal:promisify", tag(module_id::internal_promisify)},
    {"internal:sql/mysql", tag(module_id::internal_sql_mysql)},
    {"internal:sql/query", tag(module_id::internal_sql_query)},
    {"internal:util/mime", tag(module_id::internal_util_mime)},
    {"internal:test/mock", tag(module_id::internal_test_mock)},
    {"node:assert/strict", tag(module_id::node_assert_strict)},
    {"node:child_process", tag(module_id::node_child_process)},
    {"internal:fs/binding", tag(module_id::internal_fs_binding)},
    {"internal:fs/cp-sync", tag(module_id::internal_fs_cp_sync)},
    {"internal:fs/streams", tag(module_id::internal_fs_streams)},
    {"internal:linkedlist", tag(module_id::internal_linkedlist)},
    {"internal:sql/errors", tag(module_id::internal_sql_errors)},
    {"internal:sql/shared", tag(module_id::internal_sql_shared)},
    {"internal:sql/sqlite", tag(module_id::internal_sql_sqlite)},
    {"internal:validators", tag(module_id::internal_validators)},
    {"node:_http2_upgrade", tag(module_id::node__http2_upgrade)},
    {"node:_http_incoming", tag(module_id::node__http_incoming)},
    {"node:_http_outgoing", tag(module_id::node__http_outgoing)},
    {"node:_stream_duplex", tag(module_id::node__stream_duplex)},
    {"node:string_decoder", tag(module_id::node_string_decoder)},
    {"node:worker_threads", tag(module_id::node_worker_threads)},
    {"internal:crypto/x509", tag(module_id::internal_crypto_x509)},
    {"internal:fixed_queue", tag(module_id::internal_fixed_queue)},
    {"internal:primordials", tag(module_id::internal_primordials)},
    {"internal:util/colors", tag(module_id::internal_util_colors)},
    {"internal:test/expect", tag(module_id::internal_test_expect)},
    {"internal:test/runner", tag(module_id::internal_test_runner)},
    {"node:stream/promises", tag(module_id::node_stream_promises)},
    {"node:timers/promises", tag(module_id::node_timers_promises)},
    {"internal:assert/utils", tag(module_id::internal_assert_utils)},
    {"internal:fs/watchfile", tag(module_id::internal_fs_watchfile)},
    {"internal:sql/postgres", tag(module_id::internal_sql_postgres)},
    {"internal:streams/from", tag(module_id::internal_streams_from)},
    {"internal:util/inspect", tag(module_id::internal_util_inspect)},
    {"node:_stream_readable", tag(module_id::node__stream_readable)},
    {"node:_stream_writable", tag(module_id::node__stream_writable)},
    {"node:stream/consumers", tag(module_id::node_stream_consumers)},
    {"internal:cluster/child", tag(module_id::internal_cluster_child)},
    {"internal:streams/state", tag(module_id::internal_streams_state)},
    {"internal:streams/utils", tag(module_id::internal_streams_utils)},
    {"node:_stream_transform", tag(module_id::node__stream_transform)},
    {"node:readline/promises", tag(module_id::node_readline_promises)},
    {"internal:abort_listener", tag(module_id::internal_abort_listener)},
    {"internal:cluster/Worker", tag(module_id::internal_cluster_Worker)},
    {"internal:streams/duplex", tag(module_id::internal_streams_duplex)},
    {"internal:streams/legacy", tag(module_id::internal_streams_legacy)},
    {"internal:util/deprecate", tag(module_id::internal_util_deprecate)},
    {"node:inspector/promises", tag(module_id::node_inspector_promises)},
    {"internal:cluster/primary", tag(module_id::internal_cluster_primary)},
    {"internal:http/FakeSocket", tag(module_id::internal_http_FakeSocket)},
    {"internal:stream/promises", tag(module_id::internal_stream_promises)},
    {"internal:streams/compose", tag(module_id::internal_streams_compose)},
    {"internal:streams/destroy", tag(module_id::internal_streams_destroy)},
    {"kiv:internal-for-testing", tag(module_id::kiv_internal_for_testing)},
    {"node:_stream_passthrough", tag(module_id::node__stream_passthrough)},
    {"node:diagnostics_channel", tag(module_id::node_diagnostics_channel)},
    {"internal:streams/pipeline", tag(module_id::internal_streams_pipeline)},
    {"internal:streams/readable", tag(module_id::internal_streams_readable)},
    {"internal:streams/writable", tag(module_id::internal_streams_writable)},
    {"internal:assert/myers_diff", tag(module_id::internal_assert_myers_diff)},
    {"internal:cluster/isPrimary", tag(module_id::internal_cluster_isPrimary)},
    {"internal:streams/duplexify", tag(module_id::internal_streams_duplexify)},
    {"internal:streams/operators", tag(module_id::internal_streams_operators)},
    {"internal:streams/transform", tag(module_id::internal_streams_transform)},
    {"internal:assert/calltracker", tag(module_id::internal_assert_calltracker)},
    {"internal:streams/duplexpair", tag(module_id::internal_streams_duplexpair)},
    {"internal:streams/passthrough", tag(module_id::internal_streams_passthrough)},
    {"internal:webstreams_adapters", tag(module_id::internal_webstreams_adapters)},
    {"internal:streams/end-of-stream", tag(module_id::internal_streams_end_of_stream)},
    {"internal:assert/assertion_error", tag(module_id::internal_assert_assertion_error)},
    {"internal:streams/lazy_transform", tag(module_id::internal_streams_lazy_transform)},
    {"internal:streams/native-readable", tag(module_id::internal_streams_native_readable)},
    {"internal:cluster/RoundRobinHandle", tag(module_id::internal_cluster_RoundRobinHandle)},
    {"internal:streams/add-abort-signal", tag(module_id::internal_streams_add_abort_signal)},
    {"internal:perf_hooks/monitorEventLoopDelay", tag(module_id::internal_perf_hooks_monitorEventLoopDelay)},
};
static_assert(std::size(entries) == 157);

constexpr size_t longest = 41;

// [start, end) of each length's candidates in `entries`.
constexpr auto length_ranges = [] {
    std::array<std::array<uint16_t, 2>, longest + 1> ranges {};
    for (size_t i = 0; i < std::size(entries); i++) {
        auto& range = ranges[entries[i].name.size()];
        if (range[1] == 0)
            range[0] = static_cast<uint16_t>(i);
        range[1] = static_cast<uint16_t>(i + 1);
    }
    return ranges;
}();

// The first 8 bytes (or all of a shorter text) as a little-endian word, zero-filled.
inline uint64_t first_word(const char* bytes, size_t length)
{
    uint64_t word = 0;
    std::memcpy(&word, bytes, length < 8 ? length : 8);
    return word;
}

// The first words of the candidates, in `entries` order.
constexpr auto first_words = [] {
    std::array<uint64_t, std::size(entries)> words {};
    for (size_t i = 0; i < std::size(entries); i++) {
        std::string_view name = entries[i].name;
        for (size_t b = 0; b < name.size() && b < 8; b++)
            words[i] |= uint64_t(uint8_t(name[b])) << (8 * b);
    }
    return words;
}();

} // namespace

uint32_t map_specifier(std::string_view specifier)
{
    const size_t length = specifier.size();
    if (length < 2 || length > longest)
        return 0;
    const auto [start, end] = length_ranges[length];
    const uint64_t head = first_word(specifier.data(), length);
    for (size_t i = start; i < end; i++) {
        if (first_words[i] != head)
            continue;
        if (length <= 8 || std::memcmp(entries[i].name.data() + 8, specifier.data() + 8, length - 8) == 0)
            return entries[i].tag;
    }
    return 0;
}

} // namespace kiv::HardcodedModule
