#include "module/transpiler_cache.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "base/strings.h"
#include "base/text_convert.h"
#include "base/wyhash.h"
#include "module/code_checksum.h"
#include "module/module_info.h"
#include "module/resolved_source.h"
#include "platform/files.h"
#include "platform/sysinfo.h"
#include "sys/mkdir.h"
#include "sys/move_file.h"
#include "sys/path.h"
#include "sys/process_settings.h"
#include "sys/relative_path.h"
#include "sys/syscalls.h"
#include "sys/usage_counters.h"
#include "toolchain/parser/parser_options.h"
#include "vm/errors/saved_source_maps.h"

namespace kiv::module_loader {

namespace {

constexpr size_t directory_buffer_size = 1024;
// "/" + 16 digits + ".pile" + NUL.
constexpr size_t name_room = 23;

AnyErrorCode code_of(std::string_view name)
{
    return AnyError::from_name(name);
}

// The process-wide switch: set once, never cleared.
std::atomic<uint8_t> disabled_flag {0};
std::atomic<uint64_t> hits {0};
// Advanced by reset_for_testing so that every thread chooses its directory again.
std::atomic<uint32_t> directory_generation {1};

// The environment, read once per process.
struct CacheEnvironment {
    bool read = false;
    std::optional<std::string> cache_path; // KIV_RUNTIME_TRANSPILER_CACHE_PATH
    std::optional<std::string> xdg_cache_home;
    std::optional<std::string> home;
};
std::mutex environment_lock;
CacheEnvironment environment;
std::atomic<bool> environment_ready {false};

const CacheEnvironment& cache_environment()
{
    if (environment_ready.load(std::memory_order_acquire))
        return environment;
    std::lock_guard<std::mutex> guard(environment_lock);
    if (!environment.read) {
        auto take = [](const char* name) -> std::optional<std::string> {
            const char* value = ::getenv(name);
            if (!value)
                return std::nullopt;
            return std::string(value);
        };
        environment.cache_path = take("KIV_RUNTIME_TRANSPILER_CACHE_PATH");
        environment.xdg_cache_home = take("XDG_CACHE_HOME");
        environment.home = take("HOME");
        environment.read = true;
        environment_ready.store(true, std::memory_order_release);
    }
    return environment;
}

bool path_variable_disables(const CacheEnvironment& env)
{
    return env.cache_path && (env.cache_path->empty() || *env.cache_path == "0");
}

// The thread's cache directory, chosen on its first use.
struct ThreadDirectory {
    uint32_t generation = 0;
    bool disabled = false;
    bool too_long = false;
    size_t length = 0;
    char bytes[directory_buffer_size];
    // The directory held open once it exists, so an entry opens without walking the directory's
    // path again (an absolute directory only: a relative one follows the working directory).
    Fd fd = -1;

    ThreadDirectory() = default;
    ThreadDirectory(const ThreadDirectory&) = delete;
    ThreadDirectory& operator=(const ThreadDirectory&) = delete;
    ~ThreadDirectory() { close_fd(); }
    void close_fd()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};
thread_local std::unique_ptr<ThreadDirectory> thread_directory;

std::string_view top_level_directory(std::string& scratch)
{
    if (FileSystem::has_instance())
        scratch = FileSystem::instance().with_top_level_dir([](std::string_view dir) { return std::string(dir); });
    if (scratch.empty()) {
        char buffer[sys::path_max];
        scratch = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
    }
    return scratch;
}

void choose_directory(ThreadDirectory& directory)
{
    const CacheEnvironment& env = cache_environment();
    directory.close_fd();
    directory.disabled = false;
    directory.too_long = false;
    directory.length = 0;
    if (env.cache_path) {
        if (path_variable_disables(env)) {
            directory.disabled = true;
            return;
        }
        // Used as given: a relative value stays relative to the working directory.
        size_t length = std::min(env.cache_path->size(), directory_buffer_size - 1);
        std::memcpy(directory.bytes, env.cache_path->data(), length);
        directory.length = length;
        return;
    }
    std::string scratch;
    Maybe<std::string_view> joined = std::string_view();
    if (env.xdg_cache_home) {
        std::string_view parts[] = {*env.xdg_cache_home, "kiv", "@t@"};
        joined = path_join_into_buf(top_level_directory(scratch), std::span(directory.bytes, directory_buffer_size - 1), parts);
    } else if (env.home) {
        std::string_view parts[] = {*env.home, "Library", "Caches", "kiv", "@t@"};
        joined = path_join_into_buf(top_level_directory(scratch), std::span(directory.bytes, directory_buffer_size - 1), parts);
    } else {
        directory.disabled = true;
        return;
    }
    if (!joined) {
        directory.too_long = true;
        return;
    }
    if (joined->data() != directory.bytes)
        std::memmove(directory.bytes, joined->data(), joined->size());
    directory.length = joined->size();
}

// Positional reads until `length` bytes or the end of the file.
MaybeCode<size_t> read_at(Fd file, char* into, size_t length, uint64_t offset)
{
    Maybe<size_t> got = sys::pread_all(file, std::span<char>(into, length), off_t(offset));
    if (!got)
        return std::unexpected(AnyError::from_errno(got.error().errnum));
    return *got;
}

// Reads exactly `length` bytes at `offset` into `out`; "MissingData" when the file ends first.
AnyErrorCode read_exact(Fd file, std::string& out, uint64_t length, uint64_t offset)
{
    out.resize(length);
    MaybeCode<size_t> got = read_at(file, out.data(), length, offset);
    if (!got) {
        out.clear();
        return got.error();
    }
    if (*got < length) {
        out.clear();
        return code_of("MissingData");
    }
    return AnyError::none;
}

// Vectored positional reads until every buffer is full or the file ends (EINTR retried); the bytes
// read.
MaybeCode<size_t> preadv_all(Fd file, std::span<struct iovec> vectors, off_t offset)
{
    size_t done = 0;
    size_t first = 0;
    while (first < vectors.size()) {
        ssize_t got = ::preadv(file, vectors.data() + first, int(vectors.size() - first), offset + off_t(done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(AnyError::from_errno(errno));
        }
        if (got == 0)
            break;
        done += size_t(got);
        size_t left = size_t(got);
        while (first < vectors.size() && left >= vectors[first].iov_len) {
            left -= vectors[first].iov_len;
            ++first;
        }
        if (first < vectors.size() && left > 0) {
            vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + left;
            vectors[first].iov_len -= left;
        }
    }
    return done;
}

void put_u64(char* at, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = char(uint8_t(value >> (8 * i)));
}

uint64_t get_u64(const char* at)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= uint64_t(uint8_t(at[i])) << (8 * i);
    return value;
}

// Whether the sections follow the header in the order the writer puts them, as they must for a
// compiled-code descriptor to follow them.
bool sections_contiguous(const RuntimeTranspilerCacheMetadata& meta)
{
    return meta.output_byte_offset == RuntimeTranspilerCacheMetadata::size
        && meta.sourcemap_byte_offset == meta.output_byte_offset + meta.output_byte_length
        && meta.module_info_byte_offset == meta.sourcemap_byte_offset + meta.sourcemap_byte_length;
}

// The length of the compiled code `descriptor` describes when it names this engine build's code and
// that code ends a file of `file_size` bytes exactly; 0 when the code is not to be used.
uint64_t usable_code_length(const RuntimeTranspilerCacheMetadata& meta, const char* descriptor, uint64_t file_size)
{
    if (get_u64(descriptor) != CompiledCodeSection::marker || get_u64(descriptor + 8) != compiled_code_version())
        return 0;
    uint64_t length = get_u64(descriptor + 16);
    uint64_t at = CompiledCodeSection::code_offset(meta);
    if (file_size < at || file_size - at != length)
        return 0;
    return length;
}

// The thread's cache directory held open (an absolute one only), or -1 when it is missing.
Fd held_directory(ThreadDirectory& directory)
{
    if (directory.fd < 0 && directory.length && directory.bytes[0] == '/') {
        char name[directory_buffer_size];
        std::memcpy(name, directory.bytes, directory.length);
        name[directory.length] = '\0';
        directory.fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return directory.fd;
}

// A held directory that was removed (and perhaps made again under its name) is let go: the next
// use opens it by its path.
bool held_directory_removed(ThreadDirectory& directory)
{
    struct stat held {};
    if (::fstat(directory.fd, &held) == 0 && held.st_nlink != 0)
        return false;
    directory.close_fd();
    return true;
}

// Opens the entry at `path`, which cache_file_path just made on this thread: relative to the thread's
// open cache directory when that is absolute. -1 when the entry (or the directory) is missing.
Fd open_entry(const char* path)
{
    ThreadDirectory& directory = *thread_directory;
    if (directory.length == 0 || directory.bytes[0] != '/')
        return ::open(path, O_RDONLY | O_CLOEXEC);
    if (held_directory(directory) < 0)
        return -1;
    Fd file = ::openat(directory.fd, path + directory.length + 1, O_RDONLY | O_CLOEXEC);
    if (file >= 0 || errno != ENOENT)
        return file;
    // A miss in a directory removed since it was opened is asked of the path (one made again may
    // hold the entry); in the held one a miss is a miss (a cold run misses every module: a second
    // lookup by path for each cost a walk of the path against the writers filling the directory).
    if (!held_directory_removed(directory))
        return -1;
    return ::open(path, O_RDONLY | O_CLOEXEC);
}

} // namespace

AnyErrorCode RuntimeTranspilerCacheMetadata::encode(std::span<char> out) const
{
    if (out.size() < size)
        return AnyError::NoSpaceLeft;
    char* p = out.data();
    for (int i = 0; i < 4; ++i)
        p[i] = char(uint8_t(cache_version_value >> (8 * i)));
    p[4] = char(module_type);
    p[5] = char(output_encoding);
    const uint64_t fields[] = {
        features_hash, input_byte_length, input_hash, output_byte_offset, output_byte_length, output_hash,
        sourcemap_byte_offset, sourcemap_byte_length, sourcemap_hash, module_info_byte_offset,
        module_info_byte_length, module_info_hash,
    };
    size_t at = 6;
    for (uint64_t field : fields) {
        put_u64(p + at, field);
        at += 8;
    }
    return AnyError::none;
}

AnyErrorCode RuntimeTranspilerCacheMetadata::decode(std::string_view bytes)
{
    if (bytes.size() < 4)
        return AnyError::EndOfStream;
    cache_version_value = 0;
    for (int i = 0; i < 4; ++i)
        cache_version_value |= uint32_t(uint8_t(bytes[i])) << (8 * i);
    if (cache_version_value != cache_version)
        return code_of("StaleCache");
    if (bytes.size() < 5)
        return AnyError::EndOfStream;
    module_type = uint8_t(bytes[4]);
    if (module_type != 1 && module_type != 2)
        return code_of("InvalidModuleType");
    if (bytes.size() < 6)
        return AnyError::EndOfStream;
    output_encoding = uint8_t(bytes[5]);
    if (output_encoding < 1 || output_encoding > 3)
        return code_of("UnknownEncoding");
    uint64_t* fields[] = {
        &features_hash, &input_byte_length, &input_hash, &output_byte_offset, &output_byte_length, &output_hash,
        &sourcemap_byte_offset, &sourcemap_byte_length, &sourcemap_hash, &module_info_byte_offset,
        &module_info_byte_length, &module_info_hash,
    };
    size_t at = 6;
    for (uint64_t* field : fields) {
        if (bytes.size() < at + 8)
            return AnyError::EndOfStream;
        *field = get_u64(bytes.data() + at);
        at += 8;
    }
    return AnyError::none;
}

uint64_t RuntimeTranspilerCache::content_hash(std::string_view bytes)
{
    return Wyhash::one_shot(0, bytes);
}

uint64_t RuntimeTranspilerCache::hit_count()
{
    return hits.load(std::memory_order_relaxed);
}

bool RuntimeTranspilerCache::is_disabled()
{
    if (disabled_flag.load(std::memory_order_relaxed))
        return true;
    // Defines from the command line change the output but are not part of the key.
    if (process_settings::transpiler_cache_defines_given.load(std::memory_order_relaxed))
        return true;
    return path_variable_disables(cache_environment());
}

void RuntimeTranspilerCache::reset_for_testing()
{
    {
        std::lock_guard<std::mutex> guard(environment_lock);
        environment_ready.store(false);
        environment = CacheEnvironment {};
    }
    disabled_flag.store(0);
    directory_generation.fetch_add(1);
}

MaybeCode<std::string_view> RuntimeTranspilerCache::cache_file_path(uint64_t input_hash, std::span<char> out)
{
    static const AnyErrorCode cache_disabled = code_of("CacheDisabled");
    if (disabled_flag.load(std::memory_order_relaxed))
        return std::unexpected(cache_disabled);
    if (!thread_directory)
        thread_directory = std::make_unique<ThreadDirectory>();
    ThreadDirectory& directory = *thread_directory;
    uint32_t generation = directory_generation.load(std::memory_order_relaxed);
    if (directory.generation != generation) {
        choose_directory(directory);
        directory.generation = generation;
    }
    if (directory.disabled) {
        disabled_flag.store(1, std::memory_order_relaxed);
        return std::unexpected(cache_disabled);
    }
    if (directory.too_long || directory.length >= directory_buffer_size - name_room + 1 || out.size() < directory.length + name_room)
        return std::unexpected(AnyError::NoSpaceLeft);
    char* p = out.data();
    std::memcpy(p, directory.bytes, directory.length);
    size_t at = directory.length;
    p[at++] = '/';
    static constexpr char digits[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        uint8_t byte = uint8_t(input_hash >> (8 * i));
        p[at++] = digits[byte >> 4];
        p[at++] = digits[byte & 15];
    }
    std::memcpy(p + at, ".pile", 5);
    at += 5;
    p[at] = '\0';
    return std::string_view(p, at);
}

AnyErrorCode RuntimeTranspilerCache::read_payload(RuntimeTranspilerCacheEntry& entry, Fd file)
{
    const RuntimeTranspilerCacheMetadata& meta = entry.metadata;
    struct stat info {};
    while (::fstat(file, &info) != 0) {
        if (errno != EINTR)
            return AnyError::from_errno(errno);
    }
    uint64_t file_size = info.st_size < 0 ? 0 : uint64_t(info.st_size);
    // The module-information length is not part of this test; its read checks its own bytes.
    if (file_size < RuntimeTranspilerCacheMetadata::size + meta.output_byte_length + meta.sourcemap_byte_length)
        return code_of("MissingData");

    auto fail = [&](AnyErrorCode code) {
        entry.output_code.clear();
        entry.source_map.clear();
        entry.module_info.clear();
        entry.compiled_code.reset();
        return code;
    };
    if (meta.output_encoding == uint8_t(CacheOutputEncoding::utf16) && meta.output_byte_length % 2 != 0)
        return fail(code_of("MissingData"));

    // The sections follow each other as the writer put them; they come in one vectored read when they
    // do (with the compiled-code descriptor after them when the file is longer), else one by one.
    std::string output;
    output.resize(meta.output_byte_length);
    // The mappings come with the rest into a buffer of the thread: only an entry without code keeps
    // them (its rewrite stores them again); one with code leaves them in the file.
    thread_local std::string map_bytes;
    map_bytes.resize(meta.sourcemap_byte_length);
    entry.module_info.resize(meta.module_info_byte_length);
    char descriptor[CompiledCodeSection::descriptor_size];
    uint64_t descriptor_at = CompiledCodeSection::descriptor_offset(meta);
    bool contiguous = sections_contiguous(meta);
    bool has_descriptor = contiguous && file_size >= descriptor_at + sizeof descriptor;
    if (contiguous) {
        struct iovec vectors[4];
        int count = 0;
        uint64_t total = 0;
        auto add = [&](char* at, size_t length) {
            if (!length)
                return;
            vectors[count].iov_base = at;
            vectors[count].iov_len = length;
            total += length;
            ++count;
        };
        add(output.data(), output.size());
        add(map_bytes.data(), map_bytes.size());
        add(entry.module_info.data(), entry.module_info.size());
        if (has_descriptor)
            add(descriptor, sizeof descriptor);
        MaybeCode<size_t> got = count ? preadv_all(file, std::span(vectors, size_t(count)), off_t(meta.output_byte_offset)) : MaybeCode<size_t>(0);
        if (!got)
            return fail(got.error());
        if (*got < total)
            return fail(code_of("MissingData"));
    } else {
        if (AnyErrorCode error = read_exact(file, output, meta.output_byte_length, meta.output_byte_offset))
            return fail(error);
        if (AnyErrorCode error = read_exact(file, map_bytes, meta.sourcemap_byte_length, meta.sourcemap_byte_offset))
            return fail(error);
        if (AnyErrorCode error = read_exact(file, entry.module_info, meta.module_info_byte_length, meta.module_info_byte_offset))
            return fail(error);
    }

    if (meta.output_byte_length != 0) {
        if (meta.output_hash != 0 && content_hash(output) != meta.output_hash)
            return fail(code_of("InvalidHash"));
        switch (CacheOutputEncoding(meta.output_encoding)) {
        case CacheOutputEncoding::utf8:
            entry.output_code = std::move(output);
            break;
        case CacheOutputEncoding::utf16: {
            ByteList converted = strings::utf16le_bytes_to_utf8(output);
            entry.output_code.assign(converted.view());
            break;
        }
        case CacheOutputEncoding::latin1:
            if (std::optional<ByteList> converted = strings::latin1_to_utf8_if_needed(output))
                entry.output_code.assign(converted->view());
            else
                entry.output_code = std::move(output);
            break;
        }
    }
    if (meta.module_info_byte_length != 0 && meta.module_info_hash != 0 && content_hash(entry.module_info) != meta.module_info_hash)
        return fail(code_of("InvalidHash"));

    // The compiled code: used only when the descriptor names this engine build, the file ends exactly
    // with the code and the code's bytes hash as stored (the engine trusts what it decodes). Anything
    // else leaves the entry without code; the entry itself is sound.
    if (uint64_t length = has_descriptor ? usable_code_length(meta, descriptor, file_size) : 0) {
        std::shared_ptr<MappedCode> code = MappedCode::map(file, CompiledCodeSection::code_offset(meta), length);
        std::span<const uint8_t> bytes = code ? code->bytes() : std::span<const uint8_t>();
        if (code && code_checksum(bytes) == get_u64(descriptor + 24)) {
            // The stored output hash was checked above; it covers the text itself when that is stored as UTF-8.
            bool hash_is_of_text = CacheOutputEncoding(meta.output_encoding) == CacheOutputEncoding::utf8 && meta.output_hash != 0;
            code->set_text_hash(text_key_hash(hash_is_of_text ? meta.output_hash : content_hash(entry.output_code)));
            entry.compiled_code = std::move(code);
        }
    }
    entry.source_map_in_file = entry.compiled_code && !map_bytes.empty();
    if (!entry.source_map_in_file)
        entry.source_map.assign(map_bytes);
    // A big map's buffer is not kept for the thread's lifetime.
    if (map_bytes.capacity() > (size_t(1) << 20))
        std::string().swap(map_bytes);
    return AnyError::none;
}

namespace {

// A whole cache file mapped read-only.
struct MappedFile {
    uint8_t* base = nullptr;
    uint64_t size = 0;
};

MappedFile map_file(Fd file)
{
    struct stat info {};
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < off_t(RuntimeTranspilerCacheMetadata::size))
        return {};
    void* data = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, file, 0);
    if (data == MAP_FAILED)
        return {};
    return {static_cast<uint8_t*>(data), uint64_t(info.st_size)};
}

// Fills `entry` from its mapped file when it is a CommonJS entry with compiled code of this build
// whose sections all check out and whose output is ASCII: the code and the head before it each
// become an owner of their part of the mapping. False leaves the mapping to the caller (the entry is
// then read as usual, which also judges a damaged file).
bool take_mapped_entry(RuntimeTranspilerCacheEntry& entry, const MappedFile& mapped)
{
    const RuntimeTranspilerCacheMetadata& meta = entry.metadata;
    static const uint64_t page_size = uint64_t(::sysconf(_SC_PAGESIZE));
    auto* bytes = reinterpret_cast<const char*>(mapped.base);
    if (meta.module_type != 2 || meta.output_encoding != uint8_t(CacheOutputEncoding::utf8) || meta.output_byte_length == 0
        || meta.output_hash == 0 || meta.module_info_byte_length != 0)
        return false;
    bool contiguous = sections_contiguous(meta);
    uint64_t descriptor_at = CompiledCodeSection::descriptor_offset(meta);
    if (!contiguous || descriptor_at > mapped.size || mapped.size - descriptor_at < CompiledCodeSection::descriptor_size)
        return false;
    const char* descriptor = bytes + descriptor_at;
    uint64_t length = usable_code_length(meta, descriptor, mapped.size);
    uint64_t at = CompiledCodeSection::code_offset(meta);
    if (length == 0 || at % page_size != 0)
        return false;
    std::string_view output(bytes + meta.output_byte_offset, size_t(meta.output_byte_length));
    if (RuntimeTranspilerCache::content_hash(output) != meta.output_hash || !strings::is_all_ascii(output))
        return false;
    if (code_checksum(std::span(mapped.base + at, size_t(length))) != get_u64(descriptor + 24))
        return false;
    entry.compiled_code = MappedCode::adopt(mapped.base + at, size_t(length));
    entry.compiled_code->set_text_hash(text_key_hash(meta.output_hash));
    entry.output_mapping = std::make_shared<MappedText>(mapped.base, size_t(at), output);
    // The mappings stay in the file, read only when a stack of the module is remapped.
    entry.source_map_in_file = meta.sourcemap_byte_length != 0;
    return true;
}

} // namespace

bool RuntimeTranspilerCache::get(const logger::Source& source, const parser::ParserOptions& options, bool jsx)
{
    if (entry)
        return true;
    if (source.contents.size() < minimum_source_length || is_disabled())
        return false;
    if (!source.namespace_name.empty() && source.namespace_name != "file")
        return false;

    uint64_t hash = input_hash ? *input_hash : content_hash(source.contents);
    Wyhash features = Wyhash::init(0);
    options.hash_for_runtime_cache(features, jsx);
    // Another build of the runtime may print other text for the same source (its lowerings and
    // helpers change), so entries are this build's only.
    features.update(plat::executable_build_id());
    // Settings that change the printed text for the same source: the module type decides between
    // the CommonJS function and an ES module, the wrapper may be left out, and a TypeScript project
    // may keep its unused imports.
    const char settings[] = {
        char(options.module_type), char(options.output_format), char(options.features.remove_commonjs_wrapper),
        char(options.features.detect_build_pragma), char(options.features.server_components), char(options.bundle),
        char(options.keep_unused_imports),
    };
    features.update(std::string_view(settings, sizeof settings));
    input_hash = hash;
    input_byte_length = source.contents.size();
    features_hash = features.final();

    char path_bytes[directory_buffer_size];
    MaybeCode<std::string_view> path = cache_file_path(hash, path_bytes);
    if (!path)
        return false;
    Fd file = open_entry(path_bytes);
    if (file < 0)
        return false;

    auto found = std::make_unique<RuntimeTranspilerCacheEntry>();
    AnyErrorCode error = AnyError::none;
    auto check_header = [&](std::string_view bytes) -> AnyErrorCode {
        if (AnyErrorCode decoded = found->metadata.decode(bytes))
            return decoded;
        if (found->metadata.input_hash != *input_hash || found->metadata.input_byte_length != *input_byte_length)
            return code_of("InvalidInputHash");
        if (found->metadata.features_hash != *features_hash)
            return code_of("MismatchedFeatureHash");
        return AnyError::none;
    };
    bool taken = false;
    if (map_whole_file) {
        // One mapping serves the header, the output and the code; an entry it cannot serve is read
        // as usual below.
        MappedFile mapped = map_file(file);
        if (mapped.base) {
            auto* bytes = reinterpret_cast<const char*>(mapped.base);
            error = check_header(std::string_view(bytes, size_t(std::min<uint64_t>(mapped.size, RuntimeTranspilerCacheMetadata::read_size))));
            taken = !error && take_mapped_entry(*found, mapped);
            if (!taken) {
                ::munmap(mapped.base, size_t(mapped.size));
                found = std::make_unique<RuntimeTranspilerCacheEntry>();
            }
        }
    }
    if (!taken && !error) {
        char header[RuntimeTranspilerCacheMetadata::read_size];
        MaybeCode<size_t> got = read_at(file, header, sizeof header, 0);
        if (!got)
            error = got.error();
        else if (AnyErrorCode checked = check_header(std::string_view(header, *got)))
            error = checked;
        else
            error = read_payload(*found, file);
    }

    if (error) {
        // A stale or damaged entry goes away on first contact.
        sys::unlink_quiet(path_bytes);
        ::close(file);
        return false;
    }
    ::close(file);
    if (found->source_map_in_file)
        found->file_path.assign(*path);
    entry = std::move(found);
    hits.fetch_add(1, std::memory_order_relaxed);
    usage_counters::increment(usage_counters::Feature::transpiler_cache);
    return true;
}

AnyErrorCode RuntimeTranspilerCache::put_printed(std::string_view output, std::string_view source_map, std::string_view module_info)
{
    if (!input_hash)
        return AnyError::none;
    if (mode == mode_no_disk) {
        output_copy.assign(output);
        return AnyError::none;
    }
    if (is_disabled() || !input_byte_length || !features_hash)
        return AnyError::none;
    return put(*input_byte_length, *input_hash, *features_hash, source_map, module_info, output, module_type);
}

AnyErrorCode RuntimeTranspilerCache::put(uint64_t input_byte_length, uint64_t input_hash, uint64_t features_hash,
                                         std::string_view source_map, std::string_view module_info,
                                         std::string_view output_code, uint8_t module_type,
                                         std::span<const uint8_t> compiled_code)
{
    char path_bytes[directory_buffer_size];
    MaybeCode<std::string_view> path = cache_file_path(input_hash, path_bytes);
    if (!path)
        return path.error();
    size_t slash = path->rfind('/');
    const char* name = path_bytes + slash + 1;
    // Written into the thread's held directory: opening and closing it for each entry cost two
    // system calls a module. One removed since it was opened is made again by its path below.
    ThreadDirectory& held = *thread_directory;
    if (held_directory(held) >= 0) {
        AnyErrorCode error = write_cache_file(held.fd, name, input_byte_length, input_hash, features_hash, source_map,
                                              module_info, output_code, module_type, compiled_code);
        static const AnyErrorCode missing = AnyError::from_errno(ENOENT);
        if (error != missing || !held_directory_removed(held))
            return error;
    }
    std::string_view directory = path->substr(0, slash);
    MaybeCode<Fd> dir = sys::open_dir_at(AT_FDCWD, directory.empty() ? std::string_view("/") : directory);
    if (!dir)
        return dir.error();
    AnyErrorCode error = write_cache_file(*dir, name, input_byte_length, input_hash, features_hash,
                                          source_map, module_info, output_code, module_type, compiled_code);
    ::close(*dir);
    return error;
}

AnyErrorCode RuntimeTranspilerCache::write_cache_file(Fd dir, const char* name, uint64_t input_byte_length,
                                                      uint64_t input_hash, uint64_t features_hash,
                                                      std::string_view source_map, std::string_view module_info,
                                                      std::string_view output_code, uint8_t module_type,
                                                      std::span<const uint8_t> compiled_code)
{
    std::string_view final_name(name);
    size_t dot = final_name.rfind('.');
    std::string_view extension = dot == std::string_view::npos ? std::string_view() : final_name.substr(dot + 1);
    char temp_bytes[directory_buffer_size];
    auto temp_name = FileSystem::temporary_name(extension, temp_bytes, input_hash);
    if (!temp_name)
        return temp_name.error();
    // A file without a name, named once it is whole: a first write then costs one directory entry,
    // where a temporary name costs a create and a rename in a directory every writer shares (a sixth
    // of a first run's CPU). Elsewhere, or when the name is taken, the temporary name is used.
    Fd file = plat::open_unnamed_file(dir, 0644);
    bool named = file < 0;
    if (named)
        file = ::openat(dir, temp_bytes, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0)
        return AnyError::from_errno(errno);

    auto fail = [&](AnyErrorCode code) {
        if (named)
            sys::unlinkat_quiet(dir, temp_bytes);
        ::close(file);
        return code;
    };

    RuntimeTranspilerCacheMetadata meta;
    meta.module_type = module_type == 1 ? 2 : 1;
    meta.output_encoding = uint8_t(CacheOutputEncoding::utf8);
    meta.features_hash = features_hash;
    meta.input_byte_length = input_byte_length;
    meta.input_hash = input_hash;
    meta.output_byte_offset = RuntimeTranspilerCacheMetadata::size;
    meta.output_byte_length = output_code.size();
    meta.output_hash = content_hash(output_code);
    meta.sourcemap_byte_offset = RuntimeTranspilerCacheMetadata::size + output_code.size();
    meta.sourcemap_byte_length = source_map.size();
    meta.sourcemap_hash = content_hash(source_map);
    meta.module_info_byte_offset = meta.sourcemap_byte_offset + source_map.size();
    meta.module_info_byte_length = module_info.size();
    meta.module_info_hash = module_info.empty() ? 0 : content_hash(module_info);
    char header[RuntimeTranspilerCacheMetadata::read_size];
    if (AnyErrorCode error = meta.encode(header))
        return fail(error);

    // The compiled code: its descriptor, zeros up to the code's aligned offset, the code.
    char descriptor[CompiledCodeSection::descriptor_size];
    static const char zeros[CompiledCodeSection::alignment] = {};
    std::string_view code_pieces[3];
    if (!compiled_code.empty()) {
        std::string_view code(reinterpret_cast<const char*>(compiled_code.data()), compiled_code.size());
        put_u64(descriptor, CompiledCodeSection::marker);
        put_u64(descriptor + 8, compiled_code_version());
        put_u64(descriptor + 16, code.size());
        put_u64(descriptor + 24, code_checksum(compiled_code));
        uint64_t padding = CompiledCodeSection::code_offset(meta) - CompiledCodeSection::descriptor_offset(meta) - sizeof descriptor;
        code_pieces[0] = std::string_view(descriptor, sizeof descriptor);
        code_pieces[1] = std::string_view(zeros, size_t(padding));
        code_pieces[2] = code;
    }

    std::string_view pieces[] = {std::string_view(header, RuntimeTranspilerCacheMetadata::size), output_code, source_map, module_info,
                                 code_pieces[0], code_pieces[1], code_pieces[2]};
    struct iovec vectors[7];
    int count = 0;
    uint64_t total = 0;
    for (std::string_view piece : pieces) {
        if (piece.empty())
            continue;
        vectors[count].iov_base = const_cast<char*>(piece.data());
        vectors[count].iov_len = piece.size();
        total += piece.size();
        ++count;
    }
    uint64_t written = 0;
    int first = 0;
    while (written < total) {
        ssize_t wrote = ::pwritev(file, vectors + first, count - first, off_t(written));
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return fail(AnyError::from_errno(errno));
        }
        if (wrote == 0)
            return fail(AnyError::WriteFailed);
        written += uint64_t(wrote);
        // Drop what went out and continue with the rest at the offset reached.
        size_t left = size_t(wrote);
        while (first < count && left >= vectors[first].iov_len) {
            left -= vectors[first].iov_len;
            ++first;
        }
        if (first < count && left > 0) {
            vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + left;
            vectors[first].iov_len -= left;
        }
    }

    if (!named) {
        if (plat::link_unnamed_file(file, dir, name) == 0) {
            ::close(file);
            return AnyError::none;
        }
        if (errno != EEXIST || plat::link_unnamed_file(file, dir, temp_bytes) != 0)
            return fail(AnyError::from_errno(errno));
        named = true;
    }
    if (AnyErrorCode moved = sys::move_file_at(file, dir, temp_bytes, dir, name))
        return fail(moved);
    ::close(file);
    return AnyError::none;
}

namespace {

// The mappings of an entry with code, read from its file when a stack is remapped. The file may have
// been replaced since (another text under the same name, another build's output): they are read only
// while the file's header is still the one the module was loaded from.
class CacheFileMappings final : public errors::DeferredMappings {
public:
    CacheFileMappings(std::string path, const RuntimeTranspilerCacheMetadata& meta) : path_(std::move(path)), meta_(meta) {}

    std::optional<std::string> load() const override
    {
        Fd file = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0)
            return std::nullopt;
        std::optional<std::string> mappings;
        char header[RuntimeTranspilerCacheMetadata::read_size];
        RuntimeTranspilerCacheMetadata now;
        MaybeCode<size_t> got = read_at(file, header, sizeof header, 0);
        if (got && !now.decode(std::string_view(header, *got)) && same_entry(now)) {
            std::string bytes;
            if (!read_exact(file, bytes, meta_.sourcemap_byte_length, meta_.sourcemap_byte_offset))
                mappings = std::move(bytes);
        }
        ::close(file);
        return mappings;
    }

private:
    bool same_entry(const RuntimeTranspilerCacheMetadata& now) const
    {
        return now.cache_version_value == meta_.cache_version_value && now.module_type == meta_.module_type
            && now.output_encoding == meta_.output_encoding && now.features_hash == meta_.features_hash
            && now.input_byte_length == meta_.input_byte_length && now.input_hash == meta_.input_hash
            && now.output_byte_offset == meta_.output_byte_offset && now.output_byte_length == meta_.output_byte_length
            && now.output_hash == meta_.output_hash && now.sourcemap_byte_offset == meta_.sourcemap_byte_offset
            && now.sourcemap_byte_length == meta_.sourcemap_byte_length && now.sourcemap_hash == meta_.sourcemap_hash;
    }

    std::string path_;
    RuntimeTranspilerCacheMetadata meta_;
};

} // namespace

void apply_cache_entry(RuntimeTranspilerCacheEntry& entry, std::string_view path, errors::SavedSourceMap* maps,
                       ResolvedSource& result, bool want_module_info)
{
    result.source_code = std::move(entry.output_code);
    result.mapped_text = std::move(entry.output_mapping);
    result.is_commonjs_module = entry.is_commonjs();
    result.compiled_code = std::move(entry.compiled_code);
    if (want_module_info && !result.is_commonjs_module && !entry.module_info.empty()) {
        auto bytes = reinterpret_cast<const uint8_t*>(entry.module_info.data());
        if (std::unique_ptr<ModuleInfoView> view = ModuleInfoView::deserialize(bytes, entry.module_info.size()))
            result.module_info = view->to_summary();
    }
    if (maps && entry.source_map_in_file) {
        maps->put_deferred_mappings(path, std::make_unique<CacheFileMappings>(std::move(entry.file_path), entry.metadata));
        result.register_source_map = true;
    } else if (maps && !entry.source_map.empty()) {
        maps->put_mappings(path, std::move(entry.source_map));
        result.register_source_map = true;
    }
}

} // namespace kiv::module_loader
