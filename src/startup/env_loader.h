#pragma once
// The environment loader: copies the process environment into the EnvMap once, answers the setting
// questions of every command, and before a command runs adds the variables of its `.env` files.
// A file never overrides a variable that already exists, so the process environment wins over every
// file and the first file that defines a name wins over later ones.

#include "platform/limits.h"
#include "sys/any_error.h"
#include "sys/env_map.h"
#include "sys/sys_error.h"
#include "startup/env_settings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kiv {

// How a command treats the environment (kept in the command's options).
struct EnvHandling {
    enum Kind : uint8_t {
        none = 0,      // no environment handling at all
        disable = 1,   // the process environment only, no .env file
        with_prefix = 2,   // process environment and .env files; the bundler inlines variables with `prefix`
        inline_all = 3,
        load = 4,      // process environment and .env files: what runtime commands use by default
    };
    Kind kind = none;
    std::string prefix;

    // The value of an `env` option text: "inline", "disable", "*" (inline) or "PREFIX_*"; none for
    // anything else, which the caller reports as an invalid `env` option.
    static std::optional<EnvHandling> parse(std::string_view text);
    bool loads_files() const { return kind >= with_prefix; }
};

// Which .env files the top-level directory holds; the loader only asks whether a name is present,
// so absent files cost no open.
class DirectoryListing {
public:
    // Which of `names` (plain file names) `path` holds; none when the directory cannot be read.
    // Each name is looked up in the directory, which costs the same for a large top-level
    // directory as for a small one (a listing would read every entry).
    static std::optional<DirectoryListing> read(const char* path, std::span<const std::string_view> names);
    void add(std::string_view name) { m_names.emplace(name); }
    bool contains(std::string_view name) const { return m_names.contains(std::string(name)); }
    bool empty() const { return m_names.empty(); }

private:
    std::unordered_set<std::string> m_names;
};

// The record of one loaded .env file.
struct EnvFileRecord {
    std::string path;
    std::string display;
    std::string_view name_space = "file";
};

// The parsing state of one .env file. `buffer` is the loading run's value buffer, reused for every file.
struct EnvParser {
    std::string_view contents;
    std::string& buffer;
    size_t position = 0;

    static bool is_whitespace(uint8_t c) { return (c >= 9 && c <= 13) || c == ' ' || c == 0xA0; }
    void skip_whitespace();
};

// What a command's set-up asks of the loader (the command line fills it in).
struct EnvLoadRequest {
    EnvHandling::Kind handling = EnvHandling::load;
    bool test_runner = false;          // the test runner always loads the test set
    bool options_select_production = false;
    bool options_fix_mode = false;     // the options fixed the mode: NODE_ENV=production does not change it
    std::vector<std::string> env_files;   // --env-file values; each may hold several names separated by ","
    bool skip_standard_files = false;  // --no-env-file
    const char* top_level_directory = ".";
};

class EnvLoader {
public:
    // The S3 client's defaults. The secret texts are zeroed before they are freed.
    struct S3Credentials {
        std::string access_key_id;
        std::string secret_access_key;
        std::string region;
        std::string endpoint;
        std::string bucket;
        std::string session_token;
        bool insecure_http = false;
        S3Credentials() = default;
        S3Credentials(const S3Credentials&) = delete;
        S3Credentials& operator=(const S3Credentials&) = delete;
        ~S3Credentials();
    };

    // The standard file names, in slot order.
    static constexpr std::array<std::string_view, 8> standard_files = {
        ".env.local", ".env.development", ".env.production", ".env.test",
        ".env.development.local", ".env.production.local", ".env.test.local", ".env",
    };
    enum class Mode : uint8_t { development, production, test };

    explicit EnvLoader(EnvMap& map) : m_map(&map) {}
    // The process-wide loader over EnvMap::process().
    static EnvLoader& process();

    EnvMap& map() { return *m_map; }
    const EnvMap& map() const { return *m_map; }

    // Copies the process environment (`environ` when null) into the map, once per loader.
    void load_process(char** environment = nullptr);

    // Setting questions; all exact and case-sensitive. A leading "$" on a name is dropped.
    std::optional<std::string_view> lookup_reference(std::string_view name) const;
    // Exists and is none of "", "0", "false", two double quotes, two single quotes.
    bool is_set(std::string_view name) const;
    // None when unset; false for "", "0", "NO", "OFF", "false" exactly; true otherwise.
    std::optional<bool> get_bool(std::string_view name) const;
    // KIV_ENV when it exists (even empty), else NODE_ENV.
    std::optional<std::string_view> get_mode() const;
    bool is_ci() const;
    // False when NODE_TLS_REJECT_UNAUTHORIZED is exactly "false" or "0"; computed once.
    bool reject_unauthorized();

    // The mode of a command's set-up.
    Mode choose_mode(const EnvLoadRequest& request) const;
    static std::span<const std::string_view> files_of_mode(Mode mode);

    // A command's set-up: the process environment, then (unless handling says otherwise) the mode's
    // standard files or the explicit files, then the one-line list of loaded files. Returns
    // AnyError::none, or the code of an error that stopped the loading (files loaded before stay).
    AnyErrorCode load_for_command(const EnvLoadRequest& request);
    // The package manager loads the production set in every mode.
    AnyErrorCode load_for_package_manager(const char* top_level_directory = ".");

    // Loads one standard file when the listing holds it and it was not loaded before.
    AnyErrorCode load_default_file(const DirectoryListing& listing, std::string_view name, std::string& buffer);
    // Loads explicitly named files, the last entry first.
    AnyErrorCode load_env_files(std::span<const std::string> entries, std::string& buffer);

    struct ReadResult {
        enum Kind : uint8_t { empty, contents, reportable_error, error } kind = empty;
        std::string bytes;
        SysError sys_error;               // for reportable_error
        AnyErrorCode code = AnyError::none;   // for error
        int errnum = 0;                       // for error: the number behind the code
    };
    static ReadResult read_file(Fd fd);

    // Parses one file's contents into the map and expands the references of the variables it added;
    // `keep` leaves "$NAME" as written, as node's process.loadEnvFile does.
    enum class References : uint8_t { expand, keep };
    void parse_and_expand(std::string_view contents, std::string& buffer, References references = References::expand);
    // The value with its "$NAME", "${NAME}" and "${NAME:-default}" references replaced. False when
    // nothing changes (the value stays); otherwise the result is in `buffer`.
    static bool expand_references(std::string& buffer, const EnvMap& map, std::string_view value);

    // The slot of a standard name; any other name is an internal error.
    size_t slot_for_file(std::string_view name) const;
    bool is_loaded(std::string_view name) const;
    size_t loaded_file_count() const;
    // The list part of the loaded-files line: "\".env.local\", \".env\"" (dim when `colors`).
    std::string loaded_files_text(bool colors) const;
    // Prints the elapsed time and the list on standard error, unless no file was loaded.
    void print_loaded_files(uint64_t start_realtime_ns);

    // Proxy, S3 and tool settings (env_settings.cpp).
    // The proxy for a request: plain HTTP reads http_proxy then HTTP_PROXY, HTTPS the https pair;
    // none when unset, empty, "" or '', unparsable, or excluded by the no-proxy list (when a hostname
    // is given).
    std::optional<EnvUrl> get_http_proxy(bool is_http, std::optional<std::string_view> hostname,
                                         std::string_view host) const;
    bool is_no_proxy(std::optional<std::string_view> hostname, std::string_view host) const;
    bool has_http_proxy() const;
    // S3_* then AWS_* defaults, read once.
    const S3Credentials& get_s3_credentials();
    // A Node.js executable: NODE, npm_node_execpath, else "node" along PATH. The path is written into
    // `buffer` (a path buffer of PATH_MAX bytes) NUL-terminated.
    std::optional<std::string_view> find_node(std::string_view fallback_directory, std::span<char, plat::path_max> buffer) const;
    // Sets NODE and npm_node_execpath (from `path`, the cached path, or find_node). False when none.
    bool set_node_path(std::string_view fallback_directory, std::string_view path);
    // Once per process: ccache as the CMake compiler launcher, unless those variables exist.
    void use_ccache();

    // Silences the list of loaded files and the file error messages.
    bool quiet = false;
    // Directory the .env files are opened in; the current directory by default.
    Fd base_directory = fd_none;
    // When set, the loader's messages are appended here instead of standard error (the elapsed time
    // of the loaded-files line is then left out); for tests.
    std::string* message_sink = nullptr;

private:
    void print_file_error(int errnum, std::string_view name);
    void write_message(std::string_view text);
    AnyErrorCode load_file_contents(Fd fd, std::string_view name, std::string& buffer, bool& loaded);
    AnyErrorCode load_explicit_file(std::string_view name, std::string& buffer);
    Maybe<Fd> open_file(std::string_view name) const;

    // Explicitly named files already processed, in order; names exactly as the caller passed them.
    std::vector<std::string> m_loaded_files;
    std::unordered_set<std::string> m_loaded_file_set;
    std::array<std::optional<EnvFileRecord>, 8> m_slots;
    EnvMap* m_map;
    bool m_process_loaded = false;
    uint8_t m_reject_unauthorized = 2;   // 2 = not yet read

    S3Credentials m_s3_credentials;
    uint8_t m_s3_state = 2;   // 2 until read; then the endpoint's plain-HTTP flag
};

} // namespace kiv
