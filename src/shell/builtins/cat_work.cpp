/*
 * Turns a first argument that starts with a dash into cat's error message, as no option is
 * accepted.
 */
#include "shell/builtins/cat_work.h"

#include "shell/builtins/builtin_texts.h"

namespace kiv::shell {

std::string check_cat_args(std::span<const std::string_view> args)
{
    if (args.empty() || args[0].empty() || args[0][0] != '-')
        return {};
    std::string_view arg = args[0];
    if (arg.size() == 1)
        return builtin_message("cat", [](std::string& out) { append_illegal_option(out, "-"); });
    switch (arg[1]) {
    case 'b': case 'e': case 'n': case 's': case 't': case 'u': case 'v': {
        // Just the first letter is named, so "-nb" is reported as "-n".
        char option[2] = { '-', arg[1] };
        return builtin_message("cat", [&](std::string& out) { append_unsupported_option(out, std::string_view(option, 2)); });
    }
    default:
        // This form drops the dash but keeps the rest, so "-xy" is reported as "xy".
        return builtin_message("cat", [&](std::string& out) { append_illegal_option(out, arg.substr(1)); });
    }
}

} // namespace kiv::shell
