// `kiv completions [folder]`: the completion script of the user's shell, written to standard
// output when that is no terminal, else installed into the shell's completion folder (zsh also
// gets a line in its start-up file); on the way a `kivx` link is made when there is none.

#include "cli/completion/install_completions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/completion/completion_scripts.h"
#include "platform/limits.h"
#include "sys/argv.h"
#include "sys/global.h"
#include "sys/output.h"
#include "sys/process_facts.h"
#include "sys/sys_error.h"
#include "sys/which.h"

namespace kiv::cli::completion {

namespace {

bool auto_update()
{
    const char* value = std::getenv("IS_KIV_AUTO_UPDATE");
    if (value == nullptr || *value == '\0')
        return false;
    std::string lowered(value);
    for (char& c : lowered)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lowered != "0" && lowered != "no" && lowered != "off" && lowered != "false";
}

uint8_t failure_code() { return auto_update() ? 0 : 1; }

[[noreturn]] void fail(const std::string& message) { exit_with(false, error_line(message), failure_code()); }

std::optional<std::string> env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Writes all of `text`, continuing after partial writes; false with errno on failure.
bool write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string joined(const std::string& cwd, const std::string& base, std::string_view relative)
{
    std::string path = base.starts_with("/") ? base : cwd + "/" + base;
    if (!relative.empty()) {
        std::string_view rest = relative;
        while (rest.starts_with("./"))
            rest.remove_prefix(2);
        path += "/" + std::string(rest);
    }
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::vector<std::string> candidate_folders(ShellKind kind, const std::string& cwd)
{
    std::vector<std::string> out;
    auto from = [&](const char* variable, std::string_view relative) {
        if (auto value = env(variable))
            out.push_back(joined(cwd, *value, relative));
    };
    switch (kind) {
    case ShellKind::bash:
        from("XDG_DATA_HOME", "./bash-completion/completions");
        from("XDG_CONFIG_HOME", "./bash-completion/completions");
        from("HOME", "./.oh-my-bash/custom/completions");
        from("HOME", "./.bash_completion.d");
        out.push_back("/opt/homebrew/share/bash-completion/completions/");
        out.push_back("/opt/local/share/bash-completion/completions/");
        break;
    case ShellKind::zsh:
        if (auto fpath = env("fpath")) {
            std::string_view rest = *fpath;
            while (!rest.empty()) {
                const size_t blank = rest.find(' ');
                if (blank != 0)
                    out.emplace_back(rest.substr(0, blank));
                if (blank == std::string_view::npos)
                    break;
                rest.remove_prefix(blank + 1);
            }
        }
        from("XDG_DATA_HOME", "./zsh-completions");
        if (auto install = env("KIV_INSTALL"))
            out.push_back(*install);
        from("HOME", "./.oh-my-zsh/completions");
        from("HOME", "./.kiv");
        for (const char* fixed : {"/usr/local/share/zsh/site-functions", "/usr/local/share/zsh/completions", "/opt/homebrew/share/zsh/completions",
                 "/opt/homebrew/share/zsh/site-functions"})
            out.emplace_back(fixed);
        break;
    case ShellKind::fish:
        from("XDG_CONFIG_HOME", "./fish/completions");
        from("XDG_DATA_HOME", "./fish/completions");
        from("HOME", "./.config/fish/completions");
        out.emplace_back("/opt/homebrew/share/fish/completions");
        out.emplace_back("/etc/fish/completions");
        break;
    default:
        break;
    }
    std::erase_if(out, [](const std::string& path) { return path.size() >= 1024; });
    return out;
}

// A `kivx` beside the executable (or in the user's bin folders) when none is on PATH.
void ensure_kivx()
{
    char found[plat::path_max];
    const char* path = std::getenv("PATH");
    if (kiv::which(found, path ? path : "", ".", "kivx"))
        return;
    const auto self = self_exe_path();
    if (!self)
        return;
    const std::string program(*self);
    std::vector<std::string> candidates {program.substr(0, program.find_last_of('/')) + "/kivx"};
    if (auto install = env("KIV_INSTALL"))
        candidates.push_back(*install + "/bin/kivx");
    if (auto home = env("HOME")) {
        candidates.push_back(*home + "/.kiv/bin/kivx");
        candidates.push_back(*home + "/.local/bin/kivx");
    }
    for (const std::string& candidate : candidates) {
        int result;
        do {
            result = ::symlink(program.c_str(), candidate.c_str());
        } while (result != 0 && errno == EINTR);
        if (result == 0)
            return;
    }
}

std::string styled(std::string_view markup) { return Output::pretty_fmt(markup, Output::stderr_is_terminal()); }

// Adds the source line to the first zsh start-up file that opens; says what to add otherwise.
void enable_in_zshrc(const std::string& file)
{
    const std::string line = "[ -s \"" + file + "\" ] && source \"" + file + "\"";
    std::vector<std::string> candidates;
    if (auto zdotdir = env("ZDOTDIR"))
        candidates.push_back(*zdotdir + "/.zshrc");
    if (auto home = env("HOME")) {
        candidates.push_back(*home + "/.zshrc");
        candidates.push_back(*home + "/.zshenv");
    }
    for (const std::string& candidate : candidates) {
        if (candidate.size() >= 1024)
            continue;
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        std::string text;
        char buffer[65536];
        bool failed = false;
        for (;;) {
            const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                failed = true;
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        }
        if (!failed && (text.find(file) != std::string::npos || text.find("# kiv completions\n") != std::string::npos)) {
            ::close(fd);
            return;
        }
        const std::string block = "\n# kiv completions\n" + line + "\n";
        const bool written = !failed && ::pwrite(fd, block.data(), block.size(), static_cast<off_t>(text.size())) == static_cast<ssize_t>(block.size());
        ::close(fd);
        if (written) {
            Output::write_str(false, styled("<d>Enabled loading kiv's completions in .zshrc<r>") + "\n");
            return;
        }
        break;
    }
    Output::write_str(false, "To enable completions, add this to your .zshrc:\n      " + styled("<b>") + line + styled("<r>") + "\n");
}

} // namespace

AnyErrorCode install_completions()
{
    const ShellKind kind = shell_kind_from_path(env("SHELL").value_or(""));
    const bool piped = !auto_update() && !::isatty(STDOUT_FILENO);
    char cwd_buffer[1024];
    if (::getcwd(cwd_buffer, sizeof cwd_buffer) == nullptr) {
        if (piped) {
            (void)write_all(STDOUT_FILENO, script_for(kind));
            Global::exit(0);
        }
        fail("Could not get current working directory");
    }
    const std::string cwd(cwd_buffer);
    ensure_kivx();
    if (kind == ShellKind::other)
        exit_with(false, error_line("Unknown or unsupported shell. Please set $SHELL to one of zsh, fish, or bash.")
                + markup("<blue>note<r><d>:<r> To manually output completions, run 'kiv getcompletes'\n"),
            failure_code());
    if (piped) {
        if (!write_all(STDOUT_FILENO, script_for(kind))) {
            if (errno == EPIPE)
                Global::exit(0);
            return AnyError::from_errno(errno);
        }
        Global::exit(0);
    }

    // The folder: the argument after "completions", else the shell's usual places.
    std::string folder;
    const auto& words = argv::init();
    for (size_t i = 0; i + 1 < words.size(); i++) {
        if (words[i] != "completions")
            continue;
        folder = std::string(words[i + 1]);
        if (!folder.starts_with("/"))
            folder = joined(cwd, folder, {});
        if (!folder.starts_with("/"))
            fail("Please pass an absolute path. " + folder + " is invalid");
        if (folder.size() >= 1024)
            fail("accessing " + folder + " errored ENAMETOOLONG");
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            fail("accessing " + folder + " errored " + std::string(SystemErrno::name(errno)));
        ::close(fd);
        break;
    }
    if (folder.empty()) {
        for (const std::string& candidate : candidate_folders(kind, cwd)) {
            const int fd = ::open(candidate.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                folder = candidate;
                break;
            }
        }
    }
    if (kind == ShellKind::powershell)
        exit_with(false, error_line("Unknown or unsupported shell. Please set $SHELL to one of zsh, fish, or bash.")
                + markup("<blue>note<r><d>:<r> To manually output completions, run 'kiv getcompletes'\n"),
            failure_code());
    if (folder.empty()) {
        std::string text = error_line("Could not find a directory to install completions in.") + "\n";
        if (kind == ShellKind::zsh)
            text += "\nzsh tip: One of the directories in $fpath might work. If you use oh-my-zsh, try mkdir $HOME/.oh-my-zsh/completions; and kiv "
                    "completions again\n";
        text += "Please either pipe it:\n   kiv completions > /to/a/file\n\n Or pass a directory:\n\n   kiv completions /my/completions/dir\n";
        exit_with(false, text, failure_code());
    }

    const std::string name(file_name_for(kind));
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string file = base + "/" + name;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        fail("Could not open " + name + " for writing: " + std::string(SystemErrno::name(errno)));
    if (!write_all(fd, script_for(kind))) {
        const int error = errno;
        ::close(fd);
        fail("Could not write to " + name + ": " + std::string(SystemErrno::name(error)));
    }
    ::close(fd);
    if (kind == ShellKind::zsh)
        enable_in_zshrc(file);
    Output::write_str(false, styled("<d>Installed completions to ") + folder + "/" + name + styled("<r>") + "\n");
    Output::flush();
    return 0;
}

} // namespace kiv::cli::completion
