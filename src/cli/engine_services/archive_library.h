#pragma once
// libarchive is opened on first use rather than linked: linked, it loads libxml2 and with it ICU,
// the C++ runtime and zlib as shared libraries at every start of the executable.
#include <archive.h>
#include <archive_entry.h>

// Every libarchive call the runtime makes.
#define KIV_ARCHIVE_FUNCTIONS(F) \
    F(archive_entry_clear) \
    F(archive_entry_filetype) \
    F(archive_entry_free) \
    F(archive_entry_hardlink) \
    F(archive_entry_hardlink_utf8) \
    F(archive_entry_mode) \
    F(archive_entry_mtime) \
    F(archive_entry_new) \
    F(archive_entry_pathname) \
    F(archive_entry_pathname_utf8) \
    F(archive_entry_perm) \
    F(archive_entry_set_filetype) \
    F(archive_entry_set_mtime) \
    F(archive_entry_set_pathname_utf8) \
    F(archive_entry_set_perm) \
    F(archive_entry_set_size) \
    F(archive_entry_size) \
    F(archive_entry_symlink) \
    F(archive_entry_symlink_utf8) \
    F(archive_error_string) \
    F(archive_read_close) \
    F(archive_read_data) \
    F(archive_read_free) \
    F(archive_read_new) \
    F(archive_read_next_header) \
    F(archive_read_open_memory) \
    F(archive_read_set_options) \
    F(archive_read_support_filter_gzip) \
    F(archive_read_support_format_gnutar) \
    F(archive_read_support_format_tar) \
    F(archive_write_close) \
    F(archive_write_data) \
    F(archive_write_finish_entry) \
    F(archive_write_free) \
    F(archive_write_header) \
    F(archive_write_new) \
    F(archive_write_open) \
    F(archive_write_set_format_pax_restricted)

namespace kiv::cli {

// Same names as the library's functions, so code in this namespace calls through them unchanged;
// null until archive_library_loaded() has succeeded.
#define KIV_ARCHIVE_DECLARE(name) extern decltype(&::name) name;
KIV_ARCHIVE_FUNCTIONS(KIV_ARCHIVE_DECLARE)
#undef KIV_ARCHIVE_DECLARE

// Opens libarchive once per process; false when it is missing or lacks a function.
bool archive_library_loaded();

}  // namespace kiv::cli
