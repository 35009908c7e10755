/*
 * Turns a package's "bin" declaration into links in a bin folder, and clears out links whose
 * package is gone. A declaration is first flattened into pairs of command name and target; each
 * pair must then pass checks on its text, on the file it names and on where that file really lies
 * before it is linked. The caller shares one `linked` set among the packages of a folder, so the
 * order of its calls decides who gets a contested name. After linking, the target is made
 * executable and its first line repaired.
 */
#include "install/installer/bin_links.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "install/installer/file_install.h"
#include "install/path_segments.h"
#include "sys/file_helpers.h"

namespace kiv::install {

namespace {

// umask() has no read-only form: it returns the old mask while setting a new one, so the mask is
// set and put straight back. As the mask belongs to the whole process, the static makes this
// happen once, and later calls return the stored value.
mode_t process_umask()
{
    static const mode_t mask = [] {
        const mode_t old = ::umask(022);
        ::umask(old);
        return old;
    }();
    return mask;
}

// Drops the "\r" of a "#!...\r\n" first line, which would make the interpreter's name end in "\r".
void repair_shebang(const std::string& path)
{
    // Needs at least five bytes beginning with "#!"; an unreadable file is left as it is.
    Maybe<std::string> bytes = sys::read_file_at(AT_FDCWD, path);
    if (!bytes || bytes->size() <= 4 || !bytes->starts_with("#!"))
        return;
    const size_t newline = bytes->find('\n');
    // Just the first line is looked at. In "#!/bin/sh\r\n" the newline is at index 10 and the "\r"
    // at 9, so the text up to 9 is kept and joined to the rest from 10 on.
    if (newline == std::string::npos || newline == 0 || (*bytes)[newline - 1] != '\r')
        return;
    // The mode is read before the file is replaced: the new file starts with a mode of its own and
    // would otherwise lose the executable bits set just before this call.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return;
    std::string fixed = bytes->substr(0, newline - 1);
    fixed += std::string_view(*bytes).substr(newline);
    // A new file renamed over the link's target, so the cache's copy (a hard link) stays as it was.
    const std::string temporary = path + ".kiv-shebang";
    if (!sys::write_file_at(AT_FDCWD, temporary, fixed)) {
        ::unlink(temporary.c_str());
        return;
    }
    ::chmod(temporary.c_str(), info.st_mode & 07777);
    // Source and destination share a folder, so the rename replaces the file in one step and a
    // reader sees the old content or the new, not a half-written file.
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        ::unlink(temporary.c_str());
}

} // namespace

std::string_view bin_name_of(std::string_view entry)
{
    // "@scope/tool" gives "tool", and "bin/" gives an empty name because nothing follows the last
    // separator. Callers treat an empty name as an entry to skip.
    const size_t cut = entry.find_last_of("/:\\");
    const std::string_view name = cut == std::string_view::npos ? entry : entry.substr(cut + 1);
    if (name.empty() || name == "." || name == "..")
        return {};
    return name;
}

bool bin_target_is_safe(std::string_view target)
{
    if (target.empty() || target.front() == '/' || target.front() == '\\')
        return false;
    // A colon counts in the first component alone: "C:/tool.js" is refused, while "lib/a:b.js"
    // passes this step. Without a separator, `first_end` is npos and the whole target is the first
    // component.
    const size_t first_end = target.find_first_of("/\\");
    if (target.substr(0, first_end).find(':') != std::string_view::npos)
        return false;
    // Both separators count, so "..\\x" is judged like "../x". A target with no depth, or with
    // depth zero, is refused.
    const std::optional<size_t> depth = relative_path_depth(target, "/\\");
    return depth && *depth > 0;
}

void link_package_bins(const std::string& node_modules, std::string_view folder_name, std::string_view package_name,
    const BinDeclaration& bin, std::unordered_set<std::string>& linked, BinLinkResult& result)
{
    link_package_bins_into(node_modules + "/.bin", node_modules, folder_name, package_name, bin, linked, result);
}

void link_package_bins_into(const std::string& bin_folder, const std::string& node_modules, std::string_view folder_name,
    std::string_view package_name, const BinDeclaration& bin, std::unordered_set<std::string>& linked, BinLinkResult& result)
{
    const std::string package = node_modules + "/" + std::string(folder_name);
    // Pairs of command name and target relative to the package. Nothing is checked while most of
    // them are gathered; the loop below applies the same tests whichever form the declaration had.
    std::vector<std::pair<std::string, std::string>> entries;
    if (bin.kind == BinDeclaration::Kind::file) {
        std::string_view name = package_name;
        // A single file takes the package's name without its scope: "@scope/tool" becomes the
        // command "tool".
        if (name.starts_with('@') && name.find('/') != std::string_view::npos)
            name = name.substr(name.find('/') + 1);
        entries.emplace_back(std::string(name), bin.path);
    } else if (bin.kind == BinDeclaration::Kind::named_file || bin.kind == BinDeclaration::Kind::map) {
        for (const auto& [name, target] : bin.commands)
            entries.emplace_back(std::string(bin_name_of(name)), target);
    } else if (bin.kind == BinDeclaration::Kind::dir && bin_target_is_safe(bin.path)) {
        if (DIR* dir = ::opendir((package + "/" + bin.path).c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string_view name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                // Some file systems report DT_UNKNOWN, so such entries are kept here, and the
                // stat() below decides whether they are regular files.
                if (entry->d_type == DT_REG || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
                    entries.emplace_back(std::string(name), bin.path + "/" + std::string(name));
            }
            ::closedir(dir);
            // readdir() returns entries in no fixed order; sorting makes the order of linking the
            // same on each machine.
            std::sort(entries.begin(), entries.end());
        }
    }
    std::string error;
    for (const auto& [name, target] : entries) {
        // The first package to link a name keeps it. This test comes before the file system is
        // touched, so a refused entry leaves an existing link alone.
        if (name.empty() || !bin_target_is_safe(target) || linked.count(name))
            continue;
        const std::string target_path = (std::filesystem::path(package) / target).lexically_normal().string();
        struct stat info {};
        if (::stat(target_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue; // no dangling links
        // A target that is itself a link must still resolve inside the package.
        std::error_code ignored;
        // The earlier check saw just the text of the target; canonical() follows the links on
        // disk. It gives an empty path on failure, which is refused. The "/" added to the package
        // path keeps "/p/tool-extra/x" from passing as part of "/p/tool".
        const std::string real_target = std::filesystem::canonical(target_path, ignored).string();
        const std::string real_package = std::filesystem::canonical(package, ignored).string();
        if (real_target.empty() || !real_target.starts_with(real_package + "/"))
            continue;
        const std::string destination = bin_folder + "/" + name;
        const std::string problem = install_symlink(target_path, destination);
        if (!problem.empty()) {
            // A failure does not stop the other entries. The last one is kept, so a package adds
            // at most one message to the result.
            error = problem;
            continue;
        }
        // Entered after the link exists, so a name whose link failed stays free for a later
        // package.
        linked.insert(name);
        result.linked++;
        ::chmod(target_path.c_str(), 0777 & ~process_umask());
        // Must follow the chmod, because the repaired file takes over the mode it finds.
        repair_shebang(target_path);
    }
    if (!error.empty())
        result.errors.push_back("Failed to link " + std::string(folder_name) + ": " + error);
}

bool native_executables_present(const std::string& package, const BinDeclaration& bin)
{
    auto regular = [&](const std::string& target) {
        struct stat info {};
        return bin_target_is_safe(target) && ::stat((package + "/" + target).c_str(), &info) == 0 && S_ISREG(info.st_mode);
    };
    switch (bin.kind) {
    case BinDeclaration::Kind::file:
        return regular(bin.path);
    case BinDeclaration::Kind::named_file:
    case BinDeclaration::Kind::map:
        // all_of() is true for an empty list, so a declaration without commands has to be turned
        // down separately.
        return !bin.commands.empty()
            && std::all_of(bin.commands.begin(), bin.commands.end(), [&](const auto& entry) { return regular(entry.second); });
    case BinDeclaration::Kind::dir: {
        struct stat info {};
        return bin_target_is_safe(bin.path) && ::stat((package + "/" + bin.path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    default:
        return false;
    }
}

size_t remove_dangling_bin_links(const std::string& bin_folder, const std::string& node_modules)
{
    DIR* dir = ::opendir(bin_folder.c_str());
    if (dir == nullptr)
        return 0;
    // Paths are collected first and unlinked after the folder is closed, since removing entries
    // during readdir() can disturb the listing.
    std::vector<std::string> gone;
    const std::string inside = std::filesystem::path(node_modules).lexically_normal().string() + "/";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string path = bin_folder + "/" + entry->d_name;
        struct stat info {};
        // Keeps symbolic links that lead nowhere: lstat() looks at the link itself, stat() at what
        // it leads to. The leading dot test also drops "." and "..".
        if (entry->d_name[0] == '.' || ::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode) || ::stat(path.c_str(), &info) == 0)
            continue;
        char target[4096];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        if (length <= 0)
            continue;
        const std::filesystem::path written(std::string(target, static_cast<size_t>(length)));
        // A relative link text counts from the bin folder. With "node_modules/.bin" and
        // "../a/cli.js" the result is "node_modules/a/cli.js", which lies inside "node_modules/";
        // a dangling link to elsewhere is kept.
        const std::string resolved = (written.is_absolute() ? written : std::filesystem::path(bin_folder) / written).lexically_normal().string();
        if (resolved.starts_with(inside))
            gone.push_back(path);
    }
    ::closedir(dir);
    for (const std::string& path : gone)
        ::unlink(path.c_str());
    return gone.size();
}

} // namespace kiv::install
