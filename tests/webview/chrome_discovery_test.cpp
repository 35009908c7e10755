// Chrome discovery (DevToolsActivePort files, the headless-shell cache, the executable search) and
// the shared key and modifier tables.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "webview/chrome_discovery.h"
#include "webview/key_tables.h"

using namespace kiv::webview;

namespace {

struct TemporaryHome {
    std::filesystem::path path;
    TemporaryHome()
    {
        char pattern[] = "/tmp/kiv-webview-home-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TemporaryHome() { std::filesystem::remove_all(path); }
    void write(std::string_view relative, std::string_view text) const
    {
        std::filesystem::path file = path / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
};

std::string detect(const TemporaryHome& home, size_t capacity = 128)
{
    std::vector<char> buffer(capacity);
    size_t length = detect_running_chrome(home.path.string(), buffer);
    return std::string(buffer.data(), length);
}

}  // namespace

TEST(ChromeDiscovery, DecimalNumbers)
{
    struct Case {
        std::string_view text;
        std::optional<int64_t> value;
    };
    const Case cases[] = {
        { "9222", 9222 }, { "+80", 80 }, { "-1", -1 }, { "9_2_2_2", 9222 }, { "_9222", std::nullopt },
        { "9222_", std::nullopt }, { "9__2", std::nullopt }, { "", std::nullopt }, { "+", std::nullopt },
        { "12a", std::nullopt }, { " 1", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
}

TEST(ChromeDiscovery, ActivePortFiles)
{
    struct Case {
        std::string_view text;
        uint16_t port;  // 0: invalid
        std::string_view path;
    };
    const Case cases[] = {
        { "9222\n/devtools/browser/abc\n", 9222, "/devtools/browser/abc" },
        { "9222\r\n  /devtools/browser/abc \r\n", 9222, "/devtools/browser/abc" },
        { "9222\n/devtools/browser/abc", 9222, "/devtools/browser/abc" },
        { "0\n/x\n", 0, "" }, { "65536\n/x\n", 0, "" }, { "-1\n/x\n", 0, "" }, { "_9222\n/x\n", 0, "" },
        { "9_2_2_2\n/x\n", 9222, "/x" }, { "9222\ndevtools\n", 0, "" }, { "9222", 0, "" }, { "9222\n\n", 0, "" },
    };
    for (const Case& c : cases) {
        std::optional<ActivePort> found = parse_active_port(c.text);
        if (!c.port) {
            EXPECT_FALSE(found) << c.text;
            continue;
        }
        ASSERT_TRUE(found) << c.text;
        EXPECT_EQ(found->port, c.port);
        EXPECT_EQ(found->path, c.path);
    }
}

TEST(ChromeDiscovery, FirstValidFileGivesTheAddress)
{
    TemporaryHome home;
    EXPECT_EQ(detect(home), "");
    std::span<const std::string_view> locations = active_port_locations();
    home.write(locations[0], "9222\nno-slash\n");
    home.write(locations[2], "9333\n/devtools/browser/second\n");
    home.write(locations[4], "9444\n/devtools/browser/later\n");
    EXPECT_EQ(detect(home), "ws://127.0.0.1:9333/devtools/browser/second");
    // Too long for the buffer: nothing, even though a later file would fit.
    home.write(locations[2], "9333\n/" + std::string(200, 'x') + "\n");
    EXPECT_EQ(detect(home), "");
    EXPECT_EQ(detect(home, 512).size(), std::string_view("ws://127.0.0.1:9333/").size() + 200);
}

TEST(ChromeDiscovery, HeadlessShellRevisions)
{
    const std::array<std::string_view, 6> names = {
        "chromium_headless_shell-1181", "chromium_headless_shell-", "chromium_headless_shell-12a",
        "chromium_headless_shell-1200", "other-1300", "chromium_headless_shell-1200",
    };
    std::optional<CacheEntry> best = best_headless_shell(names);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->revision, 1200u);
    EXPECT_EQ(best->name.data(), names[3].data());
    const std::array<std::string_view, 2> none = { "chromium_headless_shell-0", "chromium_headless_shell--5" };
    EXPECT_FALSE(best_headless_shell(none));
}

TEST(ChromeDiscovery, ExecutableSearchOrder)
{
    TemporaryHome bin;
    bin.write("chromium", "#!/bin/sh\n");
    bin.write("google-chrome", "#!/bin/sh\n");
    std::filesystem::permissions(bin.path / "chromium", std::filesystem::perms::owner_all);
    const std::string search_path = "/nonexistent:" + bin.path.string();

    ExecutableSearch search;
    search.search_path = search_path;
    // google-chrome is not executable: chromium, later in the name list, wins.
    EXPECT_EQ(find_chrome_executable(search), (bin.path / "chromium").string());
    // KIV_CHROME_PATH (even a bad one) ends the search; an explicit path comes first.
    search.has_chrome_path = true;
    search.chrome_path = "/not/executable";
    EXPECT_EQ(find_chrome_executable(search), "/not/executable");
    search.explicit_path = "/explicit/chrome";
    EXPECT_EQ(find_chrome_executable(search), "/explicit/chrome");
    ExecutableSearch empty;
    empty.search_path = "/nonexistent";
    empty.home = bin.path.string();
    EXPECT_FALSE(find_chrome_executable(empty));
}

TEST(ChromeDiscovery, LaunchArgumentsStartWithThePipe)
{
    std::span<const std::string_view> arguments = chrome_fixed_arguments();
    ASSERT_GE(arguments.size(), 12u);
    EXPECT_EQ(arguments[0], "--remote-debugging-pipe");
    EXPECT_EQ(arguments[1], "--headless");
}

TEST(KeyTables, NamedKeysAndCharacters)
{
    struct Case {
        std::string_view name;
        KeyIndex index;
        std::string_view chrome_key;
        uint16_t code;
        std::string_view text;
    };
    const Case cases[] = {
        { "Enter", 1, "Enter", 13, "\r" }, { "Tab", 2, "Tab", 9, "\t" }, { "Space", 3, " ", 32, " " },
        { "Backspace", 4, "Backspace", 8, "" }, { "Escape", 6, "Escape", 27, "" }, { "PageDown", 14, "PageDown", 34, "" },
    };
    for (const Case& c : cases) {
        std::optional<KeyIndex> index = find_key(c.name);
        ASSERT_TRUE(index) << c.name;
        EXPECT_EQ(*index, c.index);
        EXPECT_EQ(key_row(*index).chrome_key, c.chrome_key);
        EXPECT_EQ(key_row(*index).virtual_key_code, c.code);
        EXPECT_EQ(key_row(*index).chrome_text, c.text);
    }
    for (std::string_view name : { "enter", "ENTER", "a", "", "F1" })
        EXPECT_FALSE(find_key(name)) << name;
    EXPECT_EQ(key_row(7).character, u'\xf702');
}

TEST(KeyTables, Modifiers)
{
    uint8_t bits = 0;
    for (std::string_view name : { "Shift", "cmd", "Meta", "nothing", "SHIFT" })
        bits |= modifier_bit(name);
    EXPECT_EQ(bits, 1 | 8);
    EXPECT_EQ(chrome_modifiers(1 | 4), 9);  // Shift and Alt
    EXPECT_EQ(chrome_modifiers(2 | 8), 6);  // Control and Meta
    EXPECT_EQ(chrome_button_name(2), "middle");
    EXPECT_EQ(chrome_button_name(9), "left");
    EXPECT_EQ(find_scroll_block("nearest"), 3);
    EXPECT_FALSE(find_scroll_block("Center"));
}
