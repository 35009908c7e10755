/*
 * Inflates a gzipped package tarball in memory and walks its entries to install it, read its
 * manifest, unpack it into a given folder or list what already exists there. Each of these goes
 * through inflated() and TarEntries, and the two that write share write_entries, where
 * tar::plan_entry decides what becomes of an entry. Entries point into the inflated bytes, so that
 * buffer has to outlive the walk. Installing goes in a fixed order: check the hash, inflate, write
 * to a staging folder, rename it into the cache.
 */
#include "install/tarball_extract.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <openssl/sha.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/base64.h"
#include "base/zlib_helpers.h"
#include "install/tar_format.h"
#include "sys/file_helpers.h"

namespace kiv::install {

namespace {

// The value 0 to 15 of a hex digit in either case, or -1 for any other character, which callers
// detect by its sign.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool write_file(const std::string& path, std::string_view bytes, bool executable)
{
    // O_NOFOLLOW makes the open fail when the path itself is a symbolic link, so bytes never go
    // through one to its target. O_TRUNC lets a later entry of the same name replace the earlier
    // content; the mode counts only when the file is created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, executable ? 0755 : 0644);
    if (fd < 0)
        return false;
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // An interrupted write is repeated from the same offset, and a short one continues after
        // the bytes already written.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, since the loop would otherwise make no progress.
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        written += static_cast<size_t>(n);
    }
    // Some file systems report a delayed write error only at close, so its result is part of
    // success.
    return ::close(fd) == 0;
}

// One entry as TarEntries hands it out. The path is an owned string, while `header` and `content`
// point into the archive's bytes and are valid only as long as those are.
struct TarEntry {
    // As the archive names it, its first folder ("package/") included.
    std::string path;
    char type = '0';
    const char* header = nullptr;
    std::string_view content;
};

// The entries of an inflated tar stream in archive order, long names (pax and GNU) applied.
class TarEntries {
public:
    explicit TarEntries(std::string_view bytes) : m_bytes(bytes) {}

    // False at the end of the archive, and for an entry that runs past it (then `truncated`).
    bool next(TarEntry& entry)
    {
        // Lives for one call: it carries a name across the loop from a long-name header to the
        // entry after it, and cannot reach any later entry.
        std::optional<std::string> long_name;
        while (m_at + 512 <= m_bytes.size()) {
            const char* header = m_bytes.data() + m_at;
            // One block of zeros is enough to end the walk; whatever follows it is not read.
            if (std::all_of(header, header + 512, [](char c) { return c == 0; }))
                return false;
            const uint64_t size = tar::entry_size(header);
            const char type = tar::entry_type(header);
            const size_t body = m_at + 512;
            // Compared with what is left instead of adding `size` to `body`, because a huge size
            // could wrap the sum. The loop condition guarantees that `body` is within the bytes,
            // so the subtraction cannot wrap either.
            if (size > m_bytes.size() - body) {
                truncated = true;
                return false;
            }
            const std::string_view content = m_bytes.substr(body, size);
            // Content is padded to whole blocks: 513 bytes advance by 1024, 512 by 512 and 0 by
            // nothing. If the last padding is absent, `m_at` lands past the end and the loop
            // condition stops the next call.
            m_at = body + ((size + 511) / 512) * 512;
            if (tar::is_long_name(type)) {
                long_name = tar::long_name_of(type, content);
                continue;
            }
            // A long-name header that yielded no name leaves the entry with its own header path.
            entry.path = long_name ? std::move(*long_name) : tar::header_path(header);
            entry.type = type;
            entry.header = header;
            entry.content = content;
            return true;
        }
        return false;
    }

    // Meaningful once next() has returned false; it tells a cut-off entry from an ordinary end.
    bool truncated = false;

private:
    std::string_view m_bytes;
    size_t m_at = 0;
};

// The whole inflated archive, or none unless the stream was read to its finish, so partial output
// never reaches a caller.
std::optional<ByteList> inflated(std::string_view tarball)
{
    ByteList tar;
    ZlibOptions options;
    auto inflater = ZlibDecompressor::init({reinterpret_cast<const uint8_t*>(tarball.data()), tarball.size()}, tar, options);
    if (!inflater || (*inflater)->read_all(true) != ZlibStatus::finished || (*inflater)->state() == ZlibState::failed)
        return std::nullopt;
    return tar;
}

// Writes the archive's entries under `root`, their first folder dropped: files, folders, modes;
// entries and links that would leave the folder refuse the whole archive. An empty string on
// success, else the message; `package_json` gets the top-level package.json's bytes.
std::string write_entries(std::string_view tar_bytes, const std::string& root, const std::string& name,
    std::optional<std::string>& package_json, bool write = true)
{
    // With `write` false this is a dry run: each entry is still planned, so refusals and
    // truncation are found, but the disk and `package_json` stay untouched.
    TarEntries entries(tar_bytes);
    TarEntry entry;
    while (entries.next(entry)) {
        const tar::EntryPlan plan = tar::plan_entry(entry.path, entry.header, name);
        // Entries written before the refused one stay on disk. extract_tarball removes its staging
        // folder afterwards, and unpack_tarball_into does a dry run beforehand.
        if (plan.action == tar::EntryPlan::Action::refuse)
            return plan.refusal;
        if (plan.action == tar::EntryPlan::Action::skip || !write)
            continue;
        // An archive may list a file before its folder, or never list the folder at all.
        if (!tar::make_parents(root, plan.inside))
            return "Failed to create the folders of " + name;
        const std::string target = root + "/" + plan.inside;
        if (plan.action == tar::EntryPlan::Action::folder) {
            // An existing path is accepted because an earlier entry may have created this folder
            // as its parent.
            if (::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST)
                return "Failed to create the folders of " + name;
            continue;
        }
        if (!write_file(target, entry.content, plan.executable))
            return "Failed to write " + plan.inside + " of " + name + ": " + std::strerror(errno);
        // Compared with the whole inner path, so "lib/package.json" does not count. If the entry
        // occurs twice the last one wins, as it does on disk.
        if (plan.inside == "package.json")
            package_json = std::string(entry.content);
    }
    // Known only after the walk, when the complete entries before the cut have already been
    // handled.
    if (entries.truncated)
        return "The tarball of " + name + " is truncated";
    return {};
}

} // namespace

// Reads either form into a digest. Malformed or unknown parts are passed over without an error, so
// a caller sees only Algorithm::none when nothing usable was found.
Integrity Integrity::parse(std::string_view text)
{
    Integrity best;
    if (text.starts_with("sha1-hex:")) {
        const std::string_view hex = text.substr(9);
        // A SHA-1 digest has 20 bytes, two hex digits each.
        if (hex.size() != 40)
            return best;
        for (size_t i = 0; i < 20; i++) {
            const int high = hex_value(hex[2 * i]);
            const int low = hex_value(hex[2 * i + 1]);
            if (high < 0 || low < 0)
                return {};
            // The first digit is the high half: "a9" gives 10 * 16 + 9 = 169.
            best.digest[i] = static_cast<uint8_t>(high * 16 + low);
        }
        best.algorithm = Algorithm::sha1;
        return best;
    }
    size_t start = 0;
    while (start < text.size()) {
        // Two spaces in a row produce an empty piece, which has no dash and is skipped.
        size_t end = text.find(' ', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view one = text.substr(start, end - start);
        start = end + 1;
        const size_t dash = one.find('-');
        if (dash == std::string_view::npos)
            continue;
        const std::string_view name = one.substr(0, dash);
        Integrity candidate;
        candidate.algorithm = name == "sha512" ? Algorithm::sha512 : name == "sha384" ? Algorithm::sha384
            : name == "sha256"                 ? Algorithm::sha256 : name == "sha1" ? Algorithm::sha1 : Algorithm::none;
        // The enum values rise with strength, so this comparison picks the strongest. With sha256
        // held, a later sha1 or second sha256 is skipped and a sha512 goes on to be decoded.
        if (candidate.algorithm == Algorithm::none || candidate.algorithm <= best.algorithm)
            continue;
        std::string_view encoded = one.substr(dash + 1);
        // Whatever follows a '?' is an option and not part of the base64 text.
        if (const size_t options = encoded.find('?'); options != std::string_view::npos)
            encoded = encoded.substr(0, options);
        const Base64Decoded decoded = base64_decode_into(candidate.digest, encoded);
        // The decoded size must be exactly the algorithm's. A stronger entry that fails here
        // leaves the weaker one already held in place.
        if (decoded.result != Base64Result::success || decoded.written != candidate.length())
            continue;
        best = candidate;
    }
    return best;
}

size_t Integrity::length() const
{
    switch (algorithm) {
    case Algorithm::sha1: return 20;
    case Algorithm::sha256: return 32;
    case Algorithm::sha384: return 48;
    case Algorithm::sha512: return 64;
    default: return 0;
    }
}

// Hashes `bytes` into the front of the 64-byte digest; the bytes past length() stay zero, and for
// none the whole digest does.
Integrity Integrity::of(Algorithm algorithm, std::string_view bytes)
{
    Integrity out;
    out.algorithm = algorithm;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    switch (algorithm) {
    case Algorithm::sha1: SHA1(data, bytes.size(), out.digest); break;
    case Algorithm::sha256: SHA256(data, bytes.size(), out.digest); break;
    case Algorithm::sha384: SHA384(data, bytes.size(), out.digest); break;
    case Algorithm::sha512: SHA512(data, bytes.size(), out.digest); break;
    case Algorithm::none: break;
    }
    return out;
}

bool Integrity::matches(std::string_view bytes) const
{
    // Without an algorithm nothing matches, so a caller that accepts packages without a known hash
    // has to test for that first, as extract_tarball does.
    if (algorithm == Algorithm::none)
        return false;
    const Integrity actual = of(algorithm, bytes);
    return std::memcmp(actual.digest, digest, length()) == 0;
}

std::string Integrity::display() const
{
    // Indexed by the enum's value, so the order must follow Algorithm.
    static constexpr std::string_view names[] = {"", "sha1", "sha256", "sha384", "sha512"};
    if (algorithm == Algorithm::none)
        return {};
    std::string encoded(base64::encoded_len(base64::standard, length()), '\0');
    const std::string_view text =
        base64::encode(base64::standard, encoded, {reinterpret_cast<const char*>(digest), length()});
    return std::string(names[static_cast<uint8_t>(algorithm)]) + "-" + std::string(text);
}

std::expected<ExtractResult, std::string> extract_tarball(const ExtractRequest& request)
{
    const std::string name(request.package_name);
    ExtractResult result;
    // Nothing of the tarball is read before its bytes are known to be the registry's.
    if (request.verify_integrity && request.expected.algorithm != Integrity::Algorithm::none) {
        if (!request.expected.matches(request.tarball))
            return std::unexpected("Integrity check failed for tarball: " + name);
        result.integrity = request.expected;
    } else {
        // With no expected hash, or checking switched off, the result still gets a digest: the
        // SHA-512 of the bytes as received.
        result.integrity = Integrity::of(Integrity::Algorithm::sha512, request.tarball);
    }

    std::optional<ByteList> tar = inflated(request.tarball);
    if (!tar)
        return std::unexpected("Failed to decompress the tarball of " + name);

    std::mt19937_64 random(std::random_device {}());
    char suffix[24];
    // A dot and 16 hex digits give each extraction its own staging name, even when two handle the
    // same package; with the final NUL that is 18 of the 24 bytes.
    std::snprintf(suffix, sizeof(suffix), ".%016llx", static_cast<unsigned long long>(random()));
    const std::string staging = std::string(request.temporary_path) + "/" + std::string(request.folder_name) + suffix;
    // mkdir fails on an existing path, so staging is a new, empty folder whenever this succeeds.
    if (::mkdir(staging.c_str(), 0755) != 0)
        return std::unexpected("Failed to create a folder for " + name + " in the temporary directory");
    // Defined only once the staging folder exists, since it deletes that folder. Errors from here
    // on go through it so that no partial package is left behind.
    auto fail = [&](std::string message) -> std::unexpected<std::string> {
        std::error_code ignored;
        std::filesystem::remove_all(staging, ignored);
        return std::unexpected(std::move(message));
    };

    if (std::string failure = write_entries(tar->view(), staging, name, result.json); !failure.empty())
        return fail(std::move(failure));

    const std::string destination = std::string(request.cache_path) + "/" + std::string(request.folder_name);
    std::error_code ignored;
    // A rename cannot replace a folder that has content, so an earlier copy of the package has to
    // go first.
    std::filesystem::remove_all(destination, ignored);
    if (::rename(staging.c_str(), destination.c_str()) != 0)
        return fail("Failed to move " + name + " into the cache: " + std::string(std::strerror(errno)));
    result.folder_path = destination;
    if (result.json)
        result.json_path = destination + "/package.json";
    return result;
}

std::optional<std::string> tarball_package_json(std::string_view tarball)
{
    std::optional<ByteList> tar = inflated(tarball);
    if (!tar)
        return std::nullopt;
    TarEntries entries(tar->view());
    TarEntry entry;
    while (entries.next(entry)) {
        // Only the part after the first slash counts: "package/package.json" matches whatever its
        // first folder is called, while "package/lib/package.json" does not. The first match ends
        // the walk.
        const size_t slash = entry.path.find('/');
        if ((entry.type == '0' || entry.type == '\0') && slash != std::string::npos && std::string_view(entry.path).substr(slash + 1) == "package.json")
            return std::string(entry.content);
    }
    return std::nullopt;
}

std::string unpack_tarball_into(std::string_view tarball, const std::string& destination, std::string_view name,
    std::optional<std::string>* package_json)
{
    std::optional<ByteList> tar = inflated(tarball);
    if (!tar)
        return "Failed to decompress " + std::string(name);
    // The whole archive is checked before anything is written into a folder that may hold files.
    std::optional<std::string> json;
    if (std::string failure = write_entries(tar->view(), destination, std::string(name), json, false); !failure.empty())
        return failure;
    std::error_code error;
    std::filesystem::create_directories(destination, error);
    if (error)
        return "Failed to create " + destination + ": " + error.message();
    // The same walk again, now writing. `package_json` receives what was found even if this pass
    // fails, but is left alone by the earlier returns.
    std::string failure = write_entries(tar->view(), destination, std::string(name), json);
    if (package_json)
        *package_json = std::move(json);
    return failure;
}

std::vector<std::string> tarball_entries_present(std::string_view tarball, const std::string& destination)
{
    std::vector<std::string> present;
    std::optional<ByteList> tar = inflated(tarball);
    // A tarball that cannot be inflated gives the same empty list as one with nothing present.
    if (!tar)
        return present;
    TarEntries entries(tar->view());
    TarEntry entry;
    while (entries.next(entry)) {
        const std::optional<std::string> inside = entry.path.starts_with('/') ? std::nullopt : tar::confined_path(entry.path);
        if (!inside)
            continue;
        struct stat status {};
        // lstat looks at the path itself, so a symbolic link counts as present even when its
        // target does not exist.
        if (::lstat((destination + "/" + *inside).c_str(), &status) != 0)
            continue;
        std::string shown = *inside;
        // The slash follows the archive's folder type, not what is on disk.
        if (entry.type == '5')
            shown += '/';
        // A linear search keeps the archive's order while dropping repeats.
        if (std::find(present.begin(), present.end(), shown) == present.end())
            present.push_back(std::move(shown));
    }
    return present;
}

} // namespace kiv::install
