#pragma once
// The key, modifier, mouse-button and scroll-block tables that the WebView input methods and both
// back ends share: a row per named key with what Chrome's key events carry and what the WebKit
// host synthesises. Engine-free.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv::webview {

// 0 is a single character, which supplies its own key and text; 1 to 14 the named keys.
using KeyIndex = uint8_t;
inline constexpr KeyIndex key_count = 15;

struct KeyRow {
    std::string_view name;            // what press() accepts
    std::string_view chrome_key;      // Input.dispatchKeyEvent "key"
    uint16_t virtual_key_code;        // "windowsVirtualKeyCode"
    std::string_view chrome_text;     // "text": Enter, Tab and Space only
    std::string_view editing_command; // WebKit: empty where the key has none
    uint16_t mac_key_code;
    char16_t character;               // WebKit: AppKit's character for the key
};

// Row `index` (row 0 is empty).
const KeyRow& key_row(KeyIndex index);
// The index of a named key (exact, case-sensitive), or nothing.
std::optional<KeyIndex> find_key(std::string_view name);

// The modifier bit of a name of a `modifiers` list (ModifierBits of backend.h), 0 for none.
uint8_t modifier_bit(std::string_view name);
// Chrome's numbering of the same bits: Alt 1, Control 2, Meta 4, Shift 8.
uint8_t chrome_modifiers(uint8_t bits);

// Mouse buttons 0 left, 1 right, 2 middle, as Chrome names them (another value is "left").
std::string_view chrome_button_name(uint8_t button);

// Scroll blocks 0 start, 1 center, 2 end, 3 nearest.
std::optional<uint8_t> find_scroll_block(std::string_view name);
std::string_view scroll_block_name(uint8_t block);

}  // namespace kiv::webview
