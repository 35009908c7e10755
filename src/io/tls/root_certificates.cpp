/*
 * Gathers root certificates as DER strings from PEM text on disk, and turns DER back into PEM. For
 * the system roots, find_sources picks a file and directories from the environment or a fixed path
 * list, and load reads them, decodes the blocks and drops duplicates. The extra roots come from a
 * separate file named in the environment, through the same PEM decoder. Both lists are built on
 * first use and kept for the life of the process, and they are not merged here.
 */
#include "io/tls/root_certificates.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include "base/base64.h"

namespace kiv::root_certificates {

namespace {

constexpr std::string_view begin_marker = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view end_marker = "-----END CERTIFICATE-----";

// Debian and Ubuntu first; then Fedora/RHEL, openSUSE, Alpine and the extracted Fedora trust store.
constexpr const char* bundle_paths[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/ssl/cert.pem",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
};

// Certificate files are small; anything larger than this is not a certificate store.
constexpr size_t max_file_size = 64u << 20;

// `regular_only`: anything but a regular file is refused before reading (opened without blocking, so
// that a FIFO among a directory's entries cannot stall the start).
bool read_file(const std::string& path, std::string& out, bool regular_only)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
    if (fd < 0)
        return false;
    // The check runs on the open descriptor rather than the path, so the file tested is the one
    // read below.
    if (regular_only) {
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return false;
        }
    }
    out.clear();
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // Tested before appending, so `out` never grows past the limit. On failure it may still
        // hold the part already read, which callers must ignore.
        if (out.size() + static_cast<size_t>(n) > max_file_size) {
            ok = false;
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

// Follows symbolic links, so a link to a readable regular file counts.
bool is_regular_file(const std::string& path)
{
    return ::access(path.c_str(), R_OK) == 0 && [&] {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return false;
        struct stat st;
        bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        ::close(fd);
        return regular;
    }();
}

}  // namespace

// Scans for marker pairs and ignores text outside them, such as comments between certificates. The
// result is only base64-decoded: whether the bytes form a valid certificate is not checked here.
std::vector<std::string> der_certificates_from_pem(std::string_view pem)
{
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = pem.find(begin_marker, at)) != std::string_view::npos) {
        size_t body = at + begin_marker.size();
        size_t end = pem.find(end_marker, body);
        // A block without its end marker ends the scan; certificates found before it are kept.
        if (end == std::string_view::npos)
            break;
        std::string_view text = pem.substr(body, end - body);
        // Room for three bytes per four characters, plus three for a remainder lost in the
        // division. Line breaks count too, so it errs on the large side: 66 characters give 16 * 3
        // + 3 = 51 bytes. It is cut to the written length below.
        std::string der(text.size() / 4 * 3 + 3, '\0');
        Base64Decoded decoded = base64_decode_into(std::span(reinterpret_cast<uint8_t*>(der.data()), der.size()), text);
        // A block that fails to decode or is empty is skipped without giving up the ones after it.
        if (decoded.result == Base64Result::success && decoded.written) {
            der.resize(decoded.written);
            out.push_back(std::move(der));
        }
        at = end + end_marker.size();
    }
    return out;
}

// Takes the environment lookup as a parameter. A non-empty SSL_CERT_FILE replaces the path search
// without being tested here, so a wrong name does not fall back to the system bundle.
Sources find_sources(const char* (*getenv)(const char*))
{
    Sources sources;
    if (const char* file = getenv("SSL_CERT_FILE"); file && *file)
        sources.file = file;
    else {
        for (const char* path : bundle_paths) {
            if (is_regular_file(path)) {
                sources.file = path;
                break;
            }
        }
    }
    // The default directory only mirrors the bundle (hash-named links), so it is read only when named.
    if (const char* dirs = getenv("SSL_CERT_DIR"); dirs && *dirs) {
        std::string_view list(dirs);
        while (!list.empty()) {
            size_t colon = list.find(':');
            // Without a colon the count is npos, which takes the rest of the list. Empty entries
            // are dropped: "/a::/b" gives "/a" and "/b".
            std::string_view one = list.substr(0, colon);
            if (!one.empty())
                sources.directories.emplace_back(one);
            if (colon == std::string_view::npos)
                break;
            list.remove_prefix(colon + 1);
        }
    }
    return sources;
}

// Keeps first-seen order, the file before the directories. Sources that cannot be read are passed
// over silently, so the result may be empty.
std::vector<std::string> load(const Sources& sources)
{
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    std::string text;
    auto add_file = [&](const std::string& path, bool regular_only) {
        if (!read_file(path, text, regular_only))
            return;
        for (std::string& der : der_certificates_from_pem(text)) {
            // The set receives a copy, which leaves `der` intact to be moved into the result.
            if (seen.insert(der).second)
                out.push_back(std::move(der));
        }
    };
    if (!sources.file.empty())
        add_file(sources.file, false);
    for (const std::string& directory : sources.directories) {
        DIR* dir = ::opendir(directory.c_str());
        if (!dir)
            continue;
        std::vector<std::string> names;
        while (struct dirent* entry = ::readdir(dir)) {
            // Leaves out "." and ".." along with hidden files.
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
        // readdir promises no order; sorting keeps the result the same from run to run.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            add_file(directory + "/" + name, true);
    }
    return out;
}

const std::vector<std::string>& system_roots()
{
    // Initialised once, even with several threads calling, so later changes to the environment or
    // the files go unnoticed.
    static const std::vector<std::string> roots = load(find_sources([](const char* name) -> const char* { return std::getenv(name); }));
    return roots;
}

std::string pem_of_der(std::string_view der)
{
    std::string encoded(base64::encoded_len(base64::standard, der.size()), '\0');
    std::string_view text = base64::encode(base64::standard, encoded, der);
    std::string pem = "-----BEGIN CERTIFICATE-----\n";
    // Lines of 64 characters, the last one shorter: 136 characters become lines of 64, 64 and 8.
    for (size_t offset = 0; offset < text.size(); offset += 64) {
        pem.append(text.substr(offset, 64));
        pem += '\n';
    }
    pem += "-----END CERTIFICATE-----\n";
    return pem;
}

// An unset or empty variable gives an empty list without a warning. Any warning appears at most
// once, since the initialiser runs once.
const std::vector<std::string>& extra_roots()
{
    static const std::vector<std::string> roots = [] {
        std::vector<std::string> list;
        const char* path = std::getenv("NODE_EXTRA_CA_CERTS");
        if (!path || !*path)
            return list;
        std::string text;
        // Stays empty on success; any text here triggers the warning below.
        std::string failure;
        if (FILE* file = std::fopen(path, "rb")) {
            char chunk[8192];
            size_t n;
            while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
                text.append(chunk, n);
            std::fclose(file);
            list = der_certificates_from_pem(text);
            if (list.empty())
                failure = "no certificates found";
        } else {
            // In the words of node's OpenSSL: the system library's error packs errno.
            char code[32];
            // The top bit marks a system error and the low bits carry errno: ENOENT, 2 on Linux,
            // prints as "error:80000002:system library::" followed by its message.
            std::snprintf(code, sizeof code, "error:%08X:system library::", 0x80000000u | unsigned(errno));
            failure = std::string(code) + std::strerror(errno);
        }
        if (!failure.empty()) {
            std::string message = std::string("Warning: Ignoring extra certs from `") + path + "`, load failed: " + failure + "\n";
            (void)!::write(2, message.data(), message.size());
        }
        return list;
    }();
    return roots;
}

}  // namespace kiv::root_certificates
