#pragma once
// Cached environment switches: single variables read from the process environment (getenv) the first
// time they are asked for, parsed once and answered from the cache for the rest of the process.
// They deliberately do not see the EnvMap: a variable that only a .env file defines never reaches them.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv {

namespace env_switch {

// Boolean cache states.
inline constexpr uint8_t bool_unread = 0;
inline constexpr uint8_t bool_unset = 1;
inline constexpr uint8_t bool_false = 2;
inline constexpr uint8_t bool_true = 3;

// Number cache markers; every other word is a parsed value (read as unsigned).
inline constexpr int64_t number_unread = -1;
inline constexpr int64_t number_unset = -2;

// True for the false words of the switches: the empty value and, ignoring ASCII case, "0", "no", "off",
// "false" (the whole value must match). Everything else, "00" or " 0" included, is true.
bool is_false_word(std::string_view value);

// The boolean cache state of a getenv result (null = not set).
uint8_t parse_bool(const char* value);

// Parses a switch number: optional "+"/"-", decimal digits with "_" allowed between them (not first or
// last), "-" only for zero, and below 2^64 - 2 (the two highest words are the cache markers).
std::optional<uint64_t> parse_number(std::string_view text);

struct NumberDescriptor {
    std::optional<uint64_t> empty_value;   // what an empty value stands for; none: as unset
    bool accepts_bool_words;               // an invalid number falls back to the boolean words (0 or 1)
    uint64_t default_value;                // answered when unset or invalid (ignored when optional)
};

// The cache word of a getenv result (null = not set) for a number switch.
int64_t parse_number_word(const char* value, const NumberDescriptor& descriptor);

// A two- or three-state boolean switch.
class BoolSwitch {
public:
    explicit constexpr BoolSwitch(const char* name) : m_name(name) {}
    // Two-state reading: unset is false.
    bool get() { return state() == bool_true; }
    // Three-state reading: none when the variable is not set.
    std::optional<bool> get3()
    {
        uint8_t s = state();
        if (s == bool_unset)
            return std::nullopt;
        return s == bool_true;
    }
    const char* name() const { return m_name; }

private:
    uint8_t state()
    {
        uint8_t s = m_cache.load(std::memory_order_relaxed);
        return s != bool_unread ? s : read();
    }
    uint8_t read();
    const char* m_name;
    std::atomic<uint8_t> m_cache { bool_unread };
};

class NumberSwitch {
public:
    constexpr NumberSwitch(const char* name, NumberDescriptor descriptor) : m_name(name), m_descriptor(descriptor) {}
    // The cached word: number_unset, or the value.
    int64_t word()
    {
        int64_t w = m_cache.load(std::memory_order_relaxed);
        return w != number_unread ? w : read();
    }
    // None when unset (or invalid without the boolean fallback).
    std::optional<uint64_t> get_optional()
    {
        int64_t w = word();
        if (w == number_unset)
            return std::nullopt;
        return static_cast<uint64_t>(w);
    }
    // The value, or the descriptor's default.
    uint64_t get()
    {
        int64_t w = word();
        return w == number_unset ? m_descriptor.default_value : static_cast<uint64_t>(w);
    }
    const char* name() const { return m_name; }

private:
    int64_t read();
    const char* m_name;
    NumberDescriptor m_descriptor;
    std::atomic<int64_t> m_cache { number_unread };
};

// A string switch: a view into the process environment, nothing copied.
class StringSwitch {
public:
    explicit constexpr StringSwitch(const char* name) : m_name(name) {}
    std::optional<std::string_view> get()
    {
        int64_t length = m_length.load(std::memory_order_acquire);
        if (length == -1)
            length = read();
        if (length == -2)
            return std::nullopt;
        return std::string_view(m_pointer.load(std::memory_order_relaxed), static_cast<size_t>(length));
    }
    const char* name() const { return m_name; }

private:
    int64_t read();
    const char* m_name;
    std::atomic<const char*> m_pointer { nullptr };
    std::atomic<int64_t> m_length { -1 };   // -1 unread, -2 unset; published after the pointer
};

} // namespace env_switch

// The table of switches. Each getter is named after its variable; after the first read it costs one
// load and a compare, so the switch records are inline variables and the getters inline functions.
#define KIV_BOOL_SWITCHES(X) \
    X(CLAUDECODE) \
    X(DO_NOT_TRACK) \
    X(RUNNER_DEBUG) \
    X(GITHUB_ACTIONS) \
    X(CURSOR_TRACE_ID) \
    X(IS_KIV_AUTO_UPDATE) \
    X(NODE_USE_SYSTEM_CA) \
    X(KIV_AGENT_RULE_DISABLED) \
    X(CURSOR_AGENT_RULE_DISABLED) \
    X(KIV_FEATURE_FLAG_NO_ORPHANS) \
    X(NODE_PRESERVE_SYMLINKS_MAIN) \
    X(KIV_DEBUG_TEST_TEXT_LOCKFILE) \
    X(CLAUDE_CODE_AGENT_RULE_DISABLED) \
    X(REPL_ID) \
    X(NO_COLOR) \
    X(KIV_BE_KIV) \
    X(KIV_INSTRUMENTS) \
    X(NODE_NO_WARNINGS) \
    X(KIV_DESTRUCT_VM_ON_EXIT) \
    X(KIV_INTERNAL_KIVX_INSTALL) \
    X(KIV_NO_CODESIGN_MACHO_BINARY) \
    X(KIV_FEATURE_FLAG_DISABLE_IPV4) \
    X(KIV_FEATURE_FLAG_DISABLE_IPV6) \
    X(KIV_FEATURE_FLAG_FORCE_IO_POOL) \
    X(KIV_DISABLE_SOURCE_CODE_PREVIEW) \
    X(KIV_FEATURE_FLAG_DISABLE_IO_POOL) \
    X(KIV_FEATURE_FLAG_DISABLE_DNS_CACHE) \
    X(KIV_FEATURE_FLAG_DISABLE_ADDRCONFIG) \
    X(KIV_FEATURE_FLAG_DISABLE_SOURCE_MAPS) \
    X(KIV_ENABLE_EXPERIMENTAL_SHELL_BUILTINS) \
    X(KIV_FEATURE_FLAG_DISABLE_INSTALL_INDEX) \
    X(KIV_INTERNAL_SUPPRESS_CRASH_IN_KIV_RUN) \
    X(KIV_INTERNAL_SUPPRESS_CRASH_ON_UV_STUB) \
    X(KIV_FEATURE_FLAG_DISABLE_IGNORE_SCRIPTS) \
    X(KIV_FEATURE_FLAG_FORCE_WINDOWS_JUNCTIONS) \
    X(KIV_DISABLE_SLOW_LIFECYCLE_SCRIPT_LOGGING) \
    X(KIV_FEATURE_FLAG_DISABLE_ASYNC_TRANSPILER) \
    X(KIV_INTERNAL_SUPPRESS_CRASH_ON_NAPI_ABORT) \
    X(KIV_DISABLE_TRANSPILED_SOURCE_CODE_PREVIEW) \
    X(KIV_FEATURE_FLAG_DISABLE_DNS_CACHE_LIBINFO) \
    X(KIV_FEATURE_FLAG_DISABLE_STREAMING_INSTALL) \
    X(KIV_FEATURE_FLAG_EXPERIMENTAL_HTTP2_CLIENT) \
    X(KIV_FEATURE_FLAG_EXPERIMENTAL_HTTP3_CLIENT) \
    X(KIV_FEATURE_FLAG_LAST_MODIFIED_PRETEND_304) \
    X(KIV_FEATURE_FLAG_DISABLE_SPAWNSYNC_FAST_PATH) \
    X(KIV_FEATURE_FLAG_DISABLE_SQL_AUTO_PIPELINING) \
    X(KIV_FEATURE_FLAG_DISABLE_REDIS_AUTO_PIPELINING) \
    X(KIV_FEATURE_FLAG_DISABLE_ISOLATION_SOURCE_CACHE) \
    X(KIV_INTERNAL_SUPPRESS_CRASH_ON_PROCESS_KILL_SELF) \
    X(KIV_FEATURE_FLAG_DISABLE_NATIVE_DEPENDENCY_LINKER)

#define KIV_BOOL3_SWITCHES(X) \
    X(KIV_ENABLE_CRASH_REPORTING) \
    X(CI) \
    X(KIV_ASSUME_PERFECT_INCREMENTAL)

#define KIV_STRING_SWITCHES(X) \
    X(NODE_CHANNEL_FD) \
    X(XDG_CONFIG_HOME) \
    X(GITHUB_REPOSITORY) \
    X(KIV_INSPECT_PRELOAD) \
    X(KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING) \
    X(HOME) \
    X(SHELL)

namespace env_var {

namespace detail {
#define KIV_DECLARE_SWITCH(name) inline env_switch::BoolSwitch name { #name };
KIV_BOOL_SWITCHES(KIV_DECLARE_SWITCH)
KIV_BOOL3_SWITCHES(KIV_DECLARE_SWITCH)
#undef KIV_DECLARE_SWITCH
#define KIV_DECLARE_SWITCH(name) inline env_switch::StringSwitch name { #name };
KIV_STRING_SWITCHES(KIV_DECLARE_SWITCH)
#undef KIV_DECLARE_SWITCH
inline env_switch::NumberSwitch FORCE_COLOR { "FORCE_COLOR", { 1, true, 0 } };
inline env_switch::NumberSwitch KIV_CONFIG_HTTP_IDLE_TIMEOUT { "KIV_CONFIG_HTTP_IDLE_TIMEOUT", { std::nullopt, false, 300 } };
inline env_switch::NumberSwitch KIV_INSTALL_STREAMING_MIN_SIZE { "KIV_INSTALL_STREAMING_MIN_SIZE", { std::nullopt, false, 2097152 } };
inline env_switch::NumberSwitch KIV_CONFIG_DNS_TIME_TO_LIVE_SECONDS { "KIV_CONFIG_DNS_TIME_TO_LIVE_SECONDS", { std::nullopt, false, 30 } };
} // namespace detail

#define KIV_DEFINE_GETTER(name) inline bool name() { return detail::name.get(); }
KIV_BOOL_SWITCHES(KIV_DEFINE_GETTER)
#undef KIV_DEFINE_GETTER
#define KIV_DEFINE_GETTER(name) inline std::optional<bool> name() { return detail::name.get3(); }
KIV_BOOL3_SWITCHES(KIV_DEFINE_GETTER)
#undef KIV_DEFINE_GETTER
#define KIV_DEFINE_GETTER(name) inline std::optional<std::string_view> name() { return detail::name.get(); }
KIV_STRING_SWITCHES(KIV_DEFINE_GETTER)
#undef KIV_DEFINE_GETTER

// FORCE_COLOR: none when unset; the empty value is 1; a non-number is 0 for a false word, else 1.
inline std::optional<uint64_t> FORCE_COLOR() { return detail::FORCE_COLOR.get_optional(); }
inline uint64_t KIV_CONFIG_HTTP_IDLE_TIMEOUT() { return detail::KIV_CONFIG_HTTP_IDLE_TIMEOUT.get(); }
inline uint64_t KIV_INSTALL_STREAMING_MIN_SIZE() { return detail::KIV_INSTALL_STREAMING_MIN_SIZE.get(); }
inline uint64_t KIV_CONFIG_DNS_TIME_TO_LIVE_SECONDS() { return detail::KIV_CONFIG_DNS_TIME_TO_LIVE_SECONDS.get(); }

} // namespace env_var

} // namespace kiv
