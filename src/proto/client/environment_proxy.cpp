// The proxy a request takes by the environment's variables, as fetch chooses it.
#include "proto/client/http_client.h"

#include <cstdlib>

namespace kiv::http_client {

namespace {

std::string lower_text(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    }
    return out;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A value that only quotes nothing counts as unset, as shells leave it from `VAR=""` in files.
bool unset(const std::string& value) { return value.empty() || value == "\"\"" || value == "''"; }

std::string first_set(EnvironmentLookup lookup, const char* lower_name, const char* upper_name)
{
    std::string value = lookup(lower_name);
    return value.empty() ? lookup(upper_name) : value;
}

bool excluded(const std::string& list, const Target& target)
{
    if (unset(list) || target.host.empty())
        return false;
    std::string host = lower_text(target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host);
    std::string host_with_port = lower_text(target.host_header);
    std::string_view rest = list;
    while (true) {
        size_t comma = rest.find(',');
        std::string entry = lower_text(trimmed(rest.substr(0, comma)));
        if (entry == "*")
            return true;
        if (!entry.empty()) {
            if (entry.front() == '.')
                entry.erase(0, 1);
            size_t colon = entry.find(':');
            bool with_port = entry.find("]:") != std::string::npos || (colon != std::string::npos && entry.find(':', colon + 1) == std::string::npos);
            if (with_port) {
                if (entry == host_with_port)
                    return true;
            } else if (entry == host || (host.size() > entry.size() && host.ends_with("." + entry))) {
                return true;
            }
        }
        if (comma == std::string_view::npos)
            return false;
        rest.remove_prefix(comma + 1);
    }
}

}  // namespace

std::string process_environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

EnvironmentProxy proxy_from_environment(const Target& target, Target& proxy, EnvironmentLookup lookup)
{
    std::string value = target.tls ? first_set(lookup, "https_proxy", "HTTPS_PROXY") : first_set(lookup, "http_proxy", "HTTP_PROXY");
    if (unset(value) || excluded(first_set(lookup, "no_proxy", "NO_PROXY"), target))
        return EnvironmentProxy::none;
    return parse_target(value, proxy) ? EnvironmentProxy::found : EnvironmentProxy::invalid;
}

EnvironmentProxy use_environment_proxy(RequestSpec& spec)
{
    EnvironmentProxy found = proxy_from_environment(spec.target, spec.proxy);
    spec.has_proxy = found == EnvironmentProxy::found;
    return found;
}

}  // namespace kiv::http_client
