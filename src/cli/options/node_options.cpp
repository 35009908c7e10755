/*
 * Turns a NODE_OPTIONS string into option words and checks option words for a forbidden pair. read
 * first has split break the text at unquoted spaces, then checks each option's name against a
 * sorted list and writes it in one spelling, joining a long option to its value. The first bad
 * word ends the work with a message instead of a partial list. conflict is a separate pass over
 * words its caller supplies and shares no state with read.
 */
#include "cli/options/node_options.h"

#include "node/environment_flags.h"

#include <algorithm>
#include <array>
#include <span>

namespace kiv::cli::node_options {

namespace {

// The engine options among the allowed ones take a value only after "=".
constexpr auto& allowed_options = node::environment_flags;

// Node's own options among them that take a value, given after "=" or as the next word.
constexpr std::array value_options = std::to_array<std::string_view>({
    "allow-fs-read", "allow-fs-write", "conditions", "debug-port", "diagnostic-dir", "disable-warning",
    "dns-result-order", "es-module-specifier-resolution", "experimental-default-type", "experimental-loader",
    "experimental-policy", "experimental-specifier-resolution", "heap-prof-dir", "heap-prof-interval",
    "heap-prof-name", "heapsnapshot-near-heap-limit", "heapsnapshot-signal", "icu-data-dir", "import",
    "input-type", "inspect-port", "inspect-publish-uid", "loader", "max-http-header-size",
    "network-family-autoselection-attempt-timeout", "openssl-config", "policy-integrity", "redirect-warnings",
    "report-dir", "report-directory", "report-filename", "report-signal", "require", "secure-heap",
    "secure-heap-min", "snapshot-blob", "test-reporter", "test-reporter-destination", "test-shard", "title",
    "tls-cipher-list", "tls-keylog", "trace-event-categories", "trace-event-file-pattern",
    "trace-require-module", "unhandled-rejections", "use-largepages", "v8-pool-size", "watch-path",
});

// listed uses a binary search, which can miss names in an unsorted list. An entry added out of
// order stops the build here.
static_assert(std::is_sorted(allowed_options.begin(), allowed_options.end()));
static_assert(std::is_sorted(value_options.begin(), value_options.end()));

bool listed(std::span<const std::string_view> sorted, std::string_view name)
{
    return std::binary_search(sorted.begin(), sorted.end(), name);
}

// Node's splitting: spaces end a word outside double quotes; inside them a backslash takes the next
// byte as it is. An unclosed quote is an error.
std::expected<std::vector<std::string>, std::string> split(std::string_view value)
{
    // The value --title="a b" "" gives two words: --title=a b, and an empty one. The quotes
    // themselves are dropped, and a quoted part joins the text around it.
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    // Set by a quote, so that "" counts as a word although it adds no bytes, while a run of spaces
    // adds none.
    bool started = false;
    for (size_t i = 0; i < value.size(); i++) {
        char c = value[i];
        // A backslash that is the last byte has nothing to escape and is kept as text; outside
        // quotes a backslash is always plain text.
        if (quoted && c == '\\' && i + 1 < value.size()) {
            word += value[++i];
        } else if (c == '"') {
            quoted = !quoted;
            started = true;
        } else if (c == ' ' && !quoted) {
            if (started || !word.empty())
                words.push_back(std::move(word));
            // The move leaves the string in an unspecified state, so it is cleared before the next
            // word is built.
            word.clear();
            started = false;
        } else {
            word += c;
        }
    }
    if (quoted)
        return std::unexpected(std::string("invalid value for NODE_OPTIONS (unterminated string)"));
    if (started || !word.empty())
        words.push_back(std::move(word));
    return words;
}

}

std::expected<std::vector<std::string>, std::string> read(std::string_view value)
{
    auto words = split(value);
    if (!words)
        return std::unexpected(words.error());
    std::vector<std::string> options;
    for (size_t i = 0; i < words->size(); i++) {
        const std::string& word = (*words)[i];
        // Drops empty words, a lone dash and plain words, including one that follows an option not
        // known to take a value.
        if (word.size() < 2 || word[0] != '-')
            continue;
        // -r and -C are the short forms node takes here, each with its value as the next word.
        if (word[1] != '-') {
            // The match is exact, so a value glued on, as in -rfoo, is refused.
            if (word != "-r" && word != "-C")
                return std::unexpected(word + " is not allowed in NODE_OPTIONS");
            if (i + 1 >= words->size())
                return std::unexpected(word + " requires an argument");
            options.push_back(word);
            // The value stays a separate word here, unlike that of a long option. Advancing i
            // keeps it from being read as an option, even when it starts with a dash.
            options.push_back((*words)[++i]);
            continue;
        }
        size_t equals = word.find('=');
        // For --report_dir=a_b, equals is 12 and the name is the 10 characters from index 2. Only
        // the name has its underscores replaced, giving --report-dir=a_b.
        std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        std::replace(name.begin(), name.end(), '_', '-');
        // The message quotes the word as written, up to and including "=", and leaves the value
        // out.
        if (!listed(allowed_options, name))
            return std::unexpected(word.substr(0, equals == std::string::npos ? word.size() : equals + 1) + " is not allowed in NODE_OPTIONS");
        std::string option = "--" + name;
        if (equals != std::string::npos) {
            option += word.substr(equals);
        } else if (listed(value_options, name)) {
            if (i + 1 >= words->size())
                return std::unexpected(option + " requires an argument");
            // The next word is taken whatever it looks like: --title --x becomes --title=--x.
            option += "=" + (*words)[++i];
        }
        options.push_back(std::move(option));
    }
    return options;
}

std::string conflict(std::span<const std::string_view> words)
{
    // The last mention of a switch decides: --tls-min-v1.3 followed by --no-tls-min-v1.3 leaves
    // min_13 false.
    bool min_13 = false, max_12 = false;
    for (std::string_view word : words) {
        if (word.size() < 2 || word[0] != '-')
            break;
        bool on = !word.starts_with("--no-");
        // Skips the 2 characters of "--" or the 5 of "--no-", so both forms compare against the
        // same name.
        std::string_view name = word.substr(on ? 2 : 5);
        if (name == "tls-min-v1.3")
            min_13 = on;
        else if (name == "tls-max-v1.2")
            max_12 = on;
    }
    if (min_13 && max_12)
        return "either --tls-min-v1.3 or --tls-max-v1.2 can be used, not both";
    return {};
}

}
