#include "install/tar_format.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

#include "install/path_segments.h"

namespace kiv::install::tar {

namespace {

// The "path" record of a pax header block.
std::optional<std::string> pax_path(std::string_view records)
{
    while (!records.empty()) {
        const size_t space = records.find(' ');
        if (space == std::string_view::npos)
            break;
        const size_t length = static_cast<size_t>(std::strtoul(std::string(records.substr(0, space)).c_str(), nullptr, 10));
        if (length == 0 || length > records.size())
            break;
        const std::string_view record = records.substr(space + 1, length - space - 2);
        if (record.starts_with("path="))
            return std::string(record.substr(5));
        records.remove_prefix(length);
    }
    return std::nullopt;
}

// A symbolic link's target is read from the link's folder; a hard link's names another entry of
// the archive (its first folder included).
bool link_stays_inside(std::string_view entry, std::string_view target, bool hard)
{
    if (target.empty() || target.starts_with('/') || target.find('\\') != std::string_view::npos)
        return false;
    // A hard link names an archive path: no ".." anywhere, its first folder the package's.
    if (hard)
        return target.find("..") == std::string_view::npos && confined_path(target).has_value();
    const size_t slash = entry.rfind('/');
    const std::string joined = (slash == std::string_view::npos ? std::string() : std::string(entry.substr(0, slash + 1))) + std::string(target);
    return relative_path_depth(joined).has_value();
}

} // namespace

uint64_t octal(std::string_view field)
{
    uint64_t value = 0;
    for (char c : field) {
        if (c == '\0' || c == ' ')
            break;
        if (c < '0' || c > '7')
            return value;
        value = value * 8 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

std::string_view field(const char* header, size_t offset, size_t length)
{
    const std::string_view raw(header + offset, length);
    return raw.substr(0, raw.find('\0'));
}

std::optional<std::string> long_name_of(char type, std::string_view content)
{
    if (type == 'x')
        return pax_path(content);
    return std::string(content.substr(0, content.find('\0')));
}

std::string header_path(const char* header)
{
    const std::string_view prefix = field(header, 345, 155);
    if (prefix.empty())
        return std::string(field(header, 0, 100));
    std::string path(prefix);
    path += '/';
    path += field(header, 0, 100);
    return path;
}

std::optional<std::string> confined_path(std::string_view path)
{
    const size_t slash = path.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    path.remove_prefix(slash + 1);
    std::string out;
    bool refused = false;
    for_each_path_segment(path, "/", [&](std::string_view segment) {
        if (segment == ".." || segment.find('\\') != std::string_view::npos || segment.find('\0') != std::string_view::npos) {
            refused = true;
            return false;
        }
        if (!out.empty())
            out += '/';
        out += segment;
        return true;
    });
    if (refused || out.empty())
        return std::nullopt;
    return out;
}

EntryPlan plan_entry(std::string_view path, const char* header, std::string_view package_name)
{
    EntryPlan plan;
    const char type = entry_type(header);
    // An entry that would land outside the package folder is an attack, not a packing slip.
    std::optional<std::string> inside = path.starts_with('/') ? std::nullopt : confined_path(path);
    if (!inside) {
        // The first folder is the tarball's own ("package/"): a ".." that leaves it leaves.
        const size_t first = path.find('/');
        if (path.starts_with('/') || (first != std::string_view::npos && !relative_path_depth(path.substr(first + 1)))) {
            plan.action = EntryPlan::Action::refuse;
            plan.refusal = "The tarball of " + std::string(package_name) + " has an entry outside its folder: " + std::string(path);
        }
        return plan;
    }
    if (type == '1' || type == '2') {
        // Links are not made (npm makes none either), but one that points out of the package
        // says the tarball is hostile.
        const std::string_view target = field(header, 157, 100);
        if (!link_stays_inside(*inside, target, type == '1')) {
            plan.action = EntryPlan::Action::refuse;
            plan.refusal = "The tarball of " + std::string(package_name) + " has a link out of its folder: " + std::string(path)
                + " -> " + std::string(target);
        }
        return plan;
    }
    // Other kinds hold no content of the package.
    if (type != '0' && type != '\0' && type != '5' && type != '7')
        return plan;
    plan.action = type == '5' ? EntryPlan::Action::folder : EntryPlan::Action::file;
    plan.executable = (octal(field(header, 100, 8)) & 0111) != 0;
    plan.inside = std::move(*inside);
    return plan;
}

bool make_parents(const std::string& root, std::string_view relative)
{
    size_t at = 0;
    std::string dir;
    while ((at = relative.find('/', at)) != std::string_view::npos) {
        dir.assign(root);
        dir += '/';
        dir += relative.substr(0, at);
        if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        at++;
    }
    return true;
}

} // namespace kiv::install::tar
