/*
 * Builds the process argument list on first use. Control runs from `init` through `raw_list`,
 * which copies `program_argv`, to `build`, which inserts the words that `split_options` cuts from
 * `KIV_OPTIONS`. Two publish-once cells hold the raw and the finished list, so `program_argc` and
 * `program_argv` must be set before the first call; later changes to them or to the environment
 * have no effect on a published list.
 */
#include "sys/argv.h"

#include "base/once_value.h"

#include <cstdlib>
#include <cstring>

namespace kiv {

uint64_t program_argc = 0;
char** program_argv = nullptr;

namespace argv {

namespace {

// The views point into `owned`, so any change to `owned` must be followed by `make_views`.
struct ArgumentList {
    std::vector<std::string> owned;   // NUL-terminated copies
    std::vector<std::string_view> views;
    size_t options_count = 0;

    ArgumentList() = default;
    // Short strings live inside their std::string, so the views are made again after a move.
    ArgumentList(ArgumentList&& other) noexcept : owned(std::move(other.owned)), options_count(other.options_count) { make_views(); }
    void make_views()
    {
        views.clear();
        views.reserve(owned.size());
        for (const std::string& argument : owned)
            views.emplace_back(argument);
    }
};

// `constinit` rules out run-time initialization, so both cells can be used even while other static
// objects are being constructed.
constinit OnceValue<std::vector<std::string>> raw_arguments;
constinit OnceValue<ArgumentList> argument_list;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

ArgumentList build(const std::vector<std::string>& raw, const char* options);

}

const std::vector<std::string>& raw_list()
{
    return raw_arguments.get([] {
        std::vector<std::string> list;
        list.reserve(program_argv ? program_argc : 0);
        // A null entry becomes an empty string, which keeps the count and the positions of the
        // others.
        for (uint64_t i = 0; program_argv && i < program_argc; i++)
            list.emplace_back(program_argv[i] ? program_argv[i] : "");
        return list;
    });
}

std::vector<std::string> split_options(std::string_view value)
{
    std::vector<std::string> words;
    size_t i = 0;
    size_t n = value.size();
    while (true) {
        while (i < n && is_space(value[i]))
            i++;
        if (i >= n)
            break;
        if (value.substr(i).starts_with("--")) {
            size_t start = i;
            size_t stop = i;
            while (stop < n && !is_space(value[stop]) && value[stop] != '=')
                stop++;
            if (stop >= n) {
                words.emplace_back(value.substr(start));
                i = n;
                continue;
            }
            if (value[stop] == '=') {
                size_t after = stop + 1;
                size_t end;
                if (after >= n) {
                    // The value is empty: `--name=` at the very end keeps its `=`.
                    end = after;
                } else if (value[after] == '\'' || value[after] == '"') {
                    size_t close = value.find(value[after], after + 1);
                    // Without a closing quote the value takes the rest of the input.
                    end = close == std::string_view::npos ? n : close + 1;
                } else {
                    end = after;
                    while (end < n && !is_space(value[end]))
                        end++;
                }
                words.emplace_back(value.substr(start, end - start));
                i = end;
                continue;
            }
            // Stopped by white space: a quoted value after it belongs to the option.
            size_t look = stop;
            while (look < n && is_space(value[look]))
                look++;
            if (look < n && (value[look] == '\'' || value[look] == '"')) {
                size_t close = value.find(value[look], look + 1);
                size_t end = close == std::string_view::npos ? n : close + 1;
                // The white space stays in the word too: `--name 'a b'` is one word.
                words.emplace_back(value.substr(start, end - start));
                i = end;
            } else {
                words.emplace_back(value.substr(start, stop - start));
                i = stop;
            }
            continue;
        }
        std::string word;
        char quote = 0;
        while (i < n) {
            char c = value[i];
            if (c == '\\') {
                if (i + 1 < n)
                    word += value[i + 1];
                // A backslash at the very end adds nothing and leaves `i` at n + 1, so the loops
                // test with `<` and `>=`, not equality.
                i += 2;
                continue;
            }
            // Inside quotes white space and the other quote character are literal, but a backslash
            // still escapes.
            if (quote) {
                if (c == quote)
                    quote = 0;
                else
                    word += c;
                i++;
                continue;
            }
            if (c == '"' || c == '\'') {
                quote = c;
                i++;
                continue;
            }
            if (is_space(c))
                break;
            word += c;
            i++;
        }
        // Pushed even when empty, so `""` yields an empty argument.
        words.push_back(std::move(word));
    }
    return words;
}

namespace {

ArgumentList build(const std::vector<std::string>& raw, const char* options)
{
    ArgumentList list;
    list.owned = raw;
    if (options) {
        std::vector<std::string> words = split_options(options);
        // After the program name; with no arguments at all (not even a name), at the start.
        size_t at = list.owned.empty() ? 0 : 1;
        // {kiv, run} with the option `--x` becomes {kiv, --x, run}.
        list.owned.insert(list.owned.begin() + long(at), words.begin(), words.end());
        list.options_count = words.size();
    }
    // Only now, because the insertion above can move the strings.
    list.make_views();
    return list;
}

}

const std::vector<std::string_view>& init()
{
    // Once published, the environment is neither read nor split again.
    if (argument_list.is_ready())
        return argument_list.value().views;
    // Two threads may build a list at once; the first one published is kept, the other dropped.
    return argument_list.publish(build(raw_list(), std::getenv("KIV_OPTIONS"))).views;
}

size_t options_count() { return argument_list.is_ready() ? argument_list.value().options_count : 0; }

// Leaves the published lists alone, so it can be called with any input and at any time.
std::vector<std::string> with_options(const std::vector<std::string>& raw, const char* options, size_t* options_count)
{
    ArgumentList list = build(raw, options);
    if (options_count)
        *options_count = list.options_count;
    return std::move(list.owned);
}

}

}
