/*
 * Turns variables already in a loader's EnvMap into settings: the proxy of a request, the S3
 * defaults and the paths of Node.js and ccache. A proxy question picks a variable, parses it with
 * EnvUrl::parse and then consults the no-proxy list; the S3 endpoint goes through the same parser.
 * The S3 values are cached in the loader, while the Node.js path and the ccache check are shared
 * by the whole process. Variables added to the map after the first S3 question no longer change
 * its answer, so .env files have to be loaded before it.
 */
#include "startup/env_settings.h"

#include "startup/env_loader.h"
#include "sys/locks.h"
#include "sys/relative_path.h"
#include "sys/which.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    // The sizes must agree first: strncasecmp stops after a.size() characters, so "proxy" would
    // otherwise equal "proxy.local".
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool is_empty_or_quoted_empty(std::string_view value) { return value.empty() || value == "\"\"" || value == "''"; }

// The first of two variables that exists with a non-empty value (else the second, as it is).
std::optional<std::string_view> first_non_empty(const EnvLoader& loader, const EnvMap::Name& first, const EnvMap::Name& second)
{
    std::optional<std::string_view> value = loader.map().get(first);
    if (!value || value->empty())
        value = loader.map().get(second);
    return value;
}

// The directory that names holding a "/" are searched against: the top-level directory, or the
// caller's fallback when it is "." (or not set up yet).
std::string search_directory(std::string_view fallback_directory)
{
    std::string directory;
    if (FileSystem::has_instance())
        directory = FileSystem::instance().with_top_level_dir([](std::string_view dir) { return std::string(dir); });
    if (directory.empty() || directory == ".")
        directory.assign(fallback_directory);
    return directory;
}

// The Node.js path shared by all loaders.
RwLock node_path_lock;
std::string* node_path_cache = nullptr;   // guarded by node_path_lock
// Process-wide although each loader has its own map, so only the map of the first caller can
// receive the launcher variables.
std::atomic<bool> ccache_checked { false };

} // namespace

std::optional<EnvUrl> EnvUrl::parse(std::string_view text)
{
    size_t scheme_end = text.find(':');
    if (scheme_end == std::string_view::npos || scheme_end == 0)
        return std::nullopt;
    for (size_t i = 0; i < scheme_end; ++i) {
        char c = text[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok)
            return std::nullopt;
    }
    if (text.substr(scheme_end, 3) != "://")
        return std::nullopt;
    EnvUrl url;
    url.href.assign(text);
    url.protocol_length = scheme_end;
    size_t authority_start = scheme_end + 3;
    size_t authority_end = text.find_first_of("/?#", authority_start);
    if (authority_end == std::string_view::npos)
        authority_end = text.size();
    std::string_view authority = text.substr(authority_start, authority_end - authority_start);
    // The last "@" separates the user part, so an unescaped "@" inside a password does not end up
    // in the host.
    size_t at = authority.rfind('@');
    size_t host_start = at == std::string_view::npos ? authority_start : authority_start + at + 1;
    std::string_view host = text.substr(host_start, authority_end - host_start);
    if (host.empty())
        return std::nullopt;
    url.host_start = host_start;
    url.host_length = host.size();
    size_t hostname_length = host.size();
    // An IPv6 literal has colons of its own, so its end is found by the bracket: "[::1]:8080"
    // gives the hostname "[::1]", brackets included.
    if (host.front() == '[') {
        size_t close = host.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        hostname_length = close + 1;
    } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        hostname_length = colon;
    }
    if (hostname_length == 0)
        return std::nullopt;
    url.hostname_start = host_start;
    url.hostname_length = hostname_length;
    url.path_start = authority_end;
    size_t path_end = text.find_first_of("?#", authority_end);
    if (path_end == std::string_view::npos)
        path_end = text.size();
    url.path_length = path_end - authority_end;
    return url;
}

// The entry must not be empty, since its first character is read without a check. An entry with a
// port is compared with `host` (name and port) as a whole; one without a port is compared with
// `hostname`, either exactly or as a parent domain.
bool no_proxy_entry_matches(std::string_view entry, std::string_view hostname, std::string_view host)
{
    if (entry.size() > 1 && entry.front() == '.')
        entry.remove_prefix(1);
    bool bracketed = entry.front() == '[';
    // Exactly one colon means name and port. A bare IPv6 address such as "::1" has more and is
    // therefore compared as a hostname; a bracketed one has a port only after "]:".
    bool with_port = bracketed ? entry.find("]:") != std::string_view::npos
                               : std::count(entry.begin(), entry.end(), ':') == 1;
    if (with_port)
        return equals_ignoring_case(host, entry);
    if (equals_ignoring_case(hostname, entry))
        return true;
    // The character before the suffix must be a dot: "example.com" excludes "api.example.com" but
    // not "myexample.com". The size test keeps both index computations from going below zero.
    return hostname.size() > entry.size() && equals_ignoring_case(hostname.substr(hostname.size() - entry.size()), entry)
        && hostname[hostname.size() - entry.size() - 1] == '.';
}

bool EnvLoader::is_no_proxy(std::optional<std::string_view> hostname, std::string_view host) const
{
    if (!hostname)
        return false;
    static const EnvMap::Name no_proxy("no_proxy"), NO_PROXY("NO_PROXY");
    std::optional<std::string_view> list = first_non_empty(*this, no_proxy, NO_PROXY);
    if (!list || is_empty_or_quoted_empty(*list))
        return false;
    std::string_view rest = *list;
    // When no comma is left, `comma` is npos: substr then takes the whole rest, and the loop ends
    // after that entry.
    for (;;) {
        size_t comma = rest.find(',');
        std::string_view entry = rest.substr(0, comma);
        // Trim tab, line feed, vertical tab, form feed, carriage return and space.
        while (!entry.empty() && (entry.front() == ' ' || (entry.front() >= 9 && entry.front() <= 13)))
            entry.remove_prefix(1);
        while (!entry.empty() && (entry.back() == ' ' || (entry.back() >= 9 && entry.back() <= 13)))
            entry.remove_suffix(1);
        // "*" excludes every host, but only as an entry by itself; inside a longer entry it is an
        // ordinary character. A lone "." is skipped.
        if (entry.size() == 1) {
            if (entry == "*")
                return true;
            if (entry != "." && no_proxy_entry_matches(entry, *hostname, host))
                return true;
        } else if (!entry.empty() && no_proxy_entry_matches(entry, *hostname, host)) {
            return true;
        }
        if (comma == std::string_view::npos)
            return false;
        rest.remove_prefix(comma + 1);
    }
}

std::optional<EnvUrl> EnvLoader::get_http_proxy(bool is_http, std::optional<std::string_view> hostname, std::string_view host) const
{
    // Asked for every request, so the names are hashed once.
    static const EnvMap::Name http_proxy("http_proxy"), HTTP_PROXY("HTTP_PROXY");
    static const EnvMap::Name https_proxy("https_proxy"), HTTPS_PROXY("HTTPS_PROXY");
    std::optional<std::string_view> value = is_http ? first_non_empty(*this, http_proxy, HTTP_PROXY)
                                                    : first_non_empty(*this, https_proxy, HTTPS_PROXY);
    // first_non_empty treats two quote characters as a value, so http_proxy set to '' turns the
    // proxy off here instead of falling back to HTTP_PROXY.
    if (!value || is_empty_or_quoted_empty(*value))
        return std::nullopt;
    std::optional<EnvUrl> url = EnvUrl::parse(*value);
    if (!url)
        return std::nullopt;
    if (hostname && is_no_proxy(hostname, host))
        return std::nullopt;
    return url;
}

bool EnvLoader::has_http_proxy() const
{
    // Follows is_set, so a variable holding "0" or "false" does not count. True says only that a
    // variable is set: get_http_proxy can still return none if it does not parse.
    return is_set("http_proxy") || is_set("HTTP_PROXY") || is_set("https_proxy") || is_set("HTTPS_PROXY");
}

const EnvLoader::S3Credentials& EnvLoader::get_s3_credentials()
{
    if (m_s3_state != 2)
        return m_s3_credentials;
    // Existence decides here, not content: an S3_* variable that is set but empty hides its AWS_*
    // partner, unlike in first_non_empty.
    auto pick = [&](std::string_view s3_name, std::string_view aws_name) {
        std::optional<std::string_view> value = m_map->get(s3_name);
        if (!value)
            value = m_map->get(aws_name);
        return std::string(value.value_or(std::string_view()));
    };
    m_s3_credentials.access_key_id = pick("S3_ACCESS_KEY_ID", "AWS_ACCESS_KEY_ID");
    m_s3_credentials.secret_access_key = pick("S3_SECRET_ACCESS_KEY", "AWS_SECRET_ACCESS_KEY");
    m_s3_credentials.region = pick("S3_REGION", "AWS_REGION");
    m_s3_credentials.bucket = pick("S3_BUCKET", "AWS_BUCKET");
    m_s3_credentials.session_token = pick("S3_SESSION_TOKEN", "AWS_SESSION_TOKEN");
    std::string endpoint_text = pick("S3_ENDPOINT", "AWS_ENDPOINT");
    std::string endpoint;
    bool insecure = false;
    if (std::optional<EnvUrl> url = EnvUrl::parse(endpoint_text)) {
        insecure = url->protocol() == "http";
        endpoint.assign(url->host());
        std::string_view path = url->path();
        if (path.size() > 1) {
            if (path.back() == '/')
                path.remove_suffix(1);
            endpoint.append(path);
        }
    }
    m_s3_credentials.endpoint = std::move(endpoint);
    m_s3_credentials.insecure_http = insecure;
    m_s3_state = insecure ? 1 : 0;
    return m_s3_credentials;
}

std::optional<std::string_view> EnvLoader::find_node(std::string_view fallback_directory, std::span<char, plat::path_max> buffer) const
{
    std::optional<std::string_view> named = m_map->get("NODE");
    if (!named)
        named = m_map->get("npm_node_execpath");
    // The strict size test leaves room for the terminating NUL that the file check needs. An
    // empty, overlong or non-executable value leads to the PATH search; npm_node_execpath is read
    // only when NODE does not exist at all.
    if (named && !named->empty() && named->size() < buffer.size()) {
        memcpy(buffer.data(), named->data(), named->size());
        buffer[named->size()] = 0;
        if (which_detail::is_executable_file(buffer.data()))
            return std::string_view(buffer.data(), named->size());
    }
    std::optional<std::string_view> path = m_map->get("PATH");
    if (!path)
        return std::nullopt;
    return which(buffer, *path, search_directory(fallback_directory), "node");
}

// Tries the given path, then the cached one, then find_node, and stores the winner in the cache
// and in this loader's map. A given path is taken as it is, without testing that it is executable.
bool EnvLoader::set_node_path(std::string_view fallback_directory, std::string_view path)
{
    std::string chosen(path);
    if (chosen.empty()) {
        // Copied under the shared lock, because another thread may assign the cached string as
        // soon as the lock is released.
        node_path_lock.lock_shared();
        if (node_path_cache)
            chosen = *node_path_cache;
        node_path_lock.unlock_shared();
    }
    if (chosen.empty()) {
        char buffer[plat::path_max];
        std::optional<std::string_view> found = find_node(fallback_directory, buffer);
        if (!found)
            return false;
        // The text found lies in `buffer`, which ends with this block, so it is copied out.
        chosen.assign(*found);
    }
    node_path_lock.lock();
    if (!node_path_cache)
        node_path_cache = new std::string();
    node_path_cache->assign(chosen);
    node_path_lock.unlock();
    m_map->put("NODE", chosen);
    m_map->put("npm_node_execpath", chosen);
    return true;
}

void EnvLoader::use_ccache()
{
    // The exchange lets one caller through even when several threads arrive together. It happens
    // before the search, so a missing PATH or ccache is not looked up again.
    if (ccache_checked.exchange(true))
        return;
    std::optional<std::string_view> path = m_map->get("PATH");
    if (!path)
        return;
    char buffer[plat::path_max];
    std::string search(*path);
    std::optional<std::string_view> found = which(std::span<char>(buffer, sizeof buffer), search, search_directory(""), "ccache");
    if (!found)
        return;
    std::string ccache(*found);
    // Each variable is tested on its own, so a launcher already chosen for one language stays
    // while the other is filled in.
    if (!m_map->contains("CMAKE_CXX_COMPILER_LAUNCHER"))
        m_map->put("CMAKE_CXX_COMPILER_LAUNCHER", ccache);
    if (!m_map->contains("CMAKE_C_COMPILER_LAUNCHER"))
        m_map->put("CMAKE_C_COMPILER_LAUNCHER", ccache);
}

} // namespace kiv
