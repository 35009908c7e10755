#pragma once
// Patches of installed packages, as git writes them: the unified diff of `kiv patch --commit`
// read into parts (a file changed, made, deleted, renamed or given another mode) and applied in a
// package folder. Every path is checked to stay inside that folder: absolute paths and ".."
// are refused, and the folders on the way are opened without following symbolic links.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::install {

struct PatchLine {
    // ' ' context, '-' removed, '+' added.
    char operation = ' ';
    std::string text;
    // Followed by "\ No newline at end of file".
    bool no_newline = false;
};

struct PatchHunk {
    uint32_t old_start = 0;
    uint32_t old_count = 0;
    uint32_t new_start = 0;
    uint32_t new_count = 0;
    std::vector<PatchLine> lines;
};

enum class PatchPartKind : uint8_t { change, creation, deletion, rename, mode_change };

struct PatchPart {
    PatchPartKind kind = PatchPartKind::change;
    // The file, relative to the package folder (the new name of a rename).
    std::string path;
    // A rename's old name.
    std::string from_path;
    // Of a creation or a mode change; 0 when not given.
    uint32_t mode = 0;
    std::vector<PatchHunk> hunks;
};

struct PatchFile {
    std::vector<PatchPart> parts;
};

// The parse, or a message saying which line is wrong.
struct PatchParse {
    std::optional<PatchFile> patch;
    std::string error;
};
PatchParse parse_patch(std::string_view text);

// Applies every part inside `folder`; an empty result is success, otherwise which file failed and
// why. A file that is changed is written anew (never in place), so a hard link into the cache
// keeps its bytes.
std::string apply_patch(const PatchFile& patch, const std::string& folder);

// The diff that turns the folder `original` into `edited`, by git (found through PATH), with
// paths relative to the folders; `scratch` is an empty folder to work in. Folders named
// node_modules and the patch marker are left out. The error is set when git fails or a file
// is binary.
struct PatchDiff {
    std::string text;
    std::string error;
};
PatchDiff make_patch(const std::string& original, const std::string& edited, const std::string& scratch);

// A path that stays inside the folder it is taken from: relative, without ".", ".." or empty
// parts, without NUL.
bool is_inside_relative_path(std::string_view path);

// The file a patched folder carries with its patch's hash, so that an install knows a folder
// that is already patched.
inline constexpr std::string_view patch_marker_name = ".kiv-patch-hash";
uint64_t patch_hash(std::string_view text);

} // namespace kiv::install
