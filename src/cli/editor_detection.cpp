#include "cli/editor_detection.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "platform/limits.h"
#include "sys/which.h"

namespace kiv::cli::Editor {

namespace {

std::string_view last_component(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// PATH first, then the installation places.
std::optional<std::string> locate(Kind kind, const Lookup& lookup)
{
    char buffer[plat::path_max];
    if (std::optional<std::string_view> found = which(buffer, lookup.search_path, lookup.directory, command_of(kind)))
        return std::string(*found);
    return find_installed(kind, lookup);
}

} // namespace

Kind kind_of_word(std::string_view word)
{
    word = word.substr(0, word.find(' '));
    struct Entry {
        std::string_view name;
        Kind kind;
    };
    static constexpr Entry table[] = {
        {"subl", Kind::sublime}, {"sublime", Kind::sublime}, {"code", Kind::vscode}, {"vscode", Kind::vscode},
        {"atom", Kind::atom}, {"mate", Kind::textmate}, {"textmate", Kind::textmate}, {"idea", Kind::idea},
        {"webstorm", Kind::webstorm}, {"vi", Kind::vim}, {"vim", Kind::vim}, {"nvim", Kind::neovim},
        {"neovim", Kind::neovim}, {"emacs", Kind::emacs},
    };
    for (const Entry& entry : table) {
        if (entry.name == word)
            return entry.kind;
    }
    return Kind::none;
}

std::string_view command_of(Kind kind)
{
    switch (kind) {
    case Kind::sublime: return "subl";
    case Kind::vscode: return "code";
    case Kind::atom: return "atom";
    case Kind::textmate: return "mate";
    case Kind::idea: return "idea";
    case Kind::webstorm: return "webstorm";
    case Kind::vim: return "vim";
    case Kind::neovim: return "nvim";
    case Kind::emacs: return "emacs";
    default: return {};
    }
}

std::optional<std::string> find_installed(Kind kind, const Lookup& lookup)
{
    // Where the Linux packages of the graphical editors put their command-line programs.
    static constexpr std::string_view sublime[] = {"/opt/sublime_text/sublime_text", "/snap/bin/subl"};
    static constexpr std::string_view vscode[] = {"/usr/share/code/bin/code", "/usr/share/codium/bin/codium", "/snap/bin/code"};
    static constexpr std::string_view atom[] = {"/usr/share/atom/atom"};
    std::span<const std::string_view> places;
    if (kind == Kind::sublime)
        places = sublime;
    else if (kind == Kind::vscode)
        places = vscode;
    else if (kind == Kind::atom)
        places = atom;
    for (std::string_view place : places) {
        const std::string path(place);
        if (lookup.exists(path))
            return path;
    }
    return std::nullopt;
}

Detected detect(std::optional<std::string_view> setting, const Lookup& lookup)
{
    if (setting && setting->starts_with('/')) {
        const Kind kind = kind_of_word(last_component(*setting));
        return {kind == Kind::none ? Kind::other : kind, std::string(*setting)};
    }
    auto found = [&](Kind kind) -> std::optional<Detected> {
        if (kind == Kind::none)
            return std::nullopt;
        if (std::optional<std::string> path = locate(kind, lookup))
            return Detected {kind, std::move(*path)};
        return std::nullopt;
    };
    if (setting)
        return found(kind_of_word(*setting)).value_or(Detected {});
    // EDITOR names its editor by its first word, VISUAL by its program's file name; a named editor
    // that is not installed sends the search on to the preference order.
    bool named = false;
    if (std::optional<std::string> editor = lookup.environment("EDITOR")) {
        const Kind kind = kind_of_word(*editor);
        named = kind != Kind::none;
        if (std::optional<Detected> hit = found(kind))
            return *hit;
    }
    if (!named) {
        if (std::optional<std::string> visual = lookup.environment("VISUAL")) {
            if (std::optional<Detected> hit = found(kind_of_word(last_component(*visual))))
                return *hit;
        }
    }
    for (Kind kind : {Kind::vscode, Kind::sublime, Kind::atom, Kind::neovim, Kind::webstorm, Kind::idea, Kind::textmate, Kind::vim}) {
        if (std::optional<Detected> hit = found(kind))
            return *hit;
    }
    return {};
}

Lookup process_lookup()
{
    Lookup lookup;
    lookup.environment = [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        return value == nullptr ? std::nullopt : std::optional<std::string>(value);
    };
    const char* path = std::getenv("PATH");
    lookup.search_path = path == nullptr ? "" : path;
    char cwd[plat::path_max];
    lookup.directory = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
    lookup.exists = [](const std::string& file) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    };
    return lookup;
}

} // namespace kiv::cli::Editor
