#pragma once
// Which editor `Kiv.openInEditor` starts and where its executable is: an editor setting, then
// EDITOR (its first word) and VISUAL (its last path component), then a fixed preference order,
// each looked up on PATH and then in the editor's usual installation places. Engine-free.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::cli::Editor {

enum class Kind : uint8_t { none, sublime, vscode, atom, textmate, idea, webstorm, vim, neovim, emacs, other };

struct Detected {
    Kind kind = Kind::none;
    std::string path;
};

// What the search reads: the environment, PATH and the directory relative names start from, and
// whether a file exists (a test gives its own).
struct Lookup {
    std::function<std::optional<std::string>(std::string_view name)> environment;
    std::string search_path;
    std::string directory;
    std::function<bool(const std::string& path)> exists;
};

// The kind a command word names ("code", "nvim", ...); a word with a space is judged by its part
// before the space.
Kind kind_of_word(std::string_view word);
// The command a kind is started as when only its kind is known.
std::string_view command_of(Kind kind);
// The first of the kind's usual installation places that exists.
std::optional<std::string> find_installed(Kind kind, const Lookup& lookup);

Detected detect(std::optional<std::string_view> setting, const Lookup& lookup);

// The process's environment, PATH and working directory.
Lookup process_lookup();

} // namespace kiv::cli::Editor
