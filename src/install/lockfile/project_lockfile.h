#pragma once
// A project's lockfile on disk: kiv.lock, else kiv.lockb, else another package manager's
// lockfile (migrated, not saved); and saving it back in the form it came in (text unless it was
// a binary lockfile), atomically.

#include <string>
#include <string_view>
#include <vector>

#include "install/lockfile.h"
#include "install/lockfile/lockfile_save.h"
#include "install/lockfile/migrate.h"

namespace kiv::install {

struct ProjectLockfileLoad {
    enum class State : uint8_t { not_found, failed, loaded };
    State state = State::not_found;
    LockfileForm form = LockfileForm::text;
    MigratedFrom migrated_from = MigratedFrom::none;
    // The file read, and for a failure what went wrong with it (with its place in the file).
    std::string file_name;
    std::string error;
    // Warnings of a successful load, and the migration's messages.
    std::string messages;
    double migration_ms = 0;
};

ProjectLockfileLoad load_project_lockfile(std::string_view directory, Lockfile& lockfile);

// The form a save after `load` writes: text, except for a project whose own lockfile is binary.
LockfileForm save_form_after(const ProjectLockfileLoad& load);

// Serialises and replaces the file; an empty string on success, else the message.
std::string save_project_lockfile(std::string_view directory, const Lockfile& lockfile, LockfileForm form);

// No packages, or only the root and it has no dependencies: such a lockfile is deleted, not saved.
bool lockfile_is_empty(const Lockfile& lockfile);

// Deletes the lockfile `load` read (kiv.lock or kiv.lockb; nothing for a migrated or missing
// one). An empty string when it is gone or was never there, else the message.
std::string delete_project_lockfile(std::string_view directory, const ProjectLockfileLoad& load);

} // namespace kiv::install
