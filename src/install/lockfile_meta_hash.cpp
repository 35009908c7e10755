/*
 * Builds one text from the lockfile's packages and scripts and hashes it with SHA-512/256. The
 * packages are sorted first, so the order they are stored in does not alter their part of the
 * text. has_meta_hash_changed replaces the stored digest as it compares, so a second call with the
 * same count on an unchanged lockfile answers false.
 */
#include "install/lockfile_meta_hash.h"

#include <algorithm>
#include <numeric>
#include <openssl/sha.h>
#include <vector>

namespace kiv::install {

namespace {

// These marker lines are part of the hashed bytes: changing a single character changes the digest
// of every lockfile with packages.
constexpr std::string_view hash_header = "\n-- BEGIN SHA512/256(`${alphabetize(name)}@${order(version)}`) --\n";
constexpr std::string_view scripts_header = "\n-- BEGIN SCRIPTS --\n";
constexpr std::string_view scripts_footer = "\n-- END SCRIPTS --\n";
constexpr std::string_view hash_footer = "-- END HASH--\n";

} // namespace

MetaHash generate_meta_hash(const Lockfile& lockfile, size_t package_count, std::string* printed)
{
    MetaHash digest {};
    // A count beyond the package list is cut to its size, so the ids below stay in range.
    package_count = std::min(package_count, lockfile.packages.size());
    if (package_count <= 1)
        return digest;
    const std::string_view buffer = lockfile.buffer();
    std::vector<uint32_t> ids(package_count - 1);
    std::iota(ids.begin(), ids.end(), 1u);
    // Names compare first, then resolutions, so several versions of one package still come out in
    // a fixed order.
    std::sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) {
        const std::string_view name_a = lockfile.packages[a].name.slice(buffer);
        const std::string_view name_b = lockfile.packages[b].name.slice(buffer);
        if (name_a != name_b)
            return name_a < name_b;
        return Resolution::order(lockfile.packages[a].resolution, buffer, lockfile.packages[b].resolution, buffer) < 0;
    });

    fmt::StringSink text;
    text.write(hash_header);
    for (uint32_t id : ids) {
        const Package& package = lockfile.packages[id];
        text.write(package.name.slice(buffer));
        text.write("@");
        package.resolution.display(buffer, text);
        text.write("\n");
    }
    // Looked up beforehand because the script header and footer are written only when some command
    // is not empty.
    bool any_script = false;
    for (const auto& list : lockfile.scripts) {
        for (const std::string& command : list)
            any_script = any_script || !command.empty();
    }
    if (any_script) {
        text.write(scripts_header);
        for (size_t i = 0; i < lockfile.scripts.size(); i++) {
            for (const std::string& command : lockfile.scripts[i]) {
                if (command.empty())
                    continue;
                text.write(PackageScripts::names[i]);
                text.write(": ");
                text.write(command);
                text.write("\n");
            }
        }
        text.write(scripts_footer);
    }
    text.write(hash_footer);
    // Hashed before the text is moved into `printed`, which leaves the sink's string unusable.
    SHA512_256(reinterpret_cast<const uint8_t*>(text.text.data()), text.text.size(), digest.data());
    if (printed != nullptr)
        *printed = std::move(text.text);
    return digest;
}

bool has_meta_hash_changed(Lockfile& lockfile, size_t package_count, std::string* printed)
{
    const MetaHash before = lockfile.meta_hash;
    lockfile.meta_hash = generate_meta_hash(lockfile, package_count, printed);
    return lockfile.meta_hash != before;
}

std::string meta_hash_text(const MetaHash& hash)
{
    static constexpr char upper[] = "0123456789ABCDEF";
    static constexpr char lower[] = "0123456789abcdef";
    std::string out;
    // 32 bytes give 64 digits, and three dashes make 67. A byte 0xAB is written "AB" in groups 0
    // and 2 and "ab" in groups 1 and 3.
    out.reserve(67);
    for (size_t group = 0; group < 4; group++) {
        if (group > 0)
            out += '-';
        const char* digits = group % 2 == 0 ? upper : lower;
        for (size_t i = group * 8; i < group * 8 + 8; i++) {
            out += digits[hash[i] >> 4];
            out += digits[hash[i] & 15];
        }
    }
    return out;
}

} // namespace kiv::install
