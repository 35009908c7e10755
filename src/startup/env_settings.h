#pragma once
// Settings that services take from well-known environment variables: the proxy of a request (with
// the no-proxy exclusion list), the S3 defaults, the Node.js path advertised to child processes and
// ccache as the compiler launcher. The operations are EnvLoader's (env_loader.h); this header holds the
// URL record they hand out.

#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// The parts of a URL that the environment code uses, as offsets into the owned text.
// Only the absolute form "scheme://[user[:password]@]host[:port][/path][?query][#fragment]" parses.
struct EnvUrl {
    std::string href;   // the whole text
    size_t protocol_length = 0;   // without ":"
    size_t host_start = 0, host_length = 0;           // hostname and port
    size_t hostname_start = 0, hostname_length = 0;
    size_t path_start = 0, path_length = 0;           // from the first "/" after the host, before ? and #

    std::string_view protocol() const { return std::string_view(href).substr(0, protocol_length); }
    std::string_view host() const { return std::string_view(href).substr(host_start, host_length); }
    std::string_view hostname() const { return std::string_view(href).substr(hostname_start, hostname_length); }
    std::string_view path() const { return std::string_view(href).substr(path_start, path_length); }

    // None when the text is not such a URL (no scheme, no "//", or an empty host).
    static std::optional<EnvUrl> parse(std::string_view text);
};

// True when `entry` (one trimmed entry of no_proxy/NO_PROXY) excludes the request.
bool no_proxy_entry_matches(std::string_view entry, std::string_view hostname, std::string_view host);

} // namespace kiv
