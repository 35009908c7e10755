#pragma once
// Which registry serves a package and with which credentials: the default registry and the
// per-scope ones, read from .npmrc files (user's, then project's) and the environment as npm
// reads them ("registry=", "@scope:registry=", "//host/path/:_authToken=", ${VAR} references).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/secret_text.h"

namespace kiv::install {

inline constexpr std::string_view default_registry_url = "https://registry.npmjs.org/";

// Looks a variable up (the process environment, or a map with dotenv values).
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvLookup process_env_lookup();
// "${NAME}" replaced by the variable's value when it is set (kept as written otherwise); a backslash before "$" keeps the "$".
std::string expand_env_references(std::string_view value, const EnvLookup& env);

struct RegistryScope {
    // Always ends in '/'.
    std::string url;
    // Zeroed when freed, never printed.
    SecretText token;
    // "user:password" of basic authentication (decoded from _auth or username/_password).
    SecretText basic_auth;

    bool has_credentials() const { return !token.bytes.empty() || !basic_auth.bytes.empty(); }
};

struct RegistryConfig {
    RegistryScope default_scope {std::string(default_registry_url), {}, {}};
    // Keyed by the name hash of the scope text (between '@' and '/').
    std::unordered_map<uint64_t, RegistryScope> scoped_registries;
    // The "cache" key, when a file sets one.
    std::string cache_directory;
    // The authorities the registries' certificates must chain to instead of the usual roots: PEM
    // texts of "ca=" (one) or "ca[]=" (a list), and the PEM file "cafile=" names, as written.
    std::vector<std::string> ca;
    std::string ca_file;

    // The scope serving `name` (never fails, allocates nothing).
    const RegistryScope& scope_for_package(std::string_view name) const;
};

// Applies one .npmrc text on top of `config`: later files win key by key. Credentials are matched
// to registries by their "//host/path/" prefix once every file is read (`finish`).
class NpmrcLoader {
public:
    explicit NpmrcLoader(EnvLookup env) : m_env(std::move(env)) {}

    void load_text(std::string_view text);
    // Reads a file when it exists; a missing file is no error.
    void load_file(const std::string& path);
    // The environment's npm_config_registry (any case) over the files, then credentials matched.
    RegistryConfig finish();
    // A registry named elsewhere (a package's publishConfig) with the credentials the files give it.
    RegistryScope scope_for_url(std::string_view url) const;

private:
    std::string expand(std::string_view value) const;

    EnvLookup m_env;
    std::string m_registry;
    std::unordered_map<std::string, std::string> m_scope_registries;
    // "//host/path/" to key ("_authToken", "_auth", "username", "_password") to value.
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> m_credentials;
    std::string m_cache;
    std::vector<std::string> m_ca;
    std::string m_ca_file;
};

// The user's and the project's .npmrc files, in load order: $XDG_CONFIG_HOME/.npmrc or
// $HOME/.npmrc, then <project>/.npmrc.
std::vector<std::string> npmrc_paths(const EnvLookup& env, std::string_view project_dir);

// Adds the trailing '/' that every registry URL is used with.
std::string normalized_registry_url(std::string_view url);

} // namespace kiv::install
