/*
 * Reads whole files into UTF-8 strings, and supplies file stamps, the temporary directory and
 * temporary file names. read_file_with_fd chooses or opens a descriptor, read_to_end fills the
 * string and passes it through Bom::strip, and the descriptor is then closed or handed back in
 * ReadContents, to be released by close_fd. Both temporary directory choices are made once per
 * process and kept in function statics. temp_counter is shared by the callers of temp_file_name,
 * on whatever thread they run.
 */
#include "resolver/file_reads.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "base/simdutf.h"
#include "platform/temp_dir.h"
#include "sys/env_map.h"

namespace kiv::resolver {

namespace {

constexpr size_t stack_block = 16384;

AnyErrorCode errno_code(int error) { return AnyError::from_errno(error); }

// Refuses a path of 1024 bytes or more before making the system call; 1023 bytes still pass.
std::expected<Fd, AnyErrorCode> open_from_cwd(std::string_view path)
{
    if (path.size() >= 1024)
        return std::unexpected(errno_code(ENAMETOOLONG));
    // A string_view need not end in a NUL, which openat requires, hence the copy.
    const std::string z(path);
    const int fd = ::openat(AT_FDCWD, z.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(errno_code(errno));
    return fd;
}

// Relaxed increments are enough here: callers need distinct values, and no other data is published
// through the counter.
std::atomic<uint32_t> temp_counter {0};

} // namespace

Maybe<void> ReadContents::close_fd()
{
    // The field is cleared before the close, so a second call returns at once and cannot close a
    // number the process has since reused for another file.
    const Fd held = fd;
    fd = fd_none;
    if (held == fd_none || held <= 2)
        return {};
    // EBADF is the one failure reported; after other errors from close the descriptor still counts
    // as released.
    if (::close(held) != 0 && errno == EBADF)
        return std::unexpected(SysError::from_errno(EBADF, SyscallTag::close, held));
    return {};
}

Bom::Kind Bom::detect(std::string_view bytes)
{
    // Both marks need at least three bytes in total, so a text of just FF FE is left as it is.
    if (bytes.size() < 3)
        return Kind::none;
    if (uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB && uint8_t(bytes[2]) == 0xBF)
        return Kind::utf8;
    if (uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE)
        return Kind::utf16le;
    return Kind::none;
}

void Bom::strip(std::string& bytes)
{
    switch (detect(bytes)) {
    case Kind::none:
        return;
    case Kind::utf8:
        bytes.erase(0, 3);
        return;
    case Kind::utf16le: {
        // The mark takes two bytes and a unit two more, low byte first: FF FE 41 00 gives one
        // unit, 0x0041, and the result "A". An odd last byte does not make a unit and is dropped.
        const size_t units = (bytes.size() - 2) / 2;
        std::u16string text(units, u'\0');
        for (size_t i = 0; i < units; i++)
            text[i] = char16_t(uint8_t(bytes[2 + 2 * i]) | (uint16_t(uint8_t(bytes[3 + 2 * i])) << 8));
        // The UTF-8 length is computed first so that the conversion has room. Both calls count an
        // unpaired surrogate as the replacement character, so they agree on the size.
        std::string out(simdutf::utf8_length_from_utf16_with_replacement(text.data(), units), '\0');
        out.resize(simdutf::convert_utf16_to_utf8_with_replacement(text.data(), units, out.data()));
        bytes = std::move(out);
        return;
    }
    }
}

// Small files are read into a stack block and copied once; larger ones continue into a string
// sized by fstat. Reading starts at the descriptor's current position, so a caller that reuses one
// must rewind it first. An interrupted call is repeated.
std::expected<std::string, AnyErrorCode> FileReads::read_to_end(Fd fd)
{
    char block[stack_block];
    size_t total = 0;
    while (total < stack_block) {
        const ssize_t n = ::read(fd, block + total, stack_block - total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(errno_code(errno));
        }
        if (n == 0)
            break;
        total += size_t(n);
    }
    std::string bytes;
    // The loop stops below the block size only at end of file, so a total of up to 16382 is
    // complete and needs no fstat. With 16383 or 16384 the sized path takes over.
    if (total + 1 < stack_block) {
        bytes.assign(block, total);
    } else {
        struct stat status {};
        while (::fstat(fd, &status) != 0) {
            if (errno != EINTR)
                return std::unexpected(errno_code(errno));
        }
        const size_t size = status.st_size > 0 ? size_t(status.st_size) : 0;
        // The maximum keeps the bytes already read when the reported size is smaller than they
        // are.
        bytes.resize(std::max(size, total));
        std::memcpy(bytes.data(), block, total);
        // Files that grow while being read are read up to their size at the fstat.
        while (total < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + total, bytes.size() - total);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return std::unexpected(errno_code(errno));
            }
            if (n == 0)
                break;
            total += size_t(n);
        }
        // A file that shrank ends early, and the unfilled zero bytes at the end are cut off.
        bytes.resize(total);
    }
    if (bytes.size() >= 3)
        Bom::strip(bytes);
    return bytes;
}

// Gets a descriptor in one of three ways (rewound, opened from the current directory, opened below
// dir_fd) and reads it to the end. opened_here records whether this call owns the descriptor,
// which decides who closes it on failure.
std::expected<ReadContents, AnyErrorCode> FileReads::read_file_with_fd(std::string_view path, Fd dir_fd, bool reuse_fd,
                                                                       Fd file_fd, bool keep_fd)
{
    Fd fd = file_fd;
    bool opened_here = false;
    if (reuse_fd) {
        while (::lseek(fd, 0, SEEK_SET) < 0) {
            if (errno != EINTR)
                return std::unexpected(errno_code(errno));
        }
    } else if (dir_fd == fd_none) {
        auto opened = open_from_cwd(path);
        if (!opened)
            return std::unexpected(opened.error());
        fd = *opened;
        opened_here = true;
    } else {
        // Only the last component is opened, so dir_fd must be the directory that holds the file:
        // "src/lib/a.ts" is opened as "a.ts". Trailing slashes go first, as the component would
        // otherwise be empty.
        std::string_view trimmed = path;
        while (trimmed.size() > 1 && trimmed.back() == '/')
            trimmed.remove_suffix(1);
        const std::string_view component = trimmed.substr(trimmed.rfind('/') + 1);
        if (component.size() >= 1024)
            return std::unexpected(errno_code(ENAMETOOLONG));
        const std::string z(component);
        fd = ::openat(dir_fd, z.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // Just a missing name leads to the second attempt with the full path; other errors,
            // such as a denied permission, are returned.
            if (errno != ENOENT)
                return std::unexpected(errno_code(errno));
            auto opened = open_from_cwd(path);
            if (!opened)
                return std::unexpected(opened.error());
            fd = *opened;
            std::fprintf(stderr,
                         "Internal error: directory mismatch for directory \"%.*s\", fd %d. You don't need to do anything, "
                         "but this indicates a bug.\n",
                         int(path.size()), path.data(), int(dir_fd));
        }
        opened_here = true;
    }
    auto bytes = read_to_end(fd);
    if (!bytes) {
        // A reused descriptor stays open on failure because it belongs to the caller.
        if (opened_here && fd >= 3)
            ::close(fd);
        return std::unexpected(bytes.error());
    }
    ReadContents result;
    result.contents = std::move(*bytes);
    // The descriptor goes back to the caller, who must close it when it was opened here.
    if (reuse_fd || keep_fd) {
        result.fd = fd;
    } else if (opened_here && fd >= 3) {
        ::close(fd);
    }
    return result;
}

std::expected<StatStamp, AnyErrorCode> FileReads::stat_stamp(Fd fd)
{
    struct stat status {};
    while (::fstat(fd, &status) != 0) {
        if (errno != EINTR)
            return std::unexpected(errno_code(errno));
    }
    // 128 bits hold seconds times 1000000000 for the whole range of a 64-bit time.
    const __int128 mtime = __int128(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    timespec now_spec {};
    clock_gettime(CLOCK_REALTIME, &now_spec);
    const __int128 now = __int128(now_spec.tv_sec) * 1000000000 + now_spec.tv_nsec;
    // Refuses a time that lies ahead of the clock within the same second: modified at 100.9 s and
    // checked at 100.2 s is an error, while 101.1 s is accepted.
    if (now < mtime && now / 1000000000 == mtime / 1000000000)
        return std::unexpected(AnyError::from_name("Unusable"));
    return StatStamp {mtime, uint64_t(status.st_ino), int64_t(status.st_size), uint16_t(status.st_mode)};
}

std::string_view FileReads::tmpdir_path()
{
    // Chosen at the first call, so later changes to the environment have no effect.
    static const std::string chosen = [] {
        for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
            const char* value = std::getenv(name);
            if (!value || !*value)
                continue;
            std::string text(value);
            // The length check keeps a plain "/" from becoming empty.
            if (text.size() >= 2 && text.back() == '/')
                text.pop_back();
            return text;
        }
        return std::string(plat::default_tmpdir);
    }();
    return chosen;
}

std::string_view FileReads::tmpdir()
{
    static const std::string chosen = [] {
        // The process's EnvMap is asked before the C environment, so its value wins when both are
        // set.
        if (auto value = EnvMap::process().get("KIV_TMPDIR"); value && !value->empty())
            return std::string(*value);
        if (const char* value = std::getenv("KIV_TMPDIR"); value && *value)
            return std::string(value);
        return std::string(tmpdir_path());
    }();
    return chosen;
}

// The result points into `out` and lasts as long as that buffer. With a value of 0xff, counter 0
// and the name "a.js" it is ".ff-0.a.js".
std::expected<std::string_view, AnyErrorCode> FileReads::temp_file_name(std::string_view name, std::span<char> out,
                                                                        uint64_t seed)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t time_ns = now.tv_sec < 0 ? 0 : uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
    const uint64_t value = time_ns | seed;
    const uint32_t counter = temp_counter.fetch_add(1, std::memory_order_relaxed);
    const int written = std::snprintf(out.data(), out.size(), ".%llx-%X.%.*s", static_cast<unsigned long long>(value),
                                      counter, int(name.size()), name.data());
    // snprintf returns the length without the NUL, so the 10 characters of ".ff-0.a.js" need 11
    // bytes. A truncated name is an error and is not returned.
    if (written < 0 || size_t(written) + 1 > out.size())
        return std::unexpected(AnyError::NoSpaceLeft);
    return std::string_view(out.data(), size_t(written));
}

} // namespace kiv::resolver
