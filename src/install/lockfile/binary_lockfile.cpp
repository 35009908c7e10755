/*
 * Writes a `Lockfile` as one binary image and loads such an image back, checking it on the way.
 * Both directions keep one order: header, format, meta hash, end offset, package columns, six
 * array sections, a zero, then optional tagged blocks. `Image` appends bytes and fills in each
 * begin and end once they are known, and `Stream` follows those bounds, so the writer, the reader
 * and the width constants have to change together. The string pool is the last of the six
 * sections, and texts can be looked up only after it is loaded. Range checks and the naming of
 * patches close the load.
 */
#include "install/lockfile/binary_lockfile.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "install/lockfile_meta_hash.h"
#include "install/name_hash.h"

namespace kiv::install {

namespace {

// The reader jumps straight to a section's begin and does not compare these lines. Their length
// still counts, because it decides where the elements start.
constexpr std::string_view tree_marker = "\n<install.lockfile.Tree> 20 sizeof, 4 alignof\n";
constexpr std::string_view u32_marker = "\n<u32> 4 sizeof, 4 alignof\n";
constexpr std::string_view dependency_marker = "\n<[26]u8> 26 sizeof, 1 alignof\n";
constexpr std::string_view external_string_marker = "\n<semver.ExternalString.ExternalString> 16 sizeof, 8 alignof\n";
constexpr std::string_view byte_marker = "\n<u8> 1 sizeof, 1 alignof\n";
constexpr std::string_view u64_marker = "\n<u64> 8 sizeof, 8 alignof\n";
constexpr std::string_view version_marker = "\n<semver.Version.Version> 56 sizeof, 8 alignof\n";
constexpr std::string_view string_marker = "\n<semver.String> 8 sizeof, 1 alignof\n";
constexpr std::string_view patched_marker = "\n<install.lockfile.PatchedDep> 24 sizeof, 8 alignof\n";

// Stands in a section's begin and end until both are known. The reader refuses it in either field,
// so a section whose bounds were left unfilled does not load.
constexpr uint64_t placeholder = 0xDEADBEEF;
// Origin 1, gap 1, cpu 2, os 2, gap 2, id 4, man_dir 8, algorithm 1, digest 64, install-script
// state 1 and 2 closing zeros make 88.
constexpr size_t meta_width = 88;
// The tag, three zero bytes, then two 8-byte slots: 1 + 3 + 8 + 8.
constexpr size_t bin_width = 20;
// Six 8-byte strings and the `filled` byte: 6 * 8 + 1.
constexpr size_t scripts_width = 49;
// Name 8, name hash 8, behavior 1, version tag 1, literal 8. The records are packed, so the hash
// of a record may sit at an odd address and is copied out rather than read in place.
constexpr size_t dependency_width = 26;
// The patch path, seven zero bytes, a flag byte set while the patch file's hash is unknown, the hash.
constexpr size_t patched_width = 24;
// These follow the recorded end offset and so are no part of the content the reader walks.
constexpr size_t trailing_zeros = 144;

// Values of these types are copied to and from the file as raw bytes, so a change of size would
// change the format. The assertion stops the build before that happens.
static_assert(sizeof(semver::Version) == 56 && sizeof(semver::String) == 8 && sizeof(Resolution) == 72);

// Appends to a caller's string, which has to outlive it. Numbers go out in the machine's own byte
// order, and `Stream` copies them back the same way. Offsets and padding are counted from the
// start of that string, so the file header has to be its first byte for the offsets to hold on
// reading.
class Image {
public:
    explicit Image(std::string& out) : m_out(out) {}

    size_t size() const { return m_out.size(); }
    void bytes(const void* data, size_t length) { m_out.append(static_cast<const char*>(data), length); }
    void zeros(size_t count) { m_out.append(count, '\0'); }
    // The template argument sets how many bytes are written, so callers name it instead of letting
    // it follow from the expression.
    template <typename T> void value(T v) { bytes(&v, sizeof(T)); }
    // Overwrites bytes already written and does not grow the string; `at` plus the value's size
    // has to lie within it.
    template <typename T> void patch(size_t at, T v) { std::memcpy(m_out.data() + at, &v, sizeof(T)); }
    // The outer remainder makes a size that is already a multiple of 8 add nothing: 243 gets 5
    // zeros, 248 gets none.
    void pad_to_8() { zeros((8 - m_out.size() % 8) % 8); }

    // One array section: begin and end, the marker line, padding when there are elements, the
    // elements written by `fill`.
    template <typename Fill> void section(std::string_view marker, size_t count, Fill&& fill)
    {
        // Only the position of the two fields is kept, not a pointer, since the appends that
        // follow may move the string's storage.
        const size_t fields = size();
        value<uint64_t>(placeholder);
        value<uint64_t>(placeholder);
        bytes(marker.data(), marker.size());
        // Eight is the largest alignment the sections ask for, so one padding rule serves them
        // all. With two u64 values and the fields at 200, the 27-byte marker ends at 243, the
        // elements begin at 248 and end at 264. An empty section gets no padding, and the reader
        // accepts it because it tests alignment only when begin and end differ.
        if (count > 0)
            pad_to_8();
        const size_t begin = size();
        fill();
        patch<uint64_t>(fields, begin);
        // The end is the size after `fill`, so `fill` has to write exactly count times the element
        // width; the reader derives the count from these two bounds and does not get it stored.
        patch<uint64_t>(fields + 8, size());
    }

private:
    std::string& m_out;
};

// Field by field, 26 bytes in all, in the order `read_dependencies` takes them apart. Only the
// literal text of the version is kept along with its tag.
void write_dependency(Image& image, const Dependency& dependency)
{
    image.bytes(dependency.name.bytes, 8);
    image.value<uint64_t>(dependency.name_hash);
    image.value<uint8_t>(dependency.behavior.bits);
    image.value<uint8_t>(static_cast<uint8_t>(dependency.version.tag));
    image.bytes(dependency.version.literal.bytes, 8);
}

void write_meta(Image& image, const PackageMeta& meta)
{
    // Starting from zeros keeps the gaps between fields the same from run to run, where copying
    // the struct could carry over stray padding bytes.
    uint8_t record[meta_width] = {};
    record[0] = static_cast<uint8_t>(meta.origin);
    std::memcpy(record + 2, &meta.cpu, 2);
    std::memcpy(record + 4, &meta.os, 2);
    std::memcpy(record + 8, &meta.id, 4);
    std::memcpy(record + 12, meta.man_dir.bytes, 8);
    // The digest field takes 64 bytes whatever the algorithm, so the column keeps one width.
    record[20] = static_cast<uint8_t>(meta.integrity.algorithm);
    std::memcpy(record + 21, meta.integrity.digest, 64);
    record[85] = static_cast<uint8_t>(meta.has_install_script);
    image.bytes(record, sizeof(record));
}

void write_bin(Image& image, const PackageBin& bin)
{
    uint8_t record[bin_width] = {};
    record[0] = static_cast<uint8_t>(bin.tag);
    // A map's offset and length share bytes 4 to 11 with the first string of the other kinds, so
    // the tag decides how they are read. A map of three commands at offset 10 is stored as 10 and
    // 6, two external strings per command.
    if (bin.tag == PackageBin::Tag::map) {
        std::memcpy(record + 4, &bin.map.offset, 4);
        std::memcpy(record + 8, &bin.map.length, 4);
    } else if (bin.tag != PackageBin::Tag::none) {
        std::memcpy(record + 4, bin.first.bytes, 8);
        if (bin.tag == PackageBin::Tag::named_file)
            std::memcpy(record + 12, bin.second.bytes, 8);
    }
    image.bytes(record, sizeof(record));
}

} // namespace

// Appends the whole image to `out`. The ranges and ids of the lockfile are written as they stand,
// without the checks that `read_binary_lockfile` makes, so the caller has to hand over consistent
// lists.
void write_binary_lockfile(const Lockfile& lockfile, std::string& out)
{
    const size_t count = lockfile.packages.size();
    // An estimate that only saves reallocations. A package takes 8 + 8 + 72 + 8 + 8 + 88 + 20 + 49
    // = 261 bytes, a dependency 26 plus 4 for its resolution, and 1024 is room for headers and
    // markers.
    out.reserve(out.size() + 1024 + count * 261 + lockfile.dependencies.size() * 30 + lockfile.buffer().size());
    Image image(out);
    image.bytes(binary_lockfile_header.data(), binary_lockfile_header.size());
    image.value<uint32_t>(3);
    image.bytes(lockfile.meta_hash.data(), lockfile.meta_hash.size());
    // The end offset is known only after the tagged blocks, so its place is kept here and filled
    // in near the end.
    const size_t end_offset_field = image.size();
    image.value<uint64_t>(0);

    // Package count, alignment and number of columns. The reader accepts only 8 as the alignment,
    // and 7 or 8 columns, the seventh-only form having no scripts.
    image.value<uint64_t>(count);
    image.value<uint64_t>(8);
    image.value<uint64_t>(8);
    const size_t range_fields = image.size();
    image.value<uint64_t>(0);
    image.value<uint64_t>(0);
    image.pad_to_8();
    const size_t columns_begin = image.size();
    // Packages are stored by column: all names, then all hashes, and so on. The reader finds each
    // column by adding up the widths of those before it, so the loops must keep the order of its
    // `widths` table.
    for (const Package& package : lockfile.packages)
        image.bytes(package.name.bytes, 8);
    for (const Package& package : lockfile.packages)
        image.value<uint64_t>(package.name_hash);
    for (const Package& package : lockfile.packages) {
        // All 72 bytes of the resolution go out at once, with the tag in the first byte; a format
        // 3 load copies them back the same way.
        const Resolution stored = package.resolution.copy();
        image.bytes(&stored, sizeof(stored));
    }
    for (const Package& package : lockfile.packages) {
        image.value<uint32_t>(package.dependencies.offset);
        image.value<uint32_t>(package.dependencies.length);
    }
    for (const Package& package : lockfile.packages) {
        image.value<uint32_t>(package.resolutions.offset);
        image.value<uint32_t>(package.resolutions.length);
    }
    for (const Package& package : lockfile.packages)
        write_meta(image, package.meta);
    for (const Package& package : lockfile.packages)
        write_bin(image, package.bin);
    // The flag keeps apart a package whose scripts were looked at and found empty from one whose
    // scripts were not filled in, as the strings alone look alike.
    for (const Package& package : lockfile.packages) {
        for (const semver::String& script : package.scripts.scripts)
            image.bytes(script.bytes, 8);
        image.value<uint8_t>(package.scripts.filled ? 1 : 0);
    }
    // The range covers the columns alone, without the padding before them, and its end is where
    // the reader looks for the first section.
    image.patch<uint64_t>(range_fields, columns_begin);
    image.patch<uint64_t>(range_fields + 8, image.size());

    // The six sections from here to the string pool carry no names. The reader knows them only by
    // their order, so none may be left out, even when empty.
    image.section(tree_marker, lockfile.trees.size(), [&] {
        for (const Tree& tree : lockfile.trees) {
            image.value<uint32_t>(tree.id);
            image.value<uint32_t>(tree.dependency_id);
            image.value<uint32_t>(tree.parent);
            image.value<uint32_t>(tree.dependencies.offset);
            image.value<uint32_t>(tree.dependencies.length);
        }
    });
    image.section(u32_marker, lockfile.hoisted_dependencies.size(),
        [&] { image.bytes(lockfile.hoisted_dependencies.data(), lockfile.hoisted_dependencies.size() * 4); });
    // One package id per dependency, in the order of the dependency list. Packages own ranges of
    // both lists.
    image.section(u32_marker, lockfile.resolutions.size(),
        [&] { image.bytes(lockfile.resolutions.data(), lockfile.resolutions.size() * 4); });
    image.section(dependency_marker, lockfile.dependencies.size(), [&] {
        for (const Dependency& dependency : lockfile.dependencies)
            write_dependency(image, dependency);
    });
    image.section(external_string_marker, lockfile.external_strings.size(),
        [&] { image.bytes(lockfile.external_strings.data(), lockfile.external_strings.size() * 16); });
    // The pool is written whole and in its present order, because strings elsewhere in the image
    // refer to places in it.
    const std::string_view strings = lockfile.buffer();
    image.section(byte_marker, strings.size(), [&] { image.bytes(strings.data(), strings.size()); });
    // The reader demands this zero after the pool, which shows that the walk through the sections
    // ended where it should.
    image.value<uint64_t>(0);

    // Hashes and values are stored as parallel arrays. Walking the same unchanged map twice gives
    // the same order, which is what keeps each hash with its version. Paths travel inside this
    // block and are thus written only when there is some version; the reader also takes paths from
    // the workspace packages themselves.
    if (!lockfile.workspace_versions.empty()) {
        image.bytes("wOrKsPaC", 8);
        image.section(u64_marker, lockfile.workspace_versions.size(), [&] {
            for (const auto& [hash, version] : lockfile.workspace_versions)
                image.value<uint64_t>(hash);
        });
        image.section(version_marker, lockfile.workspace_versions.size(), [&] {
            for (const auto& [hash, version] : lockfile.workspace_versions)
                image.bytes(&version, sizeof(version));
        });
        image.section(u64_marker, lockfile.workspace_paths.size(), [&] {
            for (const auto& [hash, path] : lockfile.workspace_paths)
                image.value<uint64_t>(hash);
        });
        image.section(string_marker, lockfile.workspace_paths.size(), [&] {
            for (const auto& [hash, path] : lockfile.workspace_paths)
                image.bytes(path.bytes, 8);
        });
    }
    // Three states are kept apart: no list writes nothing, an empty list writes a bare tag, and a
    // filled list writes a tag with the hashes. The names are not stored, so a loaded list holds
    // hashes with empty names.
    if (lockfile.trusted_dependencies) {
        if (lockfile.trusted_dependencies->empty()) {
            image.bytes("eMpTrUsT", 8);
        } else {
            image.bytes("tRuStEDd", 8);
            image.section(u32_marker, lockfile.trusted_dependencies->size(), [&] {
                for (const auto& [hash, name] : *lockfile.trusted_dependencies)
                    image.value<uint32_t>(hash);
            });
        }
    }
    // The name hash goes out twice, once in the key array and once in each record. On loading, the
    // key array wins.
    if (!lockfile.overrides.empty()) {
        image.bytes("oVeRriDs", 8);
        image.section(u64_marker, lockfile.overrides.size(), [&] {
            for (const Dependency& dependency : lockfile.overrides)
                image.value<uint64_t>(dependency.name_hash);
        });
        image.section(dependency_marker, lockfile.overrides.size(), [&] {
            for (const Dependency& dependency : lockfile.overrides)
                write_dependency(image, dependency);
        });
    }
    if (!lockfile.patched_dependencies.empty()) {
        // Sorted by key so that the same patches always give the same bytes.
        std::vector<std::pair<uint64_t, const PatchedDependency*>> patched;
        patched.reserve(lockfile.patched_dependencies.size());
        for (const auto& [hash, patch] : lockfile.patched_dependencies)
            patched.emplace_back(hash, &patch);
        std::sort(patched.begin(), patched.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        image.bytes("pAtChEdD", 8);
        image.section(u64_marker, patched.size(), [&] {
            for (const auto& [hash, patch] : patched)
                image.value<uint64_t>(hash);
        });
        image.section(patched_marker, patched.size(), [&] {
            for (const auto& [hash, patch] : patched) {
                uint8_t record[patched_width] = {};
                std::memcpy(record, patch->path.bytes, 8);
                // The flag is inverted: 1 means there is no hash. This keeps a real content hash
                // of 0 distinct from a missing one, which also stores 0 in the last eight bytes.
                record[15] = patch->content_hash ? 0 : 1;
                const uint64_t content_hash = patch->content_hash.value_or(0);
                std::memcpy(record + 16, &content_hash, 8);
                image.bytes(record, sizeof(record));
            }
        });
    }
    if (!lockfile.catalogs.empty()) {
        // The default catalog's entries, the other catalogs' names, then each one's entries.
        const Lockfile::Catalog* default_catalog = nullptr;
        std::vector<const Lockfile::Catalog*> named;
        for (const Lockfile::Catalog& catalog : lockfile.catalogs) {
            // The default catalog is told by its empty name, which has to be looked up in the
            // pool.
            if (catalog.name.slice(strings).empty())
                default_catalog = &catalog;
            else
                named.push_back(&catalog);
        }
        // A missing default catalog still writes its two sections, empty, because the reader
        // expects them before the list of names.
        static const std::vector<Dependency> no_entries;
        auto entries = [&](const Lockfile::Catalog* catalog) -> const std::vector<Dependency>& {
            return catalog != nullptr ? catalog->entries : no_entries;
        };
        auto write_entries = [&](const std::vector<Dependency>& list) {
            image.section(string_marker, list.size(), [&] {
                for (const Dependency& dependency : list)
                    image.bytes(dependency.name.bytes, 8);
            });
            image.section(dependency_marker, list.size(), [&] {
                for (const Dependency& dependency : list)
                    write_dependency(image, dependency);
            });
        };
        image.bytes("cAtAlOgS", 8);
        write_entries(entries(default_catalog));
        // The names precede the entries, so that the reader knows how many pairs of sections
        // follow and whose they are.
        image.section(string_marker, named.size(), [&] {
            for (const Lockfile::Catalog* catalog : named)
                image.bytes(catalog->name.bytes, 8);
        });
        for (const Lockfile::Catalog* catalog : named)
            write_entries(catalog->entries);
    }
    image.bytes("cNfGvRsN", 8);
    // An unset version, 2, is stored as 1, so a lockfile written without one comes back with 1.
    image.value<uint64_t>(lockfile.config_version == 0 ? 0 : 1);
    // Has to run before the closing zeros are added, since the reader takes this offset as the end
    // of the tagged blocks.
    image.patch<uint64_t>(end_offset_field, image.size());
    image.zeros(trailing_zeros);
}

namespace {

// A cursor over the file's bytes, which it does not own. `read` checks its bounds, while `at` does
// not: callers use `at` only with offsets they have already checked.
class Stream {
public:
    explicit Stream(std::string_view bytes) : m_bytes(bytes) {}

    size_t pos = 0;
    size_t size() const { return m_bytes.size(); }
    size_t remaining() const { return m_bytes.size() - pos; }
    const char* at(size_t offset) const { return m_bytes.data() + offset; }
    template <typename T> bool read(T& out)
    {
        // A failed read moves nothing and leaves `out` as it was. The subtraction in `remaining`
        // relies on `pos` never passing the size.
        if (remaining() < sizeof(T))
            return false;
        std::memcpy(&out, m_bytes.data() + pos, sizeof(T));
        pos += sizeof(T);
        return true;
    }

    struct Section {
        size_t begin = 0;
        size_t count = 0;
    };
    // One array section's bounds; the marker and padding are skipped unread.
    std::string section(size_t width, size_t alignment, Section& out)
    {
        const size_t field = pos;
        uint64_t begin = 0;
        uint64_t end = 0;
        if (!read(begin))
            return "EndOfStream";
        // A begin before the section's own fields is refused. Together with the check on the end,
        // this means the cursor cannot move backwards or beyond the file.
        if (begin == 0 || begin == placeholder || begin < field)
            return "CorruptLockfile";
        if (!read(end))
            return "EndOfStream";
        if (end == 0 || end == placeholder || end < begin || end > size())
            return "CorruptLockfile";
        pos = end;
        out = {static_cast<size_t>(begin), 0};
        // Returns ahead of the alignment test because an empty section is written without padding
        // and may begin anywhere.
        if (begin == end)
            return {};
        // A length that is no whole number of elements is refused: for width 26, 78 bytes give 3
        // elements and 80 bytes fail.
        if ((end - begin) % width != 0 || begin % alignment != 0)
            return "CorruptLockfile";
        out.count = (end - begin) / width;
        return {};
    }

private:
    std::string_view m_bytes;
};

// Lists the known values one by one instead of testing a range, so a new resolution tag has to be
// added here before files that hold it will load.
bool valid_resolution_tag(uint8_t tag)
{
    switch (static_cast<ResolutionTag>(tag)) {
    case ResolutionTag::uninitialized: case ResolutionTag::root: case ResolutionTag::npm: case ResolutionTag::folder:
    case ResolutionTag::local_tarball: case ResolutionTag::github: case ResolutionTag::git: case ResolutionTag::symlink:
    case ResolutionTag::workspace: case ResolutionTag::remote_tarball: case ResolutionTag::single_file_module:
        return true;
    }
    return false;
}

// Accepts 1 to 256 characters of letters, digits, '-', '.' and '_', without a leading '-'. So
// "v1.2.3" passes and "feature/x" does not. Empty text is refused here, though the loader skips
// packages that have none.
bool valid_git_ref(std::string_view ref)
{
    if (ref.empty() || ref.size() > 256 || ref[0] == '-' || ref == "." || ref == "..")
        return false;
    return ref.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._") == std::string_view::npos;
}

// The file keeps only the hash of each patch's "name@version" (or "name") key; the text is found
// again among the packages it names. A patch that names none is dropped, so that the install
// compares package.json's patches with what the lockfile can stand for and records them anew.
void name_patched_dependencies(Lockfile& lockfile)
{
    if (lockfile.patched_dependencies.empty())
        return;
    std::unordered_map<uint64_t, std::string> key_of;
    fmt::StringSink text;
    for (const Package& package : lockfile.packages) {
        const std::string_view buffer = lockfile.buffer();
        const std::string_view name = package.name.slice(buffer);
        text.text.assign(name);
        if (lockfile.patched_dependencies.contains(package_name_hash(name)))
            key_of.try_emplace(package_name_hash(name), name);
        text.text += '@';
        // A workspace package's resolution holds its path, so its version comes from the workspace
        // table. Without an entry there, the text stays "name@".
        if (package.resolution.tag == ResolutionTag::workspace) {
            if (auto version = lockfile.workspace_versions.find(package.name_hash); version != lockfile.workspace_versions.end())
                version->second.display(buffer, text);
        } else {
            package.resolution.display(buffer, text);
        }
        // The first package that gives a hash supplies the text; later ones with the same hash
        // change nothing.
        if (const uint64_t hash = package_name_hash(text.text); lockfile.patched_dependencies.contains(hash))
            key_of.try_emplace(hash, text.text);
    }
    // Must come before the loop below, which looks up each remaining hash and counts on finding
    // it.
    std::erase_if(lockfile.patched_dependencies, [&](const auto& entry) { return !key_of.contains(entry.first); });
    for (auto& [hash, patch] : lockfile.patched_dependencies) {
        // The writer's pool already holds the key when it did not fit inline.
        const std::string& key = key_of[hash];
        // Fetched anew in each round, as an append in the round before may have moved the pool.
        const std::string_view buffer = lockfile.buffer();
        // Short keys live inside the string value itself and need no place in the pool, so the
        // search is made only for longer ones. One found there is pointed to, not added again.
        const size_t at = semver::String::fits_inline(key) ? std::string_view::npos : buffer.find(key);
        patch.key = at != std::string_view::npos ? semver::String::init(buffer, buffer.substr(at, key.size())) : lockfile.strings.append(key);
    }
}

} // namespace

// Success is an empty `error`. On failure the lockfile keeps whatever had been read by then, so
// callers must not use it. The steps depend on each other: widths need the format, catalogs need
// the pool, and the naming of patches needs packages, workspace versions and pool together.
BinaryLockfileLoad read_binary_lockfile(std::string_view bytes, Lockfile& lockfile)
{
    BinaryLockfileLoad result;
    // Starts from an empty lockfile, so nothing from an earlier load mixes in and the pool's
    // offsets begin at zero.
    lockfile = Lockfile {};
    auto failed = [&](std::string error) {
        result.error = std::move(error);
        return result;
    };
    if (bytes.size() < binary_lockfile_header.size() || bytes.substr(0, binary_lockfile_header.size()) != binary_lockfile_header)
        return failed("InvalidLockfile");
    Stream stream(bytes);
    stream.pos = binary_lockfile_header.size();
    uint32_t format = 0;
    if (!stream.read(format))
        return failed("EndOfStream");
    // Only formats 2 and 3 go on from here, so the code below tells them apart with a single test.
    if (format > 3)
        return failed("Unexpected lockfile version");
    if (format < 2)
        return failed("Outdated lockfile version");
    result.older_format = format == 2;
    // A file that ends inside the hash gives up what it has, and the read of the end offset then
    // reports the failure.
    const size_t hash_bytes = std::min<size_t>(32, stream.remaining());
    std::memcpy(lockfile.meta_hash.data(), stream.at(stream.pos), hash_bytes);
    stream.pos += hash_bytes;
    uint64_t end_offset = 0;
    if (!stream.read(end_offset))
        return failed("EndOfStream");
    // Catches a file cut short before anything larger is read. Bytes past the end offset are
    // allowed, as the writer adds zeros there.
    if (end_offset > bytes.size())
        return failed("Lockfile is missing data");

    uint64_t count = 0, alignment = 0, columns = 0, begin = 0, end = 0;
    if (!stream.read(count) || !stream.read(alignment) || !stream.read(columns) || !stream.read(begin) || !stream.read(end))
        return failed("EndOfStream");
    // Ids run up to count - 1, so this limit keeps every real package id below
    // `unresolved_package_id`.
    if (count > 0xFFFFFFFEu)
        return failed("Lockfile validation failed: list is impossibly long");
    if (alignment != 8)
        return failed("Lockfile validation failed: alignment mismatch");
    if (columns != 7 && columns != 8)
        return failed("Lockfile validation failed: unexpected number of package fields");
    if (end < begin || begin > end_offset || end > end_offset)
        return failed("Lockfile validation failed: invalid package list range");
    const size_t resolution_width = format == 2 ? 64 : 72;
    // With two packages in format 3 and begin at 120, the columns start at 120, 136, 152, 296,
    // 312, 328, 504 and 544, and the last ends at 642.
    const size_t widths[8] = {8, 8, resolution_width, 8, 8, meta_width, bin_width, scripts_width};
    size_t column_at[8];
    size_t offset = static_cast<size_t>(begin);
    for (size_t c = 0; c < 8; c++) {
        column_at[c] = offset;
        // Seven columns mean there is no scripts column. Its start is set but not read.
        if (c == 7 && columns == 7)
            break;
        // Compared with the space left rather than added to the offset, so the offset stays at or
        // below `end` and the subtraction cannot wrap. A count below 2^32 times a width of at most
        // 88 fits in 64 bits.
        if (count * widths[c] > end - offset)
            return failed("Lockfile validation failed: invalid package list range");
        offset += count * widths[c];
    }
    // Comes after the width checks, so memory is taken only for packages whose columns the file
    // really has room for.
    lockfile.packages.resize(count);
    for (size_t i = 0; i < count; i++) {
        Package& package = lockfile.packages[i];
        std::memcpy(package.name.bytes, stream.at(column_at[0] + i * 8), 8);
        std::memcpy(&package.name_hash, stream.at(column_at[1] + i * 8), 8);
        const char* resolution = stream.at(column_at[2] + i * resolution_width);
        // Checked before the copy, because the raw copy in the format 3 branch brings the tag
        // along with the rest.
        if (!valid_resolution_tag(static_cast<uint8_t>(resolution[0])))
            return failed("Lockfile validation failed: invalid resolution tag");
        if (format == 3) {
            std::memcpy(static_cast<void*>(&package.resolution), resolution, 72);
        } else {
            package.resolution.tag = static_cast<ResolutionTag>(resolution[0]);
            if (package.resolution.tag == ResolutionTag::npm) {
                // Format 2 kept 32-bit version numbers.
                NpmResolution& npm = package.resolution.value.npm;
                uint32_t numbers[3];
                std::memcpy(npm.url.bytes, resolution + 8, 8);
                std::memcpy(numbers, resolution + 16, 12);
                npm.version.major = numbers[0];
                npm.version.minor = numbers[1];
                npm.version.patch = numbers[2];
                std::memcpy(&npm.version.tag, resolution + 28, 32);
            } else {
                std::memcpy(package.resolution.value.bytes, resolution + 8, 56);
            }
        }
        std::memcpy(&package.dependencies, stream.at(column_at[3] + i * 8), 8);
        std::memcpy(&package.resolutions, stream.at(column_at[4] + i * 8), 8);
        const uint8_t* meta = reinterpret_cast<const uint8_t*>(stream.at(column_at[5] + i * meta_width));
        // Origin and install-script state must be 0 to 2, or the load fails. An unknown integrity
        // algorithm is milder: a value above 4 becomes 0 and loading goes on.
        if (meta[0] > 2 || meta[85] > 2)
            return failed("Lockfile validation failed: invalid package meta");
        package.meta.origin = static_cast<PackageMeta::Origin>(meta[0]);
        std::memcpy(&package.meta.cpu, meta + 2, 2);
        std::memcpy(&package.meta.os, meta + 4, 2);
        std::memcpy(&package.meta.id, meta + 8, 4);
        std::memcpy(package.meta.man_dir.bytes, meta + 12, 8);
        package.meta.integrity.algorithm = static_cast<Integrity::Algorithm>(meta[20] <= 4 ? meta[20] : 0);
        std::memcpy(package.meta.integrity.digest, meta + 21, 64);
        package.meta.has_install_script = static_cast<PackageMeta::InstallScript>(meta[85]);
        // One package with an unknown state is enough to set this for the whole lockfile.
        result.install_script_unknown = result.install_script_unknown || meta[85] == 0;
        const uint8_t* bin = reinterpret_cast<const uint8_t*>(stream.at(column_at[6] + i * bin_width));
        if (bin[0] > 4)
            return failed("Lockfile validation failed: invalid bin tag");
        package.bin.tag = static_cast<PackageBin::Tag>(bin[0]);
        if (package.bin.tag == PackageBin::Tag::map) {
            std::memcpy(&package.bin.map.offset, bin + 4, 4);
            std::memcpy(&package.bin.map.length, bin + 8, 4);
        } else {
            std::memcpy(package.bin.first.bytes, bin + 4, 8);
            std::memcpy(package.bin.second.bytes, bin + 12, 8);
        }
        // Without the column the scripts stay empty and `filled` stays false, which marks them as
        // not recorded.
        if (columns == 8) {
            const char* scripts = stream.at(column_at[7] + i * scripts_width);
            for (size_t s = 0; s < 6; s++)
                std::memcpy(package.scripts.scripts[s].bytes, scripts + s * 8, 8);
            package.scripts.filled = scripts[48] != 0;
        }
    }
    for (const Package& package : lockfile.packages) {
        if (package.meta.id >= count)
            return failed("InvalidLockfile");
    }
    stream.pos = static_cast<size_t>(end);

    // Shared by the helpers below, so its bounds hold only until the next section is read.
    Stream::Section section;
    if (std::string error = stream.section(20, 1, section); !error.empty())
        return failed(error);
    lockfile.trees.resize(section.count);
    for (size_t i = 0; i < section.count; i++) {
        uint32_t fields[5];
        std::memcpy(fields, stream.at(section.begin + i * 20), 20);
        lockfile.trees[i] = Tree {fields[0], fields[1], fields[2], {fields[3], fields[4]}};
    }
    // The error comes back as text, empty for success, so that each caller can pass it to
    // `failed`.
    auto read_u32s = [&](std::vector<uint32_t>& out) -> std::string {
        if (std::string error = stream.section(4, 4, section); !error.empty())
            return error;
        out.resize(section.count);
        std::memcpy(out.data(), stream.at(section.begin), section.count * 4);
        return {};
    };
    auto read_u64s = [&](std::vector<uint64_t>& out) -> std::string {
        if (std::string error = stream.section(8, 8, section); !error.empty())
            return error;
        out.resize(section.count);
        std::memcpy(out.data(), stream.at(section.begin), section.count * 8);
        return {};
    };
    if (std::string error = read_u32s(lockfile.hoisted_dependencies); !error.empty())
        return failed(error);
    if (std::string error = read_u32s(lockfile.resolutions); !error.empty())
        return failed(error);
    auto read_dependencies = [&](std::vector<Dependency>& out) -> std::string {
        if (std::string error = stream.section(dependency_width, 1, section); !error.empty())
            return error;
        out.resize(section.count);
        for (size_t i = 0; i < section.count; i++) {
            const char* record = stream.at(section.begin + i * dependency_width);
            Dependency& dependency = out[i];
            std::memcpy(dependency.name.bytes, record, 8);
            std::memcpy(&dependency.name_hash, record + 8, 8);
            dependency.behavior.bits = static_cast<uint8_t>(record[16]);
            const uint8_t tag = static_cast<uint8_t>(record[17]);
            // A tag from a newer writer reads as an unknown specifier rather than failing the load.
            dependency.version.tag = tag < dependency_version_tag_count ? static_cast<DependencyVersionTag>(tag) : DependencyVersionTag::uninitialized;
            std::memcpy(dependency.version.literal.bytes, record + 18, 8);
        }
        return {};
    };
    if (std::string error = read_dependencies(lockfile.dependencies); !error.empty())
        return failed(error);
    if (std::string error = stream.section(16, 8, section); !error.empty())
        return failed(error);
    lockfile.external_strings.resize(section.count);
    std::memcpy(static_cast<void*>(lockfile.external_strings.data()), stream.at(section.begin), section.count * 16);
    if (std::string error = stream.section(1, 1, section); !error.empty())
        return failed(error);
    // Appended to the empty pool before anything else is, so the places the loaded strings refer
    // to stay right.
    lockfile.strings.bytes.append(std::string_view(stream.at(section.begin), section.count));

    // Older files listed package ids in their trees; they become the dependencies that resolve to them.
    if (!lockfile.trees.empty() && lockfile.trees[0].dependency_id != root_tree_dependency_id) {
        // Each dependency may be used once, so several folders of one package get different
        // dependencies. With resolutions {3, 5, 3}, the first folder of package 3 becomes
        // dependency 0 and the second becomes 2; a third finds none left and fails the load.
        std::vector<bool> claimed(lockfile.resolutions.size(), false);
        auto convert = [&](uint32_t& id) -> bool {
            if (id == 0) {
                id = root_tree_dependency_id;
                return true;
            }
            if (id == invalid_dependency_id)
                return true;
            for (uint32_t d = 0; d < lockfile.resolutions.size(); d++) {
                if (!claimed[d] && lockfile.resolutions[d] == id) {
                    claimed[d] = true;
                    id = d;
                    return true;
                }
            }
            return false;
        };
        for (Tree& tree : lockfile.trees) {
            if (!convert(tree.dependency_id))
                return failed("Lockfile is missing resolution data");
        }
        // Trees and hoisted entries are separate uses of the same dependencies, so the second pass
        // starts with none claimed.
        claimed.assign(claimed.size(), false);
        for (uint32_t& id : lockfile.hoisted_dependencies) {
            if (!convert(id))
                return failed("Lockfile is missing resolution data");
        }
    }
    // Starts at 1 so that only a zero really read from the file passes the test.
    uint64_t terminator = 1;
    if (!stream.read(terminator))
        return failed("EndOfStream");
    if (terminator != 0)
        return failed("Lockfile is malformed (expected 0 at the end)");

    // Tagged sections in their fixed order; one that is absent is simply not there.
    auto tag_is = [&](std::string_view tag) {
        // Moves past the tag only on a match. A tag that no test recognizes therefore stays in
        // place and leaves the blocks behind it unread, without an error. The first comparison
        // guards the unsigned subtraction.
        if (end_offset < stream.pos || end_offset - stream.pos < 8)
            return false;
        if (std::string_view(stream.at(stream.pos), 8) != tag)
            return false;
        stream.pos += 8;
        return true;
    };
    // Asks for the eight bytes of a tag and at least one more, for blocks that must have content.
    auto more_than_8 = [&] { return end_offset > stream.pos && end_offset - stream.pos > 8; };
    if (more_than_8() && tag_is("wOrKsPaC")) {
        std::vector<uint64_t> keys;
        if (std::string error = read_u64s(keys); !error.empty())
            return failed(error);
        // Format 2 holds three 32-bit numbers, four bytes of gap and 32 further bytes, 48 in all;
        // format 3 has the 56 bytes of the type in memory.
        const size_t version_width = format == 2 ? 48 : 56;
        if (std::string error = stream.section(version_width, 8, section); !error.empty())
            return failed(error);
        if (section.count != keys.size())
            return failed("InvalidLockfile");
        for (size_t i = 0; i < keys.size(); i++) {
            semver::Version version;
            const char* record = stream.at(section.begin + i * version_width);
            if (format == 2) {
                uint32_t numbers[3];
                std::memcpy(numbers, record, 12);
                version.major = numbers[0];
                version.minor = numbers[1];
                version.patch = numbers[2];
                std::memcpy(&version.tag, record + 16, 32);
            } else {
                std::memcpy(&version, record, 56);
            }
            lockfile.workspace_versions[keys[i]] = version;
        }
        // Reuses `keys` for the second pair of arrays, as the paths have their own hashes and may
        // differ in number from the versions.
        if (std::string error = read_u64s(keys); !error.empty())
            return failed(error);
        if (std::string error = stream.section(8, 1, section); !error.empty())
            return failed(error);
        if (section.count != keys.size())
            return failed("InvalidLockfile");
        for (size_t i = 0; i < keys.size(); i++) {
            semver::String path;
            std::memcpy(path.bytes, stream.at(section.begin + i * 8), 8);
            lockfile.workspace_paths[keys[i]] = path;
        }
    }
    // Eight bytes are enough here, since the tag for an empty list has nothing after it and may
    // end the content.
    if (end_offset > stream.pos && end_offset - stream.pos >= 8) {
        if (tag_is("eMpTrUsT")) {
            lockfile.trusted_dependencies.emplace();
        } else if (more_than_8() && tag_is("tRuStEDd")) {
            std::vector<uint32_t> keys;
            if (std::string error = read_u32s(keys); !error.empty())
                return failed(error);
            auto& trusted = lockfile.trusted_dependencies.emplace();
            for (uint32_t key : keys)
                trusted.emplace(key, std::string());
        }
    }
    if (more_than_8() && tag_is("oVeRriDs")) {
        std::vector<uint64_t> keys;
        if (std::string error = read_u64s(keys); !error.empty())
            return failed(error);
        if (std::string error = read_dependencies(lockfile.overrides); !error.empty())
            return failed(error);
        // Pairs up to the shorter list; the key is the name hash the entry is found by.
        if (lockfile.overrides.size() > keys.size())
            lockfile.overrides.resize(keys.size());
        for (size_t i = 0; i < lockfile.overrides.size(); i++)
            lockfile.overrides[i].name_hash = keys[i];
    }
    if (more_than_8() && tag_is("pAtChEdD")) {
        std::vector<uint64_t> keys;
        if (std::string error = read_u64s(keys); !error.empty())
            return failed(error);
        if (std::string error = stream.section(patched_width, 8, section); !error.empty())
            return failed(error);
        // Stops at the shorter of the two arrays. If a key occurs twice, the later record replaces
        // the earlier one, and the patch's `key` text stays empty until the end of the load.
        for (size_t i = 0; i < std::min(keys.size(), section.count); i++) {
            const uint8_t* record = reinterpret_cast<const uint8_t*>(stream.at(section.begin + i * patched_width));
            if (record[15] > 1)
                return failed("InvalidLockfile");
            PatchedDependency patch;
            std::memcpy(patch.path.bytes, record, 8);
            if (record[15] == 0) {
                uint64_t content_hash = 0;
                std::memcpy(&content_hash, record + 16, 8);
                patch.content_hash = content_hash;
            }
            lockfile.patched_dependencies[keys[i]] = patch;
        }
    }
    if (more_than_8() && tag_is("cAtAlOgS")) {
        auto read_strings = [&](std::vector<semver::String>& out) -> std::string {
            if (std::string error = stream.section(8, 1, section); !error.empty())
                return error;
            out.resize(section.count);
            for (size_t i = 0; i < section.count; i++)
                std::memcpy(out[i].bytes, stream.at(section.begin + i * 8), 8);
            return {};
        };
        // Reads the names and entries of one catalog in the order `write_entries` wrote them.
        // Entries beyond the number of names are dropped, and the name list overrides the names
        // within the records.
        auto read_catalog = [&](semver::String name) -> std::string {
            std::vector<semver::String> names;
            Lockfile::Catalog catalog;
            catalog.name = name;
            if (std::string error = read_strings(names); !error.empty())
                return error;
            if (std::string error = read_dependencies(catalog.entries); !error.empty())
                return error;
            if (catalog.entries.size() > names.size())
                catalog.entries.resize(names.size());
            for (size_t i = 0; i < catalog.entries.size(); i++)
                catalog.entries[i].name = names[i];
            // An empty default catalog is what the writer stores for a missing one, so it is not
            // added. A named catalog is kept even without entries.
            if (!catalog.entries.empty() || !name.slice(lockfile.buffer()).empty())
                lockfile.catalogs.push_back(std::move(catalog));
            return {};
        };
        lockfile.catalogs.clear();
        if (std::string error = read_catalog(semver::String {}); !error.empty())
            return failed(error);
        std::vector<semver::String> catalog_names;
        if (std::string error = read_strings(catalog_names); !error.empty())
            return failed(error);
        for (const semver::String& name : catalog_names) {
            if (std::string error = read_catalog(name); !error.empty())
                return failed(error);
        }
    }
    if (more_than_8() && tag_is("cNfGvRsN")) {
        uint64_t config = 0;
        if (!stream.read(config))
            return failed("EndOfStream");
        // If the block is absent, the version stays 2, meaning not set.
        lockfile.config_version = config != 0 ? 1 : 0;
    }

    const std::string_view buffer = lockfile.buffer();
    // Runs after the tagged blocks, so a workspace package's own path replaces one read from the
    // workspace block. Git and GitHub packages may lack a resolved ref, but one that is present
    // has to pass the test.
    for (const Package& package : lockfile.packages) {
        if (package.resolution.tag == ResolutionTag::workspace)
            lockfile.workspace_paths[package.name_hash] = package.resolution.value.text;
        if (package.resolution.tag == ResolutionTag::git || package.resolution.tag == ResolutionTag::github) {
            const std::string_view resolved = package.resolution.value.repository.resolved.slice(buffer);
            if (!resolved.empty() && !valid_git_ref(resolved))
                return failed("InvalidLockfile");
        }
    }
    // Every index the trees and lists hold must lie inside the lists, so that no later walk reads outside.
    for (const Package& package : lockfile.packages) {
        // Widened to 64 bits because the sum of two 32-bit values could wrap: offset 0xFFFFFFFF
        // with length 2 would come out as 1 and pass.
        if (uint64_t(package.dependencies.offset) + package.dependencies.length > lockfile.dependencies.size()
            || uint64_t(package.resolutions.offset) + package.resolutions.length > lockfile.resolutions.size())
            return failed("CorruptLockfile");
    }
    for (const Tree& tree : lockfile.trees) {
        if (uint64_t(tree.dependencies.offset) + tree.dependencies.length > lockfile.hoisted_dependencies.size())
            return failed("CorruptLockfile");
    }
    // A hoisted entry is an index into the dependencies and into the resolutions beside them, so
    // it has to fit both lists.
    for (uint32_t dependency : lockfile.hoisted_dependencies) {
        if (dependency >= lockfile.dependencies.size() || dependency >= lockfile.resolutions.size())
            return failed("CorruptLockfile");
    }
    for (uint32_t& package : lockfile.resolutions) {
        // An unresolved dependency is a valid state and keeps its marker; any other value has to
        // name a loaded package.
        if (package != unresolved_package_id && package >= count)
            return failed("CorruptLockfile");
    }
    // Left for last because it may append to the pool, after which the `buffer` view taken above
    // must not be used.
    name_patched_dependencies(lockfile);
    return result;
}

} // namespace kiv::install
