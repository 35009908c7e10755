/*
 * Gathers registry settings from .npmrc texts and environment variables and works out which
 * registry, with which credentials, serves a package. Loading just stores raw values, a later text
 * overwriting an earlier one under the same key. Registries and credentials are joined in
 * finish(), because a credential line may stand before its registry's line or in another file. So
 * the calls go in this order: load the paths of npmrc_paths front to back, then finish().
 */
#include "install/registry_config.h"

#include <cstdlib>
#include <fcntl.h>

#include "base/base64.h"
#include "install/name_hash.h"
#include "sys/file_helpers.h"

namespace kiv::install {

namespace {

// '\r' goes so that files with CRLF line ends read the same; '\n' needs no handling because
// load_text splits on it.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A quoted value keeps what is between the quotes.
std::string_view unquote(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

std::string decode_base64(std::string_view text)
{
    std::string out(base64::decoded_len(text), '\0');
    const Base64Decoded decoded =
        base64_decode_into({reinterpret_cast<uint8_t*>(out.data()), out.size()}, text);
    // Bad base64 gives an empty text, so an unreadable _auth leaves basic_auth empty.
    if (decoded.result != Base64Result::success)
        return {};
    out.resize(decoded.written);
    return out;
}

// "//registry.example.com/path/" of a registry URL: the key its credentials are filed under.
std::string credential_key(std::string_view url)
{
    // Dropping the scheme lets http and https addresses share credentials. The closing '/'
    // confines prefix matches to whole path segments: "//host/a/" is no prefix of "//host/ab/".
    const size_t scheme = url.find("//");
    std::string key(scheme == std::string_view::npos ? url : url.substr(scheme));
    if (key.empty() || key.back() != '/')
        key += '/';
    return key;
}

void attach_credentials(RegistryScope& scope,
    const std::unordered_map<std::string, std::unordered_map<std::string, std::string>>& credentials)
{
    // The longest "//host/path/" prefix of the registry URL that has credentials.
    const std::string key = credential_key(scope.url);
    const std::unordered_map<std::string, std::string>* best = nullptr;
    size_t best_length = 0;
    for (const auto& [prefix, values] : credentials) {
        // The map has no order, so the longest match has to be sought: for "//host/npm/team/",
        // "//host/npm/" (11 characters) beats "//host/" (7) whichever comes first.
        if (prefix.size() > best_length && key.compare(0, prefix.size(), prefix) == 0) {
            best = &values;
            best_length = prefix.size();
        }
    }
    if (best == nullptr)
        return;
    if (const auto token = best->find("_authToken"); token != best->end())
        scope.token.bytes = token->second;
    // _auth wins over username and _password. It encodes the whole "user:password", while
    // _password encodes the password alone: "bob" with "cHc=" becomes "bob:pw". A username without
    // a _password sets nothing.
    if (const auto auth = best->find("_auth"); auth != best->end()) {
        scope.basic_auth.bytes = decode_base64(auth->second);
    } else if (const auto user = best->find("username"); user != best->end()) {
        if (const auto password = best->find("_password"); password != best->end())
            scope.basic_auth.bytes = user->second + ":" + decode_base64(password->second);
    }
}

} // namespace

EnvLookup process_env_lookup()
{
    return [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated string, which a view does not promise.
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr)
            return std::nullopt;
        return std::string(value);
    };
}

std::string normalized_registry_url(std::string_view url)
{
    std::string out(trim(url));
    if (!out.empty() && out.back() != '/')
        out += '/';
    return out;
}

const RegistryScope& RegistryConfig::scope_for_package(std::string_view name) const
{
    if (name.empty() || name[0] != '@' || scoped_registries.empty())
        return default_scope;
    const std::string_view rest = name.substr(1);
    // Without a '/', find gives npos and the whole rest is the scope. The hash is taken without
    // the '@', just as finish() files the scopes.
    const std::string_view scope = rest.substr(0, rest.find('/'));
    const auto found = scoped_registries.find(package_name_hash(scope));
    return found == scoped_registries.end() ? default_scope : found->second;
}

std::string expand_env_references(std::string_view value, const EnvLookup& env)
{
    std::string out;
    size_t i = 0;
    while (i < value.size()) {
        // Both characters are consumed here, so the "{A}" after an escaped '$' is copied as plain
        // text.
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '$') {
            out += '$';
            i += 2;
            continue;
        }
        if (value[i] == '$' && i + 1 < value.size() && value[i + 1] == '{') {
            const size_t close = value.find('}', i + 2);
            if (close != std::string_view::npos) {
                const std::string_view name = value.substr(i + 2, close - i - 2);
                // In "a${X}b", i is 1 and close is 4, so the name is "X", and if X is unset the
                // four characters "${X}" are put back. Inserted values are not scanned again.
                if (const std::optional<std::string> replacement = env(name))
                    out += *replacement;
                else
                    out.append(value.substr(i, close + 1 - i));
                i = close + 1;
                continue;
            }
        }
        out += value[i++];
    }
    return out;
}

std::string NpmrcLoader::expand(std::string_view value) const
{
    return expand_env_references(value, m_env);
}

void NpmrcLoader::load_text(std::string_view text)
{
    // A file's "ca" or "ca[]" replaces what earlier files gave; "ca[]" lines add to the file's
    // list, a plain "ca" starts it again (as npm's ini reader builds the value).
    bool ca_seen = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[')
            continue;
        // The first '=' splits the line, so base64 padding in a value survives.
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string key = expand(trim(line.substr(0, equals)));
        const std::string value = expand(unquote(trim(line.substr(equals + 1))));
        if (key == "registry") {
            m_registry = value;
        } else if (key == "cache") {
            m_cache = value;
        } else if (key == "ca" || key == "ca[]") {
            // With A from an earlier file, "ca[]=B" then "ca[]=C" gives B and C: the first line
            // clears, the second adds.
            if (!ca_seen || key == "ca")
                m_ca.clear();
            ca_seen = true;
            // npm writes a PEM text on one line with "\n" for its line breaks; "null" is no CA.
            std::string pem;
            for (size_t i = 0; i < value.size(); i++) {
                if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
                    pem += '\n';
                    i++;
                } else {
                    pem += value[i];
                }
            }
            // The list was already cleared above, so "ca=null" drops the authorities of earlier
            // files.
            if (!pem.empty() && pem != "null")
                m_ca.push_back(std::move(pem));
        } else if (key == "cafile") {
            m_ca_file = value;
        } else if (key.size() > 10 && key[0] == '@' && key.ends_with(":registry")) {
            // "@acme:registry" has 14 characters; less the '@' and the 9 of ":registry", 4 remain:
            // "acme".
            m_scope_registries[key.substr(1, key.size() - 1 - 9)] = value;
        } else if (key.starts_with("//")) {
            // The last ':' is the separator, since a port may bring another:
            // "//host:8080/:_authToken" is filed under "//host:8080/".
            const size_t colon = key.rfind(':');
            if (colon == std::string::npos)
                continue;
            std::string prefix = key.substr(0, colon);
            if (prefix.back() != '/')
                prefix += '/';
            m_credentials[prefix][key.substr(colon + 1)] = value;
        }
    }
}

void NpmrcLoader::load_file(const std::string& path)
{
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, path);
    if (text)
        load_text(*text);
}

RegistryConfig NpmrcLoader::finish()
{
    RegistryConfig config;
    // The first of these that names an http(s) address; the others are skipped.
    for (const char* name : {"KIV_CONFIG_REGISTRY", "NPM_CONFIG_REGISTRY", "npm_config_registry"}) {
        const std::optional<std::string> value = m_env(name);
        if (value && (value->starts_with("https://") || value->starts_with("http://"))) {
            m_registry = *value;
            break;
        }
    }
    // With no registry named, the scope keeps the built-in address. The URL must be set before
    // attach_credentials, which derives its key from it.
    if (!m_registry.empty())
        config.default_scope.url = normalized_registry_url(m_registry);
    attach_credentials(config.default_scope, m_credentials);
    // A token from the environment stands for the default registry's.
    for (const char* name : {"KIV_CONFIG_TOKEN", "NPM_CONFIG_TOKEN", "npm_config_token"}) {
        // Runs after the files' credentials so that it replaces their token; basic_auth stays, and
        // the scoped registries below do not receive it.
        if (std::optional<std::string> value = m_env(name); value && !value->empty()) {
            config.default_scope.token.bytes = std::move(*value);
            break;
        }
    }
    for (const auto& [scope, url] : m_scope_registries) {
        RegistryScope registry;
        registry.url = normalized_registry_url(url);
        attach_credentials(registry, m_credentials);
        config.scoped_registries[package_name_hash(scope)] = std::move(registry);
    }
    config.cache_directory = m_cache;
    config.ca = m_ca;
    config.ca_file = m_ca_file;
    return config;
}

RegistryScope NpmrcLoader::scope_for_url(std::string_view url) const
{
    // Uses the files' credentials as loaded so far; the environment's token is not applied.
    RegistryScope registry;
    registry.url = normalized_registry_url(url);
    attach_credentials(registry, m_credentials);
    return registry;
}

std::vector<std::string> npmrc_paths(const EnvLookup& env, std::string_view project_dir)
{
    std::vector<std::string> paths;
    std::optional<std::string> home = env("XDG_CONFIG_HOME");
    // An empty XDG_CONFIG_HOME counts as unset. With HOME missing too, the project's file is the
    // only entry.
    if (!home || home->empty())
        home = env("HOME");
    if (home && !home->empty())
        paths.push_back(*home + "/.npmrc");
    paths.push_back(project_dir.empty() ? std::string(".npmrc") : std::string(project_dir) + "/.npmrc");
    return paths;
}

} // namespace kiv::install
