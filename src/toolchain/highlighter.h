#pragma once
// Colours JavaScript and TypeScript source for a terminal, token by token and without parsing:
// keywords, literals, numbers, strings, comments and a few contextual names get fixed ANSI colours,
// everything else passes through as it stands. Optionally masks secrets on the way.

#include "base/fmt.h"

#include <string_view>

namespace kiv::fmt {

struct highlight_js {
    std::string_view text;
    // The target stream takes colours.
    bool colors = false;
    // Decide here whether highlighting fits: only with `colors`, 1 to 2,048 bytes, all ASCII;
    // otherwise the text is written plainly (redacted when `redact` is set).
    bool only_if_suitable = false;
    // Mask secrets (registry tokens, passwords, credentials in URLs).
    bool redact = false;

    bool write(Sink& sink) const;
    // The suitability rule of `only_if_suitable`.
    static bool is_suitable(std::string_view text, bool colors);
};

}
