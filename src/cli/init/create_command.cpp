// `kiv create <template> [<destination>]` (also `kiv c`): a plain name runs the `create-<name>`
// package through the package runner; a folder under .kiv-create is copied (without its
// node_modules, .git and lockfiles), its package.json renamed and pruned, its `kiv-create` tasks
// run around `kiv install`, and a git repository made with one commit.

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/entry_exit.h"
#include "cli/init/component_project.h"
#include "cli/options/command_context.h"
#include "cli/options/usage_texts.h"
#include "cli/run_command.h"
#include "formats/json_parser.h"
#include "install/http_thread.h"
#include "install/installer/package_json_edit.h"
#include "proto/client/http_client.h"
#include "install/lockfile/expr_access.h"
#include "install/tarball_extract.h"
#include "platform/limits.h"
#include "sys/argv.h"
#include "sys/build_facts.h"
#include "sys/copy_tree.h"
#include "sys/file_helpers.h"
#include "sys/global.h"
#include "sys/mkdir.h"
#include "sys/output.h"
#include "sys/process_facts.h"
#include "sys/sys_error.h"
#include "sys/which.h"
#include "toolchain/ast.h"
#include "toolchain/ast_stores.h"
#include "toolchain/logger.h"

namespace kiv::cli::CreateCommand {

namespace {

// Colour follows the setting for stdout, so text built here matches what goes to that stream.
std::string styled(std::string_view markup) { return Output::pretty_fmt(markup, Output::stdout_colors); }

// Flags and words of one command line. The flags steer this command's own template handling, while
// a create- package gets the raw words from passthrough_start on instead, so a flag written after
// the template is both read here and passed along.
struct Options {
    std::vector<std::string> positionals; // template, destination
    bool force = false, no_install = false, no_git = false, verbose = false, no_package_json = false, open = false;
    bool help = false, force_runtime = false;
    // Points at the word after the template. Zero doubles as "no template seen yet", which is
    // unambiguous because the scan starts at word 1 and the template is the second positional, so
    // a real value is at least 3.
    size_t passthrough_start = 0; // index into the process arguments
};

// Strips spaces, tabs and newlines from both ends. The result is a view into the same characters,
// so it lives no longer than the text passed in; text of nothing but blanks gives an empty view.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Sorts the process arguments into flags and positionals in one pass. For "kiv create vite my-app
// --force" the positionals are "vite" and "my-app", passthrough_start is 3 and force is set.
// Positionals after the destination are not kept here, though the package runner still receives
// them.
Options read_options(std::span<const std::string_view> words)
{
    Options out;
    // Counting positionals, rather than trusting fixed indexes, lets flags stand before the
    // command word or between it and the template.
    size_t positional = 0;
    for (size_t i = 1; i < words.size(); i++) {
        const std::string_view word = trimmed(words[i]);
        // A blank argument is dropped before counting, so an empty destination behaves like one
        // that was not given.
        if (word.empty())
            continue;
        if (word.size() >= 2 && word.starts_with("--")) {
            // Help counts for this command only while no template has been read. In "kiv create
            // vite --help" the flag leaves help unset and travels on to create-vite.
            if (word == "--help")
                out.help = out.positionals.empty() || out.help;
            else if (word == "--kiv" && out.passthrough_start == 0)
                out.force_runtime = true;
            else if (word == "--force")
                out.force = true;
            else if (word == "--no-install")
                out.no_install = true;
            else if (word == "--no-git")
                out.no_git = true;
            else if (word == "--verbose")
                out.verbose = true;
            else if (word == "--no-package-json")
                out.no_package_json = true;
            else if (word == "--open")
                out.open = true;
            // Unknown double-dash options end up here without a message, since they may be meant
            // for the create- package.
            continue;
        }
        if (word == "-h" && out.passthrough_start == 0)
            out.help = true;
        positional++;
        // Positional 1 is the command word itself.
        if (positional == 2) {
            out.positionals.emplace_back(word);
            // Everything after the template is forwarded word for word, the destination included.
            out.passthrough_start = i + 1;
        } else if (positional == 3) {
            out.positionals.emplace_back(word);
        }
    }
    return out;
}

// Uses stat, which follows symbolic links, so a link to a folder counts as a folder. A path that
// is missing or cannot be examined gives false.
bool is_directory(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Trailing slashes are dropped first, so "owner/repo/" gives "repo" and "/work/my-app" gives
// "my-app". A lone "/" is kept by the loop and then yields an empty string.
std::string last_component(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return std::string(path.substr(path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1));
}

// The kind of entry matters as much as its name: a plain file called node_modules is copied, and
// so is a folder called yarn.lock.
bool skipped_in_copy(std::string_view name, bool is_folder)
{
    if (is_folder)
        return name == "node_modules" || name == ".git";
    return name == "package-lock.json" || name == "yarn.lock" || name == "pnpm-lock.yaml";
}

// Copies the template folder into the destination, one folder at a time.
void copy_template(const std::string& source, const std::string& destination)
{
    // Paths relative to the template root that are still to be visited; the empty string is the
    // root itself. Using a list instead of recursion keeps just one directory stream open at a
    // time.
    std::vector<std::string> pending {""};
    while (!pending.empty()) {
        // The path is taken out before pop_back destroys its slot, and before children pushed
        // below can move the vector's storage.
        const std::string relative = std::move(pending.back());
        pending.pop_back();
        const std::string from = relative.empty() ? source : source + "/" + relative;
        const std::string to = relative.empty() ? destination : destination + "/" + relative;
        // A folder is created before its entries are read, so every file copied below already has
        // its parent. It also means empty template folders appear in the destination.
        if (auto made = sys::make_path_at(AT_FDCWD, to, 0755); !made)
            exit_with(false, styled("<red>") + std::string(SystemErrno::name(made.error().errnum)) + styled("<r>") + ": creating dir " + to + "\n", 1);
        DIR* listing = ::opendir(from.c_str());
        if (listing == nullptr)
            exit_with(false, styled("<red>") + std::string(SystemErrno::name(errno)) + styled("<r>") + ": opening dir " + from + "\n", 1);
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat status {};
            const std::string path = from + "/" + std::string(name);
            // lstat looks at a link itself, so a link to a folder is not walked into but handed to
            // copy_entry like a file. An entry that cannot be examined, for instance one that has
            // just vanished, is passed over.
            if (::lstat(path.c_str(), &status) != 0)
                continue;
            const bool folder = S_ISDIR(status.st_mode);
            if (skipped_in_copy(name, folder))
                continue;
            // A fresh string is built because d_name may be overwritten by the next readdir, while
            // the path can wait in pending long after that.
            const std::string child = relative.empty() ? std::string(name) : relative + "/" + std::string(name);
            if (folder) {
                pending.push_back(child);
                continue;
            }
            const std::string target = destination + "/" + child;
            // The status from lstat goes along with the copy. The first entry that fails ends the
            // process, leaving what was copied so far in place.
            if (auto copied = sys::copy_entry(path.c_str(), target.c_str(), sys::CopyEntryStyle {.replace_by_unlink = true}, &status); !copied)
                exit_with(false, error_line("failed to copy " + path + ": " + std::string(SystemErrno::name(copied.error().errnum))), 1);
        }
        ::closedir(listing);
    }
}

// The tasks of a "kiv-create" member: a string or an array of strings.
void read_tasks(const install::ExprAccess& access, const ast::Expr& section, std::string_view key, std::vector<std::string>& out)
{
    // A missing key leaves the list empty, which later means no tasks to run. A single string and
    // an array of one string give the same result, and array items that are not strings are
    // skipped.
    const ast::Expr* value = access.get(section, key);
    if (value == nullptr)
        return;
    if (access.is_string(*value)) {
        out.emplace_back(access.string(*value));
    } else if (access.is_array(*value)) {
        for (const ast::Expr& item : access.items(*value)) {
            if (access.is_string(item))
                out.emplace_back(access.string(item));
        }
    }
}

// What finish() needs to know from package.json after the template's own section has been removed
// from it. The defaults also serve when the file is absent, empty, unparsable or left alone by
// --no-package-json: no tasks, no dependencies and the standard start command.
struct PackageSetup {
    std::vector<std::string> preinstall, postinstall;
    std::string start_command = "kiv dev";
    bool has_dependencies = false;
};

// The copied package.json: the destination's name, dev-server scripts pruned, the template's
// own section taken out (its tasks and start command kept here).
PackageSetup clean_package_json(const std::string& destination, bool verbose)
{
    // Works in two stages: the parsed tree is read to decide on changes, then the changes are made
    // one by one to the text. Editing text rather than printing the tree means that only the
    // chosen members need to be touched.
    PackageSetup setup;
    const std::string path = destination + "/package.json";
    Maybe<std::string> bytes = sys::read_file_at(AT_FDCWD, path);
    // A template without a package.json, or with an empty one, is acceptable. The defaults are
    // returned and no file is created.
    if (!bytes || bytes->empty())
        return setup;
    std::string text = std::move(*bytes);
    // Collected during the walk and applied after it, because the tree being walked was parsed
    // from the very text that the edits replace.
    std::vector<std::pair<std::string, std::string>> script_changes; // name, new value ("" removes)
    bool has_section = false;
    bool renamed = false;
    {
        const logger::Source source(path, "file", text);
        logger::Log log;
        ast_stores::ParseArena arena;
        arena.enter();
        {
            install::ExprAccess access {arena.heap()};
            auto document = JSONParser::parse_json(source, log, arena.heap());
            // A document that does not parse is not reported. No change is recorded, so the same
            // text is written back, and has_dependencies stays false, so finish() skips the
            // install.
            if (document && !log.has_errors() && access.is_object(*document)) {
                const ast::Expr& root = *document;
                // A template without a string name does not gain one.
                renamed = access.string_member(root, "name").has_value();
                for (std::string_view group : {"devDependencies", "dependencies"}) {
                    const ast::Expr* object = access.get(root, group);
                    // One non-empty group is enough. Empty objects do not count, and neither do
                    // groups such as peerDependencies, so a package listing just those is treated
                    // as having nothing to install.
                    setup.has_dependencies = setup.has_dependencies || (object && access.is_object(*object) && access.members(*object).len > 0);
                }
                if (const ast::Expr* scripts = access.get(root, "scripts"); scripts && access.is_object(*scripts)) {
                    for (const ast::Property& p : access.members(*scripts)) {
                        // Scripts whose value is not a string are left as they are.
                        if (!access.is_string(p.key) || !access.is_string(p.value))
                            continue;
                        const std::string_view command = access.string(p.value);
                        // Copied out of the tree, since the list of changes is used after the
                        // arena is gone.
                        const std::string name(access.string(p.key));
                        // These are substring tests, so "PORT=3000 react-scripts start" is removed
                        // as well. They come before the build test, which means that a script
                        // holding both a start and a build command is removed, not rewritten.
                        if (command.find("react-scripts start") != std::string_view::npos || command.find("next dev") != std::string_view::npos
                            || command.find("react-scripts eject") != std::string_view::npos) {
                            script_changes.emplace_back(name, "");
                            if (verbose)
                                Output::write_str(false, "[package.json] Pruned unnecessary script: " + std::string(command) + "\n");
                        } else if (command.find("react-scripts build") != std::string_view::npos) {
                            // The whole command is replaced, not just the matching part: "CI=1
                            // react-scripts build" becomes "npx react-scripts build".
                            script_changes.emplace_back(name, "npx react-scripts build");
                        }
                    }
                }
                if (const ast::Expr* section = access.get(root, "kiv-create")) {
                    // Set before the type is checked, so a section that is not an object is still
                    // taken out of the file; it just yields no tasks.
                    has_section = true;
                    if (access.is_object(*section)) {
                        read_tasks(access, *section, "preinstall", setup.preinstall);
                        read_tasks(access, *section, "postinstall", setup.postinstall);
                        // An empty start string counts as absent and keeps "kiv dev".
                        if (auto start = access.string_member(*section, "start"); start && !start->empty())
                            setup.start_command = std::string(*start);
                    }
                }
            }
        }
        // The inner scope has closed, so access and the parsed document are destroyed before the
        // arena behind them. Whatever is needed from here on was copied into setup and
        // script_changes.
        arena.exit();
        arena.deinit();
    }
    // Makes a JSON string literal, because the edit functions are given the raw text of the new
    // value. Quotes and backslashes get a backslash in front: my"app becomes "my\"app" with its
    // outer quotes.
    auto quoted = [](std::string_view value) {
        std::string out = "\"";
        for (char c : value) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        return out + "\"";
    };
    if (renamed) {
        // The package is named after the folder it lands in, so the destination "/work/my-app"
        // gives "my-app". If the edit yields nothing, the earlier text is kept.
        if (auto changed = install::set_package_member(text, path, "name", quoted(last_component(destination))))
            text = std::move(*changed);
    }
    // Each edit starts from the result of the one before, so the changes add up, and one that
    // fails costs nothing but itself.
    for (const auto& [name, value] : script_changes) {
        auto changed = value.empty() ? install::remove_json_member(text, path, "scripts", name)
                                     : install::set_json_member(text, path, "scripts", name, quoted(value));
        if (changed)
            text = std::move(*changed);
    }
    if (has_section) {
        // The empty group addresses the top level, where the section was found.
        if (auto changed = install::remove_json_member(text, path, {}, "kiv-create"))
            text = std::move(*changed);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    // A short write counts as a failure too. The failure is reported without stopping the command,
    // since the tasks and the start command are already in setup.
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        Output::write_str(false, "package.json failed to write due to error " + std::string(SystemErrno::name(errno)) + "\n");
    if (fd >= 0)
        ::close(fd);
    return setup;
}

// Runs one template task through the shell, so it may use pipes, variables and "&&". The result is
// discarded: a failing task does not hold up the tasks or the install after it.
void run_task(const std::string& command, const std::string& destination)
{
    const std::string task(trimmed(command));
    Output::write_str(true, "$ " + task + "\n");
    // The echoed command has to leave this process's buffer before the child starts, or the
    // child's output could appear above it.
    Output::flush();
    const char* path = std::getenv("PATH");
    char found[plat::path_max];
    // The line has already been shown by now, but without a shell on PATH the task is skipped.
    if (!kiv::which(found, path ? path : "", destination, "sh"))
        return;
    (void)RunCommand::run_and_wait(std::string(found), {"sh", "-c", task}, destination);
}

// git init, add and commit in the destination; false when git is not there.
bool make_repository(const std::string& destination)
{
    const char* path = std::getenv("PATH");
    char found[plat::path_max];
    auto git = kiv::which(found, path ? path : "", destination, "git");
    // Having no git is not an error. finish() just leaves the repository out of its closing
    // message.
    if (!git)
        return false;
    const std::string program(*git);
    // The order matters: there must be a repository before files can be added, and files staged
    // before there is anything to commit. The program path is looked up once and shared by the
    // three steps.
    for (const std::vector<std::string>& step : {std::vector<std::string> {"git", "init", "--quiet"}, {"git", "add", destination, "--ignore-errors"},
             {"git", "commit", "-am", "Initial commit (via kiv create)", "--quiet"}}) {
        // The steps build on each other, so the first unsuccessful result ends the sequence and no
        // repository is announced.
        if (!RunCommand::run_and_wait(program, step, destination))
            return false;
    }
    return true;
}

// Remote templates: a GitHub repository's archive, or an official example from the public npm
// registry. Both arrive whole in memory as gzipped tarballs.
struct Download {
    // Kept whole because unpack_download() may go through it twice, first to list conflicting
    // files and then to extract them.
    std::string bytes;
    // run() checks this before touching bytes. It turns a few names into tailored messages and
    // prints the others as they are.
    std::string error;  // an error name, empty on success
};

// The common start of the requests made here: target, proxy, certificate setting and user agent. A
// URL that does not parse ends the process, so callers get a usable request back.
http_client::RequestSpec get_request(const std::string& url)
{
    http_client::RequestSpec spec;
    if (!http_client::parse_target(url, spec.target))
        exit_with(false, error_line("Invalid URL " + url), 1);
    http_client::use_environment_proxy(spec);
    // Follows Node's variable for turning off certificate checks. Just the values "0" and "false"
    // clear the flag; unset or any other value leaves checking on.
    const char* reject = std::getenv("NODE_TLS_REJECT_UNAUTHORIZED");
    if (reject && (std::string_view(reject) == "0" || std::string_view(reject) == "false"))
        spec.flags &= ~http_client::flag_reject_unauthorized;
    spec.user_agent = "kiv/" + std::string(build_facts::version);
    return spec;
}

// Parses a registry answer (an empty one as an empty object) and hands its root to `read`; a
// document that does not parse ends the process with its messages.
template<typename Read>
void with_json(const std::string& body, std::string_view name, std::string_view failure, Read read)
{
    // With an empty body read as an empty object, the callers' own checks for missing members give
    // the message, instead of a parse error about nothing.
    const logger::Source source(name, "file", body.empty() ? std::string_view("{}") : std::string_view(body));
    logger::Log log;
    ast_stores::ParseArena arena;
    arena.enter();
    install::ExprAccess access {arena.heap()};
    auto document = JSONParser::parse_json(source, log, arena.heap());
    // The parser can fail with messages in the log or with no document alone. The second case gets
    // a line made from the caller's failure text, so the user is told something either way.
    if (!document || log.has_errors()) {
        if (log.has_errors())
            print_log(log);
        else
            Output::write_str(false, error_line(std::string(failure) + "InvalidJSON"));
        Output::flush();
        Global::exit(1);
    }
    // Runs while the arena is alive. A callback must copy what it wants to keep, as both callers
    // do by storing std::string values.
    read(access, *document);
}

constexpr std::string_view npm_registry_host = "registry.npmjs.org";

Download fetch_from_github(std::string_view repository)
{
    // Relies on a slash being present; run() calls this only after finding one. Anything past a
    // second slash is ignored, so "owner/repo/docs" asks for "repo".
    const size_t slash = repository.find('/');
    const std::string owner(repository.substr(0, slash));
    std::string_view rest = repository.substr(slash + 1);
    const std::string repo(rest.substr(0, rest.find('/')));
    const char* domain = std::getenv("GITHUB_API_DOMAIN");
    // An unset or empty variable means the public API host; otherwise requests go to the named
    // host under the same path.
    const std::string host = domain && *domain ? domain : "api.github.com";
    http_client::RequestSpec spec = get_request("https://" + host + "/repos/" + owner + "/" + repo + "/tarball");
    const char* token = std::getenv("GITHUB_TOKEN");
    // The second name is read only when the first is unset. A GITHUB_TOKEN that is set but empty
    // still counts as set, so the request then goes out without an Authorization header.
    if (!token)
        token = std::getenv("GITHUB_ACCESS_TOKEN");
    if (token && *token)
        spec.headers.emplace_back("Authorization", "Bearer " + std::string(token));
    install::HttpResult response = install::HttpThread::get().fetch(std::move(spec));
    // A transport failure has no meaningful status, so its name is passed back before the status
    // is looked at.
    if (!response.error.empty())
        return {{}, response.error};
    // Statuses become error names because run() chooses its wording by name: 404 leads to the list
    // of examples, 500 is reported as GitHubIsDown and 401 as HTTPError.
    switch (response.status) {
    case 200: break;
    case 403: return {{}, "HTTPForbidden"};
    case 404: return {{}, "GitHubRepositoryNotFound"};
    case 429: return {{}, "HTTPTooManyRequests"};
    default: return {{}, response.status >= 499 && response.status <= 599 ? "GitHubIsDown" : "HTTPError"};
    }
    const std::string_view type = response.header("content-type");
    if (type.empty() && response.header("Content-Type").empty())
        exit_with(false, error_line("Invalid response from GitHub (missing content type)"), 1);
    // Stops an answer such as an HTML page sent with status 200 before its bytes are treated as an
    // archive. The comparison is exact.
    if (type != "application/x-gzip")
        exit_with(false, error_line("Unexpected content type from GitHub: " + std::string(type)), 1);
    if (response.body.empty())
        exit_with(false, error_line("Invalid response from GitHub (missing body)"), 1);
    return {std::move(response.body), {}};
}

// Takes two requests: the first fetches the package's latest metadata, the second the tarball that
// metadata names. For "elysia" the package is "@kiv-examples/elysia". A bad status on the first
// comes back as an error name, while a failure of the second ends the process here.
Download fetch_official(std::string_view name)
{
    install::HttpResult response = install::HttpThread::get().fetch(get_request("https://" + std::string(npm_registry_host) + "/@kiv-examples/" + std::string(name) + "/latest"));
    if (!response.error.empty())
        return {{}, response.error};
    switch (response.status) {
    case 200: break;
    case 403: return {{}, "HTTPForbidden"};
    case 404: return {{}, "ExampleNotFound"};
    case 429: return {{}, "HTTPTooManyRequests"};
    default: return {{}, response.status >= 499 && response.status <= 599 ? "NPMIsDown" : "HTTPError"};
    }
    // Filled by the callback as an owned string, since the parsed document does not outlast
    // with_json's call. It stays empty when dist or its tarball member is missing.
    std::optional<std::string> tarball;
    with_json(response.body, "package.json", "Error parsing package: ", [&](const install::ExprAccess& access, const ast::Expr& root) {
        if (const ast::Expr* dist = access.get(root, "dist"))
            if (std::optional<std::string_view> url = access.string_member(*dist, "tarball"))
                tarball = std::string(*url);
    });
    if (!tarball || !(tarball->starts_with("https://") || tarball->starts_with("http://")))
        exit_with(false, error_line("package.json is missing tarball url. This is an internal error!"), 1);
    install::HttpResult archive = install::HttpThread::get().fetch(get_request(*tarball));
    // The metadata exists at this point, so a failure here is not "example not found" and does not
    // lead to the list of templates.
    if (!archive.error.empty() || archive.status != 200)
        exit_with(false, error_line("Error fetching tarball: " + std::to_string(archive.status)), 1);
    return {std::move(archive.body), {}};
}

// One line of the suggestion list. Local template folders fill in just the name, and an empty
// description changes how print_examples() lays the entry out.
struct Example {
    std::string name, version, description;
};

// The official examples (from the registry) and the local template folders, for a name that was
// not found.
std::vector<Example> fetch_examples(const std::string& cwd)
{
    std::vector<Example> list;
    // The registry is asked before the local folders are read. If it cannot be reached or answers
    // with another status than 200, the process ends and local templates are not listed either.
    install::HttpResult response = install::HttpThread::get().fetch(get_request("https://" + std::string(npm_registry_host) + "/kiv-examples-all/latest"));
    // "WouldBlock" is the name under which a timeout arrives, so it is put into plain words.
    if (!response.error.empty())
        exit_with(false, markup("<r><red>") + (response.error == "WouldBlock" ? std::string("Request timed out") : response.error)
            + " while trying to fetch examples list. Please try again" + markup("<r>") + "\n", 1);
    if (response.status != 200)
        exit_with(false, markup("<r><red>") + std::to_string(response.status) + " " + response.body + markup("<r>") + " fetching examples :( \n", 1);
    with_json(response.body, "examples.json", "Error parsing examples: ", [&](const install::ExprAccess& access, const ast::Expr& root) {
        const ast::Expr* examples = access.get(root, "examples");
        // The message names the type actually found: that of the examples member if there is one,
        // else that of the document's root.
        if (!examples || !access.is_object(*examples))
            exit_with(false, error_line("Corrupt examples data: expected object but received " + std::string(ast::tag_name((examples ? *examples : root).tag))), 1);
        for (const ast::Property& property : access.members(*examples)) {
            if (!access.is_string(property.key) || property.value.is_absent())
                continue;
            const std::string key(access.string(property.key));
            Example example;
            // Drops the scope, since the command takes the bare name: "@kiv-examples/elysia" is
            // listed as "elysia".
            example.name = key.find('/') == std::string::npos ? key : key.substr(key.find('/') + 1);
            example.version = access.string_member(property.value, "version").value_or("");
            example.description = access.string_member(property.value, "description").value_or("");
            list.push_back(std::move(example));
        }
    });
    // The same places in the same order as run() searches. A name present in two of them is listed
    // twice, and creating it uses the first.
    std::vector<std::string> folders;
    if (const char* dir = std::getenv("KIV_CREATE_DIR"); dir && *dir)
        folders.push_back(dir[0] == '/' ? std::string(dir) : cwd + "/" + dir);
    folders.push_back(cwd + "/.kiv-create");
    if (const char* home = std::getenv("HOME"); home && *home)
        folders.push_back(std::string(home) + "/.kiv-create");
    for (const std::string& folder : folders) {
        DIR* listing = ::opendir(folder.c_str());
        // Most of these folders need not exist, so one that cannot be opened is passed over
        // quietly.
        if (!listing)
            continue;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == ".." || name == "node_modules" || name == ".git")
                continue;
            const std::string path = folder + "/" + std::string(name);
            struct stat status {};
            // A folder is suggested only if it holds a package.json. run() is less strict and
            // accepts a folder without one when it is named.
            if (is_directory(path) && ::stat((path + "/package.json").c_str(), &status) == 0)
                list.push_back({std::string(name), {}, {}});
        }
        ::closedir(listing);
    }
    return list;
}

void print_examples(const std::vector<Example>& list, const std::string& destination)
{
    std::string out;
    for (const Example& example : list) {
        // With no destination to show, one is made from the name, so "elysia" is shown with
        // "./elysia-app".
        const std::string shown = destination.empty() ? "./" + example.name.substr(0, 492) + "-app" : destination;
        if (!example.description.empty())
            out += "  # " + styled("<r>") + example.description + "\n";
        out += "  " + styled("<b>") + "kiv create" + styled("<r>") + " " + styled("<cyan>") + example.name + styled("<r>") + " " + styled("<b>") + shown + styled("<r>") + "\n";
        out += example.description.empty() ? "\n" : styled("<d>") + "  " + styled("<r>") + "\n\n";
    }
    Output::write_str(true, out);
    Output::flush();
}

// Ends the process with status 1 after suggesting templates. The complaint is flushed before the
// examples are requested, so it is on screen during the wait and even if that request fails.
[[noreturn]] void not_found(const std::string& template_text, std::string_view where, const std::string& cwd, const std::string& destination)
{
    Output::write_str(false, "\n" + markup("<r><red>error:<r> ") + markup("<b>") + "\"" + template_text + "\"" + markup("<r>") + std::string(where)
            + ". Here are templates you can use:\n\n");
    Output::flush();
    print_examples(fetch_examples(cwd), destination);
    Global::exit(1);
}

// Unpacks a downloaded template into the destination, refusing (unless --force) files that are
// already there and could conflict.
void unpack_download(const Options& options, const std::string& template_text, std::string_view archive, const std::string& destination)
{
    // With --force the listing is skipped and the archive goes straight to extraction.
    if (!options.force) {
        std::vector<std::string> present = install::tarball_entries_present(archive, destination);
        // These may exist already, as they do in a freshly made repository, without stopping the
        // download. The match is on the full entry path, so "docs/README.md" still counts as a
        // conflict.
        std::erase_if(present, [](const std::string& path) { return path == "README.md" || path == "gitignore" || path == ".gitignore" || path == ".git/"; });
        if (!present.empty()) {
            std::string out = "\n" + markup("<r><red>error<r>: ") + "The directory " + last_component(destination) + "/ contains files that could conflict:\n\n";
            for (const std::string& path : present) {
                // A trailing slash marks a folder; it is cut off so that the name can be coloured
                // and the slash printed plain after it.
                if (path.ends_with('/'))
                    out += "  " + markup("<blue>") + path.substr(0, path.size() - 1) + markup("<r>") + "/\n";
                else
                    out += "  " + path + "\n";
            }
            out += "\n" + markup("<d>") + "To download " + template_text + " anyway, use --force" + markup("<r>") + "\n";
            exit_with(false, out, 1);
        }
    }
    // An empty result means success; other text is the message to show.
    if (std::string failure = install::unpack_tarball_into(archive, destination, template_text); !failure.empty())
        exit_with(false, error_line(failure), 1);
}

// The common ending for copied and downloaded templates. Ignore files and package.json are put in
// order first, then the repository is made, then dependencies are installed, so the first commit
// holds the cleaned package.json but nothing that the tasks or the install add.
int finish(const Options& options, const std::string& template_text, const std::string& destination)
{
    // gitignore becomes .gitignore unless there is one; .npmignore goes.
    (void)::link((destination + "/gitignore").c_str(), (destination + "/.gitignore").c_str());
    (void)::unlink((destination + "/gitignore").c_str());
    (void)::unlink((destination + "/.npmignore").c_str());
    // Skipping package.json also leaves has_dependencies false and the task lists empty, so
    // --no-package-json implies no install and no tasks.
    PackageSetup setup = options.no_package_json ? PackageSetup {} : clean_package_json(destination, options.verbose);
    if (options.verbose)
        Output::write_str(false, std::string("Has dependencies? ") + (setup.has_dependencies ? "true" : "false") + "\n");
    // Wider than the option of the same name: it is also true when there is nothing to install.
    // The closing message follows this one.
    const bool no_install = options.no_install || !setup.has_dependencies;
    bool repository = false;
    // Comes after gitignore has become .gitignore, so that "git add" honours its patterns in the
    // first commit.
    if (!options.no_git)
        repository = make_repository(destination);
    if (!no_install) {
        // The install runs in a child process of this same executable, not of whichever kiv comes
        // first on PATH.
        const auto self = self_exe_path();
        if (!self)
            return self.error();
        for (const std::string& task : setup.preinstall)
            run_task(task, destination);
        Output::write_str(true, "\n" + styled("<d>$<r> <b><cyan>kiv<r><d> install<r>") + "\n");
        Output::flush();
        const std::string program(*self);
        if (auto waited = RunCommand::run_and_wait(program, {program, "install"}, destination); !waited)
            return AnyError::from_errno(waited.error());
    }
    // Tests the option rather than the local no_install, so these tasks also run for a template
    // without dependencies. The preinstall tasks above run only together with an install.
    if (!options.no_install) {
        for (const std::string& task : setup.postinstall)
            run_task(task, destination);
    }
    std::string out;
    if (no_install) {
        if (repository)
            out += "\nA local git repository was created for you.\n";
    } else {
        out += styled("\n<d>-----<r>\n");
        out += repository ? styled("\n<d>A local git repository was created for you and dependencies were installed automatically.<r>\n")
                          : styled("\n<d>Dependencies were installed automatically.<r>\n");
    }
    out += "\n" + styled("<b>Created <green>") + last_component(template_text) + styled("<r>") + " project successfully\n";
    char cwd[plat::path_max];
    std::string here = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
    // A destination below the working folder is shown relative to it: from "/work", "/work/my-app"
    // gives "cd my-app". One elsewhere keeps its full path, and the working folder itself needs no
    // cd line.
    std::string relative = destination.starts_with(here + "/") ? destination.substr(here.size() + 1) : destination;
    if (destination == here)
        relative.clear();
    out += "\n" + styled("<d>#<r> <b>To get started, run:<r>") + "\n\n";
    if (!relative.empty())
        out += "  " + styled("<b><cyan>") + "cd " + relative + styled("<r>") + "\n";
    out += "  " + styled("<b><cyan>") + setup.start_command + styled("<r>") + "\n\n";
    Output::write_str(true, out);
    Output::flush();
    return 0;
}

} // namespace

// Tries the meanings of the first word in a fixed order: component file, local template folder,
// GitHub or official download, and last a create- package. The first match decides, so a local
// template called "vite" hides the create-vite package.
AnyErrorCode run(Command::Context& context)
{
    const auto& words = argv::init();
    // Nothing follows the command word, so the help is shown and the status is 1. Help that was
    // asked for, below, ends with 0, and so does a line with flags but no template.
    if (words.size() <= 2) {
        Command::print_help(Command::Tag::create, false);
        Global::exit(1);
    }
    const Options options = read_options(std::span<const std::string_view>(words.data(), words.size()));
    if (options.help || options.positionals.empty()) {
        Command::print_help(Command::Tag::create, true);
        Global::exit(0);
    }
    const std::string& name = options.positionals[0];
    // Caught ahead of every lookup, since these two names would otherwise end as create-next and
    // create-react. A local template folder with either name is therefore not reached.
    if (name == "next")
        exit_with(false, markup("<r><yellow>warn<r><d>:<r> ") + "No template " + markup("<b>create-next<r>") + " found.\nTo create a project with the official Next.js scaffolding tool, run\n  "
                + markup("<b>kiv create next-app <cyan>[destination]<r>") + "\n", 1);
    if (name == "react")
        exit_with(false, "The \"react\" template has been deprecated.\nIt is recommended to use \"react-app\" or \"vite\" instead.\n\nTo create a project using Create React App, run\n\n  "
                + markup("<d>kiv create react-app<r>") + "\n\nTo create a React project using Vite, run\n\n  " + markup("<d>kiv create vite<r>")
                + "\n\nThen select \"React\" from the list of frameworks.\n", 1);

    char cwd_buffer[plat::path_max];
    const std::string cwd = ::getcwd(cwd_buffer, sizeof cwd_buffer) ? std::string(cwd_buffer) : std::string(".");
    // A component file of the working folder.
    const std::string joined = name.starts_with("/") ? name : cwd + "/" + name;
    struct stat status {};
    // A folder with this name is not a component and is left to the template search below.
    if (::stat(joined.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
        const std::string extension = joined.rfind('.') != std::string::npos ? joined.substr(joined.rfind('.')) : std::string();
        // ComponentProject::create does not return, so control gets past this line only for other
        // files.
        if (extension == ".jsx" || extension == ".tsx")
            ComponentProject::create(joined, cwd);
        // Just a warning: the word may still name a template or a package, so the search goes on.
        if (!extension.empty() && extension != ".js")
            Output::write_str(false, markup("<r><yellow>warn<r><d>:<r> kiv create [local file] only supports .jsx and .tsx files currently\n"));
    }
    // A local template folder.
    std::optional<std::string> folder;
    // An absolute name is not looked up below the template folders.
    if (!name.starts_with("/")) {
        std::vector<std::string> candidates;
        // The folder from the environment is tried first, then the working folder's, then the home
        // folder's. A relative value is taken from the working folder: "templates" with the name
        // "blog" gives "templates/blog" there.
        if (const char* dir = std::getenv("KIV_CREATE_DIR"); dir != nullptr && *dir != '\0')
            candidates.push_back((dir[0] == '/' ? std::string(dir) : cwd + "/" + dir) + "/" + name);
        candidates.push_back(cwd + "/.kiv-create/" + name);
        if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
            candidates.push_back(std::string(home) + "/.kiv-create/" + name);
        for (const std::string& candidate : candidates) {
            if (is_directory(candidate)) {
                folder = candidate;
                break;
            }
        }
    }
    // Unlike a download, a local copy is not checked for files already in the destination, with or
    // without --force.
    if (folder) {
        const std::string destination = cwd + "/" + (options.positionals.size() > 1 ? options.positionals[1] : last_component(name));
        copy_template(*folder, destination);
        return finish(options, name, destination);
    }
    // Official examples that have no slash in their names; without this list they would be taken
    // for create- packages.
    const bool special = name == "elysia" || name == "elysia-buchta" || name == "stric";
    // A scoped name such as "@scope/app" has a slash too but is an npm package, so it falls
    // through to the runner.
    if (special || (name.find('/') != std::string::npos && !name.starts_with("@"))) {
        // A GitHub web address names its repository; "owner/repo" with more after it keeps two parts.
        std::string_view rest = name;
        for (std::string_view prefix : {std::string_view("https://github.com/"), std::string_view("github.com/")}) {
            if (rest.starts_with(prefix)) {
                rest.remove_prefix(prefix.size());
                break;
            }
        }
        const size_t slash = rest.find('/');
        // Both sides of the slash need text. "owner/" or a bare "elysia" fails this test and is
        // looked up as an official example.
        const bool github = slash != std::string_view::npos && slash != 0 && slash + 1 != rest.size();
        std::string repository;
        if (github) {
            const size_t second = rest.find('/', slash + 1);
            // With no second slash the position is npos and the whole text is kept;
            // "owner/repo/tree/main" is cut to "owner/repo".
            std::string_view cut = rest.substr(0, second);
            while (!cut.empty() && (cut.front() == '#' || cut.front() == ' ' || cut.front() == '\r' || cut.front() == '\t'))
                cut.remove_prefix(1);
            while (!cut.empty() && (cut.back() == '#' || cut.back() == ' ' || cut.back() == '\r' || cut.back() == '\t'))
                cut.remove_suffix(1);
            repository = cut;
        }
        // Without a given destination the folder takes the last part of the name as typed, so
        // "owner/repo" goes into "repo".
        const std::string destination_name = options.positionals.size() > 1 ? options.positionals[1] : last_component(name);
        const std::string destination = destination_name.starts_with('/') ? destination_name : cwd + "/" + destination_name;
        if (options.verbose)
            Output::write_str(false, std::string("Downloading as ") + (github ? "GithubRepository" : "Official") + "\n");
        Download download = github ? fetch_from_github(repository) : fetch_official(name);
        if (!download.error.empty()) {
            // The same error name means different things by source. From GitHub a 403 is explained
            // as rate limiting, while from the registry it is treated below like an example that
            // does not exist.
            if (download.error == "HTTPForbidden" && github)
                exit_with(false, "\n" + markup("<r><red>error:<r> ") + "GitHub returned 403. This usually means GitHub is rate limiting your requests.\nTo fix this, either: "
                        + markup(" <b>A) pass a <cyan>GITHUB_ACCESS_TOKEN<r>") + " environment variable to kiv\n  " + markup("<b>B)Wait a little and try again<r>") + "\n", 1);
            if (download.error == "GitHubRepositoryNotFound")
                not_found(name, " was not found on GitHub", cwd, destination_name);
            if (download.error == "HTTPForbidden" || download.error == "ExampleNotFound")
                not_found(name, " was not found", cwd, destination_name);
            exit_with(false, "\n\n" + error_line(download.error), 1);
        }
        unpack_download(options, name, download.bytes, destination);
        return finish(options, name, destination);
    }

    // A create- package, run by the package runner with every word after the template.
    std::string package;
    // Follows the npm naming for initialisers: "vite" becomes "create-vite", "@scope" becomes
    // "@scope/create" and "@scope/app" becomes "@scope/create-app".
    if (!name.starts_with("@"))
        package = "create-" + name;
    else if (name.find('/') == std::string::npos)
        package = name + "/create";
    else
        package = name.substr(0, name.find('/')) + "/create-" + name.substr(name.find('/') + 1);
    // Stands where the program name would be. Flags for the runner must come before the package,
    // since the words after it belong to the package.
    std::vector<std::string> runner_words {"kivx"};
    if (options.force_runtime)
        runner_words.emplace_back("--kiv");
    runner_words.push_back(package);
    // Uses the original words, not the parsed options, so flags unknown here and their values
    // arrive in the order typed.
    for (size_t i = options.passthrough_start; i < words.size(); i++)
        runner_words.emplace_back(words[i]);
    static std::vector<std::string> kept;
    // The views below point into these strings, so kept must be filled first and stay unchanged
    // while they are in use. Both are static so that they remain valid after run() returns.
    kept = std::move(runner_words);
    static std::vector<std::string_view> views;
    views.assign(kept.begin(), kept.end());
    return KivxCommand::run(context, views);
}

} // namespace kiv::cli::CreateCommand
