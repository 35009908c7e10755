#pragma once
// Running shell text outside a script: `kiv exec "<script>"`, `.sh`/`.kivsh` files and package.json
// scripts. The interpreter runs on the thread's mini event loop, prints as it goes, and an error
// that stops the script is printed before the process exits with status 1. Engine-free.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {
class EnvMap;
}

namespace kiv::shell {

struct TextRun {
    std::string_view text;
    // $0 and the positional parameters.
    std::vector<std::string> positional;
    // The environment programs get (the process's when null).
    const EnvMap* env = nullptr;
    std::optional<std::string_view> cwd;
};

// The script's exit code; a syntax error prints "kiv: {message}" and gives 2, as shells do.
int run_text(const TextRun& run);

}  // namespace kiv::shell
