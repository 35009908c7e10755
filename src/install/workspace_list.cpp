/*
 * Turns workspace patterns into member entries by walking the folder tree one pattern segment at a
 * time, then reading the package.json of each folder found. Exclusions are gathered before the
 * walk and applied to its results, and a folder already entered is passed over. The walk itself
 * reports nothing: whether a folder is really a member is settled when its manifest is read. The
 * first failure that counts ends the expansion, and no partial list is returned.
 */
#include "install/workspace_list.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include "sys/dir_iterator.h"
#include "sys/file_helpers.h"
#include "sys/syscalls.h"
#include "install/path_segments.h"
#include "toolchain/logger.h"

namespace kiv::install {

namespace {

std::vector<std::string_view> split_segments(std::string_view path)
{
    std::vector<std::string_view> segments;
    for_each_path_segment(path, "/", [&](std::string_view segment) {
        segments.push_back(segment);
        return true;
    });
    return segments;
}

std::string join(std::string_view a, std::string_view b)
{
    // An empty left side is the root folder itself; without this case its children would get a
    // leading '/'.
    if (a.empty())
        return std::string(b);
    std::string out(a);
    out += '/';
    out += b;
    return out;
}

// The sub-folders of `dir` (relative to the root), sorted so that members come in a stable order.
std::vector<std::string> sub_folders(std::string_view root_dir, std::string_view dir)
{
    std::vector<std::string> names;
    const std::string full = dir.empty() ? std::string(root_dir) : join(root_dir, dir);
    // A folder that cannot be opened has no sub-folders here, so a glob below a missing folder
    // matches nothing and raises no error.
    Maybe<Fd> fd = sys::open_dir(full);
    if (!fd)
        return names;
    DirIterator iterator;
    while (true) {
        Maybe<std::optional<DirEntry>> entry = iterator.next(*fd);
        if (!entry || !*entry)
            break;
        const DirEntry& e = **entry;
        if (is_skipped_workspace_directory(e.name))
            continue;
        bool is_directory = e.kind == EntryKind::directory;
        // A directory entry may not tell what a link points to, and some file systems give no kind
        // at all, so these two are looked up by path. A link to a folder therefore counts as a
        // folder.
        if (e.kind == EntryKind::sym_link || e.kind == EntryKind::unknown) {
            const std::string child = join(full, e.name);
            is_directory = file_checks::is_directory_at(child.c_str()) == 1;
        }
        if (is_directory)
            names.emplace_back(e.name);
    }
    (void)sys::close(*fd);
    std::sort(names.begin(), names.end());
    return names;
}

bool has_glob(std::string_view segment) { return segment.find_first_of("*?") != std::string_view::npos; }

// Appends to `out` the folders that segments from `index` on match below `dir`, which is relative
// to the root. The same folder can be appended twice, as with two "**" in a row; expand_workspaces
// drops the repeats.
void match_segments(std::string_view root_dir, const std::string& dir, const std::vector<std::string_view>& segments,
    size_t index, std::vector<std::string>& out)
{
    if (index == segments.size()) {
        out.push_back(dir);
        return;
    }
    const std::string_view segment = segments[index];
    if (segment == "**") {
        // Any depth, this one included.
        match_segments(root_dir, dir, segments, index + 1, out);
        for (const std::string& child : sub_folders(root_dir, dir))
            match_segments(root_dir, join(dir, child), segments, index, out);
        return;
    }
    if (!has_glob(segment)) {
        // A literal segment is added without looking at the disk, so a misspelt folder reaches the
        // manifest read and can be reported there. It also bypasses the skipped names in
        // sub_folders.
        match_segments(root_dir, join(dir, segment), segments, index + 1, out);
        return;
    }
    for (const std::string& child : sub_folders(root_dir, dir)) {
        if (workspace_glob_match(segment, child))
            match_segments(root_dir, join(dir, child), segments, index + 1, out);
    }
}

// Splits and rejoins an exclusion the way match_segments builds folder paths, so that the two
// compare as equal text.
std::string normalized(std::string_view pattern)
{
    std::string out;
    for (std::string_view segment : split_segments(pattern)) {
        if (!out.empty())
            out += '/';
        out += segment;
    }
    return out;
}

} // namespace

// Matches without recursion by remembering the latest '*' and, on a mismatch, letting it take one
// more byte. For "a*c" and "abcc" the star first takes nothing, then "b", then "bc", after which
// the last 'c' matches and both texts are used up.
bool workspace_glob_match(std::string_view pattern, std::string_view name)
{
    size_t p = 0;
    size_t n = 0;
    size_t star = std::string_view::npos;
    size_t star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            p++;
            n++;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_n = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    // Stars left over can match nothing, so "lib*" accepts "lib".
    while (p < pattern.size() && pattern[p] == '*')
        p++;
    return p == pattern.size();
}

std::expected<std::vector<WorkspaceEntry>, AnyErrorCode> expand_workspaces(PackageJsonCache& cache,
    logger::Log& log, const logger::Source& root_source, std::string_view root_dir,
    const std::vector<WorkspacePattern>& patterns)
{
    // Collected before any pattern is expanded, so an exclusion also holds for patterns written
    // ahead of it.
    std::vector<std::string> excluded;
    for (const WorkspacePattern& pattern : patterns) {
        if (!pattern.text.empty() && pattern.text[0] == '!')
            excluded.push_back(normalized(pattern.text.substr(1)));
    }
    std::vector<WorkspaceEntry> entries;
    auto seen = [&](const std::string& path) {
        return std::any_of(entries.begin(), entries.end(), [&](const WorkspaceEntry& e) { return e.path == path; });
    };
    for (const WorkspacePattern& pattern : patterns) {
        if (pattern.text.empty() || pattern.text[0] == '!')
            continue;
        const std::vector<std::string_view> segments = split_segments(pattern.text);
        const bool literal = std::none_of(segments.begin(), segments.end(), has_glob);
        std::vector<std::string> folders;
        match_segments(root_dir, "", segments, 0, folders);
        for (const std::string& folder : folders) {
            const bool is_excluded = std::any_of(excluded.begin(), excluded.end(),
                [&](const std::string& e) { return workspace_glob_match(e, folder); });
            if (is_excluded || seen(folder) || folder.empty())
                continue;
            const std::string manifest = join(root_dir, join(folder, "package.json"));
            std::expected<WorkspaceMember, AnyErrorCode> member = read_workspace_name_and_version(cache, log, manifest);
            if (!member) {
                // A glob matches folders that are no packages; a folder named outright must be one.
                if (!literal && member.error() != missing_package_name_error())
                    continue;
                const std::string why = member.error() == missing_package_name_error()
                    ? "Missing \"name\" from package.json in workspace \"" + folder + "\""
                    : "Workspace \"" + folder + "\" has no readable package.json (" + std::string(AnyError::name(member.error())) + ")";
                log.add_message(logger::Kind::error, &root_source, logger::Range {pattern.loc, 0}, why);
                return std::unexpected(member.error());
            }
            entries.push_back({folder, std::move(member->name), std::move(member->version), manifest, member->name_loc});
        }
    }
    return entries;
}

} // namespace kiv::install
