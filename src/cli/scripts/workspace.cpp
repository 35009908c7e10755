#include "cli/scripts/workspace.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "cli/commands.h"
#include "cli/scripts/package_manifest.h"
#include "platform/limits.h"
#include "sys/file_helpers.h"
#include "sys/glob.h"
#include "sys/global.h"
#include "sys/output.h"
#include "sys/path.h"
#include "sys/sys_error.h"

namespace kiv::cli {

namespace {

std::string trim_trailing_separators(std::string_view dir)
{
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\'))
        dir.remove_suffix(1);
    return std::string(dir);
}

bool pattern_matches(std::string_view pattern, std::string_view value)
{
    return glob::is_match(glob::match_path(pattern, value));
}

// How deep a pattern can reach: unbounded with "**", else its number of segments.
size_t pattern_depth(std::string_view pattern)
{
    if (pattern.find("**") != std::string_view::npos)
        return SIZE_MAX;
    return static_cast<size_t>(std::count(pattern.begin(), pattern.end(), '/')) + 1;
}

void report_walk_error(int errnum, std::string_view path)
{
    std::string line = "Error: ";
    SysError::with_path(errnum, SyscallTag::open, path).format(line);
    line += '\n';
    Output::write_str(false, line);
    Output::flush();
}

// Collects the paths below `root` whose relative path matches `pattern`, entries sorted by name.
// Returns false after a system error, which has been reported.
bool walk_directory(const std::string& root, const std::string& relative, size_t depth, std::string_view pattern,
    size_t max_depth, std::vector<std::string>& out)
{
    std::string dir_path = relative.empty() ? root : (root == "/" ? "/" + relative : root + "/" + relative);
    if (dir_path.size() >= 1024) {
        report_walk_error(ENAMETOOLONG, dir_path);
        return false;
    }
    DIR* dir = opendir(dir_path.c_str());
    if (!dir) {
        report_walk_error(errno, dir_path);
        return false;
    }
    std::vector<std::pair<std::string, bool>> entries;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == ".." || WorkspacePackageWalker::skip_entry(name))
            continue;
        bool is_dir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat status {};
            std::string full = dir_path + "/" + std::string(name);
            is_dir = stat(full.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        }
        entries.emplace_back(std::string(name), is_dir);
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, is_dir] : entries) {
        std::string child = relative.empty() ? name : relative + "/" + name;
        if (pattern_matches(pattern, child)) {
            std::string full = root == "/" ? "/" + child : root + "/" + child;
            out.push_back(full);
        }
        if (is_dir && depth + 1 < max_depth) {
            if (!walk_directory(root, child, depth + 1, pattern, max_depth, out))
                return false;
        }
    }
    return true;
}

}

PackageSelector PackageSelector::init(const std::vector<std::string>& patterns, std::string_view top_level_dir)
{
    PackageSelector selector;
    for (const std::string& pattern : patterns) {
        if (pattern == "*" || pattern == "**") {
            selector.selects_all = true;
        } else if (!pattern.empty() && pattern[0] == '.') {
            char buffer[plat::path_max];
            std::string_view parts[] = { pattern };
            auto joined = path_join_into_buf(top_level_dir, buffer, parts);
            std::string stored = joined ? std::string(*joined) : std::string(top_level_dir) + "/" + pattern;
            std::replace(stored.begin(), stored.end(), '\\', '/');
            selector.patterns.push_back({ trim_trailing_separators(stored), Kind::path });
        } else {
            selector.patterns.push_back({ pattern, Kind::name });
            selector.has_name_patterns = true;
        }
    }
    return selector;
}

bool PackageSelector::selects(std::string_view dir, std::string_view name) const
{
    if (selects_all && !name.empty())
        return true;
    if (has_name_patterns) {
        for (const Pattern& pattern : patterns) {
            if (pattern_matches(pattern.pattern, pattern.kind == Kind::path ? dir : name))
                return true;
        }
        return false;
    }
    for (const Pattern& pattern : patterns) {
        if (pattern_matches(pattern.pattern, dir))
            return true;
    }
    return false;
}

std::expected<std::string, AnyErrorCode> find_workspace_patterns(std::vector<std::string>& patterns,
    std::string_view start_dir)
{
    std::string dir(start_dir);
    while (true) {
        std::string path = dir == "/" ? "/package.json" : dir + "/package.json";
        auto text = sys::read_file_at(AT_FDCWD, path);
        bool go_up = true;
        if (!text) {
            int errnum = text.error().errnum;
            if (errnum != ENOENT && errnum != EACCES && errnum != EPERM)
                return std::unexpected(AnyError::from_errno(errnum));
        } else {
            auto manifest = scripts::parse_package_manifest(path, *text);
            if (!manifest) {
                static std::atomic<AnyErrorCode> parse_error { 0 };
                return std::unexpected(AnyError::set_from_name(parse_error, "ParserError"));
            }
            using Workspaces = scripts::PackageManifest::Workspaces;
            if (manifest->workspaces == Workspaces::not_strings) {
                Output::write_str(false,
                    markup("<r><red>error<r>: Failed to parse \"workspaces\" property: all items must be strings\n"));
                Output::flush();
                Global::exit(1);
            }
            if (manifest->workspaces == Workspaces::list) {
                for (const std::string& item : manifest->workspace_patterns)
                    patterns.push_back(item + "/package.json");
                return trim_trailing_separators(dir);
            }
            if (manifest->workspaces == Workspaces::invalid)
                go_up = false;
        }
        if (!go_up)
            break;
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        size_t slash = dir.find_last_of('/');
        if (dir == "/" || slash == std::string::npos)
            break;
        dir = slash == 0 ? "/" : dir.substr(0, slash);
    }
    patterns.push_back("**/package.json");
    return trim_trailing_separators(start_dir);
}

WorkspacePackageWalker WorkspacePackageWalker::init(const std::vector<std::string>& patterns, std::string_view root)
{
    WorkspacePackageWalker walker;
    walker.patterns = &patterns;
    walker.root = std::string(root);
    return walker;
}

std::optional<std::string> WorkspacePackageWalker::next()
{
    while (true) {
        if (!walk_active) {
            if (index >= patterns->size())
                return std::nullopt;
            std::string_view pattern = (*patterns)[index];
            while (pattern.starts_with("./"))
                pattern.remove_prefix(2);
            matches.clear();
            next_match = 0;
            walk_active = true;
            // A failed walk keeps what it found before the error and ends this pattern there.
            walk_directory(root, "", 0, pattern, pattern_depth(pattern), matches);
        }
        if (next_match < matches.size())
            return matches[next_match++];
        deinit();
        ++index;
    }
}

void WorkspacePackageWalker::deinit()
{
    walk_active = false;
    matches.clear();
    next_match = 0;
}

bool WorkspacePackageWalker::skip_entry(std::string_view name) { return name == "." || name == ".git" || name == "node_modules"; }

std::string package_dir_of(std::string_view manifest_path)
{
    size_t slash = manifest_path.find_last_of('/');
    std::string_view dir = slash == std::string_view::npos ? std::string_view(".") : manifest_path.substr(0, slash == 0 ? 1 : slash);
    return trim_trailing_separators(dir);
}

}
