/*
 * Prints the help pages of the package-manager commands and checks command-line words against the
 * flags those pages list. Constant tables hold the flags and literal strings hold the usage and
 * example texts, and a Page value selects from both. The printer and the flag check build their
 * rows through the same function, so a row added to a table is at once shown in the help and
 * accepted as known. A separate lookup scans the arguments for a help request and turns a command
 * tag into the page to print, or into nothing. No mutable state is kept between calls.
 */
#include "cli/pm_help.h"

#include <string>
#include <vector>

#include "cli/options/param_table.h"
#include "sys/output.h"

namespace kiv::cli::PackageManagerHelp {

namespace {

// Builds one row from literals. The value placeholder also decides whether the flag takes a value:
// its first character is tested, so "STR" gives TakesValue::one and "" stops at the terminating
// zero and gives TakesValue::none. The placeholder must therefore be a non-null string, and
// changing it from empty to a word changes how unknown_flag walks the arguments, not just the help
// text. A letter of 0 marks a flag that has no short form.
#define KIV_FLAG(name, letter, value, text) ParamHelp {text, text, value, {}, name, letter, *value ? TakesValue::one : TakesValue::none}
// Every package-manager command takes these.
constexpr ParamHelp shared_rows[] = {
    KIV_FLAG("config", 'c', "", "Specify path to config file (kivfig.toml)"),
    KIV_FLAG("yarn", 'y', "", "Write a yarn.lock file (yarn v1)"),
    KIV_FLAG("production", 'p', "", "Don't install devDependencies"),
    KIV_FLAG("no-save", 0, "", "Don't update package.json or save a lockfile"),
    KIV_FLAG("save", 0, "", "Save to package.json (true by default)"),
    KIV_FLAG("ca", 0, "STR", "Provide a Certificate Authority signing certificate"),
    KIV_FLAG("cafile", 0, "STR", "The same as `--ca`, but is a file path to the certificate"),
    KIV_FLAG("dry-run", 0, "", "Perform a dry run without making changes"),
    KIV_FLAG("frozen-lockfile", 0, "", "Disallow changes to lockfile"),
    KIV_FLAG("force", 'f', "", "Always request the latest versions from the registry & reinstall all dependencies"),
    KIV_FLAG("cache-dir", 0, "PATH", "Store & load cached data from a specific directory path"),
    KIV_FLAG("no-cache", 0, "", "Ignore manifest cache entirely"),
    KIV_FLAG("silent", 0, "", "Don't log anything"),
    KIV_FLAG("quiet", 0, "", "Only show tarball name when packing"),
    KIV_FLAG("verbose", 0, "", "Excessively verbose logging"),
    KIV_FLAG("no-progress", 0, "", "Disable the progress bar"),
    KIV_FLAG("no-summary", 0, "", "Don't print a summary"),
    KIV_FLAG("no-verify", 0, "", "Skip verifying integrity of newly downloaded packages"),
    KIV_FLAG("ignore-scripts", 0, "", "Skip lifecycle scripts in the project's package.json (dependency scripts are never run)"),
    KIV_FLAG("trust", 0, "", "Add to trustedDependencies in the project's package.json and install the package(s)"),
    KIV_FLAG("global", 'g', "", "Install globally"),
    KIV_FLAG("cwd", 0, "STR", "Set a specific cwd"),
    KIV_FLAG("backend", 0, "STR", "Platform-specific optimizations for installing dependencies. Possible values: \"clonefile\" (default), \"hardlink\", \"symlink\", \"copyfile\""),
    KIV_FLAG("registry", 0, "STR", "Use a specific registry by default, overriding .npmrc, kivfig.toml and environment variables"),
    KIV_FLAG("concurrent-scripts", 0, "NUM", "Maximum number of concurrent jobs for lifecycle scripts (default: 2x CPU cores)"),
    KIV_FLAG("network-concurrency", 0, "NUM", "Maximum number of concurrent network requests (default 48)"),
    KIV_FLAG("save-text-lockfile", 0, "", "Save a text-based lockfile"),
    KIV_FLAG("omit", 0, "STR", "Exclude 'dev', 'optional', or 'peer' dependencies from install"),
    KIV_FLAG("lockfile-only", 0, "", "Generate a lockfile without installing dependencies"),
    KIV_FLAG("linker", 0, "STR", "Linker strategy (one of \"isolated\" or \"hoisted\")"),
    KIV_FLAG("minimum-release-age", 0, "NUM", "Only install packages published at least N seconds ago (security feature)"),
    KIV_FLAG("cpu", 0, "STR", "Override CPU architecture for optional dependencies (e.g., x64, arm64, * for all)"),
    KIV_FLAG("os", 0, "STR", "Override operating system for optional dependencies (e.g., linux, darwin, * for all)"),
    KIV_FLAG("help", 'h', "", "Print this help menu"),
};
// Shared by the add and install pages, so a row added or removed here changes what both of them
// show and accept.
constexpr ParamHelp add_rows[] = {
    KIV_FLAG("dev", 'd', "", "Add dependency to \"devDependencies\""),
    KIV_FLAG("optional", 0, "", "Add dependency to \"optionalDependencies\""),
    KIV_FLAG("peer", 0, "", "Add dependency to \"peerDependencies\""),
    KIV_FLAG("exact", 'E', "", "Add the exact version instead of the ^range"),
    KIV_FLAG("only-missing", 0, "", "Only add dependencies to package.json if they are not already present"),
};
// Used by the install page only, on top of add_rows. The analyze flag is listed here and again in
// add_analyze_rows, because the add page takes analyze but not filter and words it differently.
constexpr ParamHelp install_filter_rows[] = {
    KIV_FLAG("filter", 0, "STR", "Install packages for the matching workspaces"),
    KIV_FLAG("analyze", 'a', "", "Analyze & install all dependencies of files passed as arguments recursively (using Kiv's bundler)"),
};
constexpr ParamHelp add_analyze_rows[] = {
    KIV_FLAG("analyze", 'a', "", "Recursively analyze & install dependencies of files passed as arguments (using Kiv's bundler)"),
};
// Here filter has no letter, while the outdated page gives its own filter the letter F. Each page
// carries its own row, so the same long name can differ in letter and wording from one page to
// another.
constexpr ParamHelp update_rows[] = {
    KIV_FLAG("latest", 0, "", "Update packages to their latest versions"),
    KIV_FLAG("interactive", 'i', "", "Show an interactive list of outdated packages to select for update"),
    KIV_FLAG("filter", 0, "STR", "Update packages for the matching workspaces"),
    KIV_FLAG("recursive", 'r', "", "Update packages in all workspaces"),
};
// The placeholder "dir" is not empty, so patches-dir takes a value, while commit is a plain
// switch. The directory to commit is then an ordinary word of the command line, not the value of
// commit.
constexpr ParamHelp patch_rows[] = {
    KIV_FLAG("commit", 0, "", "Install a package containing modifications in `dir`"),
    KIV_FLAG("patches-dir", 0, "dir", "The directory to put the patch file in (only if --commit is used)"),
};
// Repeats patches-dir instead of reusing patch_rows, since that would also make commit a known
// flag on this page.
constexpr ParamHelp patch_commit_rows[] = {KIV_FLAG("patches-dir", 0, "dir", "The directory to put the patch file")};
// The capital F does not clash with the shared f for force, because letters are compared with
// case. On this page -F takes a value and -f does not.
constexpr ParamHelp outdated_rows[] = {
    KIV_FLAG("filter", 'F', "STR", "Display outdated dependencies for each matching workspace"),
    KIV_FLAG("recursive", 'r', "", "Check outdated packages in all workspaces"),
};
constexpr ParamHelp pack_rows[] = {
    KIV_FLAG("destination", 0, "STR", "The directory the tarball will be saved in"),
    KIV_FLAG("filename", 0, "STR", "The filename of the tarball"),
    KIV_FLAG("gzip-level", 0, "STR", "Specify a custom compression level for gzip. Default is 9."),
};
// The publish page does not include pack_rows, so gzip-level is listed again here, and destination
// and filename stay unknown to it.
constexpr ParamHelp publish_rows[] = {
    KIV_FLAG("access", 0, "STR", "Set access level for scoped packages"),
    KIV_FLAG("tag", 0, "STR", "Tag the release. Default is \"latest\""),
    KIV_FLAG("otp", 0, "STR", "Provide a one-time password for authentication"),
    KIV_FLAG("auth-type", 0, "STR", "Specify the type of one-time password authentication (default is 'web')"),
    KIV_FLAG("gzip-level", 0, "STR", "Specify a custom compression level for gzip. Default is 9."),
    KIV_FLAG("tolerate-republish", 0, "", "Don't exit with code 1 when republishing over an existing version number"),
};
// This table has to be complete by itself, because the audit page gets none of the shared rows.
// That is why help appears again here: without it, unknown_flag would report --help and -h on this
// page. Shared flags such as --production are unknown to it for the same reason.
constexpr ParamHelp audit_rows[] = {
    KIV_FLAG("json", 0, "", "Output in JSON format"),
    KIV_FLAG("audit-level", 0, "STR", "Only print advisories with severity greater than or equal to <level> (low, moderate, high, critical)"),
    KIV_FLAG("ignore", 0, "STR", "Ignore specific CVE IDs from audit"),
    KIV_FLAG("help", 'h', "", "Print this help menu"),
};
constexpr ParamHelp info_rows[] = {KIV_FLAG("json", 0, "", "Output in JSON format")};
// The two flags are read differently: in "--depth 2" the second word is taken as the value, while
// in "--top react" the second word is an ordinary argument.
constexpr ParamHelp why_rows[] = {
    KIV_FLAG("top", 0, "", "Show only the top dependency tree instead of nested ones"),
    KIV_FLAG("depth", 0, "NUM", "Maximum depth of the dependency tree to display"),
};
#undef KIV_FLAG

// The two texts of a page, pointing at string literals, so a copy stays valid for the whole run.
// Both pointers must be non-null because print appends them to a std::string.
struct PageText {
    // The usage block, from its first line to the description.
    const char* usage;
    // The example lines, without the heading, which print adds. Each text ends with its own
    // newline, unlike the usage block, after which print writes the line breaks.
    const char* examples;
};

// Returns the raw texts with their style tags still in place; print passes them through
// Output::pretty_fmt. Angle brackets that belong to the text, such as those around a package name,
// are escaped with a backslash, doubled in the source, to set them apart from the style tags. A
// new text has to follow the same rule.
PageText text_of(Page page)
{
    // There is no default case, so a compiler with switch warnings enabled can point out a Page
    // value that was added without a text.
    switch (page) {
    case Page::install:
        return {"<b>Usage<r>: <b><green>kiv install<r> <cyan>[flags]<r> <blue>\\<name\\><r><d>@\\<version\\><r>\n<b>Alias<r>: <b><green>kiv i<r>\n\n"
                "  Install the dependencies listed in package.json.",
            "  <d>Install the dependencies for the current project<r>\n  <b><green>kiv install<r>\n\n"
            "  <d>Skip devDependencies<r>\n  <b><green>kiv install<r> <cyan>--production<r>\n"};
    case Page::add:
        return {"<b>Usage<r>: <b><green>kiv add<r> <cyan>[flags]<r> <blue>\\<package\\><r><d>\\<@version\\><r>\n<b>Alias<r>: <b><green>kiv a<r>\n\n"
                "  Add a new dependency to package.json and install it.",
            "  <d>Add a dependency from the npm registry<r>\n  <b><green>kiv add<r> <blue>zod<r>\n"
            "  <b><green>kiv add<r> <blue>zod@next<r>\n  <b><green>kiv add<r> <blue>zod@3.0.0<r>\n\n"
            "  <d>Add a dev, optional, or peer dependency <r>\n  <b><green>kiv add<r> <cyan>-d<r> <blue>typescript<r>\n"
            "  <b><green>kiv add<r> <cyan>--optional<r> <blue>lodash<r>\n  <b><green>kiv add<r> <cyan>--peer<r> <blue>esbuild<r>\n\n"
            "  <d>Add a dependency and let its lifecycle scripts run<r>\n  <b><green>kiv add<r> <cyan>--trust<r> <blue>esbuild<r>\n\n"
            "  <d>Add what a script imports<r>\n  <b><green>kiv add<r> <cyan>--analyze<r> <blue>./src/index.ts<r>\n"};
    case Page::remove:
        return {"<b>Usage<r>: <b><green>kiv remove<r> <cyan>[flags]<r> <blue>[\\<packages\\>]<r>\n<b>Alias<r>: <b><green>kiv r<r>\n\n"
                "  Remove a package from package.json and uninstall from node_modules.",
            "  <d>Remove a dependency<r>\n  <b><green>kiv remove<r> <blue>ts-node<r>\n"};
    case Page::update:
        return {"<b>Usage<r>: <b><green>kiv update<r> <cyan>[flags]<r> <blue>\\<name\\><r><d>@\\<version\\><r>\n\n"
                "  Update dependencies to their most recent versions within the version range in package.json.",
            "  <d>Update all dependencies<r>\n  <b><green>kiv update<r>\n\n"
            "  <d>Update one dependency to its latest version<r>\n  <b><green>kiv update<r> <cyan>--latest<r> <blue>react<r>\n\n"
            "  <d>Choose what to update<r>\n  <b><green>kiv update<r> <cyan>--interactive<r>\n"};
    case Page::link:
        return {"<b>Usage<r>: <b><green>kiv link<r> <cyan>[flags]<r> <blue>[\\<packages\\>]<r>\n\n"
                "  Register a local directory as a \"linkable\" package, or link a \"linkable\" package to the current project.",
            "  <d>Register the current directory as a linkable package<r>\n  <b><green>kiv link<r>\n\n"
            "  <d>Link a registered package into the current project<r>\n  <b><green>kiv link<r> <blue>my-lib<r>\n"};
    case Page::unlink:
        return {"<b>Usage<r>: <b><green>kiv unlink<r> <cyan>[flags]<r>\n\n  Unregister the current directory as a \"linkable\" package.",
            "  <d>Unregister the current directory<r>\n  <b><green>kiv unlink<r>\n"};
    case Page::patch:
        return {"<b>Usage<r>: <b><green>kiv patch<r> <cyan>[flags or options]<r> <blue>\\<package\\><r><d>@\\<version\\><r>\n\n"
                "  Prepare a package for patching, or generate and save a patch.",
            "  <d>Prepare a package for patching<r>\n  <b><green>kiv patch<r> <blue>react<r>\n\n"
            "  <d>Save the patch of the edited package<r>\n  <b><green>kiv patch<r> <cyan>--commit<r> <blue>node_modules/react<r>\n"};
    case Page::patch_commit:
        return {"<b>Usage<r>: <b><green>kiv patch-commit<r> <cyan>[flags or options]<r> <blue>\\<directory\\><r>\n\n"
                "  Generate a patch out of a directory and save it. This is equivalent to <b><green>kiv patch --commit<r>.",
            "  <d>Save the patch of the edited package<r>\n  <b><green>kiv patch-commit<r> <blue>node_modules/react<r>\n"};
    case Page::outdated:
        return {"<b>Usage<r>: <b><green>kiv outdated<r> <cyan>[flags]<r> <blue>[filter]<r>\n\n"
                "  Display outdated dependencies for each matching workspace.",
            "  <d>Show the outdated dependencies<r>\n  <b><green>kiv outdated<r>\n\n"
            "  <d>Only the ones whose names match<r>\n  <b><green>kiv outdated<r> <blue>\"@types/*\"<r>\n\n"
            "  <d>Every workspace<r>\n  <b><green>kiv outdated<r> <cyan>--recursive<r>\n"};
    case Page::pack:
        return {"<b>Usage<r>: <b><green>kiv pm pack<r> <cyan>[flags]<r>\n\n  Create a tarball for the current project.",
            "  <d>Pack the current project<r>\n  <b><green>kiv pm pack<r>\n\n"
            "  <d>Into another folder<r>\n  <b><green>kiv pm pack<r> <cyan>--destination<r> <blue>./dist<r>\n"};
    case Page::publish:
        return {"<b>Usage<r>: <b><green>kiv publish<r> <cyan>[flags]<r> <blue>[dist]<r>\n\n  Publish a package to the npm registry.",
            "  <d>Publish the current project<r>\n  <b><green>kiv publish<r>\n\n"
            "  <d>Publish a tarball made before<r>\n  <b><green>kiv publish<r> <blue>./package.tgz<r>\n\n"
            "  <d>Under another tag<r>\n  <b><green>kiv publish<r> <cyan>--tag<r> <blue>next<r>\n"};
    case Page::audit:
        return {"<b>Usage<r>: <b><green>kiv audit<r> <cyan>[flags]<r>\n\n  Check installed packages for vulnerabilities.",
            "  <d>Check the project's packages<r>\n  <b><green>kiv audit<r>\n\n"
            "  <d>Only high and critical advisories, as JSON<r>\n  <b><green>kiv audit<r> <cyan>--audit-level=high --json<r>\n"};
    case Page::info:
        return {"<b>Usage<r>: <b><green>kiv info<r> <cyan>[flags]<r> <blue>\\<package\\><r><d>[@\\<version\\>]<r>\n\n"
                "  View package metadata from the registry.",
            "  <d>Show a package's metadata<r>\n  <b><green>kiv info<r> <blue>react<r>\n\n"
            "  <d>One property of one version<r>\n  <b><green>kiv info<r> <blue>react@18.2.0 version<r>\n"};
    case Page::why:
        return {"<b>Usage<r>: <b><green>kiv why<r> <cyan>[flags]<r> <blue>\\<package\\><r>\n\n  Explain why a package is installed.",
            "  <d>Show what depends on a package<r>\n  <b><green>kiv why<r> <blue>react<r>\n\n"
            "  <d>Only the top of the tree<r>\n  <b><green>kiv why<r> <blue>\"@types/*\"<r> <cyan>--top<r>\n"};
    }
    // Reached only by a value that no case names. Empty strings rather than null pointers keep the
    // concatenation in print valid.
    return {"", ""};
}

} // namespace

namespace {

// The flags a page lists: the shared ones (not on the audit page), then its own.
std::vector<ParamHelp> rows_of(Page page)
{
    // The order of insertion is the order of the printed table, and also the order of lookup:
    // unknown_flag takes the first row that matches, so a shared row would win over a page's own
    // row of the same name or letter.
    std::vector<ParamHelp> rows;
    if (page != Page::audit)
        rows.assign(std::begin(shared_rows), std::end(shared_rows));
    // Taking a span lets tables of different lengths go through one lambda. The rows are copied,
    // so the constant tables are never changed.
    auto add = [&](std::span<const ParamHelp> extra) { rows.insert(rows.end(), extra.begin(), extra.end()); };
    switch (page) {
    case Page::install: add(add_rows); add(install_filter_rows); break;
    case Page::add: add(add_rows); add(add_analyze_rows); break;
    case Page::update: add(update_rows); break;
    case Page::patch: add(patch_rows); break;
    case Page::patch_commit: add(patch_commit_rows); break;
    case Page::outdated: add(outdated_rows); break;
    case Page::pack: add(pack_rows); break;
    case Page::publish: add(publish_rows); break;
    case Page::audit: add(audit_rows); break;
    case Page::info: add(info_rows); break;
    case Page::why: add(why_rows); break;
    // These pages have no flags of their own and end up with the shared rows alone. They are named
    // so that the switch covers them explicitly.
    case Page::remove: case Page::link: case Page::unlink: break;
    }
    return rows;
}

} // namespace

// Writes the page in three parts: usage, flag table, examples. The line breaks between the parts
// are added here, so the usage texts must not end with a newline of their own.
void print(Page page)
{
    // Read once so that all three parts are written with the same colour setting.
    const bool colors = Output::stdout_colors;
    const PageText text = text_of(page);
    Output::write_str(true, Output::pretty_fmt(std::string("\n") + text.usage + "\n\n<b>Flags:<r>", colors));
    Output::write_str(true, ParamHelp::format_table(rows_of(page), colors));
    Output::write_str(true, Output::pretty_fmt(std::string("\n\n<b>Examples:<r>\n") + text.examples, colors));
    // Flushed here so that the page is out even if the caller ends the process right afterwards.
    Output::flush();
}

// Returns the first word from index `first` on that looks like a flag but has no row on the page,
// whole and with any "=value" part, or nullopt when there is none. On the outdated page, "--filter
// web --bogus" matches filter, skips web as its value, and returns "--bogus". Values are not
// checked, so a value attached to a plain switch is not reported, nor is a missing value at the
// end of the line.
std::optional<std::string> unknown_flag(Page page, std::span<const std::string_view> arguments, size_t first)
{
    // Kept for the whole loop and not modified, since `row` points into it.
    const std::vector<ParamHelp> rows = rows_of(page);
    for (size_t i = first; i < arguments.size(); i++) {
        const std::string_view argument = arguments[i];
        // Everything after a bare "--" is an operand, even if it starts with a dash.
        if (argument == "--")
            break;
        // Skips ordinary words, empty words and a lone "-". The size test comes first, so front()
        // is never called on an empty view, and argument[1] below is sure to exist.
        if (argument.size() < 2 || argument.front() != '-')
            continue;
        const ParamHelp* row = nullptr;
        bool value_attached = false;
        if (argument.starts_with("--")) {
            // For "--depth=3" the equals sign is at index 7, so 5 characters from index 2 are
            // taken, giving "depth". Without an equals sign, find gives npos, the count stays huge
            // after subtracting 2, and substr cuts it to the end of the word.
            const std::string_view name = argument.substr(2, argument.find('=') - 2);
            value_attached = argument.find('=') != std::string_view::npos;
            for (const ParamHelp& candidate : rows)
                row = row ? row : (candidate.long_name == name ? &candidate : nullptr);
        } else if (argument.size() == 2 || argument[2] == '=') {
            // Accepts exactly one letter, alone or followed by an equals sign, such as "-F" or
            // "-F=web". Letters run together, such as "-dE", enter neither branch, so `row` stays
            // null and the whole word is returned as unknown.
            value_attached = argument.size() > 2;
            for (const ParamHelp& candidate : rows)
                row = row ? row : (candidate.short_name == argument[1] ? &candidate : nullptr);
        }
        // Must come before `row` is dereferenced below.
        if (row == nullptr)
            return std::string(argument);
        // A value given as the next word is no flag of its own.
        if (row->takes_value != TakesValue::none && !value_attached)
            i++;
    }
    return std::nullopt;
}

// Gives the page to print when the arguments ask for help. Nullopt means either that help was not
// asked for or that the tag has no page here, and the caller cannot tell the two apart. The
// install, add, remove and pack pages are never returned from here.
std::optional<Page> asked(Command::Tag tag, std::span<const std::string_view> arguments)
{
    bool help = false;
    // Index 0 is not looked at, and an empty span is fine because the loop then does not run.
    // Words must match whole, and a "--help" after a bare "--" is an operand and does not count.
    for (size_t i = 1; i < arguments.size() && arguments[i] != "--"; i++)
        help = help || arguments[i] == "--help" || arguments[i] == "-h";
    if (!help)
        return std::nullopt;
    switch (tag) {
    // Both update tags share one page, whose rows include the interactive flag.
    case Command::Tag::update: case Command::Tag::update_interactive: return Page::update;
    case Command::Tag::link: return Page::link;
    case Command::Tag::unlink: return Page::unlink;
    case Command::Tag::patch: return Page::patch;
    case Command::Tag::patch_commit: return Page::patch_commit;
    case Command::Tag::outdated: return Page::outdated;
    case Command::Tag::publish: return Page::publish;
    case Command::Tag::audit: return Page::audit;
    case Command::Tag::info: return Page::info;
    case Command::Tag::why: return Page::why;
    default: return std::nullopt;
    }
}

} // namespace kiv::cli::PackageManagerHelp
