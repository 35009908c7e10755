#include <gtest/gtest.h>

#include "cli/update/package_selector.h"

namespace kiv::cli::PackageSelector {

namespace {

TEST(PackageSelector, TruncateWithEllipsis)
{
    struct Case {
        std::string_view text;
        size_t width;
        bool at_end;
        std::string_view expected;
    };
    const Case cases[] = {
        { "react", 5, false, "react" },
        { "react-dom", 3, false, "…" },
        { "react-dom", 6, true, "react…" },
        { "@scope/long-name", 8, false, "@sc…name" },
        { "abcdefgh", 7, false, "abc…fgh" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(truncate_with_ellipsis(c.text, c.width, c.at_end), c.expected) << c.text << " " << c.width;
}

TEST(PackageSelector, ColumnWidthsByTerminal)
{
    std::vector<OutdatedPackage> rows(1);
    rows[0].name = "a-very-long-package-name-that-goes-on-and-on-and-on-and-on";
    rows[0].current = "1.0.0-rc.1234567890.1234567890";
    rows[0].update = "1.2.0";
    rows[0].latest = "2.0.0-beta.1234567890.1234567890";
    rows[0].workspace_name = "app";
    struct Case {
        size_t terminal;
        size_t name, current, latest;
        bool show_workspace;
    };
    const Case cases[] = {
        { 50, 12, 7, 7, false },
        { 70, 20, 10, 10, false },
        { 90, 35, 15, 15, false },
        { 100, 35, 15, 15, true },
        { 130, 45, 20, 20, true },
        { 200, rows[0].name.size(), rows[0].current.size(), rows[0].latest.size(), true },
    };
    for (const Case& c : cases) {
        const ColumnWidths w = column_widths(rows, c.terminal);
        EXPECT_EQ(w.name, c.name) << c.terminal;
        EXPECT_EQ(w.current, c.current) << c.terminal;
        EXPECT_EQ(w.latest, c.latest) << c.terminal;
        EXPECT_EQ(w.show_workspace, c.show_workspace) << c.terminal;
    }
}

TEST(PackageSelector, ScrollKeepsContextAroundTheCursor)
{
    std::vector<OutdatedPackage> rows(10);
    struct Case {
        size_t cursor, offset, height;
        size_t expected_offset;
    };
    const Case cases[] = {
        { 9, 0, 4, 6 },  // wrapped to the last row: the last window
        { 5, 0, 4, 3 },  // below the window: one row of context after it
        { 2, 4, 4, 1 },  // above the window: one row of context before it
        { 6, 3, 4, 4 },  // on the window's last row
        { 3, 3, 4, 2 },  // on the window's first row
        { 0, 1, 4, 0 },
        { 4, 3, 4, 3 },  // inside: unchanged
    };
    for (const Case& c : cases) {
        State state {rows};
        state.cursor = c.cursor;
        state.offset = c.offset;
        state.height = c.height;
        scroll_to_cursor(state);
        EXPECT_EQ(state.offset, c.expected_offset) << "cursor " << c.cursor << " offset " << c.offset;
    }
    State state {rows};
    state.height = 4;
    state.offset = 5;
    state.cursor = 1;
    clamp_cursor_to_window(state);
    EXPECT_EQ(state.cursor, 5u);
    state.offset = 0;
    clamp_cursor_to_window(state);
    EXPECT_EQ(state.cursor, 3u);
}

} // namespace

} // namespace kiv::cli::PackageSelector
