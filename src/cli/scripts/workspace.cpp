/*
 * Finds the root of a workspace and then the manifests of its packages. find_workspace_patterns()
 * climbs from the start directory until a package.json settles the matter, and returns the root
 * together with glob patterns relative to it. WorkspacePackageWalker takes both and hands out one
 * manifest path per call, walking a pattern only when the one before it is used up.
 * package_dir_of() turns such a path into its directory.
 */
#include "cli/scripts/workspace.h"

#include <algorithm>

#include "cli/commands.h"
#include "cli/scripts/package_manifest.h"
#include "install/lockfile/pnpm_settings.h"
#include "glob/glob_walker.h"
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
    // The size test keeps a lone "/" whole, while "/repo//" becomes "/repo".
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\'))
        dir.remove_suffix(1);
    return std::string(dir);
}

void report_walk_error(const SysError& error)
{
    std::string line = "Error: ";
    error.format(line);
    line += '\n';
    Output::write_str(false, line);
    Output::flush();
}

}

std::expected<std::string, AnyErrorCode> find_workspace_patterns(std::vector<std::string>& patterns,
    std::string_view start_dir)
{
    std::string dir(start_dir);
    while (true) {
        std::string path = dir == "/" ? "/package.json" : dir + "/package.json";
        auto text = install::read_package_json_text(path);
        bool go_up = true;
        if (!text) {
            int errnum = text.error().errnum;
            // A manifest that is absent or may not be read counts as having no workspaces, so the
            // climb goes on; other errors end the search.
            if (errnum != ENOENT && errnum != EACCES && errnum != EPERM)
                return std::unexpected(AnyError::from_errno(errnum));
        } else {
            auto manifest = scripts::parse_package_manifest(path, *text);
            if (!manifest) {
                static std::atomic<AnyErrorCode> parse_error { 0 };
                return std::unexpected(AnyError::set_from_name(parse_error, "ParserError"));
            }
            using Workspaces = scripts::PackageManifest::Workspaces;
            // This case ends the process here instead of returning an error, so the message is
            // flushed first.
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
            // An invalid property stops the climb, so a list further up is not used and the
            // fallback below applies.
            if (manifest->workspaces == Workspaces::invalid)
                go_up = false;
        }
        if (!go_up)
            break;
        // Without this, "/repo/a/" would step to "/repo/a" and read the same manifest again.
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        size_t slash = dir.find_last_of('/');
        if (dir == "/" || slash == std::string::npos)
            break;
        dir = slash == 0 ? "/" : dir.substr(0, slash);
    }
    // The fallback searches below the start directory, not below the last directory the climb
    // reached.
    patterns.push_back("**/package.json");
    return trim_trailing_separators(start_dir);
}

// Keeps a pointer to the patterns, so the vector must outlive the walker.
WorkspacePackageWalker WorkspacePackageWalker::init(const std::vector<std::string>& patterns, std::string_view root)
{
    WorkspacePackageWalker walker;
    walker.patterns = &patterns;
    walker.root = std::string(root);
    return walker;
}

// Paths are sorted within one pattern, not across patterns, and a manifest matched by two patterns
// is returned twice. Once the patterns run out, further calls keep returning nullopt.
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
            // Hidden folders are walked, ".git" and "node_modules" never; a failed walk keeps what
            // it found before the error and ends this pattern there.
            glob::GlobWalker walk = glob::GlobWalker::init(pattern, root, true, true, false, false, false);
            walk.ignore_filter = skip_entry;
            if (auto done = walk.walk_collect(matches); !done)
                report_walk_error(done.error());
            // In name order, so that which package comes first does not depend on the file system.
            std::sort(matches.begin(), matches.end());
        }
        if (next_match < matches.size())
            return matches[next_match++];
        deinit();
        ++index;
    }
}

// Leaves index alone, since next() advances it itself. Called halfway through a pattern, it makes
// the following next() walk that pattern again from its start.
void WorkspacePackageWalker::deinit()
{
    walk_active = false;
    matches.clear();
    next_match = 0;
}

// Whole names are compared, so ".github" is still walked.
bool WorkspacePackageWalker::skip_entry(std::string_view name) { return name == "." || name == ".git" || name == "node_modules"; }

std::string package_dir_of(std::string_view manifest_path)
{
    size_t slash = manifest_path.find_last_of('/');
    // "/repo/a/package.json" gives "/repo/a", "/package.json" keeps the slash and gives "/", and a
    // bare "package.json" gives ".".
    std::string_view dir = slash == std::string_view::npos ? std::string_view(".") : manifest_path.substr(0, slash == 0 ? 1 : slash);
    return trim_trailing_separators(dir);
}

}
