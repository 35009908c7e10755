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

// Keys fed as bytes: which rows end up selected and which at latest. Row 1 is at its range's best
// already (only latest differs), so selecting it alone means latest.
TEST(PackageSelector, KeysSelectAndPickVersions)
{
    struct Case {
        std::string_view keys;
        const char* selected; // per row, "1" selected
        const char* latest;   // per row, "1" at latest
    };
    const Case cases[] = {
        { "\r", "000", "000" },
        { "a\r", "111", "010" },
        { "al\r", "111", "111" },    // bulk: every selected row takes the opposite of the cursor row's flag
        { "ajl\r", "111", "000" },   // "j" ended the bulk: "l" toggles the new cursor row alone
        { " \r", "100", "000" },
        { "  \r", "000", "000" },
        { "\x1b[C\r", "100", "100" },       // Right: selected at latest
        { "\x1b[C\x1b[D\r", "100", "000" }, // Left: back to the range's best
        { "j \r", "010", "010" },
        { "jj\x1b[D\r", "001", "000" },
        { "ani\r", "111", "010" },
        { "kl\r", "001", "001" },     // up from the first row wraps to the last
        { "\x1b[6~l", "001", "001" },  // page down stops at the last row; the end of input confirms
        { "l\x1b[<65;1;1M\r", "100", "100" }, // a wheel report moves nothing on a list this short
    };
    for (const Case& c : cases) {
        std::vector<OutdatedPackage> rows(3);
        const char* versions[3][3] = {{"1.0.0", "1.2.0", "2.0.0"}, {"1.2.3", "1.2.3", "2.0.0"}, {"0.1.0", "0.1.5", "0.2.0"}};
        for (size_t i = 0; i < 3; i++) {
            rows[i].name = std::string(1, static_cast<char>('a' + i));
            rows[i].group = "dependencies";
            rows[i].current = versions[i][0];
            rows[i].update = versions[i][1];
            rows[i].latest = versions[i][2];
        }
        State state {.rows = rows, .selected = std::vector<uint8_t>(3, 0)};
        size_t at = 0;
        auto chosen = prompt(state, 80, [&] { return at < c.keys.size() ? static_cast<unsigned char>(c.keys[at++]) : -1; });
        ASSERT_TRUE(chosen) << c.keys;
        std::string selected, latest;
        for (size_t i = 0; i < 3; i++) {
            selected += ((*chosen)[i] & 1) ? '1' : '0';
            latest += rows[i].use_latest ? '1' : '0';
        }
        EXPECT_EQ(selected, c.selected) << c.keys;
        EXPECT_EQ(latest, c.latest) << c.keys;
    }
    std::vector<OutdatedPackage> rows(1);
    State state {.rows = rows, .selected = std::vector<uint8_t>(1, 0)};
    for (int cancel : {3, 4}) {
        bool read = false;
        auto chosen = prompt(state, 80, [&] { return read ? -1 : (read = true, cancel); });
        ASSERT_FALSE(chosen);
    }
}

} // namespace

} // namespace kiv::cli::PackageSelector
