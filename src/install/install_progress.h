#pragma once
// The install's status line on a terminal: the package last looked up, downloaded or running its
// scripts, with the work done so far ("  🚚 left-pad [13/40] "). It is drawn only when standard
// error is a terminal with colours and progress is allowed, not before half a second has passed
// and at most every 50 ms, so a quick install prints nothing; the line is erased when it ends.
// Any thread may report; names are copied under the display's lock.

#include <atomic>
#include <cstddef>
#include <string_view>

#include "sys/progress.h"

namespace kiv::install {

class InstallProgress {
public:
    // The icon before a name: a lookup (registry documents, git), a delivery (tarballs), scripts,
    // the lockfile's save.
    enum class Icon : uint8_t { lookup, delivery, scripts, lock, none };

    // Off unless `enabled`: then every call returns at once.
    explicit InstallProgress(bool enabled);
    ~InstallProgress() { end(); }
    InstallProgress(const InstallProgress&) = delete;
    InstallProgress& operator=(const InstallProgress&) = delete;

    bool enabled() const { return m_enabled; }
    // The line shows `name` after its icon, and `completed` of `total` (the bracket counts the
    // item under way, as [completed+1/total]).
    void report(Icon icon, std::string_view name, size_t completed, size_t total);
    // The counts alone, the name kept.
    void counts(size_t completed, size_t total);
    // Draws when the time has come (for waits that report nothing).
    void tick();
    // Erases the line and draws nothing until `resume` (while the command asks the user something).
    void pause();
    void resume();
    // Erases the line; later reports draw nothing.
    void end();

    // The name as the line shows it: two spaces, the icon and a space (the scripts icon with two),
    // then the name, cut to the buffer.
    static std::string_view line_name(Icon icon, std::string_view name, char* buffer, size_t capacity);

private:
    static constexpr size_t name_capacity = 768;

    bool m_enabled = false;
    bool m_ended = false;
    std::atomic<bool> m_paused {false};
    // Some report gave the line a name: `counts` reads this, not the name another thread may be
    // setting under the display's lock.
    std::atomic<bool> m_named {false};
    Progress m_progress;
    ProgressNode m_node;
    // Two buffers: a draw may be reading one while the other is filled (the switch happens under
    // the display's lock).
    char m_names[2][name_capacity] = {};
    unsigned m_current = 0;
};

} // namespace kiv::install
