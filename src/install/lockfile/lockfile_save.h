#pragma once
// Writing kiv.lock or kiv.lockb: the whole content goes to a fresh temporary file beside the
// target, which is then renamed over it, so that a reader (or a crash at any moment) sees the old
// file or the new one, never part of one.

#include <string>
#include <string_view>
#include <sys/types.h>

namespace kiv::install {

enum class LockfileForm : uint8_t { text, binary };

// "kiv.lock" or "kiv.lockb".
std::string_view lockfile_file_name(LockfileForm form);

struct LockfileSaveResult {
    // Empty on success: "failed to write lockfile: ..." and the like.
    std::string error;
    bool ok() const { return error.empty(); }
};
// Replaces `directory`/kiv.lock (or kiv.lockb) with `content`.
LockfileSaveResult save_lockfile_content(std::string_view directory, LockfileForm form, std::string_view content);
// The same for any file: a temporary `temporary_prefix`<random hex>.tmp beside it, given `mode`.
LockfileSaveResult replace_file_content(std::string_view directory, std::string_view file_name,
    std::string_view temporary_prefix, mode_t mode, std::string_view content);

} // namespace kiv::install
