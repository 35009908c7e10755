/*
 * Unpacks a package tarball from compressed pieces that may be cut at any byte. Each piece is
 * hashed and then inflated through one window, and each window of output drives a tar state
 * machine that keeps its place between calls and writes into a staging folder. A failure is
 * recorded, not returned: the staging folder is removed at once, later pieces are only hashed, and
 * finish reports the message. The order is start, any number of feeds, then finish, which alone
 * renames the staging folder into the cache; reset abandons the work at any point.
 */
#include "install/tarball_unpacker.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <openssl/sha.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <zlib.h>

#include "install/tar_format.h"

namespace kiv::install {

namespace {

// Inflated bytes are handed to the tar reader through this window; it never grows.
constexpr size_t window_size = 64 * 1024;

// A write may take fewer bytes than asked, so the loop moves past what was taken: if 600 of 1000
// bytes are written, the next call gets the other 400. An interrupted call is repeated.
bool write_all(int fd, const char* bytes, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

struct TarballUnpacker::State {
    std::string name;
    std::string cache_path;
    std::string folder_name;
    std::string temporary_path;
    Integrity expected;
    bool verify = true;

    // The digest of the compressed bytes: the expected algorithm when checked, else SHA-512 for
    // the lockfile.
    Integrity::Algorithm algorithm = Integrity::Algorithm::sha512;
    // One context is in use at a time, chosen by `algorithm`, which must not change between start
    // and end. SHA-384 has no member of its own because OpenSSL runs it on the SHA-512 context.
    union {
        SHA_CTX sha1;
        SHA256_CTX sha256;
        SHA512_CTX sha512;
    } digest {};

    z_stream zlib {};
    bool zlib_open = false;
    bool zlib_ended = false;
    std::unique_ptr<char[]> window { new char[window_size] };

    enum class Phase : uint8_t { header, content, padding, ended };
    // What the next inflated byte belongs to. An entry goes from header to content to padding and
    // back to header; empty content or padding is passed over. Only a new start leaves `ended`.
    Phase phase = Phase::header;
    char header[tar::block_size] = {};
    size_t header_filled = 0;
    uint64_t content_left = 0;
    size_t padding_left = 0;

    // Where the current entry's content goes. Skipped content is still counted, or the next header
    // would be read at the wrong offset.
    enum class Sink : uint8_t { skip, long_name, file };
    Sink sink = Sink::skip;
    char long_name_type = 0;
    std::string long_name_bytes;
    std::optional<std::string> long_name;
    // Is -1 while no file is open. Each close swaps the value out first, so no descriptor is
    // closed twice.
    int fd = -1;
    std::string inside;
    bool keeps_json = false;
    std::string json_bytes;
    std::optional<std::string> json;

    // Empty while there is no folder to remove: before mkdir succeeds, after a failure, and once
    // finish has moved the folder into the cache.
    std::string staging;
    std::string failure;
    std::string path;

    void digest_start()
    {
        switch (algorithm) {
        case Integrity::Algorithm::sha1: SHA1_Init(&digest.sha1); break;
        case Integrity::Algorithm::sha256: SHA256_Init(&digest.sha256); break;
        case Integrity::Algorithm::sha384: SHA384_Init(&digest.sha512); break;
        default: SHA512_Init(&digest.sha512); break;
        }
    }
    void digest_update(std::string_view bytes)
    {
        switch (algorithm) {
        case Integrity::Algorithm::sha1: SHA1_Update(&digest.sha1, bytes.data(), bytes.size()); break;
        case Integrity::Algorithm::sha256: SHA256_Update(&digest.sha256, bytes.data(), bytes.size()); break;
        case Integrity::Algorithm::sha384: SHA384_Update(&digest.sha512, bytes.data(), bytes.size()); break;
        default: SHA512_Update(&digest.sha512, bytes.data(), bytes.size()); break;
        }
    }
    Integrity digest_end()
    {
        Integrity out;
        out.algorithm = algorithm;
        switch (algorithm) {
        case Integrity::Algorithm::sha1: SHA1_Final(out.digest, &digest.sha1); break;
        case Integrity::Algorithm::sha256: SHA256_Final(out.digest, &digest.sha256); break;
        case Integrity::Algorithm::sha384: SHA384_Final(out.digest, &digest.sha512); break;
        default: SHA512_Final(out.digest, &digest.sha512); break;
        }
        return out;
    }
};

// The state (with its window) is made on the first start: most downloads arrive whole and never
// start one.
TarballUnpacker::TarballUnpacker() = default;

TarballUnpacker::~TarballUnpacker() { reset(); }

void TarballUnpacker::start(const ExtractRequest& request)
{
    reset();
    if (!m_state)
        m_state = std::make_unique<State>();
    State& s = *m_state;
    s.name.assign(request.package_name);
    s.cache_path.assign(request.cache_path);
    s.folder_name.assign(request.folder_name);
    s.temporary_path.assign(request.temporary_path);
    s.expected = request.expected;
    // An expected algorithm of `none` turns the check off even when it was requested; the SHA-512
    // computed instead becomes the integrity in the result.
    s.verify = request.verify_integrity && request.expected.algorithm != Integrity::Algorithm::none;
    s.algorithm = s.verify ? request.expected.algorithm : Integrity::Algorithm::sha512;
    s.digest_start();
    s.phase = State::Phase::header;
    s.header_filled = 0;
    s.content_left = 0;
    s.padding_left = 0;
    s.sink = State::Sink::skip;
    s.long_name.reset();
    s.json.reset();
    s.failure.clear();
    s.zlib = {};
    // 15-bit window, gzip or zlib header detected, as the whole-body path inflates.
    s.zlib_open = inflateInit2(&s.zlib, 47) == Z_OK;
    s.zlib_ended = false;
    m_started = true;
    m_fed = 0;
    if (!s.zlib_open) {
        fail("Failed to decompress the tarball of " + s.name);
        return;
    }

    // Each thread seeds its own generator, so parallel extractions draw suffixes without a lock. A
    // suffix takes 18 of the 24 bytes: the dot, 16 hex digits and the terminator.
    static thread_local std::mt19937_64 random(std::random_device {}());
    char suffix[24];
    std::snprintf(suffix, sizeof(suffix), ".%016llx", static_cast<unsigned long long>(random()));
    s.staging = s.temporary_path + "/" + s.folder_name + suffix;
    // mkdir fails on an existing path, so success means the folder is new and belongs to this
    // attempt. On failure the path is cleared before `fail`, which would otherwise delete a folder
    // made by someone else.
    if (::mkdir(s.staging.c_str(), 0755) != 0) {
        s.staging.clear();
        fail("Failed to create a folder for " + s.name + " in the temporary directory");
    }
}

void TarballUnpacker::feed(std::string_view compressed)
{
    if (!m_started || compressed.empty())
        return;
    State& s = *m_state;
    m_fed += compressed.size();
    // Hashed before the failure test, because finish compares the digest of the whole download
    // before it reports any other failure. Bytes after the end of the gzip stream count too.
    s.digest_update(compressed);
    if (s.failure.empty() && !s.zlib_ended)
        inflate_input(compressed);
}

void TarballUnpacker::inflate_input(std::string_view compressed)
{
    State& s = *m_state;
    s.zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    s.zlib.avail_in = static_cast<uInt>(compressed.size());
    // A full window can mean that zlib still holds output, so the loop goes on even without input.
    // If a piece inflates to exactly 65536 bytes, the extra round may produce nothing and return
    // Z_BUF_ERROR, which is then the normal end of the piece.
    do {
        s.zlib.next_out = reinterpret_cast<Bytef*>(s.window.get());
        s.zlib.avail_out = static_cast<uInt>(window_size);
        const int result = inflate(&s.zlib, Z_NO_FLUSH);
        const size_t produced = window_size - s.zlib.avail_out;
        // Output is used before the result is judged, since the call that returns Z_STREAM_END can
        // also deliver the last bytes.
        if (produced > 0)
            consume_tar(s.window.get(), produced);
        if (!s.failure.empty())
            return;
        if (result == Z_STREAM_END) {
            // What follows the first gzip member is ignored, as the whole-body path ignores it.
            s.zlib_ended = true;
            return;
        }
        if (result == Z_BUF_ERROR && s.zlib.avail_in == 0)
            return;
        if (result != Z_OK) {
            fail("Failed to decompress the tarball of " + s.name);
            return;
        }
    } while (s.zlib.avail_in > 0 || s.zlib.avail_out == 0);
}

void TarballUnpacker::consume_tar(const char* bytes, size_t length)
{
    State& s = *m_state;
    while (length > 0 && s.failure.empty()) {
        switch (s.phase) {
        case State::Phase::ended:
            return;
        case State::Phase::header: {
            // A header may straddle two windows: if only 200 of its 512 bytes are here, they are
            // stored and the next call adds the other 312.
            const size_t take = std::min(length, tar::block_size - s.header_filled);
            std::memcpy(s.header + s.header_filled, bytes, take);
            s.header_filled += take;
            bytes += take;
            length -= take;
            if (s.header_filled == tar::block_size) {
                s.header_filled = 0;
                begin_entry();
            }
            break;
        }
        case State::Phase::content: {
            const size_t take = static_cast<size_t>(std::min<uint64_t>(length, s.content_left));
            if (s.sink == State::Sink::file) {
                if (!write_all(s.fd, bytes, take)) {
                    fail("Failed to write " + s.inside + " of " + s.name + ": " + std::strerror(errno));
                    return;
                }
                if (s.keeps_json)
                    s.json_bytes.append(bytes, take);
            } else if (s.sink == State::Sink::long_name) {
                s.long_name_bytes.append(bytes, take);
            }
            bytes += take;
            length -= take;
            s.content_left -= take;
            if (s.content_left == 0) {
                if (s.sink == State::Sink::long_name) {
                    s.long_name = tar::long_name_of(s.long_name_type, s.long_name_bytes);
                } else if (s.sink == State::Sink::file) {
                    // The close is checked because some filesystems report a failed write only
                    // here.
                    const bool closed = ::close(std::exchange(s.fd, -1)) == 0;
                    if (!closed) {
                        fail("Failed to write " + s.inside + " of " + s.name + ": " + std::strerror(errno));
                        return;
                    }
                    if (s.keeps_json)
                        s.json = s.json_bytes;
                }
                s.sink = State::Sink::skip;
                s.phase = s.padding_left > 0 ? State::Phase::padding : State::Phase::header;
            }
            break;
        }
        case State::Phase::padding: {
            const size_t take = std::min(length, s.padding_left);
            bytes += take;
            length -= take;
            s.padding_left -= take;
            if (s.padding_left == 0)
                s.phase = State::Phase::header;
            break;
        }
        }
    }
}

void TarballUnpacker::begin_entry()
{
    State& s = *m_state;
    const char* header = s.header;
    // One zero block is enough to end the archive. Later output is dropped, but inflating goes on,
    // since finish also requires the gzip stream to reach its end.
    if (std::all_of(header, header + tar::block_size, [](char c) { return c == 0; })) {
        s.phase = State::Phase::ended;
        return;
    }
    const uint64_t size = tar::entry_size(header);
    const char type = tar::entry_type(header);
    s.content_left = size;
    // Content is filled up to whole blocks: 700 bytes leave 700 % 512 = 188 in the last block, so
    // 324 bytes of padding follow. The outer remainder turns 512 into 0 for a size such as 1024.
    s.padding_left = static_cast<size_t>((tar::block_size - size % tar::block_size) % tar::block_size);
    s.sink = State::Sink::skip;
    s.keeps_json = false;
    if (tar::is_long_name(type)) {
        s.sink = State::Sink::long_name;
        s.long_name_type = type;
        s.long_name_bytes.clear();
    } else {
        // A long name replaces only the path of the next ordinary entry, whose size and type still
        // come from its own header. It is used up here even if that entry is then skipped.
        if (s.long_name) {
            s.path = std::move(*s.long_name);
            s.long_name.reset();
        } else {
            s.path = tar::header_path(header);
        }
        tar::EntryPlan plan = tar::plan_entry(s.path, header, s.name);
        switch (plan.action) {
        case tar::EntryPlan::Action::refuse:
            fail(std::move(plan.refusal));
            return;
        case tar::EntryPlan::Action::skip:
            break;
        case tar::EntryPlan::Action::folder:
        case tar::EntryPlan::Action::file: {
            if (!tar::make_parents(s.staging, plan.inside)) {
                fail("Failed to create the folders of " + s.name);
                return;
            }
            const std::string target = s.staging + "/" + plan.inside;
            if (plan.action == tar::EntryPlan::Action::folder) {
                // The folder may already exist, made as the parent of an earlier file or by a
                // repeated entry. After a failure the code below still sets a phase, but
                // consume_tar stops because the message is set.
                if (::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST)
                    fail("Failed to create the folders of " + s.name);
                break;
            }
            // O_TRUNC lets a repeated path replace the earlier file's content, and O_NOFOLLOW
            // makes the open fail if the last path component is a symbolic link.
            s.fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, plan.executable ? 0755 : 0644);
            if (s.fd < 0) {
                fail("Failed to write " + plan.inside + " of " + s.name + ": " + std::strerror(errno));
                return;
            }
            s.sink = State::Sink::file;
            // The whole inside path is compared, so a package.json in a subfolder is not kept.
            s.keeps_json = plan.inside == "package.json";
            if (s.keeps_json)
                s.json_bytes.clear();
            s.inside = std::move(plan.inside);
            break;
        }
        }
    }
    // Entries without content never enter the content phase; left there, an archive that stops
    // right after this header would be reported as truncated.
    if (s.content_left == 0) {
        // An empty file is complete at its header.
        if (s.sink == State::Sink::file) {
            ::close(std::exchange(s.fd, -1));
            if (s.keeps_json)
                s.json = std::string();
        } else if (s.sink == State::Sink::long_name) {
            s.long_name = tar::long_name_of(type, {});
        }
        s.sink = State::Sink::skip;
        s.phase = State::Phase::header;
        return;
    }
    s.phase = State::Phase::content;
}

// The first message is kept, as later failures may only follow from it. The file is closed before
// its folder is removed, and a repeated call finds nothing left to clean up.
void TarballUnpacker::fail(std::string message)
{
    State& s = *m_state;
    if (s.failure.empty())
        s.failure = std::move(message);
    close_file();
    remove_staging();
}

void TarballUnpacker::close_file()
{
    State& s = *m_state;
    if (s.fd >= 0)
        ::close(std::exchange(s.fd, -1));
}

void TarballUnpacker::remove_staging()
{
    State& s = *m_state;
    if (s.staging.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(s.staging, ignored);
    s.staging.clear();
}

std::expected<ExtractResult, std::string> TarballUnpacker::finish()
{
    if (!m_started)
        return std::unexpected(std::string("The tarball was not started"));
    State& s = *m_state;
    // Cleared before any outcome is known, because digest_end uses up the digest context: a second
    // finish gets an error and a late feed is ignored until the next start.
    m_started = false;
    const Integrity actual = s.digest_end();
    auto refuse = [&](std::string message) -> std::unexpected<std::string> {
        close_file();
        remove_staging();
        if (s.zlib_open) {
            inflateEnd(&s.zlib);
            s.zlib_open = false;
        }
        return std::unexpected(std::move(message));
    };
    // The digest decides first: bytes that are not the registry's say nothing about the archive.
    if (s.verify && std::memcmp(actual.digest, s.expected.digest, s.expected.length()) != 0)
        return refuse("Integrity check failed for tarball: " + s.name);
    if (!s.failure.empty())
        return refuse(std::move(s.failure));
    if (!s.zlib_ended)
        return refuse("Failed to decompress the tarball of " + s.name);
    if (s.phase == State::Phase::content)
        return refuse("The tarball of " + s.name + " is truncated");
    inflateEnd(&s.zlib);
    // Marked closed before the rename, whose failure path goes through `refuse` and would
    // otherwise end the inflater twice.
    s.zlib_open = false;

    ExtractResult result;
    result.integrity = s.verify ? s.expected : actual;
    const std::string destination = s.cache_path + "/" + s.folder_name;
    std::error_code ignored;
    // A rename cannot replace a folder that has content, so an older copy goes first. If the
    // rename fails, `staging` is still set and `refuse` removes that folder.
    std::filesystem::remove_all(destination, ignored);
    if (::rename(s.staging.c_str(), destination.c_str()) != 0)
        return refuse("Failed to move " + s.name + " into the cache: " + std::string(std::strerror(errno)));
    s.staging.clear();
    result.folder_path = destination;
    result.json = std::move(s.json);
    s.json.reset();
    if (result.json)
        result.json_path = destination + "/package.json";
    return result;
}

// Also run by start and the destructor, so an attempt that never reached finish leaves no open
// file, inflater or staging folder. The state object stays, and its window is used again.
void TarballUnpacker::reset()
{
    if (!m_state)
        return;
    State& s = *m_state;
    close_file();
    remove_staging();
    if (s.zlib_open) {
        inflateEnd(&s.zlib);
        s.zlib_open = false;
    }
    s.failure.clear();
    m_started = false;
    m_fed = 0;
}

} // namespace kiv::install
