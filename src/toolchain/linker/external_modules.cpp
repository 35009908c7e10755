/*
 * Sorts each external by its form: the wildcard test comes first, then the path test, and what is
 * left counts as a package name. The built-in entries go in before the user's, and the error exit
 * depends on that order.
 */
#include "toolchain/linker/external_modules.h"

#include <algorithm>
#include <array>

#include "sys/path.h"

namespace kiv::linker {

namespace {

constexpr std::array<std::string_view, 57> node_builtin_names = {
    "_http_agent", "_http_client", "_http_common", "_http_incoming", "_http_outgoing", "_http_server", "_stream_duplex",
    "_stream_passthrough", "_stream_readable", "_stream_transform", "_stream_wrap", "_stream_writable", "_tls_common",
    "_tls_wrap", "assert", "async_hooks", "child_process", "cluster", "console", "constants", "crypto", "dgram",
    "diagnostics_channel", "dns", "domain", "events", "http", "http2", "https", "inspector", "module", "net", "os",
    "perf_hooks", "punycode", "querystring", "readline", "repl", "stream", "string_decoder", "sys", "timers", "tls",
    "trace_events", "tty", "url", "util", "v8", "vm", "wasi", "worker_threads", "zlib", "buffer", "fs", "path", "process",
    "test",
};

// The dots count only alone or before a slash, so ".hidden" and "..x" are taken as package names.
bool is_relative_or_absolute(std::string_view text)
{
    return text == "." || text == ".." || text.starts_with('/') || text.starts_with("./") || text.starts_with("../");
}

} // namespace

ExternalModules ExternalModules::init(std::span<const std::string> externals, std::string_view top_level_dir, logger::Log& log,
                                      bool node_target)
{
    ExternalModules result;
    // This has to stay the first pattern, because the error exit below cuts the list back to one
    // entry and means to keep this one.
    result.patterns.emplace_back("/kiv:", "");
    if (node_target) {
        result.node_modules.reserve(node_builtin_names.size() * 2);
        for (std::string_view name : node_builtin_names) {
            // Each built-in goes in under two spellings, such as "fs" and "node:fs", hence the
            // doubled reserve above.
            result.node_modules.emplace(name);
            result.node_modules.emplace("node:" + std::string(name));
        }
    }
    for (const std::string& external : externals) {
        if (size_t star = external.find('*'); star != std::string::npos) {
            if (external.find('*', star + 1) != std::string::npos) {
                log.add_message(logger::Kind::error, nullptr, logger::Range {},
                                "External path \"" + external + "\" cannot have more than one \"*\" wildcard");
                result.patterns.resize(1);
                return result;
            }
            result.patterns.emplace_back(external.substr(0, star), external.substr(star + 1));
            continue;
        }
        if (is_relative_or_absolute(external)) {
            std::array<char, 4096> buffer;
            const std::string_view part = external;
            auto joined = path_join_into_buf(top_level_dir, std::span<char>(buffer.data(), buffer.size()), std::span(&part, 1));
            // When the join gives no result, the external is kept as the user wrote it.
            result.abs_paths.emplace(joined ? std::string(*joined) : external);
            continue;
        }
        result.node_modules.insert(external);
    }
    return result;
}

} // namespace kiv::linker
