#pragma once
// NODE_OPTIONS: the options a script run takes from that variable before its command line, as node
// reads them. Only the options node allows there are taken; anything else refuses the run.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::cli::node_options {

// The words of a NODE_OPTIONS value, ready for the option parser: each option one word (a value
// given as the next word is attached with "="), underscores in a name read as dashes, words that
// are no options dropped. On failure, node's message ("--eval= is not allowed in NODE_OPTIONS").
std::expected<std::vector<std::string>, std::string> read(std::string_view value);

// Node's refusal of options that cannot go together, read from the option words before the first
// word that is no option (the script and its arguments): its message, or empty when they agree.
// A switch's --no- form takes it back.
std::string conflict(std::span<const std::string_view> words);

}
