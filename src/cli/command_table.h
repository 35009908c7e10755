#pragma once
// The command table: which command word selects which tag, the special program names "node" and
// "kivx", and the handler of each tag.

#include <atomic>
#include <span>
#include <string_view>

#include "cli/options/command_context.h"
#include "sys/any_error.h"

namespace kiv::cli::Command {

// Set by `which` when the program name ends in "kivx" and the kivx command was chosen.
extern std::atomic<bool> started_as_kivx;
// Set by `which` when the program name ends in "node".
extern std::atomic<bool> started_as_node;

// The tag of the process argument list.
Tag which();
// The same over a given argument list (program name first); `kivx_install` stands for the
// KIV_INTERNAL_KIVX_INSTALL switch.
Tag which(std::span<const std::string_view> arguments, bool kivx_install);

// The tag of a command word (at most 12 bytes), without the "install --global" rule; none when the
// word is not in the table.
std::optional<Tag> tag_of_word(std::string_view word);

// Runs the handler of `tag`; returns its error code unless the handler ends the process itself.
AnyErrorCode dispatch(Tag tag);

// Whether the program name ends in `name` (a name shorter than `name` never does).
inline bool program_ends_in(std::string_view program, std::string_view name) { return program.ends_with(name); }

}
