/*
 * Checks a package name, first as a whole and then by its parts, and returns the first problem
 * found as a message; a scoped name is split at its first slash, and part_problem holds both
 * halves to the same rules.
 */
#include "install/package_name.h"

namespace kiv::install {

namespace {

// The bytes a URL component keeps as they are (those encodeURIComponent leaves alone), so the name
// is the same in a registry path, a folder name and package.json.
bool url_friendly(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.'
        || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
}

std::optional<std::string> part_problem(std::string_view part, std::string_view what)
{
    if (part.empty())
        return std::string(what) + " cannot be empty";
    // Tested apart from the other characters because url_friendly accepts a period further in, as
    // in lodash.get.
    if (part.front() == '.')
        return std::string(what) + " cannot start with a period";
    for (char c : part) {
        if (!url_friendly(c))
            return std::string(what) + " can only contain URL-friendly characters";
    }
    return std::nullopt;
}

}

std::optional<std::string> package_name_problem(std::string_view name)
{
    if (name.empty())
        return std::string("name length must be greater than zero");
    // Relies on the empty check above, since front() and back() of an empty view are undefined.
    if (name.front() == ' ' || name.back() == ' ')
        return std::string("name cannot contain leading or trailing spaces");
    if (name == "node_modules" || name == "favicon.ico")
        return std::string("name is reserved: ") + std::string(name);
    if (name.front() == '@') {
        const size_t slash = name.find('/');
        if (slash == std::string_view::npos)
            return std::string("a scoped name must have the form @scope/name");
        // For "@a/b/c" the scope is "a" and the rest "b/c", whose slash is then refused; "@/b"
        // fails with an empty scope.
        if (auto problem = part_problem(name.substr(1, slash - 1), "scope"))
            return problem;
        return part_problem(name.substr(slash + 1), "name");
    }
    return part_problem(name, "name");
}

}
