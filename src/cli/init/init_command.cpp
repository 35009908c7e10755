// `kiv init [flags] [<folder>]`: makes the current folder (or a new one) a project: package.json
// with the type definitions, an entry file, .gitignore, tsconfig.json, README.md and the rules for
// coding assistants; or one of the React templates. Then installs.

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/init/init_prompts.h"
#include "cli/init/init_templates.h"
#include "cli/options/usage_texts.h"
#include "cli/run_command.h"
#include "formats/json_parser.h"
#include "install/installer/package_json_edit.h"
#include "install/lockfile/expr_access.h"
#include "platform/limits.h"
#include "startup/crash_report.h"
#include "sys/argv.h"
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

namespace kiv::cli::InitCommand {

namespace {

// Numeric order matters twice: write_react_template uses the value as an index into
// template_names, and run() turns a row of the React menu into a Template by adding 1, so row 0
// becomes react (1) and row 2 becomes react_shadcn (3). A new enumerator in front of or between
// the React ones breaks both.
enum class Template : uint8_t { blank, react, react_tailwind, react_shadcn, library };

// Indexed by Template, so it must keep the same order and length as the enum. The chosen entry
// becomes the "name" value in the README of a React project.
constexpr std::string_view template_names[] = {"kiv-blank-template", "kiv-react-template", "kiv-react-tailwind-template",
    "kiv-react-tailwind-shadcn-template", "kiv-typescript-library-template"};

// The parsed command line. `folder` stays unset when no positional argument was given, and run()
// then works in the current folder. read_options sets `auto_yes` along with every React choice, so
// a React flag also skips the prompts.
struct Options {
    Template chosen = Template::blank;
    bool auto_yes = false;
    bool minimal = false;
    std::optional<std::string> folder;
};

std::string styled(std::string_view markup) { return Output::pretty_fmt(markup, Output::stdout_colors); }

// F_OK asks only whether the path resolves, so a folder counts as existing and a dangling symlink
// does not.
bool exists(const char* path) { return ::access(path, F_OK) == 0; }

// Walks the arguments once. The first positional argument becomes the folder and later ones are
// ignored, as are flags that match no case below.
Options read_options(std::span<const std::string_view> arguments)
{
    Options out;
    bool options_open = true;
    bool after_react = false;
    for (std::string_view argument : arguments) {
        // The React marker lives for exactly one argument: it is read here, then cleared. `-r
        // tailwind app` picks react_tailwind with folder "app", while in `-r app tailwind` the
        // word "app" uses up the marker and "tailwind" is just a second positional argument.
        const bool was_after_react = after_react;
        after_react = false;
        if (was_after_react && out.chosen == Template::react && (argument == "tailwind" || argument == "shadcn")) {
            out.chosen = argument == "tailwind" ? Template::react_tailwind : Template::react_shadcn;
            out.auto_yes = true;
            continue;
        }
        if (options_open && !argument.empty() && argument.starts_with("-")) {
            // After `--`, arguments that start with a dash fall through to the folder case, so a
            // folder named "-x" can be given as `-- -x`.
            if (argument == "--") {
                options_open = false;
            } else if (argument == "--help" || argument == "-h") {
                Command::print_help(Command::Tag::init, false);
                Global::exit(0);
            } else if (argument == "-y" || argument == "--yes") {
                out.auto_yes = true;
            } else if (argument == "-m" || argument == "--minimal") {
                out.minimal = true;
            } else if (argument == "-r" || argument == "--react") {
                out.chosen = Template::react;
                out.auto_yes = true;
                after_react = true;
            } else if (argument == "--react=tailwind") {
                out.chosen = Template::react_tailwind;
                out.auto_yes = true;
            } else if (argument == "--react=shadcn") {
                out.chosen = Template::react_shadcn;
                out.auto_yes = true;
            }
            continue;
        }
        if (!out.folder)
            out.folder = std::string(argument);
    }
    return out;
}

// Creates `path` (and its folders) only when it does not exist; prints " + path".
int create_new_file(std::string_view path, std::string_view contents, std::string_view suffix = {})
{
    const std::string name(path);
    // A failure to make the folders is dropped here because the open below then fails as well and
    // its errno reaches the caller.
    if (const size_t slash = name.find_last_of('/'); slash != std::string::npos)
        (void)sys::make_path_at(AT_FDCWD, std::string_view(name).substr(0, slash), 0755);
    // O_EXCL makes the existence check and the creation one step, so a file that appears after a
    // caller's own check is still left alone. The caller sees EEXIST in that case.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    size_t written = 0;
    // write() may take only part of the buffer, so the loop continues from the count reached so
    // far and repeats a call that a signal interrupted.
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    ::close(fd);
    Output::write_str(true, styled(" + <d>") + name + std::string(suffix) + styled("<r>") + "\n");
    return 0;
}

// Writes `path` whole (replacing it); prints " + path" on success.
bool replace_file(std::string_view path, std::string_view contents, std::string_view suffix = {})
{
    const std::string name(path);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
    ::close(fd);
    if (ok)
        Output::write_str(true, styled(" + <d>") + name + std::string(suffix) + styled("<r>") + "\n");
    return ok;
}

// Replaces each `{[name]s}` in the text by its value, one variable at a time in list order.
// Placeholders with no matching variable stay as they are.
std::string render(std::string_view text, std::initializer_list<std::pair<std::string_view, std::string_view>> variables)
{
    std::string out(text);
    for (const auto& [name, value] : variables) {
        const std::string placeholder = "{[" + std::string(name) + "]s}";
        // The search resumes after the inserted value, so a value that contains its own
        // placeholder cannot loop forever. With name = "app", "# {[name]s}" matches at 2, the 9
        // characters become "app", and the next search starts at 5.
        for (size_t at = out.find(placeholder); at != std::string::npos; at = out.find(placeholder, at + value.size()))
            out.replace(at, placeholder.size(), value);
    }
    return out;
}

// The rules for the coding assistants that are present: CLAUDE.md when `claude` is on PATH, a
// Cursor rule when running inside Cursor (linked to CLAUDE.md when both apply).
void write_agent_rules()
{
    // A variable counts as on unless it is unset, empty, "0" or "false". The comparison is exact,
    // so "False" counts as on.
    auto flag = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0 && std::strcmp(value, "false") != 0;
    };
    const std::string_view text = init::agent_rules_text;
    // Finds the line that closes the front matter. An opening "---" at offset 0 has no newline
    // before it and is not matched. The 5 added below is the length of "\n---\n", so `body` starts
    // on the following line; without such a line the body is the whole text.
    const size_t front_end = text.find("\n---\n");
    const std::string_view body = front_end == std::string_view::npos ? text : text.substr(front_end + 5);
    constexpr std::string_view cursor_rule = ".cursor/rules/use-kiv-instead-of-node-vite-npm-pnpm.mdc";
    const bool all_off = flag("KIV_AGENT_RULE_DISABLED");
    char found[plat::path_max];
    const char* path = std::getenv("PATH");
    // An existing CLAUDE.md turns this off, so the user's file is kept and Cursor, if present,
    // gets a rule file of its own. PATH is tested for null before it is handed to the lookup.
    const bool claude = !all_off && !flag("CLAUDE_CODE_AGENT_RULE_DISABLED") && path != nullptr
        && kiv::which(found, path, ".", "claude").has_value() && !exists("CLAUDE.md");
    const bool cursor = !all_off && !flag("CURSOR_AGENT_RULE_DISABLED") && (flag("CURSOR_TRACE_ID") || exists("/Applications/Cursor.app"));
    if (!cursor) {
        if (claude)
            (void)create_new_file("CLAUDE.md", body);
        return;
    }
    if (!claude) {
        (void)create_new_file(cursor_rule, text);
        return;
    }
    // Here the full text is written, front matter included, because the Cursor rule will be a link
    // to this same file. If CLAUDE.md cannot be created, the rule is written as a regular file
    // instead.
    if (create_new_file("CLAUDE.md", text) != 0) {
        (void)create_new_file(cursor_rule, text);
        return;
    }
    (void)sys::make_path_at(AT_FDCWD, ".cursor/rules", 0755);
    int result;
    do {
        // A relative link target is resolved from the folder that holds the link, not from the
        // current folder. From .cursor/rules, two levels up is the project root where CLAUDE.md
        // was just written.
        result = ::symlink("../../CLAUDE.md", std::string(cursor_rule).c_str());
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        Output::write_str(true, styled(" + <d>") + std::string(cursor_rule) + " -> CLAUDE.md" + styled("<r>") + "\n");
    Output::flush();
}

[[noreturn]] void fail(const std::string& text) { exit_with(false, text, 1); }

// Runs `kiv install` in the current folder; its exit status is not looked at.
AnyErrorCode run_install(bool stdin_from_null)
{
    // The running executable is started again by its own path, so the install is done by this same
    // program and not by whichever `kiv` comes first on PATH. Failing to find that path is the
    // only error this function returns.
    const auto self = self_exe_path();
    if (!self)
        return self.error();
    const std::string program(*self);
    int saved = -1;
    if (stdin_from_null) {
        // Keeps a copy of the real stdin so it can be put back after the child has run. The child
        // inherits descriptor 0, which is why the swap is done in this process.
        saved = ::dup(STDIN_FILENO);
        const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // dup2 does not carry over close-on-exec, so the new descriptor 0 stays open in the child
        // although null_fd itself was opened with O_CLOEXEC. If /dev/null cannot be opened, the
        // child keeps the real stdin.
        if (null_fd >= 0) {
            ::dup2(null_fd, STDIN_FILENO);
            ::close(null_fd);
        }
    }
    char cwd[plat::path_max];
    const std::string directory = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
    // Buffered lines must go out before the child starts, or the list of created files could
    // appear after the install's own output.
    Output::flush();
    (void)RunCommand::run_and_wait(program, {program, "install"}, directory);
    if (saved >= 0) {
        ::dup2(saved, STDIN_FILENO);
        ::close(saved);
    }
    return 0;
}

// Writes the files of one React template, installs, then prints the next steps. It expects one of
// the three React values: anything other than react and react_tailwind gets the shadcn files.
AnyErrorCode write_react_template(Template chosen)
{
    write_agent_rules();
    const std::span<const init::TemplateFile> files = chosen == Template::react ? init::react_files()
        : chosen == Template::react_tailwind                                    ? init::react_tailwind_files()
                                                                                : init::react_shadcn_files();
    for (const init::TemplateFile& file : files) {
        // README.md is the one template file with placeholders to fill, and it goes through
        // replace_file, so an existing README.md is overwritten. The other files are created only
        // when absent.
        if (file.path == "README.md") {
            const std::string text = render(file.contents,
                {{"name", template_names[static_cast<size_t>(chosen)]}, {"kivVersion", crash_handler::product_version}});
            if (!replace_file(file.path, text))
                fail(std::string(SystemErrno::name(errno)) + ": failed to create file: '" + std::string(file.path) + "'\n");
            continue;
        }
        const int error = create_new_file(file.path, file.contents);
        // A file that is already there is reported and skipped, which lets the template be laid
        // over a folder in use. Any other error ends the process, and the files written so far
        // stay.
        if (error == EEXIST)
            Output::write_str(true, styled("<yellow> ○ ") + std::string(file.path) + " (already exists, skipping)" + styled("<r>") + "\n");
        else if (error != 0)
            fail(std::string(SystemErrno::name(error)) + ": failed to create file: '" + std::string(file.path) + "'\n");
    }
    Output::write_str(true, "\n");
    // stdin comes from /dev/null, so the install cannot wait for input. The install's own exit
    // status is not part of this error, so the closing text follows even when the install fails.
    if (AnyErrorCode error = run_install(true))
        return error;
    std::string out = "\n✨ New project configured!\n\n";
    auto block = [&](std::string_view color, std::string_view heading, std::string_view rest, std::string_view command) {
        out += styled("<b><" + std::string(color) + ">") + std::string(heading) + styled("<r><d>") + std::string(rest) + styled("<r>") + "\n\n    ";
        out += styled("<b><" + std::string(color) + ">") + std::string(command) + styled("<r>") + "\n\n";
    };
    block("cyan", "Development", " - full-stack dev server with hot reload", "kiv dev");
    block("yellow", "Static Site", " - build optimized assets to disk (no backend)", "kiv run build");
    block("green", "Production", " - serve a full-stack production build", "kiv start");
    out += styled("<blue>Happy kivning! 🐇<r>") + "\n";
    Output::write_str(true, out);
    Output::flush();
    return 0;
}

// What an existing package.json tells init.
struct ExistingPackage {
    bool exists = false;  // parsed as an object
    bool invalid = false; // present, not empty, and no JSON object
    // The file's text as read. run() edits this text instead of writing out a parsed tree again.
    std::string text;
    std::optional<std::string> name;
    // Filled only when the member could be read as a string.
    std::optional<std::string> module, main;
    // True when the key is present, whatever the type of its value. run() uses the pair to decide
    // which of "module" and "main" to write.
    bool has_module = false, has_main = false;
    // `has_typescript` covers devDependencies and peerDependencies, `typescript_elsewhere` covers
    // dependencies and optionalDependencies. Either one stops run() from adding typescript.
    bool has_kiv_types = false, has_typescript = false, typescript_elsewhere = false;
    // Set when a dependency group that was looked at is present but no object. run() then stops
    // before it changes anything in package.json.
    bool groups_invalid = false;
};

// Reads package.json from the current folder, so run() must have changed into the target folder
// first. A file that is missing, unreadable or empty leaves both `exists` and `invalid` false, and
// init treats the project as new.
ExistingPackage read_existing()
{
    ExistingPackage out;
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, "package.json");
    if (!text || text->empty())
        return out;
    out.text = std::move(*text);
    // The text is moved into `out` before the source is built on it, so the parser works on the
    // string that is kept.
    const logger::Source source("package.json", "file", out.text);
    logger::Log log;
    ast_stores::ParseArena arena;
    arena.enter();
    {
        install::ExprAccess access {arena.heap()};
        auto document = JSONParser::parse_json(source, log, arena.heap());
        if (!document || log.has_errors() || !access.is_object(*document)) {
            out.invalid = true;
        } else {
            out.exists = true;
            const ast::Expr& root = *document;
            // Strings are copied into std::string because the parsed tree lives in the arena,
            // which is torn down before this function returns.
            if (auto name = access.string_member(root, "name"))
                out.name = std::string(*name);
            out.has_module = access.get(root, "module") != nullptr;
            out.has_main = access.get(root, "main") != nullptr;
            if (auto module = access.string_member(root, "module"))
                out.module = std::string(*module);
            if (auto main = access.string_member(root, "main"))
                out.main = std::string(*main);
            // Tells whether a group holds a key, and as a side effect records a malformed group. A
            // missing group is fine and just gives false.
            auto holds = [&](std::string_view group, std::string_view key) {
                const ast::Expr* object = access.get(root, group);
                if (object != nullptr && !access.is_object(*object))
                    out.groups_invalid = true;
                return object != nullptr && access.is_object(*object) && access.get(*object, key) != nullptr;
            };
            out.has_kiv_types = holds("devDependencies", "@types/kiv");
            // The || stops early: peerDependencies is examined only when devDependencies has no
            // typescript. That is enough, because run() adds to peerDependencies only when
            // typescript was found in neither.
            out.has_typescript = holds("devDependencies", "typescript") || holds("peerDependencies", "typescript");
            out.typescript_elsewhere = holds("dependencies", "typescript") || holds("optionalDependencies", "typescript");
        }
    }
    // The inner block has ended by now, so `access` and the parsed document are gone before their
    // arena is closed and freed.
    arena.exit();
    arena.deinit();
    return out;
}

// Makes a double-quoted string with a backslash before each quote and backslash: a"b becomes
// "a\"b". It serves both for JSON values and for the command shown at the end.
std::string quoted(std::string_view value)
{
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The entry file init looks for, else "index.ts", else none when the folder already holds code.
std::string find_entry_point()
{
    // The order is the priority: the root folder comes before src, and in each TypeScript names
    // come before JavaScript ones. With both index.js and src/index.ts present, index.js is
    // chosen.
    for (const char* candidate : {"index.mts", "index.tsx", "index.ts", "index.jsx", "index.mjs", "index.js", "src/index.mts", "src/index.tsx",
             "src/index.ts", "src/index.jsx", "src/index.mjs", "src/index.js"}) {
        if (exists(candidate))
            return candidate;
    }
    DIR* listing = ::opendir(".");
    if (listing == nullptr)
        return "index.ts";
    std::string entry = "index.ts";
    while (const dirent* item = ::readdir(listing)) {
        struct stat status {};
        // stat follows symlinks, so a link to a regular source file counts as code; folders and
        // unreadable entries are passed over.
        if (::stat(item->d_name, &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        const auto loader = RunCommand::loader_from_extension(RunCommand::path_extension(item->d_name));
        using RunCommand::Loader;
        // One JavaScript or TypeScript file under another name is enough to return an empty entry,
        // and then run() creates no entry file. A folder with only main.ts gives "", one with only
        // notes.txt gives "index.ts".
        if (loader && (*loader == Loader::jsx || *loader == Loader::js || *loader == Loader::ts || *loader == Loader::tsx)) {
            entry.clear();
            break;
        }
    }
    ::closedir(listing);
    return entry;
}

// Accepts a path that has no leading slash or backslash, no drive prefix such as "C:/", and no
// ".." component. Both separators are recognised on every platform.
bool is_safe_relative_path(std::string_view path)
{
    if (path.starts_with("/") || path.starts_with("\\"))
        return false;
    if (path.size() >= 3 && path[1] == ':' && (path[2] == '/' || path[2] == '\\'))
        return false;
    for (size_t at = 0;;) {
        const size_t slash = path.find_first_of("/\\", at);
        // Whole components are compared, not substrings: "a/../b" is refused at its second
        // component, while "a/..b" passes. The last component has no separator after it and is
        // taken to the end of the string.
        if (path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at) == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        at = slash + 1;
    }
}

} // namespace

// Gathers all answers and checks first and writes the project files afterwards, so leaving at a
// prompt changes nothing except a folder that was asked for. Returns 0 on success or on end of
// input at a prompt.
AnyErrorCode run(std::span<const std::string_view> arguments)
{
    Options options = read_options(arguments);
    // Changing into the folder lets all later steps use plain relative paths, including the
    // install, which takes its directory from getcwd.
    if (options.folder) {
        if (auto made = sys::make_path_at(AT_FDCWD, *options.folder, 0755); !made)
            fail("Failed to create directory " + *options.folder + ": " + std::string(SystemErrno::name(made.error().errnum)) + "\n");
        int result;
        do {
            result = ::chdir(options.folder->c_str());
        } while (result != 0 && errno == EINTR);
        if (result != 0)
            fail("Failed to change directory to " + *options.folder + ": " + std::string(SystemErrno::name(errno)) + "\n");
    }

    char cwd[plat::path_max];
    std::string_view directory = ::getcwd(cwd, sizeof cwd) ? std::string_view(cwd) : std::string_view();
    if (directory.size() > 1 && directory.back() == '/')
        directory.remove_suffix(1);
    // The default name is the last path component: "/home/me/my-app" gives "my-app". If getcwd
    // failed, the view is empty, find_last_of gives npos, and npos + 1 wraps to 0, so substr stays
    // in range. Both that case and the root folder have no component to use.
    std::string package_name = prompts::sanitize_package_name(directory.substr(directory.find_last_of('/') + 1));
    if (package_name.empty())
        package_name = "project";

    // Read before any prompt or template, so a malformed package.json stops the React paths too.
    ExistingPackage existing = read_existing();
    // A package.json that is no JSON object is not replaced: the user's file is kept.
    if (existing.invalid)
        fail(error_line("package.json is not a JSON object; fix it or remove it and run kiv init again"));
    if (existing.groups_invalid)
        fail(error_line("package.json has a dependency group that is not an object; fix it and run kiv init again"));
    std::string entry_point;
    if (existing.exists) {
        // A name already in package.json wins over the folder name and is taken as it stands.
        if (existing.name)
            package_name = *existing.name;
        // "module" is preferred to "main". An empty result, whether from missing members or an
        // empty string, leads to the search below unless --minimal is set.
        entry_point = existing.module.value_or(existing.main.value_or(""));
    }
    if (entry_point.empty() && !options.minimal)
        entry_point = find_entry_point();

    bool set_private = false;
    // Three ways lead on from here: no prompts with -y or a React flag, no prompts with an
    // existing package.json, or the menu. The React flags are tested first, so they apply even
    // when package.json exists.
    if (options.auto_yes) {
        if (options.chosen != Template::blank)
            return write_react_template(options.chosen);
        set_private = true;
    } else if (existing.exists) {
        Output::write_str(false, markup("<blue>note<r><d>:<r> package.json already exists, configuring existing project\n"));
        options.chosen = Template::blank;
        set_private = true;
    } else {
        Output::write_str(true, "\n");
        const uint8_t row = prompts::radio_choice("Select a project template", {"<yellow>Blank<r>", "<cyan>React<r>", "<blue>Library<r>"});
        if (row == 1) {
            const uint8_t react = prompts::radio_choice(
                "Select a React template", {"<blue>Default (blank)<r>", "<magenta>TailwindCSS<r>", "<green>Shadcn + TailwindCSS<r>"});
            Output::write_str(true, "\n");
            // The menu rows follow the enum from react onward: row 1, TailwindCSS, becomes 2,
            // which is react_tailwind.
            return write_react_template(static_cast<Template>(react + 1));
        }
        if (row == 0) {
            // "private" keeps npm from publishing the package by accident. The library branch
            // leaves it off, since a library is usually meant to be published.
            set_private = true;
        } else {
            options.chosen = Template::library;
            auto name = prompts::text_prompt("<cyan>package name<r> ", package_name);
            // End of input at a prompt is treated as the user leaving: init returns 0 and no
            // project file has been written yet. Other errors go to the caller.
            if (!name)
                return AnyError::name(name.error()) == "EndOfStream" ? 0 : name.error();
            package_name = prompts::sanitize_package_name(*name);
            auto entry = prompts::text_prompt("<cyan>entry point<r> ", entry_point);
            if (!entry)
                return AnyError::name(entry.error()) == "EndOfStream" ? 0 : entry.error();
            entry_point = *entry;
        }
        Output::write_str(true, "\n");
    }

    // What is missing is settled before the first write, so files created below do not affect
    // these answers.
    const bool gitignore_missing = !options.minimal && !exists(".gitignore");
    bool readme_missing = !options.minimal;
    // Any one of these names counts as a README and keeps README.md from being created.
    for (const char* readme : {"README.md", "README", "README.txt", "README.mdx"}) {
        if (readme_missing && exists(readme))
            readme_missing = false;
    }
    // Either file is enough to leave the editor configuration alone. Unlike the checks above, this
    // one does not depend on --minimal.
    const bool config_missing = !exists("tsconfig.json") && !exists("jsconfig.json");

    // package.json: each member set in its place, or added last.
    std::string text = existing.exists ? existing.text : std::string("{}\n");
    bool deps_added = false;
    // Each edit works on the result of the previous one. When an edit fails, `text` keeps its last
    // good state and the following edits go on from there.
    auto set = [&](std::string_view key, const std::string& json) {
        if (auto changed = install::set_package_member(text, "package.json", key, json))
            text = std::move(*changed);
    };
    if (!options.minimal) {
        if (!package_name.empty())
            set("name", quoted(package_name));
        if (!entry_point.empty()) {
            // A package that has only "main" keeps using it, and its "type" is not touched, so its
            // module system does not change. {"main": "a.js"} gets "main" written again, while {}
            // gets "module" together with "type": "module".
            if (existing.has_module || !existing.has_main) {
                set("module", quoted(entry_point));
                set("type", "\"module\"");
            } else {
                set("main", quoted(entry_point));
            }
        }
        if (set_private)
            set("private", "true");
    }
    // The type definitions are added with --minimal as well; the typescript peer dependency below
    // is not.
    if (!existing.has_kiv_types) {
        if (auto changed = install::set_package_dependency(text, "package.json", "devDependencies", "@types/kiv", "latest"))
            text = std::move(*changed);
        deps_added = true;
    }
    // A project that already depends on typescript in another group keeps it there.
    if (!options.minimal && !existing.has_typescript && !existing.typescript_elsewhere) {
        if (auto changed = install::set_package_dependency(text, "package.json", "peerDependencies", "typescript", "^5"))
            text = std::move(*changed);
        deps_added = true;
    }
    {
        // The edited text replaces the whole file, and O_TRUNC drops any old bytes past its new
        // end.
        const int fd = ::open("package.json", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            return AnyError::from_errno(errno);
        if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            Output::write_str(false, "package.json failed to write due to error " + std::string(SystemErrno::name(errno)) + "\n");
        ::close(fd);
    }

    if (gitignore_missing)
        (void)replace_file(".gitignore", init::gitignore_text);
    if (!options.minimal)
        write_agent_rules();
    // Only a newly made package.json is listed, since " + " marks created files.
    if (!existing.exists)
        Output::write_str(true, styled(" + <d>package.json<r>") + "\n");
    // The entry can come from package.json or from the prompt, so it may point anywhere. A path
    // such as "../lib/index.ts" is still recorded in package.json, but no file is created for it.
    if (!entry_point.empty() && is_safe_relative_path(entry_point) && !exists(entry_point.c_str())) {
        if (const size_t slash = entry_point.find_last_of('/'); slash != std::string::npos && entry_point.substr(0, slash) != ".")
            (void)sys::make_path_at(AT_FDCWD, std::string_view(entry_point).substr(0, slash), 0755);
        (void)create_new_file(entry_point, init::entry_text);
    }
    if (config_missing) {
        // The entry's extension picks the file name: index.js gives jsconfig.json, index.ts gives
        // tsconfig.json. With no entry or an extension that has no loader, it is tsconfig.json.
        // The contents are the same either way.
        const auto loader = entry_point.empty() ? std::nullopt : RunCommand::loader_from_extension(RunCommand::path_extension(entry_point));
        const bool javascript = loader && *loader != RunCommand::Loader::ts && *loader != RunCommand::Loader::tsx;
        (void)create_new_file(javascript ? "jsconfig.json" : "tsconfig.json", init::tsconfig_text, " (for editor autocomplete)");
    }
    if (readme_missing) {
        (void)create_new_file("README.md",
            render(init::readme_template, {{"name", package_name}, {"kivVersion", crash_handler::product_version}, {"entryPoint", entry_point}}));
    }
    if (!existing.exists && !entry_point.empty()) {
        // Quotes let the printed command be pasted into a shell: my app.ts is shown as kiv run "my
        // app.ts".
        const bool needs_quotes = entry_point.find_first_of(" \"'") != std::string::npos;
        Output::write_str(true, "\nTo get started, run:\n\n    " + styled("<cyan>kiv run ") + (needs_quotes ? quoted(entry_point) : entry_point)
                + styled("<r>") + "\n\n");
    }
    Output::flush();
    // With the type definitions and typescript already in place nothing was added, so no install
    // runs. This install keeps the real stdin, unlike the one for the React templates.
    if (deps_added) {
        Output::write_str(true, "\n");
        return run_install(false);
    }
    return 0;
}

} // namespace kiv::cli::InitCommand
