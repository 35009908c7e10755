/*
 * Splits and trims paths by scanning for separators and narrowing string views; the functions that
 * return std::string build new text instead. Which bytes separate differs by function: some stop
 * only at '/', others also at '\', so they are not interchangeable on Windows paths. The work is
 * purely textual: no file is looked up and ".." is not resolved.
 */
#include "sys/path_name.h"

namespace kiv {

namespace {

inline bool is_separator(char c) { return c == '/' || c == '\\'; }
inline bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

} // namespace

// Splits at the last '/' that is not trailing, then at the last dot of what follows: "a/b.c" has
// its slash at 1, giving dir "a", base "b" and ext ".c". A leading dot counts too, so ".bashrc"
// has an empty base and ext ".bashrc", unlike in path::extension.
PathName PathName::init(std::string_view path)
{
    PathName name;
    size_t prefix = 0;
    // Setting the drive aside leaves its separator at the start of rest, so "C:/x" finds slash 0
    // and dir becomes "C:".
    if (path.size() >= 3 && path[1] == ':' && is_ascii_letter(path[0]) && is_separator(path[2]))
        prefix = 2;
    const std::string_view rest = path.substr(prefix);

    size_t end = rest.size();
    while (end > 0 && rest[end - 1] == '/')
        --end;
    const size_t slash = rest.substr(0, end).rfind('/');

    std::string_view base_text;
    if (slash != std::string_view::npos) {
        name.dir = path.substr(0, prefix + slash);
        base_text = rest.substr(slash + 1, end - slash - 1);
    } else {
        base_text = path;
    }

    const size_t dot = base_text.rfind('.');
    if (dot != std::string_view::npos) {
        name.base = base_text.substr(0, dot);
        name.ext = base_text.substr(dot);
    } else {
        name.base = base_text;
    }
    // When no split was made, the base of "foo/" still holds its trailing '/'. The size test
    // leaves a lone "/" as it is.
    if (name.base.size() >= 2 && is_separator(name.base.back()))
        name.base.remove_suffix(1);

    name.filename = name.dir.empty() ? path : path.substr(name.dir.size() + 1);
    return name;
}

// Looks one level up only: "lib/pkg/index.js" gives "pkg". The second init also drops an extension
// from the directory's name.
std::string_view PathName::non_index_base(const PathName& name)
{
    if (name.base == "index" && !name.dir.empty())
        return PathName::init(name.dir).base;
    return name.base;
}

std::string_view path_dirname(std::string_view path)
{
    for (;;) {
        const size_t slash = path.rfind('/');
        if (slash == std::string_view::npos)
            return {};
        // Tested before the trailing-slash case, because "/" meets both conditions and would
        // otherwise shrink to nothing.
        if (slash == 0)
            return path.substr(0, 1);
        if (slash == path.size() - 1) {
            path.remove_suffix(1);
            continue;
        }
        return path.substr(0, slash);
    }
}

namespace path {

std::string_view basename(std::string_view path)
{
    if (path.empty())
        return path;
    size_t end = path.size();
    while (end > 0 && is_separator(path[end - 1]))
        --end;
    // The input held nothing but separators; the answer is a literal, not a view into the input.
    if (end == 0)
        return "/";
    const std::string_view trimmed = path.substr(0, end);
    const size_t last = trimmed.find_last_of("/\\");
    return last == std::string_view::npos ? trimmed : trimmed.substr(last + 1);
}

std::string_view basename_posix(std::string_view path)
{
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/')
        --end;
    const std::string_view trimmed = path.substr(0, end);
    const size_t last = trimmed.rfind('/');
    return last == std::string_view::npos ? trimmed : trimmed.substr(last + 1);
}

std::string_view extension(std::string_view path)
{
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/')
        --end;
    // Narrowing to the last component first keeps the dot in "a.b/c" from counting.
    std::string_view component = path.substr(0, end);
    const size_t slash = component.rfind('/');
    if (slash != std::string_view::npos)
        component = component.substr(slash + 1);
    const size_t dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return component.substr(dot);
}

std::string_view trim_trailing_separators(std::string_view path)
{
    size_t end = path.size();
    while (end > 1 && is_separator(path[end - 1]))
        --end;
    return path.substr(0, end);
}

std::string_view trim_leading_separators(std::string_view path)
{
    size_t start = 0;
    while (start < path.size() && path[start] == '/')
        ++start;
    return path.substr(start);
}

// Copies segment by segment with a '/' after each, so "/a//b" becomes "/a/b/". Empty input stays
// empty, and a '\' between other bytes is copied like any other.
std::string to_directory_path(std::string_view path)
{
    const std::string_view trimmed = trim_trailing_separators(path);
    std::string result;
    result.reserve(trimmed.size() + 2);
    size_t i = 0;
    if (!trimmed.empty() && trimmed[0] == '/') {
        result.push_back('/');
        i = 1;
    }
    while (i < trimmed.size()) {
        if (trimmed[i] == '/') {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < trimmed.size() && trimmed[i] != '/')
            ++i;
        result.append(trimmed.substr(start, i - start));
        result.push_back('/');
    }
    if (!result.empty() && result.back() != '/')
        result.push_back('/');
    return result;
}

std::string join_with_single_separators(std::span<const std::string_view> parts)
{
    std::string result;
    for (std::string_view part : parts) {
        if (part.empty())
            continue;
        if (!result.empty()) {
            const bool left = result.back() == '/';
            const bool right = part.front() == '/';
            // Both sides bring a '/', so one is dropped: "a/" and "/b" give "a/b".
            if (left && right)
                part.remove_prefix(1);
            else if (!left && !right)
                result.push_back('/');
        }
        result.append(part);
    }
    return result;
}

std::string_view windows_root_prefix(std::string_view path)
{
    const size_t n = path.size();
    if (n == 0)
        return {};
    if (n == 1)
        return is_separator(path[0]) ? path : std::string_view();
    if (is_ascii_letter(path[0]) && path[1] == ':')
        return path.substr(0, n >= 3 && is_separator(path[2]) ? 3 : 2);
    if (n >= 5 && is_separator(path[0]) && is_separator(path[1])) {
        // The device form must be tested before the server scan, which would take "." for a server
        // name and extend the root past it.
        if (path[2] == '.' && is_separator(path[3]))
            return path.substr(0, 4);
        if (is_separator(path[2]))
            return path.substr(0, 1);
        size_t i = 2;
        while (i < n && !is_separator(path[i]))
            ++i;
        if (i == n)
            return path;
        ++i;
        while (i < n && !is_separator(path[i]))
            ++i;
        if (i == n)
            return path;
        // For "\\srv\share\x" the two scans stop at 5 and 11, so the root is the first 12 bytes,
        // closing separator included.
        return path.substr(0, i + 1);
    }
    return is_separator(path[0]) ? path.substr(0, 1) : std::string_view();
}

} // namespace path

} // namespace kiv
