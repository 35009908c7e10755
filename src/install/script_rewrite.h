#pragma once
// Scripts of package.json often call other package managers ("npm run build", "npx tsc", "yarn
// lint"); the runners pass the script through here first so that nested calls run through kiv.

#include <string>
#include <string_view>

namespace kiv::install {

// Appends `script` to `out` with those calls replaced by kiv's: "npm run " and "pnpm run " by
// "kiv run ", "npx ", "pnpx " and "pnpm dlx " by "kiv x ", and "yarn <script> " by "kiv run
// <script> " when the word is none of yarn's own commands. A call counts only at the start of a
// word (after a blank or a quote), and not right behind another rewritten one.
void rewrite_package_manager_commands(std::string& out, std::string_view script);

} // namespace kiv::install
