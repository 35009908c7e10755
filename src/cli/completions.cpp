// `kiv getcompletes <mode>`: the candidates that the shell completion scripts offer after `kiv`.

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

#include "cli/commands.h"
#include "cli/completion/completion_scripts.h"
#include "cli/run_command.h"
#include "platform/limits.h"
#if KIV_HAVE_ENGINE
#include "resolver/package_json.h"
#endif
#include "sys/argv.h"
#include "sys/env_map.h"
#include "sys/env_switches.h"
#include "sys/file_helpers.h"
#include "sys/output.h"
#include "sys/syscalls.h"
#include "sys/which.h"

namespace kiv::cli {

namespace {

constexpr std::string_view command_list[] = { "build", "install", "add", "run", "update", "link", "unlink", "remove", "create", "kiv",
    "upgrade", "discord", "test", "pm", "x", "repl", "info" };

constexpr std::string_view install_command_words[] = { "x", "pm", "add", "run", "kiv", "link", "test", "repl", "info", "help", "build",
    "update", "unlink", "remove", "create", "install", "upgrade", "discord", "completions" };

constexpr size_t max_bin_dirs = 128;

struct Candidates {
    std::vector<std::string> names;
    std::vector<std::string> descriptions;

    void add(std::string_view name, std::string_view description = {})
    {
        if (std::find(names.begin(), names.end(), name) != names.end())
            return;
        names.emplace_back(name);
        descriptions.emplace_back(description);
    }
};

std::vector<std::string> bin_dirs(std::string_view cwd)
{
    std::vector<std::string> dirs;
    std::string dir(cwd);
    while (dirs.size() < max_bin_dirs) {
        std::string candidate = (dir == "/" ? std::string() : dir) + "/node_modules/.bin";
        struct stat status {};
        if (stat(candidate.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            dirs.push_back(candidate);
        if (dir == "/" || dir.empty())
            break;
        size_t slash = dir.find_last_of('/');
        dir = slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
    }
    return dirs;
}

void add_executables(Candidates& out, std::string_view cwd)
{
    for (const auto& dir : bin_dirs(cwd)) {
        DIR* handle = opendir(dir.c_str());
        if (!handle)
            continue;
        while (struct dirent* entry = readdir(handle)) {
            std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            std::string path = dir;
            if (!path.ends_with('/'))
                path += '/';
            path += name;
            if (path.size() >= 1024)
                continue;
            struct stat status {};
            if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
                continue;
            if (which_detail::is_executable_file(path.c_str()))
                out.add(name);
        }
        closedir(handle);
    }
}

bool contains(std::string_view name, std::string_view part)
{
    return name.size() >= part.size() && name.find(part) != std::string_view::npos;
}

// `Completions::runnable_files`: the files of the directory that `kiv <file>` runs, without hidden
// files, configuration files and declaration files.
void runnable_files(Candidates& out, std::string_view cwd)
{
    std::string dir(cwd);
    DIR* handle = opendir(dir.c_str());
    if (!handle)
        return;
    while (struct dirent* entry = readdir(handle)) {
        std::string_view name = entry->d_name;
        if (name.empty() || name[0] == '.')
            continue;
        if (contains(name, ".config") || contains(name, ".d.ts") || contains(name, ".d.mts") || contains(name, ".d.cts"))
            continue;
        size_t dot = name.rfind('.');
        if (dot == std::string_view::npos)
            continue;
        auto loader = RunCommand::loader_from_extension(name.substr(dot));
        using RunCommand::Loader;
        if (!loader || !(*loader == Loader::jsx || *loader == Loader::js || *loader == Loader::ts || *loader == Loader::tsx || *loader == Loader::wasm
                || *loader == Loader::kivsh))
            continue;
        // Only files: a directory named like a script is not runnable.
        bool is_file = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat status {};
            is_file = fstatat(dirfd(handle), entry->d_name, &status, 0) == 0 && S_ISREG(status.st_mode);
        }
        if (is_file)
            out.add(name);
    }
    closedir(handle);
}

// The scripts of the working directory's package.json, without "pre"/"post" twins of a script.
std::vector<RunCommand::Script> project_scripts(std::string_view cwd)
{
    std::string path = std::string(cwd == "/" ? "" : cwd) + "/package.json";
    auto text = sys::read_file_at(AT_FDCWD, path);
    if (!text)
        return {};
    auto package = RunCommand::read_package_json(path, *text);
#if KIV_HAVE_ENGINE
    // Without an installed reader the resolver's package.json reader gives the scripts in file order.
    if (!package) {
        logger::Log log;
        if (const resolver::PackageJSON* manifest = resolver::PackageJSON::parse_text(path, std::string(*text), log, {},
                resolver::PackageJSON::Instance::script_runner, true)) {
            package.emplace();
            for (const auto& [name, command] : manifest->scripts)
                package->scripts.push_back({ name, command });
        }
    }
#endif
    if (!package)
        return {};
    std::vector<RunCommand::Script> scripts;
    auto has = [&](std::string_view name) {
        return std::any_of(package->scripts.begin(), package->scripts.end(), [&](const auto& script) { return script.name == name; });
    };
    for (const auto& script : package->scripts) {
        std::string_view name = script.name;
        if (name.starts_with("pre") && has(name.substr(3)))
            continue;
        if (name.starts_with("post") && has(name.substr(4)))
            continue;
        scripts.push_back(script);
    }
    return scripts;
}

// NODE_OPTIONS=... in front of a command text is not part of what the script does.
std::string describe(std::string_view command, size_t limit)
{
    std::string_view text = command;
    if (text.size() > 12 && text.starts_with("NODE_OPTIONS=")) {
        text.remove_prefix(13);
        if (!text.empty() && (text[0] == '"' || text[0] == '\'')) {
            size_t close = text.find(text[0], 1);
            text.remove_prefix(close == std::string_view::npos ? text.size() : close + 1);
        } else {
            size_t space = text.find(' ');
            text.remove_prefix(space == std::string_view::npos ? text.size() : space);
        }
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
    }
    if (text.size() > limit)
        text = text.substr(0, limit);
    return std::string(text);
}

// MAX_DESCRIPTION_LEN: 20 unless it holds a number ("+", "_" between digits, "-" only before zero).
size_t description_limit()
{
    constexpr size_t default_limit = 20;
    auto value = process_environment().get("MAX_DESCRIPTION_LEN");
    if (!value)
        return default_limit;
    return static_cast<size_t>(env_switch::parse_number(*value).value_or(default_limit));
}

void print(Candidates& candidates, bool with_descriptions)
{
    std::vector<size_t> order(candidates.names.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return candidates.names[a] < candidates.names[b]; });
    char separator = completion::shell_kind_from_path(process_environment().get("SHELL").value_or("")) == completion::ShellKind::fish ? ' ' : '\n';
    std::string text;
    for (size_t i = 0; i < order.size(); i++) {
        if (i > 0)
            text += separator;
        text += candidates.names[order[i]];
        if (with_descriptions) {
            text += '\t';
            text += candidates.descriptions[order[i]];
        }
    }
    Output::write_str(true, text);
    Output::flush();
}

}

namespace GetCompletionsCommand {

AnyErrorCode exec() { return exec(argv::init()); }

AnyErrorCode exec(std::span<const std::string_view> arguments)
{
    auto built = Command::create_context(Command::Tag::getcompletes, arguments);
    if (!built)
        return built.error();
    std::vector<std::string> positionals = (*built)->positionals;
    auto found = std::find(positionals.begin(), positionals.end(), "getcompletes");
    std::vector<std::string> rest(found == positionals.end() ? positionals.begin() : found + 1, positionals.end());

    char mode = 0;
    if (!rest.empty()) {
        if (rest[0].size() != 1)
            return 0;
        mode = rest[0][0];
    }
    if (mode == 'a')
        return 0;
    if (mode != 0 && std::string_view("rbgisjz").find(mode) == std::string_view::npos)
        return 0;

    char cwd_buffer[plat::path_max];
    auto cwd_length = sys::getcwd(cwd_buffer, sizeof cwd_buffer);
    DIR* readable = cwd_length ? opendir(cwd_buffer) : nullptr;
    if (!readable) {
        // The fixed list is all that can be offered without the directory.
        if (mode == 0) {
            std::string text;
            for (std::string_view word : command_list) {
                if (!text.empty())
                    text += '\n';
                text += word;
            }
            Output::write_str(true, text);
            Output::flush();
        }
        return 0;
    }
    closedir(readable);
    std::string_view cwd(cwd_buffer, *cwd_length);

    Candidates candidates;
    bool with_descriptions = false;
    switch (mode) {
    case 0:
        for (std::string_view word : command_list)
            candidates.add(word);
        add_executables(candidates, cwd);
        for (const auto& script : project_scripts(cwd))
            candidates.add(script.name);
        break;
    case 'r':
        add_executables(candidates, cwd);
        for (const auto& script : project_scripts(cwd))
            candidates.add(script.name);
        break;
    case 'b':
        add_executables(candidates, cwd);
        break;
    case 'g':
        add_executables(candidates, cwd);
        runnable_files(candidates, cwd);
        for (const auto& script : project_scripts(cwd))
            candidates.add(script.name);
        break;
    case 'i':
        for (const auto& script : project_scripts(cwd)) {
            if (std::find(std::begin(install_command_words), std::end(install_command_words), script.name) == std::end(install_command_words))
                candidates.add(script.name);
        }
        break;
    case 's':
        for (const auto& script : project_scripts(cwd))
            candidates.add(script.name);
        break;
    case 'j':
        runnable_files(candidates, cwd);
        break;
    case 'z': {
        // `Completions::scripts_with_descriptions`; a limit of 0 prints the names alone.
        size_t limit = description_limit();
        with_descriptions = limit > 0;
        for (const auto& script : project_scripts(cwd))
            candidates.add(script.name, describe(script.command, limit));
        break;
    }
    default:
        return 0;
    }
    print(candidates, with_descriptions);
    return 0;
}

}

}
