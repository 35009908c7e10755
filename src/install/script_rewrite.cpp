/*
 * Copies a script to an output string in one pass from left to right, swapping calls of npm, pnpm
 * and yarn for kiv's. The loop tracks whether the current byte may begin a word and asks
 * `rewrite_at` there. That helper appends the replacement itself and returns the bytes consumed;
 * with 0 it has appended nothing, and the loop copies the byte.
 */
#include "install/script_rewrite.h"

#include <algorithm>
#include <array>

namespace kiv::install {

namespace {

// yarn's own commands, sorted bytewise: "yarn add x" is left to yarn.
constexpr std::array<std::string_view, 52> yarn_commands = {
    "access", "add", "audit", "autoclean", "bin", "cache", "check", "config", "create", "dedupe", "dlx", "exec", "explain",
    "generate-lock-entry", "generateLockEntry", "global", "help", "import", "info", "init", "install", "licenses", "link",
    "list", "login", "logout", "node", "npm", "outdated", "owner", "pack", "patch", "plugin", "policies", "publish",
    "rebuild", "remove", "run", "set", "tag", "team", "unlink", "unplug", "up", "upgrade", "upgrade-interactive",
    "upgradeInteractive", "version", "versions", "why", "workspace", "workspaces",
};
// The binary search relies on this order. It is by byte, so "generate-lock-entry" precedes
// "generateLockEntry" because '-' sorts before 'L'.
static_assert(std::is_sorted(yarn_commands.begin(), yarn_commands.end()));

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes matched at `at` (0 for none), with their replacement appended to `out`.
size_t rewrite_at(std::string& out, std::string_view text, size_t at)
{
    const std::string_view rest = text.substr(at);
    struct Rule {
        std::string_view from;
        std::string_view to;
    };
    static constexpr Rule fixed[] = {
        { "npm run ", "kiv run " }, { "npx ", "kiv x " }, { "pnpm run ", "kiv run " }, { "pnpm dlx ", "kiv x " },
        { "pnpx ", "kiv x " },
    };
    for (const Rule& rule : fixed) {
        if (rest.starts_with(rule.from)) {
            out += rule.to;
            return rule.from.size();
        }
    }
    constexpr std::string_view yarn = "yarn ";
    if (!rest.starts_with(yarn) || rest.size() <= yarn.size())
        return 0;
    const std::string_view after = rest.substr(yarn.size());
    // The word must be followed by a blank. "yarn lint --fix" consumes 9 bytes and yields "kiv run
    // lint", with the blank copied by the loop; "yarn lint" at the very end stays as it is.
    const auto blank = std::find_if(after.begin(), after.end(), is_blank);
    if (blank == after.end())
        return 0;
    const std::string_view word = after.substr(0, static_cast<size_t>(blank - after.begin()));
    if (word == "run") {
        out += "kiv run";
        return yarn.size() + word.size();
    }
    if (word == "npm") {
        // "yarn npm " is yarn's own; taken whole so its words are not read as calls.
        out += "yarn npm ";
        return yarn.size() + word.size() + 1;
    }
    if (word.starts_with('-')) {
        out += yarn;
        out += word;
        return yarn.size() + word.size();
    }
    // Returning 0 lets the loop go on inside the command, so "yarn exec npx tsc" still becomes
    // "yarn exec kiv x tsc".
    if (std::binary_search(yarn_commands.begin(), yarn_commands.end(), word))
        return 0;
    out += "kiv run ";
    out += word;
    return yarn.size() + word.size();
}

} // namespace

void rewrite_package_manager_commands(std::string& out, std::string_view script)
{
    out.reserve(out.size() + script.size());
    bool word_start = true;
    size_t i = 0;
    while (i < script.size()) {
        const char c = script[i];
        if (word_start && (c == 'n' || c == 'p' || c == 'y')) {
            if (const size_t matched = rewrite_at(out, script, i)) {
                i += matched;
                // The replacement may end in a blank, yet the next word is not tried: "npx npm run
                // x" becomes "kiv x npm run x".
                word_start = false;
                continue;
            }
        }
        out += c;
        word_start = is_blank(c) || c == '"' || c == '\'';
        i++;
    }
}

} // namespace kiv::install
