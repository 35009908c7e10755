#pragma once
// `kiv feedback [options] [text ... | files ...]`: a message, attached files and a description of
// the machine sent as one form to the feedback endpoint. The command is a script the runtime runs
// as its eval text, reached when `kiv feedback` names no package script, file or executable.

#include <string_view>

namespace kiv::cli::FeedbackCommand {

// The script's text; it reads its options and words from process.argv after the first element.
std::string_view script();

} // namespace kiv::cli::FeedbackCommand
