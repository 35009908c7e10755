/*
 * Finds, reads, writes and deletes a project's lockfile. Loading tries the text form, then the
 * binary one, and turns to migration only when neither file exists. The ProjectLockfileLoad it
 * returns records where the data came from, and save_form_after and delete_project_lockfile rely
 * on that record to choose the form to write and the file to remove.
 */
#include "install/lockfile/project_lockfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "install/lockfile/binary_lockfile.h"
#include "install/lockfile/text_lockfile.h"
#include "sys/file_helpers.h"

namespace kiv::install {

ProjectLockfileLoad load_project_lockfile(std::string_view directory, Lockfile& lockfile)
{
    ProjectLockfileLoad load;
    // An empty directory means the current one, giving "./" as the prefix.
    const std::string base = std::string(directory.empty() ? "." : directory) + "/";
    for (const LockfileForm form : {LockfileForm::text, LockfileForm::binary}) {
        const std::string_view name = lockfile_file_name(form);
        Maybe<std::string> bytes = sys::read_file_at(AT_FDCWD, base + std::string(name));
        // Only a missing file lets the search go on. Any other read error ends the load as failed,
        // so an unreadable text lockfile is not passed over for a binary one or a migration.
        if (!bytes && bytes.error().errnum == ENOENT)
            continue;
        // Set before the error checks, so a failed load also tells which file and form it was
        // about.
        load.form = form;
        load.file_name = name;
        if (!bytes) {
            load.state = ProjectLockfileLoad::State::failed;
            load.error = "could not read " + std::string(name) + ": " + std::strerror(bytes.error().errnum);
            return load;
        }
        if (form == LockfileForm::text) {
            TextLockfileParse parse = parse_text_lockfile(*bytes, name, lockfile);
            for (const std::string& warning : parse.warnings)
                load.messages += "warn: " + warning + "\n";
            if (!parse.ok()) {
                load.state = ProjectLockfileLoad::State::failed;
                // The parser's message already names the file and the place in it, so it is taken
                // as it is; the binary reader's error below gets the file name put in front.
                load.error = std::move(parse.message);
                return load;
            }
        } else {
            BinaryLockfileLoad binary = read_binary_lockfile(*bytes, lockfile);
            if (!binary.ok()) {
                load.state = ProjectLockfileLoad::State::failed;
                load.error = std::string(name) + ": error: " + binary.error;
                return load;
            }
        }
        load.state = ProjectLockfileLoad::State::loaded;
        return load;
    }
    // Reached only when both own lockfiles are absent; `form` then still has its default, text.
    MigrationResult migration = migrate_lockfile(directory, lockfile);
    load.messages = std::move(migration.messages);
    load.file_name = std::move(migration.file_name);
    load.migrated_from = migration.from;
    load.migration_ms = migration.elapsed_ms;
    switch (migration.state) {
    case MigrationResult::State::not_found:
        load.state = ProjectLockfileLoad::State::not_found;
        break;
    case MigrationResult::State::failed:
        load.state = ProjectLockfileLoad::State::failed;
        // Uses `load.file_name` because the migration's own copy was moved from above.
        load.error = load.file_name + ": error: " + migration.error;
        break;
    case MigrationResult::State::loaded:
        load.state = ProjectLockfileLoad::State::loaded;
        break;
    }
    return load;
}

LockfileForm save_form_after(const ProjectLockfileLoad& load)
{
    // A project that had kiv.lockb gets binary again; a migrated lockfile or a project without one
    // gets text.
    return load.migrated_from == MigratedFrom::none && load.state != ProjectLockfileLoad::State::not_found ? load.form
                                                                                                             : LockfileForm::text;
}

std::string save_project_lockfile(std::string_view directory, const Lockfile& lockfile, LockfileForm form)
{
    std::string content;
    if (form == LockfileForm::text) {
        // The text is built in memory first, so if the writer fails the function returns before
        // the save and the file on disk is not replaced.
        TextLockfileResult written = write_text_lockfile(lockfile, content);
        if (!written.ok)
            return written.message;
    } else {
        write_binary_lockfile(lockfile, content);
    }
    return save_lockfile_content(directory, form, content).error;
}

bool lockfile_is_empty(const Lockfile& lockfile)
{
    // The size test comes first, so packages[0], the root, is read only when it exists. Two or
    // more packages are not empty, even if the root has no dependencies.
    return lockfile.packages.empty() || (lockfile.packages.size() == 1 && lockfile.packages[0].dependencies.length == 0);
}

std::string delete_project_lockfile(std::string_view directory, const ProjectLockfileLoad& load)
{
    // A migrated load read another package manager's file, which must not be deleted here.
    if (load.state == ProjectLockfileLoad::State::not_found || load.migrated_from != MigratedFrom::none)
        return {};
    const std::string path = std::string(directory) + "/" + std::string(lockfile_file_name(load.form));
    // An unlink interrupted by a signal is tried again. A file that is already gone counts as
    // success, since the wanted end state is reached.
    while (::unlink(path.c_str()) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == ENOENT)
            return {};
        return "failed to delete empty lockfile " + path + ": " + std::strerror(errno);
    }
    return {};
}

} // namespace kiv::install
