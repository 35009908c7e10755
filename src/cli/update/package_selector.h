#pragma once
// The full-screen list of `kiv update --interactive`: outdated rows grouped by dependency group in
// a scrolling window, toggled and pointed at their range's best or the latest version with single
// keys read from standard input (which the caller has put into raw mode), redrawn after every key.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/any_error.h"

namespace kiv::cli::PackageSelector {

struct OutdatedPackage {
    // The catalog of a "catalog:" dependency; absent for the default catalog and other dependencies.
    std::optional<std::string> catalog_name;
    std::string name;
    std::string current, latest, update;
    // "dependencies", "devDependencies", "peerDependencies" or "optionalDependencies".
    std::string group;
    // The declaring workspace's name (empty for the root), or a merged catalog row's label.
    std::string workspace_name;
    // The declaring workspace's folder relative to the root; empty for the root.
    std::string workspace_path;
    uint32_t workspace = 0;
    uint8_t behavior = 0;
    // The row moves to `latest` rather than `update`.
    bool use_latest = false;
    // Served by the public registry: the name links to its page there.
    bool public_registry = false;
    bool catalog = false;
};

struct ColumnWidths {
    size_t name = 7, current = 7, target = 6, latest = 6, workspace = 9;
    bool show_workspace = false;
};

struct State {
    std::vector<OutdatedPackage>& rows;
    // Bit 0: selected.
    std::vector<uint8_t> selected {};
    size_t cursor = 0;
    size_t offset = 0;
    size_t height = 20;
    ColumnWidths widths {};
    // "a" was the last key: "l" then flips every selected row.
    bool bulk = false;
    bool show_workspace = false;
};

// The columns for `rows` on a terminal `terminal_width` wide.
ColumnWidths column_widths(const std::vector<OutdatedPackage>& rows, size_t terminal_width);

// `text` cut to `width` bytes with "…": at its end, or in its middle.
std::string truncate_with_ellipsis(std::string_view text, size_t width, bool at_end);

void scroll_to_cursor(State& state);
void clamp_cursor_to_window(State& state);

// The terminal's columns and rows of standard output, when it has them.
std::optional<std::pair<size_t, size_t>> terminal_size();

// Runs the list until Enter (the selection flags) or Ctrl-C/Ctrl-D (EndOfStream); `read_byte`
// gives the next byte of input, or -1 at its end.
std::expected<std::vector<uint8_t>, AnyErrorCode> prompt(State& state, size_t terminal_width, const std::function<int()>& read_byte);

} // namespace kiv::cli::PackageSelector
