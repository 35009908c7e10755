#pragma once
// Whole-file reads for the resolver and its neighbours (a UTF-8 byte-order mark dropped, UTF-16LE
// text converted to UTF-8), file stamps, the temporary directory and unique temporary file names.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "sys/any_error.h"
#include "sys/sys_error.h"

namespace kiv::resolver {

struct ReadContents {
    std::string contents;
    Fd fd = fd_none; // the file's descriptor when it stays open for later reads

    // Closes a kept descriptor once (0 to 2 are never closed).
    Maybe<void> close_fd();
};

struct Bom {
    enum class Kind : uint8_t { none, utf8, utf16le };
    static Kind detect(std::string_view bytes);
    // Drops a UTF-8 mark or converts UTF-16LE text after its mark to UTF-8.
    static void strip(std::string& bytes);
};

struct StatStamp {
    __int128 mtime_ns = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    uint16_t mode = 0;
};

struct FileReads {
    // Reads `path`, relative to `dir_fd` when one is given (by its last component), else from the
    // current directory; with `reuse_fd` the given `file_fd` is rewound and read and stays the
    // caller's. `keep_fd` asks to keep a descriptor opened here.
    static std::expected<ReadContents, AnyErrorCode> read_file_with_fd(std::string_view path, Fd dir_fd, bool reuse_fd,
                                                                       Fd file_fd, bool keep_fd = false);
    static std::expected<std::string, AnyErrorCode> read_to_end(Fd fd);
    static std::expected<StatStamp, AnyErrorCode> stat_stamp(Fd fd);
    // TMPDIR, TMP or TEMP (first set and not empty, one trailing "/" removed), else the platform's.
    static std::string_view tmpdir_path();
    // KIV_TMPDIR when set and not empty, else tmpdir_path.
    static std::string_view tmpdir();
    // ".{time|seed in hex}-{COUNTER}.{name}" into `out` with a NUL after it.
    static std::expected<std::string_view, AnyErrorCode> temp_file_name(std::string_view name, std::span<char> out,
                                                                        uint64_t seed);
};

} // namespace kiv::resolver
