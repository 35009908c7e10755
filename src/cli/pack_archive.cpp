/*
 * Builds the npm-style .tgz of a package folder and reports what went in. `run` reads package.json
 * into a `Manifest`, runs the prepare scripts, replaces workspace and catalog specifiers, and has
 * `choose_files` walk the package and each bundled dependency. The sorted lists are then either
 * only measured, for a dry run, or streamed through `ArchiveWriter`, after which the finished file
 * is read back for its digests. The scripts come first because they may change both the manifest
 * and the files. Most failures end the process through `fail`.
 */
#include "cli/pack_archive.h"

#include <algorithm>
#include <filesystem>
#include <archive.h>
#include <archive_entry.h>
#include <cstring>
#include <expected>
#include <dirent.h>
#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/base64.h"
#include "base/escape_writers.h"
#include "base/fmt.h"
#include "cli/commands.h"
#include "cli/options/command_context.h"
#include "cli/pm_help.h"
#include "cli/run_command.h"
#include "install/lockfile/expr_access.h"
#include "install/lockfile/project_lockfile.h"
#include "install/name_hash.h"
#include "sys/file_helpers.h"
#include "sys/global.h"
#include "sys/mkdir.h"
#include "sys/output.h"
#include "sys/glob.h"
#include "toolchain/ast.h"
#include "toolchain/ast_stores.h"
#include "toolchain/logger.h"
#include "formats/json_parser.h"

namespace kiv::cli::pack {

namespace {

// Every entry carries this time (1985-10-26 08:15:00 UTC), so no time of the run enters the archive.
constexpr int64_t entry_time = 499162500;

// Only `name` is lowered, so `prefix` must already be in lower case. The folding covers ASCII
// letters and does not depend on the locale.
bool case_insensitive_prefix(std::string_view name, std::string_view prefix)
{
    if (name.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); i++) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// npm keeps these at the top whatever the ignore files and "files" say: README, LICENSE (or
// LICENCE) and COPYING, with any extension that is no backup.
bool always_kept(std::string_view name)
{
    for (std::string_view stem : {"readme", "license", "licence", "copying"}) {
        if (!case_insensitive_prefix(name, stem))
            continue;
        // What follows the stem decides: "README" and "README.md" are kept, while "README.md~",
        // "README." and "readme-old" are not and go on to the ordinary rules.
        const std::string_view rest = name.substr(stem.size());
        if (rest.empty())
            return true;
        if (rest.front() == '.' && rest.size() > 1 && rest.back() != '~' && rest.back() != '$')
            return true;
    }
    return false;
}

// Names never packed: version-control data and .npmrc anywhere; at the top, node_modules and the
// lockfiles (this tool's own among them).
bool strictly_left_out(std::string_view name, bool top)
{
    if (name == ".git" || name == ".npmrc")
        return true;
    // Below the top the names that follow are ordinary; a nested "yarn.lock" is subject only to
    // the other rules.
    if (!top)
        return false;
    for (std::string_view exact : {"node_modules", "package-lock.json", "yarn.lock", "pnpm-lock.yaml", "kiv.lock", "kiv.lockb"}) {
        if (name == exact)
            return true;
    }
    return false;
}

// Names npm leaves out unless a "files" list names them at the top: editor, system and build
// leftovers and the ignore files themselves. `parent` is the name of the folder they are in.
bool left_out_by_default(std::string_view name, std::string_view parent)
{
    // The comparison is exact and case-sensitive, unlike the one in `always_kept`.
    for (std::string_view exact : {".svn", ".hg", "CVS", ".DS_Store", "npm-debug.log", ".lock-wscript", "archived-packages", ".npmignore", ".gitignore"}) {
        if (name == exact)
            return true;
    }
    // `parent` is one folder name, not a path, so this holds for a "build" folder at any depth.
    if (name == "config.gypi" && parent == "build")
        return true;
    return name.starts_with("._") || name.starts_with(".wafpickle-") || (name.starts_with(".") && name.ends_with(".swp"))
        || name.ends_with(".orig");
}

// One line of an ignore file, as git reads it.
struct IgnoreRule {
    std::string pattern; // for the glob matcher, relative to the file's folder
    bool negated = false;
    bool folders_only = false;
};

struct IgnoreFile {
    // Ends in a slash unless empty, so that cutting it off a path leaves a relative path without a
    // leading slash.
    std::string base; // the folder it sits in, "" or "a/b/"
    std::vector<IgnoreRule> rules;
};

// Turns the text into rules in the order of its lines. That order must be kept, because `ignored`
// lets later rules override earlier ones.
std::vector<IgnoreRule> parse_ignore(std::string_view text)
{
    std::vector<IgnoreRule> rules;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline gives `npos`; the text is then emptied, which ends the
        // loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Trailing spaces are dropped except one escaped by a backslash, which belongs to the
        // name.
        while (!line.empty() && line.back() == ' ' && !(line.size() > 1 && line[line.size() - 2] == '\\'))
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        IgnoreRule rule;
        // A leading "!" negates the rule. "\!" and "\#" are names that begin with those
        // characters, so only the backslash is removed. The comment test above has already passed
        // "\#", as the line begins with the backslash.
        if (line.front() == '!') {
            rule.negated = true;
            line.remove_prefix(1);
        } else if (line.starts_with("\\!") || line.starts_with("\\#")) {
            line.remove_prefix(1);
        }
        // The trailing slash has to go before the anchoring test below: "build/" means a folder of
        // that name at any depth, and its slash must not tie it to this one.
        if (!line.empty() && line.back() == '/') {
            rule.folders_only = true;
            line.remove_suffix(1);
        }
        // Lines such as "!" or "/" have nothing left to match.
        if (line.empty())
            continue;
        // A slash before the end ties the pattern to the file's folder; otherwise it matches a
        // name at any depth below it.
        const bool anchored = line.find('/') != std::string_view::npos;
        if (line.front() == '/')
            line.remove_prefix(1);
        rule.pattern = anchored ? std::string(line) : "**/" + std::string(line);
        rules.push_back(std::move(rule));
    }
    return rules;
}

// The last rule that matches decides, the deepest file last.
bool ignored(const std::vector<IgnoreFile>& files, std::string_view path, bool is_folder)
{
    // Every rule is tried, with no early exit. With "*.log" followed by "!keep.log", the path
    // keep.log turns true and then false, so it is packed.
    bool result = false;
    for (const IgnoreFile& file : files) {
        if (!path.starts_with(file.base))
            continue;
        // Patterns are relative to the folder of their ignore file, so the path is cut to match.
        const std::string_view relative = path.substr(file.base.size());
        for (const IgnoreRule& rule : file.rules) {
            // A file inside an ignored folder needs no rule of its own: `choose_files` does not
            // enter such a folder. For the same reason, a "!" rule for a file in it has no effect.
            if (rule.folders_only && !is_folder)
                continue;
            if (glob::is_match(glob::match_path(rule.pattern, relative)))
                result = !rule.negated;
        }
    }
    return result;
}

// A "files" entry as a pattern: "!" excludes, a leading "/" or "./" is dropped, and a folder
// brings everything below it.
struct FilesPattern {
    std::string pattern;
    bool negated = false;
};

// Keeps the order of the entries, which `selected_by` relies on. The slashes are trimmed so that
// patterns compare with the walk's relative paths: "./lib/" becomes "lib".
std::vector<FilesPattern> files_patterns(const std::vector<std::string>& entries)
{
    std::vector<FilesPattern> out;
    for (std::string_view entry : entries) {
        FilesPattern pattern;
        if (entry.starts_with("!")) {
            pattern.negated = true;
            entry.remove_prefix(1);
        }
        while (entry.starts_with("./"))
            entry.remove_prefix(2);
        while (entry.starts_with("/"))
            entry.remove_prefix(1);
        while (entry.size() > 1 && entry.back() == '/')
            entry.remove_suffix(1);
        // "/", "./" and "." all name the package itself, so they become a pattern for everything.
        pattern.pattern = entry.empty() || entry == "." ? std::string("**") : std::string(entry);
        out.push_back(std::move(pattern));
    }
    return out;
}

// A path is selected by "files" when a pattern matches it or one of its folders; the last
// matching pattern decides.
bool selected_by(const std::vector<FilesPattern>& patterns, std::string_view path)
{
    // With no matching pattern the path is not selected, so an empty list selects nothing here.
    bool result = false;
    for (const FilesPattern& pattern : patterns) {
        bool hit = false;
        // Tries the path's folders from the outermost inwards, then the path itself. For
        // "lib/test/x.js" the prefixes are "lib", "lib/test" and the whole path. With "lib" and
        // "!lib/test", the first pattern hits at "lib" and selects it, then the second hits at
        // "lib/test" and takes it out.
        for (size_t at = 0; !hit;) {
            const size_t slash = path.find('/', at);
            const std::string_view prefix = slash == std::string_view::npos ? path : path.substr(0, slash);
            hit = glob::is_match(glob::match_path(pattern.pattern, prefix));
            if (slash == std::string_view::npos)
                break;
            at = slash + 1;
        }
        if (hit)
            result = !pattern.negated;
    }
    return result;
}

// The entries of "files" that name an existing regular file by its path (links are not packed).
// npm packs such a file whatever "!" patterns, ignore files or default leftovers say (yargs lists
// "browser.d.ts" and then "!*.d.ts"); only what is never packed, and a folder an ignore file
// leaves out, still keep it out.
std::vector<std::string> named_files(const std::string& directory, const std::vector<FilesPattern>& patterns)
{
    std::vector<std::string> out;
    for (const FilesPattern& pattern : patterns) {
        struct stat status {};
        // The pattern is used as a literal path, so a glob counts only if a file really has that
        // name. `lstat` looks at the link itself, which is how links fail the regular-file test.
        if (!pattern.negated && ::lstat((directory + "/" + pattern.pattern).c_str(), &status) == 0 && S_ISREG(status.st_mode))
            out.push_back(pattern.pattern);
    }
    return out;
}

// A file that cannot be opened reads as empty text, so the caller needs no separate case for a
// folder without ignore files.
std::string read_text(int folder, const char* name)
{
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    char buffer[8192];
    // Ends at the end of the file or at a read error; what was read up to then is returned.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

} // namespace

// Used for the package's name and version, which become part of a file name, and for bundled
// names, which become part of a path. Slashes themselves are allowed, so the scoped "@a/b" passes.
bool has_unsafe_path_parts(std::string_view text)
{
    // Counting empty text here is what lets the identity check in `run` reject an empty name or
    // version.
    if (text.empty())
        return true;
    for (char c : text) {
        if (c == '\0' || c == '\\' || c == ':')
            return true;
    }
    // Each part between slashes is compared whole: "a/../b" is refused, while "..a" is an ordinary
    // name.
    for (size_t at = 0;;) {
        const size_t slash = text.find('/', at);
        const std::string_view part = text.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
        if (part == "." || part == "..")
            return true;
        if (slash == std::string_view::npos)
            return false;
        at = slash + 1;
    }
}

// "@scope/pkg" with version 1.2.0 gives "scope-pkg-1.2.0.tgz"; without a scope the name is used as
// it is.
std::string default_tarball_name(std::string_view name, std::string_view version)
{
    std::string out;
    if (name.starts_with("@")) {
        name.remove_prefix(1);
        const size_t slash = name.find('/');
        if (slash != std::string_view::npos) {
            out.append(name.substr(0, slash));
            out += '-';
            name.remove_prefix(slash + 1);
        }
    }
    out.append(name);
    out += '-';
    out.append(version);
    out += ".tgz";
    return out;
}

std::string short_integrity(const uint8_t (&digest)[64])
{
    // 64 bytes make at most 88 base64 characters, so 96 are enough, and the text is long enough
    // for the first 13 and last 15 characters not to overlap.
    char encoded[96];
    const std::string_view text = base64::encode(base64::standard, std::span<char>(encoded, sizeof encoded),
        std::string_view(reinterpret_cast<const char*>(digest), 64));
    return "sha512-" + std::string(text.substr(0, 13)) + "[...]" + std::string(text.substr(text.size() - 15));
}

// Returns the error message, or nothing on success. Words that are no flags, the command's name
// among them, are passed over.
std::optional<std::string> read_pack_options(const std::vector<std::string_view>& arguments, PackOptions& out)
{
    // A mistyped flag (--destinaton) would otherwise pack into the wrong place without a word.
    if (std::optional<std::string> flag = PackageManagerHelp::unknown_flag(PackageManagerHelp::Page::pack, arguments, 1))
        return "unknown option: " + *flag;
    for (size_t i = 1; i < arguments.size(); i++) {
        std::string_view argument = arguments[i];
        // Takes the value after '=' or else the next argument, moving `i` past it. "--filename="
        // gives an empty value; a flag at the very end gives the error.
        auto value = [&](std::string_view flag, std::optional<std::string>& into) -> std::optional<std::string> {
            if (argument.starts_with(flag) && argument.size() > flag.size() && argument[flag.size()] == '=') {
                into = std::string(argument.substr(flag.size() + 1));
                return std::nullopt;
            }
            if (i + 1 >= arguments.size())
                return std::string(flag) + " needs a value";
            into = std::string(arguments[++i]);
            return std::nullopt;
        };
        // The flag must be the whole argument or be followed by '=', so a longer word with the
        // same beginning is not taken for it.
        auto flag_of = [&](std::string_view flag) { return argument == flag || (argument.starts_with(flag) && argument.size() > flag.size() && argument[flag.size()] == '='); };
        if (argument == "--dry-run")
            out.dry_run = true;
        else if (argument == "--ignore-scripts")
            out.ignore_scripts = true;
        else if (argument == "--quiet")
            out.quiet = true;
        else if (argument == "--silent")
            out.silent = true;
        else if (argument == "--verbose")
            out.verbose = true;
        else if (flag_of("--destination")) {
            if (auto error = value("--destination", out.destination))
                return error;
        } else if (flag_of("--filename")) {
            if (auto error = value("--filename", out.filename))
                return error;
        } else if (flag_of("--gzip-level")) {
            // Only stored as text here; `ArchiveWriter::open` is where an unusable level is
            // refused.
            if (auto error = value("--gzip-level", out.gzip_level))
                return error;
        }
    }
    return std::nullopt;
}

// Walks the tree with an explicit stack and returns paths relative to `directory`, sorted. The top
// package.json is not among them, so the caller has to add it. A folder that cannot be opened goes
// into `problems` and the walk continues, so one run can report several.
std::vector<PackedFile> choose_files(const std::string& directory, const std::optional<std::vector<std::string>>& files,
    const std::vector<std::pair<std::string, bool>>& bins, std::string_view main, bool verbose, std::vector<std::string>& problems)
{
    const std::vector<FilesPattern> patterns = files ? files_patterns(*files) : std::vector<FilesPattern> {};
    const std::vector<std::string> named = named_files(directory, patterns);
    std::vector<PackedFile> out;
    std::vector<IgnoreFile> ignore_files;
    // The slash is added to a folder target so that "bin" covers "bin/x" but not "bin2/x".
    auto is_bin = [&](std::string_view path) {
        for (const auto& [target, is_folder] : bins) {
            if (is_folder ? path.starts_with(target + "/") : path == target)
                return true;
        }
        return false;
    };
    // Folders still to read, each with the number of ignore files in force above it.
    struct Pending {
        std::string path; // "" or "a/b/"
        // Counts the entries of `ignore_files` that belong to the folders above this one.
        size_t ignore_depth;
    };
    std::vector<Pending> pending { {"", 0} };
    while (!pending.empty()) {
        Pending folder = std::move(pending.back());
        pending.pop_back();
        // Drops the ignore files of a subtree that is finished. This depends on `pending` being
        // last in, first out: all of "a/" is walked before its sibling, so the first
        // `ignore_depth` entries still belong to this folder's ancestors. Taking folders in
        // another order would apply the wrong rules.
        ignore_files.resize(folder.ignore_depth);
        const std::string full = folder.path.empty() ? directory : directory + "/" + folder.path;
        const int fd = ::open(full.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            problems.push_back("failed to open directory \"" + full + "\" for packing");
            continue;
        }
        // The folder's .npmignore, else its .gitignore; at the top "files" takes their place.
        const bool top = folder.path.empty();
        // Only the top level is affected by "files"; ignore files in deeper folders are still read
        // and still apply.
        if (!top || !files) {
            std::string text = read_text(fd, ".npmignore");
            if (text.empty())
                text = read_text(fd, ".gitignore");
            if (!text.empty())
                ignore_files.push_back({folder.path, parse_ignore(text)});
        }
        // Taken after this folder's own ignore file is added, so its subfolders inherit it.
        const size_t depth = ignore_files.size();
        // On success the stream owns `fd` and `closedir` closes it. Only on failure does it have
        // to be closed by hand.
        DIR* listing = ::fdopendir(fd);
        if (listing == nullptr) {
            ::close(fd);
            continue;
        }
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = folder.path + std::string(name);
            // The caller writes this entry itself, from the edited text. A package.json in a
            // deeper folder is an ordinary file.
            if (top && name == "package.json")
                continue;
            struct stat status {};
            // The type is taken without following links, which the link test below needs. An entry
            // that cannot be examined is skipped.
            if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            // Links are not followed into or packed, as npm leaves them out.
            if (S_ISLNK(status.st_mode))
                continue;
            const bool is_folder = S_ISDIR(status.st_mode);
            // Sockets, pipes and devices have no content to pack.
            if (!is_folder && !S_ISREG(status.st_mode))
                continue;
            const bool kept = top && !is_folder && always_kept(name);
            const bool is_named = !is_folder && std::find(named.begin(), named.end(), path) != named.end();
            std::string_view parent = folder.path;
            // "a/build/" becomes "a/build" and then "build". With no slash left, `find_last_of`
            // gives `npos`, and adding 1 wraps to 0, which keeps the whole name.
            if (!parent.empty()) {
                parent.remove_suffix(1);
                parent = parent.substr(parent.find_last_of('/') + 1);
            }
            // A "files" list may name the default leftovers at the top; below it the defaults
            // hold, and node_modules is left out at every depth.
            const bool at_top = top || path == "build/config.gypi";
            // With a "files" list, a default leftover at the top is not dropped here, but it still
            // has to be selected by the list further down.
            const bool by_default = (!at_top || !files) && left_out_by_default(name, parent);
            // `kept` overrides all three reasons. `is_named` overrides only the default leftovers,
            // so naming .npmrc in "files" does not bring it in.
            if (!kept && (strictly_left_out(name, top) || (by_default && !is_named) || (files && name == "node_modules"))) {
                if (verbose)
                    Output::write_str(false, "ignore [default] " + path + "\n");
                continue;
            }
            // The exemption for named files covers the file, not its folders: if an ignore file
            // leaves out the folder, the walk never reaches the file.
            if (!kept && !is_named && ignored(ignore_files, path, is_folder)) {
                if (verbose)
                    Output::write_str(false, "ignore [ignore file] " + path + "\n");
                continue;
            }
            if (is_folder) {
                pending.push_back({path + "/", depth});
                continue;
            }
            const bool bin = is_bin(path);
            // Applies only with a "files" list. Without one, whatever survived the ignore rules is
            // packed.
            if (!kept && files && !bin && path != main && !is_named && !selected_by(patterns, path))
                continue;
            // Not optional: the file was seen just now, so its absence later is an error rather
            // than something to pass over.
            out.push_back({path, bin, false});
        }
        ::closedir(listing);
    }
    // Bin targets and the main file are packed even when the rules leave them out; a missing one
    // is passed over.
    auto add_named = [&](std::string_view path, bool executable) {
        // The walk's own entry wins, which avoids packing a path twice. An empty path means the
        // manifest names no file.
        if (path.empty() || std::any_of(out.begin(), out.end(), [&](const PackedFile& f) { return f.path == path; }))
            return;
        // The last value marks the entry optional, because nothing has checked that the target
        // exists.
        out.push_back({std::string(path), executable, true});
    };
    // A folder target names no single file; the walk has already marked the files below it as
    // executable.
    for (const auto& [target, is_folder] : bins) {
        if (!is_folder)
            add_named(target, true);
    }
    add_named(main, false);
    // The order `readdir` gives depends on the file system; sorting makes the archive's order
    // independent of it.
    std::sort(out.begin(), out.end(), [](const PackedFile& a, const PackedFile& b) { return a.path < b.path; });
    return out;
}

namespace {

// What the pack reads of package.json.
struct Manifest {
    // The bytes as read. The offsets in `references` count into exactly this text, so it must not
    // be changed while they are in use.
    std::string text;
    std::string name, version, main;
    // Presence and type are kept apart because `run` has one message for a missing field and
    // another for a field that is no string.
    bool has_name = false, has_version = false, name_is_text = false, version_is_text = false;
    std::vector<std::pair<std::string, std::string>> scripts;
    // Unset means package.json has no "files", which is not the same as an empty list: only a set
    // value switches `choose_files` to selecting by pattern.
    std::optional<std::vector<std::string>> files;
    bool files_invalid = false;
    // The flag is true for a folder from "directories.bin" and false for a single file from "bin".
    std::vector<std::pair<std::string, bool>> bins;
    std::vector<std::string> bundled;
    // Values of the dependency groups that name a workspace or a catalog: where the string
    // literal lies in `text`, the group, the name and the specifier.
    struct Reference {
        size_t begin, end;
        std::string group, name, spec;
    };
    std::vector<Reference> references;

    // The pointer goes into `scripts`, so it is no longer valid once the manifest is read again or
    // the list changes. If a name occurs twice, the first entry wins.
    const std::string* script(std::string_view event) const
    {
        for (const auto& [name, command] : scripts) {
            if (name == event)
                return &command;
        }
        return nullptr;
    }
};

// Gives "main" and the bin targets the form of the walk's paths, so that plain comparison works:
// "./bin/cli.js" becomes "bin/cli.js". "./" becomes empty, which `add_named` ignores.
std::string normalized_relative(std::string_view path)
{
    while (path.starts_with("./"))
        path.remove_prefix(2);
    while (path.starts_with("/"))
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return std::string(path);
}

// The end of the string literal that starts at `at` (its closing quote included).
size_t literal_end(std::string_view text, size_t at)
{
    // Starts after the opening quote and skips the character after a backslash, so an escaped
    // quote does not end the literal. For "^1" with its opening quote at 10, the closing one is at
    // 13 and the result is 14.
    for (size_t i = at + 1; i < text.size(); i++) {
        if (text[i] == '\\')
            i++;
        else if (text[i] == '"')
            return i + 1;
    }
    return text.size();
}

// Gives nothing both for an unreadable file and for text that is no JSON object; `run` tells the
// two apart for its message. All strings are copied into the manifest, because the parsed tree
// does not outlive the arena.
std::optional<Manifest> read_manifest(const std::string& path)
{
    Maybe<std::string> bytes = sys::read_file_at(AT_FDCWD, path);
    if (!bytes)
        return std::nullopt;
    Manifest manifest;
    // Moved into place before `source` is made, so that the source refers to the string the
    // manifest keeps.
    manifest.text = std::move(*bytes);
    const logger::Source source(path, "file", manifest.text);
    logger::Log log;
    ast_stores::ParseArena arena;
    arena.enter();
    // A flag instead of an early return, so that the arena is left and released on failure too.
    bool parsed = false;
    {
        // The block ends the lifetime of everything that uses the arena's heap before `exit` and
        // `deinit` run below.
        install::ExprAccess access {arena.heap()};
        auto document = JSONParser::parse_json(source, log, arena.heap());
        if (document && !log.has_errors() && access.is_object(*document)) {
            parsed = true;
            const ast::Expr& root = *document;
            if (const ast::Expr* name = access.get(root, "name")) {
                manifest.has_name = true;
                if ((manifest.name_is_text = access.is_string(*name)))
                    manifest.name = access.string(*name);
            }
            if (const ast::Expr* version = access.get(root, "version")) {
                manifest.has_version = true;
                if ((manifest.version_is_text = access.is_string(*version)))
                    manifest.version = access.string(*version);
            }
            if (auto main = access.string_member(root, "main"))
                manifest.main = normalized_relative(*main);
            if (const ast::Expr* scripts = access.get(root, "scripts"); scripts && access.is_object(*scripts)) {
                for (const ast::Property& p : access.members(*scripts)) {
                    if (access.is_string(p.key) && access.is_string(p.value))
                        manifest.scripts.emplace_back(access.string(p.key), access.string(p.value));
                }
            }
            if (const ast::Expr* files = access.get(root, "files")) {
                // The list is set even when its value turns out to be invalid; `files_invalid` is
                // what makes `run` stop for the package itself. A missing array, an empty one and
                // a non-string item all set it.
                auto& list = manifest.files.emplace();
                if (!access.is_array(*files) || access.items(*files).len == 0)
                    manifest.files_invalid = true;
                else {
                    for (const ast::Expr& item : access.items(*files)) {
                        if (!access.is_string(item))
                            manifest.files_invalid = true;
                        else
                            list.emplace_back(access.string(item));
                    }
                }
            }
            if (const ast::Expr* bin = access.get(root, "bin")) {
                // A string names one file, an object maps command names to files. Only the paths
                // matter for packing, so the command names are not kept.
                if (access.is_string(*bin)) {
                    manifest.bins.emplace_back(normalized_relative(access.string(*bin)), false);
                } else if (access.is_object(*bin)) {
                    for (const ast::Property& p : access.members(*bin)) {
                        if (access.is_string(p.value))
                            manifest.bins.emplace_back(normalized_relative(access.string(p.value)), false);
                    }
                }
            }
            if (const ast::Expr* directories = access.get(root, "directories")) {
                if (auto bin = access.string_member(*directories, "bin"))
                    manifest.bins.emplace_back(normalized_relative(*bin), true);
            }
            // The second spelling is looked at only when the first is absent, not when the first
            // has an unusable value.
            const ast::Expr* bundled = access.get(root, "bundledDependencies");
            if (bundled == nullptr)
                bundled = access.get(root, "bundleDependencies");
            if (bundled && access.is_array(*bundled)) {
                for (const ast::Expr& item : access.items(*bundled)) {
                    if (access.is_string(item))
                        manifest.bundled.emplace_back(access.string(item));
                }
            } else if (bundled && bundled->is(ast::ExprTag::e_boolean) && bundled->boolean_value()) {
                // true bundles every dependency.
                if (const ast::Expr* dependencies = access.get(root, "dependencies"); dependencies && access.is_object(*dependencies)) {
                    for (const ast::Property& p : access.members(*dependencies)) {
                        if (access.is_string(p.key))
                            manifest.bundled.emplace_back(access.string(p.key));
                    }
                }
            }
            for (std::string_view group : {"dependencies", "devDependencies", "optionalDependencies", "peerDependencies"}) {
                const ast::Expr* object = access.get(root, group);
                if (object == nullptr || !access.is_object(*object))
                    continue;
                for (const ast::Property& p : access.members(*object)) {
                    if (!access.is_string(p.key) || !access.is_string(p.value))
                        continue;
                    const std::string_view spec = access.string(p.value);
                    if (!spec.starts_with("workspace:") && !spec.starts_with("catalog:"))
                        continue;
                    // Used as the offset of the literal's opening quote in `text`. Together with
                    // `literal_end` it gives the exact range that `edited_manifest` replaces, both
                    // quotes included.
                    const size_t begin = static_cast<size_t>(p.value.loc);
                    manifest.references.push_back({begin, literal_end(manifest.text, begin), std::string(group),
                        std::string(access.string(p.key)), std::string(spec)});
                }
            }
        }
    }
    arena.exit();
    arena.deinit();
    if (!parsed)
        return std::nullopt;
    return manifest;
}

// The lockfile of the package's project: in its folder or the nearest folder above that has one,
// whose folder is returned.
std::optional<std::string> load_lockfile_above(std::string directory, install::Lockfile& lockfile)
{
    // From "/a/b/c" this tries that folder, then "/a/b", then "/a". Any state other than `loaded`
    // moves on to the parent.
    for (;;) {
        install::ProjectLockfileLoad load = install::load_project_lockfile(directory, lockfile);
        if (load.state == install::ProjectLockfileLoad::State::loaded)
            return directory;
        const size_t slash = directory.find_last_of('/');
        // The file system's root is not tried, and a path without a slash has no parent to go to.
        if (slash == std::string::npos || slash == 0)
            return std::nullopt;
        directory.resize(slash);
    }
}

// The member a "workspace:" specifier names, as its name hash: an alias's target ("y@^1"), the
// member in a folder ("../y", from the package's folder), else the dependency's own name; `range`
// is what follows the alias's '@', or the whole text.
uint64_t named_member(const install::Lockfile& lockfile, const std::string& top, const std::string& directory,
    const std::string& name, std::string_view& range, std::string& alias)
{
    const std::string_view buffer = lockfile.buffer();
    // The specifier gives a path. `range` is set to "*" so that the caller writes the member's
    // exact version instead of the path.
    if (range.starts_with('.') || range.starts_with('/')) {
        // From "/r/packages/x" with the project at "/r", "../y" becomes "/r/packages/y" and then
        // "packages/y", the form compared with the lockfile's workspace paths.
        const std::filesystem::path folder = (std::filesystem::path(directory) / std::filesystem::path(range)).lexically_normal();
        std::string relative = folder.lexically_relative(std::filesystem::path(top).lexically_normal()).generic_string();
        while (relative.size() > 1 && relative.ends_with('/'))
            relative.pop_back();
        range = "*";
        for (const auto& [hash, path] : lockfile.workspace_paths) {
            if (path.slice(buffer) == relative)
                return hash;
        }
        // Stands for no member. Since `range` is now "*", the caller has no text to fall back on
        // and reports the dependency as unresolved.
        return 0;
    }
    // The search starts at 1 so that a scope's '@' is not taken for the separator: "@s/y@^1"
    // splits into "@s/y" and "^1". A plain "^1.0.0" has none, and the dependency's own name is
    // used.
    if (const size_t at = range.find('@', 1); at != std::string_view::npos) {
        alias = std::string(range.substr(0, at));
        range = range.substr(at + 1);
        return install::package_name_hash(alias);
    }
    return install::package_name_hash(name);
}

// package.json as the archive holds it: "workspace:" and "catalog:" specifiers become the versions
// the lockfile records; a failure is the message.
std::expected<std::string, std::string> edited_manifest(const Manifest& manifest, const std::string& directory)
{
    // Without such specifiers the text goes into the archive unchanged, and no lockfile is needed.
    if (manifest.references.empty())
        return manifest.text;
    install::Lockfile lockfile;
    const std::optional<std::string> top = load_lockfile_above(directory, lockfile);
    const bool loaded = top.has_value();
    const std::string_view buffer = lockfile.buffer();
    std::string text = manifest.text;
    // Replaced from the end of the text backwards, so an edit never moves a place still to edit
    // (the groups are found in a fixed order, not in the file's).
    std::vector<const Manifest::Reference*> order;
    order.reserve(manifest.references.size());
    for (const Manifest::Reference& reference : manifest.references)
        order.push_back(&reference);
    std::sort(order.begin(), order.end(), [](const Manifest::Reference* a, const Manifest::Reference* b) { return a->begin > b->begin; });
    for (const Manifest::Reference* reference : order) {
        std::optional<std::string> value;
        std::string_view spec = reference->spec;
        if (spec.starts_with("workspace:")) {
            // The length of "workspace:".
            spec.remove_prefix(10);
            // Another member under this name is published as an npm alias of it, as pnpm does.
            std::string alias;
            const uint64_t member = loaded ? named_member(lockfile, *top, directory, reference->name, spec, alias) : 0;
            // Without a lockfile `found` is the end iterator, so a missing lockfile and an unknown
            // member take the same path below.
            const auto found = loaded ? lockfile.workspace_versions.find(member) : lockfile.workspace_versions.end();
            if (found != lockfile.workspace_versions.end()) {
                fmt::StringSink version;
                found->second.display(buffer, version);
                // For a member at 1.4.2, "workspace:*" gives "1.4.2", "workspace:^" gives
                // "^1.4.2", and "workspace:^1.2" keeps its own "^1.2".
                value = spec == "*" || spec.empty() ? version.text
                    : spec == "^" || spec == "~"   ? std::string(spec) + version.text
                                                    : std::string(spec);
            } else if (!spec.empty() && spec != "*" && spec != "^" && spec != "~" && !spec.starts_with('.') && !spec.starts_with('/')) {
                // An explicit range can be published without knowing the member's version, so it
                // works without a lockfile. The bare forms and paths cannot, and fail below.
                value = std::string(spec);
            }
            // "workspace:y@^1" thus ends as "npm:y@^1".
            if (value && !alias.empty())
                value = "npm:" + alias + "@" + *value;
            if (!value)
                return std::unexpected("Failed to resolve workspace version for \"" + reference->name + "\" in `" + reference->group
                    + "`. Run `kiv install` and try again.");
        } else {
            // The length of "catalog:". What remains after trimming is the catalog's name, which
            // is empty for a plain "catalog:".
            spec.remove_prefix(8);
            while (!spec.empty() && (spec.front() == ' ' || spec.front() == '\t'))
                spec.remove_prefix(1);
            while (!spec.empty() && (spec.back() == ' ' || spec.back() == '\t'))
                spec.remove_suffix(1);
            for (const install::Lockfile::Catalog& catalog : lockfile.catalogs) {
                // Without a loaded lockfile every catalog is passed over, which leads to the error
                // below.
                if (!loaded || catalog.name.slice(buffer) != spec)
                    continue;
                for (const install::Dependency& entry : catalog.entries) {
                    if (entry.name.slice(buffer) == reference->name)
                        value = std::string(entry.version.literal.slice(buffer));
                }
            }
            if (!value)
                return std::unexpected("Failed to resolve catalog version for \"" + reference->name + "\" in `" + reference->group
                    + "` (catalog \"" + std::string(spec) + "\"). Run `kiv install` and try again.");
        }
        std::string quoted;
        fmt::StringSink sink;
        // The replaced range covers the old quotes, so the new value must be written as a whole
        // JSON string with quotes and escapes of its own.
        fmt::write_json_string(*value, sink, fmt::TextEncoding::utf8);
        text.replace(reference->begin, reference->end - reference->begin, sink.text);
    }
    return text;
}

// Does not return, which is why callers go on without an else and may use a value right after
// testing it.
[[noreturn]] void fail(const std::string& message)
{
    exit_with(false, error_line(message), 1);
}

std::string size_text(uint64_t bytes) { return fmt::byte_size(bytes, false); }

std::string labelled(std::string_view label, std::string_view value)
{
    return Output::pretty_fmt("<r><b><blue>", Output::stdout_colors) + std::string(label) + Output::pretty_fmt("<r>", Output::stdout_colors)
        + ": " + std::string(value) + "\n";
}

std::string packed_line(uint64_t size, std::string_view path)
{
    return Output::pretty_fmt("<r><b><cyan>packed<r>", Output::stdout_colors) + " " + size_text(size) + " " + std::string(path) + "\n";
}

// `unpacked` sums file contents without archive headers. `total_files` starts from the chosen
// lists plus package.json and goes down for each optional file that proves missing.
struct Summary {
    uint64_t unpacked = 0;
    uint64_t total_files = 0;
    uint64_t packed = 0;
    uint64_t bundled = 0;
};

// Null digests mean that no archive was written; their lines are left out.
void print_summary(const Summary& summary, const uint8_t* sha1, const uint8_t (*sha512)[64])
{
    std::string out = "\n" + labelled("Total files", std::to_string(summary.total_files));
    if (sha1 != nullptr) {
        static constexpr char hex[] = "0123456789abcdef";
        std::string digits;
        for (size_t i = 0; i < 20; i++) {
            // High half first, so the byte 0xa3 gives "a3", and the 20 bytes give 40 digits.
            digits += hex[sha1[i] >> 4];
            digits += hex[sha1[i] & 15];
        }
        out += labelled("Shasum", digits);
    }
    if (sha512 != nullptr)
        out += labelled("Integrity", short_integrity(*sha512));
    out += labelled("Unpacked size", size_text(summary.unpacked));
    // Zero in a dry run, where no archive exists to be measured.
    if (summary.packed != 0)
        out += labelled("Packed size", size_text(summary.packed));
    if (summary.bundled != 0)
        out += labelled("Bundled deps", std::to_string(summary.bundled));
    Output::write_str(true, out);
}

// Owns one libarchive writer and a single entry reused for each file. The calls go `open`, then
// `header` followed by `data` for each file, then `close`. The data of an entry must add up to the
// size its header announced.
class ArchiveWriter {
public:
    ~ArchiveWriter()
    {
        if (m_entry)
            archive_entry_free(m_entry);
        if (m_archive)
            archive_write_free(m_archive);
    }
    void open(const std::string& path, const std::string& level)
    {
        m_archive = archive_write_new();
        m_entry = archive_entry_new();
        check(archive_write_set_format_pax_restricted(m_archive), "failed to set archive format: ");
        check(archive_write_add_filter_gzip(m_archive), "failed to set archive compression to gzip: ");
        // The level is handed over as text, and libarchive judges it: "12" is refused here. This
        // happens before the destination is opened, so a bad level does not create or empty a
        // file.
        if (archive_write_set_option(m_archive, nullptr, "compression-level", level.c_str()) != ARCHIVE_OK)
            fail("compression level must be between 0 and 9, received " + level);
        // Debian's libarchive has no gzip "os" option; its header then names Unix.
        (void)archive_write_set_option(m_archive, "gzip", "os", "Unknown");
        // Leaves the time of the run out of the gzip header; together with the fixed `entry_time`,
        // this keeps the clock out of the archive's bytes.
        check(archive_write_set_options(m_archive, "gzip:!timestamp"), "failed to unset gzip timestamp option: ");
        if (archive_write_open_filename(m_archive, path.c_str()) != ARCHIVE_OK)
            fail("failed to open tarball file destination: \"" + path + "\"");
    }
    void header(std::string_view path, mode_t mode, uint64_t size)
    {
        // Removes what the previous file set, as the entry is reused.
        archive_entry_clear(m_entry);
        // npm tarballs keep their content under a "package/" folder, so each path gets that
        // prefix.
        const std::string name = "package/" + std::string(path);
        archive_entry_set_pathname(m_entry, name.c_str());
        archive_entry_set_filetype(m_entry, AE_IFREG);
        // The mode comes from `stat` and includes the file type; the mask leaves the permission
        // bits.
        archive_entry_set_perm(m_entry, mode & 07777);
        archive_entry_set_size(m_entry, static_cast<la_int64_t>(size));
        archive_entry_set_mtime(m_entry, entry_time, 0);
        if (archive_write_header(m_archive, m_entry) != ARCHIVE_OK)
            fail("failed to write tarball header: " + error());
    }
    void data(const char* bytes, size_t length)
    {
        // Pieces of at most 8 KiB, as the writer's blocks take them.
        for (size_t at = 0; at < length;) {
            // 20000 bytes go out as 8192, 8192 and 3616.
            const size_t piece = std::min<size_t>(8192, length - at);
            if (archive_write_data(m_archive, bytes + at, piece) < 0)
                fail("failed to write tarball data: " + error());
            at += piece;
        }
    }
    void close()
    {
        // Writes the end of the archive and of the gzip stream, so the file is complete only after
        // this.
        check(archive_write_close(m_archive), "failed to close archive: ");
        const int freed = archive_write_free(m_archive);
        // Cleared before the result is tested, so that neither the destructor nor `error` touches
        // the freed archive.
        m_archive = nullptr;
        if (freed != ARCHIVE_OK)
            fail("failed to free archive");
    }

private:
    std::string error() const
    {
        const char* text = m_archive ? archive_error_string(m_archive) : nullptr;
        return text ? text : "unknown error";
    }
    void check(int result, std::string_view message)
    {
        // Warnings count as failures here: a setting that was only partly taken would otherwise
        // pass unnoticed.
        if (result == ARCHIVE_FATAL || result == ARCHIVE_FAILED || result == ARCHIVE_WARN)
            fail(std::string(message) + error());
    }
    struct archive* m_archive = nullptr;
    archive_entry* m_entry = nullptr;
};

void run_script(const Command::Context& context, const Manifest& manifest, std::string_view event, const std::string& directory)
{
    const std::string* command = manifest.script(event);
    // A package without this script is the normal case, not an error.
    if (command == nullptr)
        return;
    if (RunCommand::run_lifecycle_script(context, *command, event, directory) != 0)
        fail("failed to find shell executable to run " + std::string(event) + " script");
}

} // namespace

// Ends the process on each path, by `fail` or by an exit at the end of the dry or the real run.
void run(const Command::Context& context, const std::string& package_json_path, const PackOptions& options)
{
    // Either flag drops the listing and the summary; the tarball's name is still printed.
    const bool quiet = options.quiet || options.silent;
    const std::string directory = RunCommand::package_directory(package_json_path);
    std::optional<Manifest> manifest = read_manifest(package_json_path);
    if (!manifest) {
        // `read_manifest` does not say why it failed, so the file is read once more to choose
        // between the two messages.
        if (!sys::read_file_at(AT_FDCWD, package_json_path))
            fail("failed to find a package.json in: \"" + package_json_path + "\"");
        fail("failed to parse package.json: " + package_json_path);
    }
    // Kept as a function because it runs twice: a script may have changed or removed the fields.
    auto check_identity = [](const Manifest& m) {
        if (!m.has_name || !m.has_version)
            fail("package.json must have `name` and `version` fields");
        if (!m.name_is_text || !m.version_is_text || has_unsafe_path_parts(m.name) || has_unsafe_path_parts(m.version))
            fail("package.json `name` and `version` fields must be non-empty strings");
    };
    check_identity(*manifest);
    // Set before the first script is started.
    process_environment().put("npm_command", "pack");

    // Scripts may rewrite package.json; it is read again after them.
    if (!options.ignore_scripts) {
        bool ran = false;
        for (std::string_view event : {"prepack", "prepare"}) {
            if (manifest->script(event)) {
                run_script(context, *manifest, event, directory);
                ran = true;
            }
        }
        if (ran) {
            const std::string* postpack = manifest->script("postpack");
            // Copied, since the pointer goes into the manifest that the next line replaces.
            std::optional<std::string> kept = postpack ? std::optional<std::string>(*postpack) : std::nullopt;
            manifest = read_manifest(package_json_path);
            if (!manifest)
                fail("failed to parse package.json: " + package_json_path);
            check_identity(*manifest);
            // The postpack command is the one the package had when the pack began.
            std::erase_if(manifest->scripts, [](const auto& script) { return script.first == "postpack"; });
            // If the package had no postpack at the start, one that a script added has just been
            // removed and is not run.
            if (kept)
                manifest->scripts.emplace_back("postpack", *kept);
        }
    }
    // Tested only now, after the scripts, so the list that counts is the one they leave behind.
    if (manifest->files_invalid)
        fail("expected `files` to be an array of string values");
    // Resolved before any output file is opened, so an unresolved specifier does not leave a
    // half-written archive.
    std::expected<std::string, std::string> edited = edited_manifest(*manifest, directory);
    if (!edited)
        fail(edited.error());

    std::vector<std::string> problems;
    std::vector<PackedFile> files = choose_files(directory, manifest->files, manifest->bins, manifest->main, options.verbose, problems);
    for (const std::string& problem : problems)
        Output::write_str(false, error_line(problem));
    // All problems are printed before the process ends.
    if (!problems.empty())
        Global::exit(1);
    // Bundled dependencies come from node_modules with the rules of their own folders.
    std::vector<PackedFile> bundled_files;
    Summary summary;
    std::vector<std::string> bundled_names;
    for (const std::string& name : manifest->bundled) {
        if (has_unsafe_path_parts(name))
            continue;
        const std::string folder = "node_modules/" + name;
        struct stat status {};
        // `stat` follows links, so a dependency whose folder in node_modules is a link is bundled,
        // although links inside it are left out by the walk.
        if (::stat((directory + "/" + folder).c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            continue;
        std::optional<Manifest> own = read_manifest(directory + "/" + folder + "/package.json");
        // A dependency without a readable package.json is walked with no "files" list, bin targets
        // or main file, under the ignore rules alone.
        std::vector<PackedFile> found = choose_files(directory + "/" + folder, own ? own->files : std::nullopt,
            own ? own->bins : std::vector<std::pair<std::string, bool>> {}, own ? own->main : std::string(), options.verbose, problems);
        // `choose_files` leaves out the top package.json of the folder it walks, so the
        // dependency's own is added here, as it is on disk. It is optional, so a missing one is
        // passed over.
        bundled_files.push_back({folder + "/package.json", false, true});
        for (PackedFile& file : found)
            bundled_files.push_back({folder + "/" + file.path, file.executable, file.optional});
        bundled_names.push_back(name);
    }
    std::sort(bundled_files.begin(), bundled_files.end(), [](const PackedFile& a, const PackedFile& b) { return a.path < b.path; });
    summary.bundled = bundled_names.size();
    // The extra 1 is package.json, which is in neither list.
    summary.total_files = files.size() + bundled_files.size() + 1;

    std::string tarball;
    std::string shown;
    if (options.filename && options.destination)
        fail("cannot use both filename and destination at the same time with tarball: filename \"" + *options.filename
            + "\" and destination \"" + *options.destination + "\"");
    // A file name is used as given, so a relative one counts from the working directory, while a
    // destination is placed under the package's folder.
    if (options.filename) {
        tarball = *options.filename;
        shown = tarball;
    } else if (options.destination) {
        std::string folder = directory + "/" + *options.destination;
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        tarball = folder + "/" + default_tarball_name(manifest->name, manifest->version);
        shown = tarball;
    } else {
        // Without either option only the bare file name is shown, although the archive is written
        // under the full path.
        shown = default_tarball_name(manifest->name, manifest->version);
        tarball = directory + "/" + shown;
    }

    // The archive being written is never one of its own entries (an older one is, as npm packs it).
    if (tarball.starts_with(directory + "/")) {
        // With the package in "/p" and the archive at "/p/x-1.0.0.tgz", `inside` is "x-1.0.0.tgz",
        // the form the list uses. The total is then counted anew because the list may have become
        // shorter.
        const std::string_view inside = std::string_view(tarball).substr(directory.size() + 1);
        std::erase_if(files, [&](const PackedFile& file) { return file.path == inside; });
        summary.total_files = files.size() + bundled_files.size() + 1;
    }
    const int package_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (package_fd < 0)
        fail("failed to open root directory: " + directory);
    auto list_line = [&](std::string& out, const PackedFile& file, uint64_t size) { out += packed_line(size, file.path); };

    if (options.dry_run) {
        std::string out;
        struct stat status {};
        if (::fstatat(package_fd, "package.json", &status, 0) != 0)
            fail("failed to stat package.json");
        summary.unpacked += static_cast<uint64_t>(status.st_size);
        out += "\n" + packed_line(static_cast<uint64_t>(status.st_size), "package.json");
        for (const PackedFile& file : files) {
            // Follows links, unlike the walk: a main file or bin target that is a link is measured
            // by the file it leads to.
            if (::fstatat(package_fd, file.path.c_str(), &status, 0) != 0) {
                // Only bin targets and the main file that the walk did not find can be missing
                // without an error; the total had counted them.
                if (file.optional) {
                    summary.total_files--;
                    continue;
                }
                fail("failed to stat file: \"" + file.path + "\"");
            }
            summary.unpacked += static_cast<uint64_t>(status.st_size);
            list_line(out, file, static_cast<uint64_t>(status.st_size));
        }
        for (const std::string& name : bundled_names)
            out += Output::pretty_fmt("<r><b><green>bundled<r>", Output::stdout_colors) + " " + name + "\n";
        if (!quiet) {
            Output::write_str(true, out);
        }
        Output::write_str(true, "\n" + shown + "\n");
        if (!quiet)
            print_summary(summary, nullptr, nullptr);
        Output::flush();
        ::close(package_fd);
        // The postpack script runs after a dry run too, unless scripts are turned off.
        if (!options.ignore_scripts)
            run_script(context, *manifest, "postpack", directory);
        Global::exit(0);
    }

    if (options.destination) {
        // The result of creating the folder is not tested; if it failed, opening the tarball below
        // reports it.
        const size_t slash = tarball.find_last_of('/');
        (void)sys::make_path_at(AT_FDCWD, std::string_view(tarball).substr(0, slash), 0755);
    }
    ArchiveWriter writer;
    writer.open(tarball, options.gzip_level.value_or("9"));
    struct stat status {};
    // The mode comes from the file on disk, but the size and the bytes come from the edited text,
    // whose length may differ.
    if (::fstatat(package_fd, "package.json", &status, 0) != 0)
        fail("failed to stat package.json");
    writer.header("package.json", status.st_mode, edited->size());
    writer.data(edited->data(), edited->size());
    summary.unpacked += edited->size();

    std::string listing = "\n" + packed_line(edited->size(), "package.json");
    // One buffer serves all files, for reading and, zeroed, for padding.
    std::vector<char> buffer(512 * 1024);
    auto add_file = [&](const PackedFile& file, bool listed) {
        const int fd = ::openat(package_fd, file.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (file.optional) {
                summary.total_files--;
                return;
            }
            fail("failed to open file: \"" + file.path + "\"");
        }
        struct stat file_status {};
        if (::fstat(fd, &file_status) != 0)
            fail("failed to stat file: \"" + file.path + "\"");
        // Fixed here, because the header with the size goes out before the content.
        const uint64_t size = static_cast<uint64_t>(file_status.st_size);
        // A bin target gets the execute bits even if the file lacks them: 0644 becomes 0755.
        writer.header(file.path, file_status.st_mode | (file.executable ? 0111 : 0), size);
        uint64_t written = 0;
        while (written < size) {
            // Asks for no more than the announced size still allows, so a file that grows while it
            // is read cannot overrun its entry.
            const ssize_t n = ::read(fd, buffer.data(), std::min<uint64_t>(buffer.size(), size - written));
            if (n < 0)
                fail("failed to read file: \"" + file.path + "\"");
            if (n == 0)
                break;
            writer.data(buffer.data(), static_cast<size_t>(n));
            written += static_cast<uint64_t>(n);
        }
        // A file that shrank while it was read is padded, so the entry keeps the size its header gave.
        std::memset(buffer.data(), 0, std::min<uint64_t>(buffer.size(), size - written));
        // If the header said 100 bytes and only 60 could be read, 40 zero bytes follow. With
        // nothing missing, the loop does not run.
        while (written < size) {
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - written));
            writer.data(buffer.data(), piece);
            written += piece;
        }
        ::close(fd);
        summary.unpacked += size;
        if (listed)
            list_line(listing, file, size);
    };
    // The package's own files come before the bundled ones, each list in its sorted order.
    for (const PackedFile& file : files)
        add_file(file, true);
    // Bundled files are not listed one by one: the report names the dependency.
    for (const PackedFile& file : bundled_files)
        add_file(file, false);
    // Must come before the file is read back below: until then the end of the archive may not have
    // been written.
    writer.close();
    ::close(package_fd);

    // The digests of the archive as written.
    const int tarball_fd = ::open(tarball.c_str(), O_RDONLY | O_CLOEXEC);
    if (tarball_fd < 0)
        fail("failed to open tarball at: \"" + tarball + "\"");
    SHA_CTX sha1;
    SHA512_CTX sha512;
    SHA1_Init(&sha1);
    SHA512_Init(&sha512);
    char piece[8192];
    // Both digests and the packed size come from one pass. The loop stops at 0, the end of the
    // file, and a negative result is caught inside.
    for (ssize_t n; (n = ::read(tarball_fd, piece, sizeof piece)) != 0;) {
        if (n < 0)
            fail("failed to read tarball: \"" + tarball + "\"");
        SHA1_Update(&sha1, piece, static_cast<size_t>(n));
        SHA512_Update(&sha512, piece, static_cast<size_t>(n));
        summary.packed += static_cast<uint64_t>(n);
    }
    ::close(tarball_fd);
    uint8_t sha1_digest[20];
    uint8_t sha512_digest[64];
    SHA1_Final(sha1_digest, &sha1);
    SHA512_Final(sha512_digest, &sha512);

    if (!quiet) {
        for (const std::string& name : bundled_names)
            listing += Output::pretty_fmt("<r><b><green>bundled<r>", Output::stdout_colors) + " " + name + "\n";
        Output::write_str(true, listing);
    }
    // Printed in quiet mode too, so a script can read the tarball's name from the output.
    Output::write_str(true, "\n" + shown + "\n");
    if (!quiet)
        print_summary(summary, sha1_digest, &sha512_digest);
    // Flushed before postpack starts, so the script's own output comes after the report.
    Output::flush();
    // `run_script` would itself pass over a missing script; the test is repeated so that the blank
    // line appears only when one runs.
    if (!options.ignore_scripts && manifest->script("postpack")) {
        Output::write_str(true, "\n");
        run_script(context, *manifest, "postpack", directory);
    }
    Global::exit(0);
}

} // namespace kiv::cli::pack
