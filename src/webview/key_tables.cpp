// The shared key and modifier tables of the web view's input methods.

#include "webview/key_tables.h"

#include <array>

namespace kiv::webview {

namespace {

constexpr std::array<KeyRow, key_count> keys = { {
    { "", "", 0, "", "", 0, 0 },
    { "Enter", "Enter", 13, "\r", "InsertNewline", 0x24, u'\r' },
    { "Tab", "Tab", 9, "\t", "InsertTab", 0x30, u'\t' },
    { "Space", " ", 32, " ", "", 0x31, u' ' },
    { "Backspace", "Backspace", 8, "", "DeleteBackward", 0x33, 0x7f },
    { "Delete", "Delete", 46, "", "DeleteForward", 0x75, 0xf728 },
    { "Escape", "Escape", 27, "", "", 0x35, 0x1b },
    { "ArrowLeft", "ArrowLeft", 37, "", "MoveLeft", 0x7b, 0xf702 },
    { "ArrowRight", "ArrowRight", 39, "", "MoveRight", 0x7c, 0xf703 },
    { "ArrowUp", "ArrowUp", 38, "", "MoveUp", 0x7e, 0xf700 },
    { "ArrowDown", "ArrowDown", 40, "", "MoveDown", 0x7d, 0xf701 },
    { "Home", "Home", 36, "", "MoveToBeginningOfLine", 0x73, 0xf729 },
    { "End", "End", 35, "", "MoveToEndOfLine", 0x77, 0xf72b },
    { "PageUp", "PageUp", 33, "", "ScrollPageBackward", 0x74, 0xf72c },
    { "PageDown", "PageDown", 34, "", "ScrollPageForward", 0x79, 0xf72d },
} };

struct ModifierName {
    std::string_view name;
    uint8_t bit;
};

constexpr std::array<ModifierName, 16> modifier_names = { {
    { "Shift", 1 }, { "shift", 1 },
    { "Control", 2 }, { "Ctrl", 2 }, { "ctrl", 2 }, { "control", 2 },
    { "Alt", 4 }, { "alt", 4 }, { "Option", 4 }, { "option", 4 },
    { "Meta", 8 }, { "meta", 8 }, { "Cmd", 8 }, { "cmd", 8 }, { "Command", 8 }, { "command", 8 },
} };

constexpr std::array<std::string_view, 4> blocks = { "start", "center", "end", "nearest" };

}  // namespace

const KeyRow& key_row(KeyIndex index) { return keys[index < key_count ? index : 0]; }

std::optional<KeyIndex> find_key(std::string_view name)
{
    for (KeyIndex index = 1; index < key_count; index++) {
        if (keys[index].name == name)
            return index;
    }
    return std::nullopt;
}

uint8_t modifier_bit(std::string_view name)
{
    for (const ModifierName& row : modifier_names) {
        if (row.name == name)
            return row.bit;
    }
    return 0;
}

uint8_t chrome_modifiers(uint8_t bits)
{
    return uint8_t((bits & 4 ? 1 : 0) | (bits & 2 ? 2 : 0) | (bits & 8 ? 4 : 0) | (bits & 1 ? 8 : 0));
}

std::string_view chrome_button_name(uint8_t button)
{
    switch (button) {
    case 1: return "right";
    case 2: return "middle";
    default: return "left";
    }
}

std::optional<uint8_t> find_scroll_block(std::string_view name)
{
    for (uint8_t index = 0; index < blocks.size(); index++) {
        if (blocks[index] == name)
            return index;
    }
    return std::nullopt;
}

std::string_view scroll_block_name(uint8_t block) { return blocks[block < blocks.size() ? block : 1]; }

}  // namespace kiv::webview
