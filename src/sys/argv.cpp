#include "sys/argv.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kiv {

uint64_t program_argc = 0;
char** program_argv = nullptr;

namespace argv {

namespace {

std::vector<std::string>* raw_arguments;
std::vector<std::string>* owned_arguments;
std::vector<std::string_view>* argument_list;
size_t inserted_options = 0;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}

const std::vector<std::string>& raw_list()
{
    static std::once_flag once;
    std::call_once(once, [] {
        raw_arguments = new std::vector<std::string>;
        for (uint64_t i = 0; program_argv && i < program_argc; i++)
            raw_arguments->emplace_back(program_argv[i] ? program_argv[i] : "");
    });
    return *raw_arguments;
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
                    end = after;
                } else if (value[after] == '\'' || value[after] == '"') {
                    size_t close = value.find(value[after], after + 1);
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
                i += 2;
                continue;
            }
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
        words.push_back(std::move(word));
    }
    return words;
}

const std::vector<std::string_view>& init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        owned_arguments = new std::vector<std::string>(raw_list());
        if (const char* options = std::getenv("KIV_OPTIONS")) {
            std::vector<std::string> words = split_options(options);
            size_t at = owned_arguments->empty() ? 0 : 1;
            owned_arguments->insert(owned_arguments->begin() + long(at), words.begin(), words.end());
            inserted_options = words.size();
        }
        argument_list = new std::vector<std::string_view>;
        argument_list->reserve(owned_arguments->size());
        for (const std::string& argument : *owned_arguments)
            argument_list->emplace_back(argument);
    });
    return *argument_list;
}

size_t options_count() { return inserted_options; }

}

}
