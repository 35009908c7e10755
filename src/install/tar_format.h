#pragma once
// The tar format as package tarballs use it, shared by the extractor that reads a whole inflated
// archive and the one that reads it as it downloads: header fields, long names, and the rule that
// decides what an entry becomes in the package folder (nothing may land outside it).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::install::tar {

inline constexpr size_t block_size = 512;

// A numeric header field: octal digits up to the first NUL or space.
uint64_t octal(std::string_view field);
// A text header field up to its first NUL.
std::string_view field(const char* header, size_t offset, size_t length);
inline uint64_t entry_size(const char* header) { return octal(field(header, 124, 12)); }
inline char entry_type(const char* header) { return header[156]; }
// Whether the type carries a long name for the next entry: a pax header ('x') or GNU's 'L'.
inline bool is_long_name(char type) { return type == 'x' || type == 'L'; }
// The long name a pax or GNU header's content gives the next entry; none when it gives none.
std::optional<std::string> long_name_of(char type, std::string_view content);
// The header's own path: the ustar prefix, "/" and the name.
std::string header_path(const char* header);

// The path inside the package: the tarball's first folder ("package/") dropped; none for a path
// that could leave the package folder or names nothing.
std::optional<std::string> confined_path(std::string_view path);

// What one entry becomes.
struct EntryPlan {
    enum class Action : uint8_t { skip, folder, file, refuse };
    Action action = Action::skip;
    // folder and file: the path inside the package folder.
    std::string inside;
    bool executable = false;
    // refuse: why the whole archive is refused.
    std::string refusal;
};
EntryPlan plan_entry(std::string_view path, const char* header, std::string_view package_name);

// Makes the folders of `relative` (below `root`, which exists) that are missing.
bool make_parents(const std::string& root, std::string_view relative);

} // namespace kiv::install::tar
