/*
 * Finds the package.json a command works on by climbing from the start directory to the nearest
 * one, then climbing further to see whether an ancestor lists that package as a workspace member.
 * If so, the ancestor becomes the root and the member is remembered by its name hash. The result
 * carries an open descriptor of the chosen manifest, which `ProjectRoot` owns: moving hands it
 * over and destruction closes it. Directories are passed around as views into longer-lived
 * strings, so those strings must not change during a climb.
 */
#include "install/project_root.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "install/error_description.h"
#include "install/name_hash.h"
#include "install/workspace_list.h"
#include "sys/file_helpers.h"
#include "toolchain/logger.h"

namespace kiv::install {

namespace {

std::string_view without_trailing_separators(std::string_view dir)
{
    // Stopping at one character keeps "/" whole, while "/a/b//" becomes "/a/b".
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\'))
        dir.remove_suffix(1);
    return dir;
}

std::string package_json_in(std::string_view dir)
{
    // The root directory is replaced by an empty string so that the result is "/package.json" and
    // not "//package.json".
    std::string path(dir == "/" ? "" : dir);
    path += "/package.json";
    return path;
}

// The workspace patterns of a root manifest: its "workspaces" array, or that object's "packages".
std::optional<std::vector<WorkspacePattern>> workspace_patterns(const ast::Expr& root)
{
    if (!root.is(ast::ExprTag::e_object) || root.as<ast::EObject>()->properties.empty())
        return std::nullopt;
    const ast::Property* workspaces = nullptr;
    for (const ast::Property& p : root.as<ast::EObject>()->properties) {
        if (p.key.is(ast::ExprTag::e_string) && p.key.as<ast::EString>()->eql_bytes("workspaces")) {
            workspaces = &p;
            break;
        }
    }
    // No value and an empty list mean different things to `find_project_root`: without
    // "workspaces" it goes on to the next ancestor, with an unusable or empty list it stops at
    // this one.
    if (workspaces == nullptr)
        return std::nullopt;
    const ast::Expr* list = &workspaces->value;
    if (list->is(ast::ExprTag::e_object)) {
        list = nullptr;
        for (const ast::Property& p : workspaces->value.as<ast::EObject>()->properties) {
            if (p.key.is(ast::ExprTag::e_string) && p.key.as<ast::EString>()->eql_bytes("packages"))
                list = &p.value;
        }
    }
    std::vector<WorkspacePattern> patterns;
    if (list == nullptr || !list->is(ast::ExprTag::e_array))
        return patterns;
    for (const ast::Expr& item : list->as<ast::EArray>()->items) {
        // Items that are not strings, and strings held as UTF-16, are dropped without a message.
        if (item.is(ast::ExprTag::e_string) && !item.as<ast::EString>()->utf16())
            patterns.push_back({item.as<ast::EString>()->bytes(), item.loc});
    }
    return patterns;
}

} // namespace

ProjectRoot::ProjectRoot(ProjectRoot&& other) noexcept
    : start_dir(std::move(other.start_dir)), top_level_dir(std::move(other.top_level_dir)),
      root_package_json(std::move(other.root_package_json)), root_package_json_fd(other.root_package_json_fd),
      workspace_member_name_hash(other.workspace_member_name_hash), created_package_json(other.created_package_json)
{
    // Without this reset both objects would close the same descriptor, and the second close could
    // hit an unrelated file that had been given the number since.
    other.root_package_json_fd = fd_none;
}

ProjectRoot& ProjectRoot::operator=(ProjectRoot&& other) noexcept
{
    // The test for self-assignment matters because the next step closes the descriptor that is
    // about to be taken over.
    if (this != &other) {
        if (root_package_json_fd != fd_none)
            ::close(root_package_json_fd);
        start_dir = std::move(other.start_dir);
        top_level_dir = std::move(other.top_level_dir);
        root_package_json = std::move(other.root_package_json);
        root_package_json_fd = other.root_package_json_fd;
        other.root_package_json_fd = fd_none;
        workspace_member_name_hash = other.workspace_member_name_hash;
        created_package_json = other.created_package_json;
    }
    return *this;
}

ProjectRoot::~ProjectRoot()
{
    const Fd fd = root_package_json_fd;
    root_package_json_fd = fd_none;
    if (fd != fd_none)
        ::close(fd);
}

std::string_view subcommand_name(Subcommand subcommand)
{
    // Indexed by the enumerator's value, so the order here must follow `Subcommand`; a value past
    // the end gives an empty name.
    static constexpr std::string_view names[] = {"install", "update", "pm", "add", "remove", "link", "unlink", "patch",
        "patch-commit", "outdated", "pack", "publish", "audit", "info", "why", "scan"};
    const size_t index = static_cast<size_t>(subcommand);
    return index < std::size(names) ? names[index] : "";
}

// Gives "/a" for "/a/b", "/" for "/a", and nothing for "/" or a name without a slash, which is
// what ends the climbing loops. The result is a view into the argument.
std::optional<std::string_view> parent_directory(std::string_view dir)
{
    dir = without_trailing_separators(dir);
    const size_t slash = dir.rfind('/');
    if (slash == std::string_view::npos || dir == "/")
        return std::nullopt;
    if (slash == 0)
        return std::string_view("/");
    return without_trailing_separators(dir.substr(0, slash));
}

std::expected<ProjectRoot, ProjectRootError> find_project_root(std::string_view start_dir, Subcommand subcommand,
    size_t positionals, PackageJsonCache& cache, logger::Log& log)
{
    ProjectRoot root;
    root.start_dir = std::string(without_trailing_separators(start_dir));
    // A plain `install` only reads package.json; every other command may write it back.
    const bool needs_write = !(subcommand == Subcommand::install && positionals <= 1);
    // Asking for write access at once makes a read-only manifest fail here, before any work is
    // done.
    const int flags = (needs_write ? O_RDWR : O_RDONLY) | O_CLOEXEC;

    std::optional<std::string> found_dir;
    std::optional<std::string_view> dir = root.start_dir;
    while (dir) {
        const std::string path = package_json_in(*dir);
        // The limit counts the 13 characters of "/package.json", so a directory of 1010 characters
        // still passes and one of 1011 is refused.
        if (path.size() >= 1024) {
            return std::unexpected(ProjectRootError {AnyError::from_errno(ENAMETOOLONG),
                system_error_line(ENAMETOOLONG, "open", "could not open \"" + path + "\"", false), {}});
        }
        const Fd fd = ::open(path.c_str(), flags);
        if (fd >= 0) {
            root.root_package_json_fd = fd;
            root.root_package_json = path;
            found_dir = std::string(*dir);
            break;
        }
        // Saved before the messages are built, since later library calls may overwrite errno.
        const int error = errno;
        if (error == EACCES) {
            return std::unexpected(ProjectRootError {AnyError::from_errno(EACCES),
                "EACCES: Permission denied while opening \"" + path + "\"",
                needs_write ? "note: package.json must be writable to add packages"
                            : "note: package.json is missing read permissions, or is owned by another user"});
        }
        // Only a missing file sends the search upwards; any other failure ends it, so a manifest
        // that exists but cannot be opened is never passed over for a parent's.
        if (error != ENOENT) {
            return std::unexpected(ProjectRootError {AnyError::from_errno(error),
                system_error_line(error, "open", "could not open \"" + path + "\"", false), {}});
        }
        dir = parent_directory(*dir);
    }

    if (!found_dir) {
        // Registry information needs no project.
        if (subcommand == Subcommand::info) {
            root.top_level_dir = root.start_dir;
            return root;
        }
        // Only `install` with more than one positional goes on to create a manifest; the others
        // end with an error code and no text.
        if (!(subcommand == Subcommand::install && positionals > 1)) {
            static const AnyErrorCode missing = AnyError::intern("MissingPackageJSON");
            return std::unexpected(ProjectRootError {missing, {}, {}});
        }
        // The new manifest goes into the start directory, and has to be written first because the
        // open that follows does not create files.
        const std::string path = package_json_in(root.start_dir);
        if (Maybe<void> written = sys::write_file_at(AT_FDCWD, path, "{\"dependencies\": {}}"); !written) {
            return std::unexpected(ProjectRootError {AnyError::from_errno(written.error().errnum),
                system_error_line(written.error().errnum, "open", "could not create \"" + path + "\"", false), {}});
        }
        root.root_package_json_fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        root.root_package_json = path;
        root.top_level_dir = root.start_dir;
        root.created_package_json = true;
        return root;
    }

    // From here on the found package is its own root, and every plain `return root` below keeps it
    // so.
    root.top_level_dir = *found_dir;
    if (subcommand == Subcommand::link || found_dir->empty())
        return root;

    // The first ancestor that declares workspaces decides whether the package is one of them.
    for (std::optional<std::string_view> ancestor = parent_directory(*found_dir); ancestor;
         ancestor = parent_directory(*ancestor)) {
        const std::string path = package_json_in(*ancestor);
        // Opened for writing whatever the subcommand, as this descriptor may become the root's.
        // Until it does, each way out of this iteration has to close it.
        const Fd fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        const PackageJsonCache::Result manifest = cache.get_with_path(log, path, false);
        if (manifest.status != PackageJsonCache::Status::entry) {
            ::close(fd);
            // An ancestor's manifest that cannot be loaded fails the whole search, although a
            // nearer package was already found.
            return std::unexpected(ProjectRootError {manifest.error, {}, {}});
        }
        const std::optional<std::vector<WorkspacePattern>> patterns = workspace_patterns(manifest.entry->root);
        if (!patterns) {
            ::close(fd);
            continue;
        }
        // Messages from expanding the patterns stay in this local log and do not reach the
        // caller's; a failed expansion simply counts as no match.
        logger::Log private_log;
        const std::string ancestor_dir(*ancestor);
        auto members = expand_workspaces(cache, private_log, manifest.entry->source, ancestor_dir, *patterns);
        // Cuts the ancestor and its slash: "/repo/packages/a" under "/repo" drops 6 characters and
        // leaves "packages/a". For "/" the slash is already part of the name, so only 1 is
        // dropped.
        const std::string_view relative = std::string_view(*found_dir).substr(ancestor_dir == "/" ? 1 : ancestor_dir.size() + 1);
        if (members) {
            for (const WorkspaceEntry& member : *members) {
                if (member.path != relative)
                    continue;
                ::close(root.root_package_json_fd);
                // Ownership of `fd` passes to `root` here, after the member's own descriptor was
                // closed. `start_dir` keeps the place the command was started in.
                root.root_package_json_fd = fd;
                root.root_package_json = path;
                root.top_level_dir = ancestor_dir;
                root.workspace_member_name_hash = package_name_hash(member.name);
                return root;
            }
        }
        ::close(fd);
        // Not listed as a member: the search ends without asking ancestors further up.
        return root;
    }
    return root;
}

} // namespace kiv::install
