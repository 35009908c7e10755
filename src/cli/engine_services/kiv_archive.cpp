// `Kiv.Archive`: a tar archive held in memory (gzip-compressed or not) that lists its files,
// extracts them, and is written out as bytes, a Blob or a file. libarchive reads and writes the
// tar format; listing, extraction, compression and file writes run on the worker pool and settle
// their promise on the script thread. The class is a small script over the natives below, so the
// archive bytes sit where scripts cannot reach them.

#include "cli/engine_services/kiv_utilities.h"
#include "cli/engine_services/script_class.h"

#if KIV_HAVE_ENGINE

#include "engine/config.h"

#include "cli/engine_services/pool_promise_job.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSPromise.h>

#include "base/panic.h"
#include "buffer/buffer_class.h"
#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "engine/error_objects.h"
#include "engine/global_object.h"
#include "engine/held_bytes.h"
#include "engine/kiv_namespace.h"
#include "engine/promises.h"
#include "engine/strong.h"
#include "sys/glob.h"
#include "sys/sys_error.h"
#include "sys/thread_pool.h"
#include "vm/event_loop.h"
#include "vm/task.h"
#include "vm/virtual_machine.h"

namespace kiv::cli {

namespace {

using JSC::JSValue;
using bridge::decode;
using bridge::encode;
namespace JSGlobalObject = kiv::JSGlobalObject;

// The most bytes asked of libarchive in one read, and the size of the extraction buffer.
constexpr size_t chunk_size = 65536;
// Paths of this many bytes or more are refused: ExtractJob fails as a whole, WriteJob reports
// ENAMETOOLONG.
constexpr size_t path_limit = 1024;

// The deallocator given to Buffers made from Bytes. It has to be free, because the block comes
// from realloc.
void free_bytes(void* bytes, void*) { std::free(bytes); }

// A malloc'd byte list a Buffer can adopt without a copy.
struct Bytes {
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;

    Bytes() = default;
    // A copy would leave two owners freeing one block. Moving empties the source instead, so its
    // destructor frees null.
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    Bytes(Bytes&& other) noexcept
        : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)), capacity(std::exchange(other.capacity, 0)) {}
    ~Bytes() { std::free(data); }

    // Makes room for `wanted` bytes in total, not for that many more. Growth is by at least half,
    // so repeated appends stay cheap: with capacity 100, a wish for 101 gives 150 and a wish for
    // 400 gives 400.
    bool reserve(size_t wanted)
    {
        if (wanted <= capacity)
            return true;
        size_t grown = std::max(wanted, capacity + capacity / 2);
        // The result is checked before it replaces `data`: on failure realloc keeps the old block,
        // which the destructor must still free.
        void* moved = std::realloc(data, grown);
        if (!moved)
            return false;
        data = static_cast<uint8_t*>(moved);
        capacity = grown;
        return true;
    }
    bool append(const void* bytes, size_t length)
    {
        // An empty append may come with a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (!length)
            return true;
        if (!reserve(size + length))
            return false;
        std::memcpy(data + size, bytes, length);
        size += length;
        return true;
    }
    // Passes the block to a Buffer and leaves this list empty, so a second call gives an empty
    // Buffer.
    JSValue to_buffer(JSC::JSGlobalObject* global)
    {
        // A block that was reserved but never filled stays with this object, and the destructor
        // frees it.
        if (!size)
            return buffer::create_with_deallocator(global, nullptr, 0, nullptr, free_bytes);
        // Size, capacity and pointer are cleared as the Buffer takes over; otherwise the
        // destructor would free memory the Buffer owns.
        size_t length = std::exchange(size, 0);
        capacity = 0;
        return buffer::create_with_deallocator(global, std::exchange(data, nullptr), length, nullptr, free_bytes);
    }
};

// The archive bytes a job reads: the script's own copy, held until the job's completion so the
// pool thread may read them.
struct Input {
    const uint8_t* data = nullptr;
    size_t size = 0;
    HeldBytes held;

    // Fills the input from a script value. On false an exception has been thrown, and the caller
    // returns at once without starting its job.
    bool read(JSC::JSGlobalObject* global, JSValue value)
    {
        ArrayBufferViewRecord view;
        if (!JSValue__asArrayBuffer(encode(value), global, &view)) {
            JSGlobalObject::throw_(global, "Expected the archive bytes");
            return false;
        }
        // Empty bytes are not held, so `data` may then be null; open_reader() puts a valid pointer
        // in its place.
        if (view.byte_len) {
            if (!held.hold(encode(value), 0, view.byte_len)) {
                JSGlobalObject__throwOutOfMemoryError(global);
                return false;
            }
            // From here on the bytes are read through the hold rather than through the first view,
            // since the job outlives this call.
            view.ptr = held.data();
        }
        data = view.ptr;
        size = view.byte_len;
        return true;
    }
    void release() { held.release(); }
};

// Glob patterns read by the script ("!x" excludes); an empty list keeps every path.
using Patterns = std::vector<std::string>;

bool read_patterns(JSC::JSGlobalObject* global, JSValue value, Patterns& out)
{
    // With no patterns `out` stays empty, which passes() takes as "keep everything".
    if (value.isUndefinedOrNull())
        return true;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* list = value.getObject();
    if (!list) {
        JSGlobalObject::throw_(global, "Expected the glob patterns");
        return false;
    }
    // The length, the elements and their conversion to text can each run script and throw, so each
    // is followed by an exception check. Callers read the patterns before the bytes, so that
    // script has finished by the time the bytes are held.
    uint64_t length = JSC::toLength(global, list);
    RETURN_IF_EXCEPTION(scope, false);
    for (uint64_t i = 0; i < length; i++) {
        JSValue item = list->getIndex(global, i);
        RETURN_IF_EXCEPTION(scope, false);
        WTF::String text = item.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        out.push_back(bridge::utf8_from_string(text));
    }
    return true;
}

// Negative patterns drop what they match; with any positive pattern, one of them must match.
bool passes(const Patterns& patterns, std::string_view path)
{
    // With "*.js" and "!b.js", the path "a.js" passes, "b.js" is dropped and "c.txt" fails for
    // want of a positive match. With "!b.js" alone, "c.txt" passes, because `positive` stays
    // false.
    bool positive = false, matched = false;
    for (const std::string& pattern : patterns) {
        if (pattern.size() > 1 && pattern[0] == '!') {
            // Returning at once lets an exclusion win wherever it stands in the list.
            if (glob::is_match(glob::match_path(std::string_view(pattern).substr(1), path)))
                return false;
        } else if (pattern != "!") {
            // A lone "!" counts as neither kind. After a first match the loop goes on, since a
            // later negative pattern may still drop the path.
            positive = true;
            if (!matched && glob::is_match(glob::match_path(pattern, path)))
                matched = true;
        }
    }
    return !positive || matched;
}

// Paths (and link targets) that could reach outside the destination: absolute, a drive letter,
// or a ".." piece by either separator.
bool unsafe_path(std::string_view path)
{
    // An empty path is refused as well. The drive test looks only at the second character, so
    // "C:x" and "a:b" are both refused.
    if (path.empty() || path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'))
        return true;
    size_t start = 0;
    // The index runs one past the end so that the last piece is compared too. For "a/..", the
    // piece "a" ends at index 1 and ".." at index 4, where the result is true. Whole pieces are
    // compared, so "a..b" is not refused by this loop.
    for (size_t i = 0; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            if (path.substr(start, i - start) == "..")
                return true;
            start = i + 1;
        }
    }
    return false;
}

// libarchive converts names through the thread's locale: a UTF-8 one for the time of a call keeps
// non-ASCII names intact (in the C locale its pax writer fails on them).
struct Utf8Locale {
    // The thread's locale before the change; null when nothing was changed, and then the
    // destructor restores nothing.
    locale_t previous = nullptr;
    Utf8Locale()
    {
        // Made once and shared by every thread that gets here; it is never freed. If the system
        // lacks this locale, newlocale gives null and the object has no effect. Only character
        // handling is taken from it.
        static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        // uselocale changes the calling thread alone, so a pool job does not disturb the script
        // thread.
        if (utf8)
            previous = uselocale(utf8);
    }
    ~Utf8Locale()
    {
        if (previous)
            uselocale(previous);
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;
};

// Null when the entry is not a hard link. The raw name serves when libarchive has no UTF-8 form of
// it. The text belongs to the entry and must be used or copied before the next header is read.
const char* hardlink_of(archive_entry* entry)
{
    const char* link = archive_entry_hardlink_utf8(entry);
    return link ? link : archive_entry_hardlink(entry);
}

// Falls back to the raw name as hardlink_of() does, and may still be null, which callers check.
const char* entry_path(archive_entry* entry)
{
    const char* path = archive_entry_pathname_utf8(entry);
    return path ? path : archive_entry_pathname(entry);
}

// tar (ustar, pax, GNU) with or without gzip; several tar streams laid end to end read as one.
archive* open_reader(const Input& input, int& result)
{
    // The reader is returned even when opening failed, so the caller can fetch the error text from
    // it. Every caller must free it, whatever `result` says.
    archive* reader = archive_read_new();
    if (!reader)
        panic_with_message("archive_read_new returned NULL (OOM)");
    archive_read_support_format_tar(reader);
    archive_read_support_format_gnutar(reader);
    archive_read_support_filter_gzip(reader);
    // Without this option reading ends at the first end-of-archive marker, and streams joined
    // after it would not be seen.
    archive_read_set_options(reader, "read_concatenated_archives");
    // Stands in for the data pointer of an empty input. It is static because libarchive keeps the
    // pointer after this function returns.
    static const uint8_t empty = 0;
    result = archive_read_open_memory(reader, input.size ? input.data : &empty, input.size);
    return reader;
}

// A header read that gave an entry (a warning still gives one).
bool next_entry(archive* reader, archive_entry*& entry)
{
    // The end of the archive and a failed header read both give false, so loops over entries end
    // the same way for either and keep what they have gathered.
    int result = archive_read_next_header(reader, &entry);
    return result == ARCHIVE_OK || result == ARCHIVE_WARN;
}

std::string error_text(archive* reader)
{
    // The result is never empty: FilesJob::settle() takes an empty text to mean success, so a
    // failure without a message still needs a name.
    const char* text = archive_error_string(reader);
    return text && *text ? std::string(text) : std::string("ReadError");
}

// One pool job over the pinned input, released back on the script thread.
struct Job : PoolPromiseJob {
    Input input;

    ~Job() override { input.release(); }
};

// One listed file, held in memory of its own, so the reader can be freed before the script thread
// sees it.
struct FileEntry {
    std::string path;
    Bytes data;
    // Seconds since the epoch; the script multiplies by 1000 for the File's lastModified.
    int64_t mtime = 0;
};

// Reads what is left of the current entry's data, at most `size` bytes. False with the error
// text set when the library fails or memory runs out.
bool read_data(archive* reader, int64_t size, Bytes& data, std::string& error)
{
    // A size of zero or less leaves `data` as it is and counts as success.
    if (size <= 0)
        return true;
    // A damaged header may state any size: grow as the bytes arrive.
    if (!data.reserve(std::min<size_t>(size, 1 << 20))) {
        error = "OutOfMemory";
        return false;
    }
    // A size of 150000 is read in requests of 65536, 65536 and 18928 bytes. The first reservation
    // already covers it, so the reservation in the loop reallocates only for entries beyond 1 MiB.
    size_t missing = size;
    while (missing) {
        if (!data.reserve(data.size + std::min(missing, chunk_size))) {
            error = "OutOfMemory";
            return false;
        }
        la_ssize_t read = archive_read_data(reader, data.data + data.size, std::min(missing, chunk_size));
        if (read < 0) {
            error = error_text(reader);
            return false;
        }
        // The data ended before the stated size. The bytes read so far are kept and the call still
        // succeeds.
        if (read == 0)
            break;
        data.size += read;
        missing -= read;
    }
    return true;
}

// Lists the archive in two steps: work() copies the matching files into `entries` on the pool, and
// settle() turns them into script values on the script thread.
struct FilesJob final : Job {
    Patterns patterns;
    std::vector<FileEntry> entries;
    // Doubles as the failure flag: settle() rejects when it is not empty.
    std::string error;

    void work() override
    {
        // Covers the whole job, since names are converted as each header is read and again when
        // they are fetched.
        Utf8Locale locale;
        int opened = 0;
        archive* reader = open_reader(input, opened);
        if (opened != ARCHIVE_OK) {
            // The text is copied before the reader is freed, because the message belongs to the
            // reader.
            error = error_text(reader);
            archive_read_free(reader);
            return;
        }
        archive_entry* entry = nullptr;
        while (next_entry(reader, entry)) {
            const char* link = hardlink_of(entry);
            // Directories, symbolic links and devices are skipped, while a hard link is kept
            // whatever type its header gives.
            if (archive_entry_filetype(entry) != AE_IFREG && !link)
                continue;
            const char* path = entry_path(entry);
            std::string_view name = path ? path : "";
            if (!passes(patterns, name))
                continue;
            FileEntry file;
            file.path.assign(name);
            file.mtime = archive_entry_mtime(entry);
            // A hard link whose header states a size does carry data and is read below like any
            // other file.
            if (link && archive_entry_size(entry) <= 0) {
                // A hard link carries no bytes of its own: it lists with its target's, when listed.
                const FileEntry* target = nullptr;
                // The loop runs to the end so that the last entry of that name wins, just as the
                // last one wins in the script's Map.
                for (const FileEntry& earlier : entries)
                    target = earlier.path == link ? &earlier : target;
                // The target was filtered out by the patterns or has not been met yet, so there
                // are no bytes to list and the link is left out.
                if (!target)
                    continue;
                // The bytes are copied before push_back below, which may move the vector's storage
                // and leave `target` dangling.
                if (!file.data.append(target->data.data, target->data.size)) {
                    error = "OutOfMemory";
                    // The promise will be rejected, so the files gathered so far are released here
                    // rather than at the job's end.
                    entries.clear();
                    archive_read_free(reader);
                    return;
                }
            } else if (!read_data(reader, archive_entry_size(entry), file.data, error)) {
                entries.clear();
                archive_read_free(reader);
                return;
            }
            entries.push_back(std::move(file));
        }
        archive_read_free(reader);
    }

    void settle(JSC::JSPromise* target) override
    {
        if (!error.empty())
            return reject(target, error);
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_CATCH_SCOPE(vm);
        // Flat [path, bytes, mtime, ...]: the script makes the Map of Files.
        JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr, entries.size() * 3);
        // A pending exception is taken off the VM and becomes the promise's rejection; left
        // pending, it would surface in whatever script runs next.
        if (!list || scope.exception()) {
            JSValue exception = scope.exception() ? scope.exception()->value() : JSValue();
            scope.clearException();
            if (exception)
                JSPromise__reject(target, global, encode(exception));
            return;
        }
        unsigned index = 0;
        for (FileEntry& file : entries) {
            // Three slots per file, in the order the script reads them as it steps by three.
            list->putDirectIndex(global, index++, JSC::jsString(vm, bridge::string_from_utf8(file.path)));
            // The Buffer takes over the file's block without a copy. If the loop stops early, the
            // entries not reached still own theirs and free them with the job.
            list->putDirectIndex(global, index++, file.data.to_buffer(global));
            list->putDirectIndex(global, index++, JSC::jsNumber(static_cast<double>(file.mtime)));
            if (scope.exception())
                break;
        }
        if (JSC::Exception* exception = scope.exception()) {
            scope.clearException();
            JSPromise__reject(target, global, encode(exception->value()));
            return;
        }
        JSPromise__resolve(target, global, encode(list));
    }
};

// mkdir -p of `path` under `dir`; failures are left for the next call to meet.
void make_path_at(int dir, std::string_view path)
{
    // Creates each prefix in turn. For "a//b" it makes "a", skips the empty piece between the
    // slashes, then makes "a//b", which the system reads as "a/b".
    std::string part;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos)
            slash = path.size();
        // Empty pieces come from leading, doubled or trailing slashes and have no directory to
        // make.
        if (slash > start) {
            part.assign(path.substr(0, slash));
            // A name that exists already is no reason to stop. Any other failure ends the walk,
            // since deeper directories could not be made either.
            if (::mkdirat(dir, part.c_str(), 0755) != 0 && errno != EEXIST)
                return;
        }
        start = slash + 1;
    }
}

void make_parents_at(int dir, std::string_view path)
{
    // Trailing slashes go first, so "a/b/" has the parent "a" rather than "a/b".
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    // For "a/b/c.txt" this makes "a" and "a/b"; a name without a slash needs no directory.
    size_t slash = path.rfind('/');
    if (slash != std::string_view::npos)
        make_path_at(dir, path.substr(0, slash));
}

bool write_all(int fd, const uint8_t* data, size_t size)
{
    // One write may take fewer bytes than asked, so the loop moves on by what was taken. An
    // interrupted call is repeated; on any other error errno is left as it is for the caller to
    // read.
    while (size) {
        ssize_t wrote = ::write(fd, data, std::min<size_t>(size, 2147483647));
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += wrote;
        size -= wrote;
    }
    return true;
}

// Unpacks into a directory and counts what it writes. An entry that is refused, filtered out or
// cannot be written is passed over and not counted; it does not fail the job.
struct ExtractJob final : Job {
    Patterns patterns;
    std::string destination;
    uint32_t count = 0;
    // Starts as true so that each early return in work() rejects the promise; only reaching the
    // end of the entries clears it.
    bool failed = true;

    void work() override
    {
        Utf8Locale locale;
        int opened = 0;
        archive* reader = open_reader(input, opened);
        if (opened != ARCHIVE_OK || destination.empty() || destination.size() >= path_limit) {
            archive_read_free(reader);
            return;
        }
        // A failure here shows up in the open below, which also refuses a destination that is not
        // a directory.
        make_path_at(AT_FDCWD, destination);
        // Entries are created relative to this descriptor, so a change of the working directory
        // during the job does not move them.
        int dir = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) {
            archive_read_free(reader);
            return;
        }
        // One buffer on the stack serves all files of the job, so extraction does not hold a whole
        // file in memory.
        uint8_t chunk[chunk_size];
        archive_entry* entry = nullptr;
        std::string path;
        while (next_entry(reader, entry)) {
            const char* name = entry_path(entry);
            if (!name || unsafe_path(name) || !passes(patterns, name))
                continue;
            path.assign(name);
            // "/x" was refused above; "a//b" and "./a" resolve under the directory as given.
            if (const char* link = hardlink_of(entry); link && archive_entry_size(entry) <= 0) {
                // Only links without data come here. A hard link that carries bytes goes on to the
                // switch and is written according to its type.
                write_hardlink(dir, path, link);
                continue;
            }
            switch (archive_entry_filetype(entry)) {
            case AE_IFDIR:
                // Directories get mode 0755 less the umask rather than the mode in the archive,
                // and they are not counted.
                make_path_at(dir, path);
                break;
            case AE_IFREG:
                write_file(reader, entry, dir, path, chunk);
                break;
            case AE_IFLNK:
                write_link(entry, dir, path);
                break;
            // Devices, pipes and other special entries are passed over.
            default:
                break;
            }
        }
        ::close(dir);
        archive_read_free(reader);
        failed = false;
    }

    void write_file(archive* reader, archive_entry* entry, int dir, const std::string& path, uint8_t* chunk)
    {
        make_parents_at(dir, path);
        // Keeps only the read, write and execute bits: 04755 becomes 0755. The umask still
        // applies, and a file that exists already keeps the mode it has.
        mode_t mode = archive_entry_perm(entry) & 0777;
        if (!archive_entry_perm(entry))
            mode = 0644;
        int fd = ::openat(dir, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
        // Nothing has been read yet; libarchive skips the unread data when the next header is
        // asked for.
        if (fd < 0)
            return;
        int64_t remaining = archive_entry_size(entry);
        bool ok = true;
        while (remaining > 0) {
            la_ssize_t read = archive_read_data(reader, chunk, std::min<int64_t>(remaining, chunk_size));
            // A read of 0 with bytes still due counts as a failure here, unlike in read_data(),
            // which keeps a short entry.
            if (read < 1 || !write_all(fd, chunk, read)) {
                ok = false;
                break;
            }
            remaining -= read;
        }
        ::close(fd);
        // A partly written file is removed, so what remains on disk after a failed read or write
        // is not mistaken for the whole entry.
        if (!ok) {
            ::unlinkat(dir, path.c_str(), 0);
            return;
        }
        // Reached only when the full stated size was written, or when that size is zero.
        count++;
    }

    // A hard link to an entry written before: the same file, not an empty one.
    void write_hardlink(int dir, const std::string& path, const char* target)
    {
        // The link's target is a name inside the archive and is looked up under `dir`, so it has
        // to pass the same test as an entry path.
        if (unsafe_path(target))
            return;
        // Parents come first, and then any file at `path` is removed, because linkat does not
        // replace an existing name.
        make_parents_at(dir, path);
        ::unlinkat(dir, path.c_str(), 0);
        // This fails when the target was not extracted, for instance because the patterns dropped
        // it; the link is then not counted.
        if (::linkat(dir, target, dir, path.c_str(), 0) == 0)
            count++;
    }

    void write_link(archive_entry* entry, int dir, const std::string& path)
    {
        const char* target = archive_entry_symlink_utf8(entry);
        if (!target)
            target = archive_entry_symlink(entry);
        // The target is stored as text and resolved from the link's own directory, not from `dir`.
        // A target with a ".." piece is refused even where it would stay inside the destination:
        // "../lib/a" is skipped.
        if (!target || unsafe_path(target))
            return;
        // The link is tried before its parents are made, since the directory often exists from an
        // earlier entry. An existing name gives EEXIST and is left alone, whereas write_file()
        // overwrites.
        if (::symlinkat(target, dir, path.c_str()) != 0) {
            if (errno != EPERM && errno != ENOENT)
                return;
            make_parents_at(dir, path);
            if (::symlinkat(target, dir, path.c_str()) != 0)
                return;
        }
        count++;
    }

    void settle(JSC::JSPromise* target) override
    {
        // One name covers each way the job can fail: unreadable archive, unusable destination path
        // or a directory that cannot be opened.
        if (failed)
            return reject(target, "ReadError");
        JSPromise__resolve(target, global, encode(JSC::jsNumber(count)));
    }
};

// gzip of the whole input in one call into the library's bound. Null on success, else the
// failure's name.
const char* gzip_compress(const Input& input, int level, Bytes& out)
{
    // Gives null for a level the library does not know as well as for lack of memory. The script
    // lets only levels 1 to 12 through.
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (!compressor)
        return "GzipInitFailed";
    const char* failure = nullptr;
    // With room for the library's upper bound, the output fits in a single call and needs no loop
    // to grow it.
    if (!out.reserve(libdeflate_gzip_compress_bound(compressor, input.size)))
        failure = "GzipCompressFailed";
    else if (!(out.size = libdeflate_gzip_compress(compressor, input.data, input.size, out.data, out.capacity)))
        failure = "GzipCompressFailed";
    // Reached on failure and success alike, so the compressor is freed on both paths.
    libdeflate_free_compressor(compressor);
    return failure;
}

struct GzipJob final : Job {
    int level = 6;
    Bytes output;
    // Points to string literals, so nothing has to free it; null means success.
    const char* failure = nullptr;

    void work() override
    {
        // Level 0 gives a copy, because the held input goes back when the job ends and the Buffer
        // needs bytes of its own.
        if (!level)
            failure = output.append(input.data, input.size) ? nullptr : "OutOfMemory";
        else
            failure = gzip_compress(input, level, output);
    }

    void settle(JSC::JSPromise* target) override
    {
        if (failure)
            return reject(target, failure);
        JSValue buffer = output.to_buffer(global);
        if (buffer)
            JSPromise__resolve(target, global, encode(buffer));
    }
};

// Keeps two kinds of failure apart: `failure` names a compression error, while `error` with
// `system_failed` describes a system call that failed.
struct WriteJob final : Job {
    std::string path;
    int level = 0;  // 0: written as it is
    const char* failure = nullptr;
    SysError error;
    bool system_failed = false;

    void work() override
    {
        // Declared outside the branch because `data` may point into it until the write is done.
        Bytes compressed;
        const uint8_t* data = input.data;
        size_t size = input.size;
        if (level) {
            // Compression comes before the file is opened, so a failure here does not truncate an
            // existing file.
            if ((failure = gzip_compress(input, level, compressed)))
                return;
            data = compressed.data;
            size = compressed.size;
        }
        if (path.size() >= path_limit) {
            // Built to look like an error from open, with its path, although no call is made.
            error = SysError::with_path(ENAMETOOLONG, SyscallTag::open, path);
            system_failed = true;
            return;
        }
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            error = SysError::with_path(errno, SyscallTag::open, path);
            system_failed = true;
            return;
        }
        if (!write_all(fd, data, size)) {
            // errno is taken at once, before close below can change it.
            error = SysError::from_errno(errno, SyscallTag::write);
            system_failed = true;
        }
        // open returns 0, 1 or 2 when a standard stream was closed; such a descriptor is left
        // open.
        if (fd > 2)
            ::close(fd);
    }

    void settle(JSC::JSPromise* target) override
    {
        if (failure)
            return reject(target, failure);
        if (system_failed) {
            // The error object is made here rather than in work(), since script objects may be
            // created only on the script thread.
            SystemError record = error.to_system_error();
            EncodedJSValue value = SystemError__toErrorInstance(&record, global);
            if (value)
                JSPromise__reject(target, global, value);
            return;
        }
        JSPromise__resolve(target, global, encode(JSC::jsUndefined()));
    }
};

int32_t level_of(JSValue value)
{
    // Anything but an int32 reads as 0, which the jobs take as "no compression".
    return value.isInt32() ? value.asInt32() : 0;
}

std::string text_of(JSC::JSGlobalObject* global, JSValue value)
{
    // The conversion can run script and throw, so callers check for an exception before they use
    // the text.
    return bridge::utf8_from_string(value.toWTFString(global));
}

// files(bytes, patterns) -> promise of [path, bytes, mtime, ...]
JSC_DEFINE_HOST_FUNCTION(archiveFiles, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto job = std::make_unique<FilesJob>();
    // Short-circuiting leaves the first exception in place: the bytes are not read once the
    // patterns have failed. The unique_ptr then frees the job.
    if (!read_patterns(global, frame->argument(1), job->patterns) || !job->input.read(global, frame->argument(0)))
        return {};
    // The job has to outlive this call, so the unique_ptr gives it up before it starts.
    return JSValue::encode(job.release()->start(global));
}

// extract(bytes, destination, patterns) -> promise of the count of files and links written
JSC_DEFINE_HOST_FUNCTION(archiveExtract, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto job = std::make_unique<ExtractJob>();
    job->destination = text_of(global, frame->argument(1));
    RETURN_IF_EXCEPTION(scope, {});
    // The destination and the patterns are converted before the bytes are held, because both can
    // run script.
    if (!read_patterns(global, frame->argument(2), job->patterns) || !job->input.read(global, frame->argument(0)))
        return {};
    return JSValue::encode(job.release()->start(global));
}

// gzip(bytes, level) -> promise of a Buffer; level 0 gives a copy
JSC_DEFINE_HOST_FUNCTION(archiveGzip, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto job = std::make_unique<GzipJob>();
    job->level = level_of(frame->argument(1));
    if (!job->input.read(global, frame->argument(0)))
        return {};
    return JSValue::encode(job.release()->start(global));
}

// write(path, bytes, level) -> promise of undefined; level 0 writes the bytes as they are
JSC_DEFINE_HOST_FUNCTION(archiveWrite, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto job = std::make_unique<WriteJob>();
    job->path = text_of(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    job->level = level_of(frame->argument(2));
    // The bytes are read last, after the path conversion that may run script.
    if (!job->input.read(global, frame->argument(1)))
        return {};
    return JSValue::encode(job.release()->start(global));
}

// count(bytes) -> the number of regular files (0 for bytes that are not an archive)
JSC_DEFINE_HOST_FUNCTION(archiveCount, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    // Runs at once on the script thread, since the inspect method that calls it must return text,
    // not a promise.
    ArrayBufferViewRecord view;
    if (!JSValue__asArrayBuffer(encode(frame->argument(0)), global, &view))
        return JSValue::encode(JSC::jsNumber(0));
    Input input;
    // The bytes are used without a hold: no script runs between taking the view and freeing the
    // reader.
    input.data = view.ptr;
    input.size = view.byte_len;
    Utf8Locale locale;
    int opened = 0;
    archive* reader = open_reader(input, opened);
    uint32_t count = 0;
    archive_entry* entry = nullptr;
    if (opened == ARCHIVE_OK) {
        // Patterns play no part here. A damaged archive counts the files up to the first header
        // that cannot be read.
        while (next_entry(reader, entry))
            count += archive_entry_filetype(entry) == AE_IFREG;
    }
    archive_read_free(reader);
    return JSValue::encode(JSC::jsNumber(count));
}

// The context libarchive hands back to the callbacks. The flag tells a lack of memory from other
// failures, because the library reports only that a step failed.
struct TarballOutput {
    Bytes bytes;
    bool out_of_memory = false;
};

la_ssize_t tarball_write(archive*, void* context, const void* buffer, size_t length)
{
    auto* output = static_cast<TarballOutput*>(context);
    // A negative result makes the current libarchive call fail, and archiveTarball then reads the
    // flag to name the cause.
    if (!output->bytes.append(buffer, length)) {
        output->out_of_memory = true;
        return -1;
    }
    // Reporting the full length tells libarchive that nothing is left to pass again.
    return static_cast<la_ssize_t>(length);
}

int tarball_open(archive*, void* context)
{
    auto* output = static_cast<TarballOutput*>(context);
    output->bytes.size = 0;
    output->out_of_memory = false;
    return ARCHIVE_OK;
}

// Nothing to do: the bytes stay in the context, where archiveTarball takes them after closing.
int tarball_close(archive*, void*) { return ARCHIVE_OK; }

// tarball(names, contents) -> a Buffer of a restricted-pax tar; each content is a string (written
// as UTF-8) or bytes. Every entry is a regular file of mode 0644 stamped with the current time.
JSC_DEFINE_HOST_FUNCTION(archiveTarball, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The two lists run side by side: contents[i] belongs to names[i], and the length of `names`
    // decides how many entries are written.
    JSC::JSObject* names = frame->argument(0).getObject();
    JSC::JSObject* contents = frame->argument(1).getObject();
    if (!names || !contents) {
        JSGlobalObject::throw_(global, "Expected an object");
        return {};
    }
    uint64_t length = JSC::toLength(global, names);
    RETURN_IF_EXCEPTION(scope, {});

    // Needed before the first header, because the writer converts each name through the thread's
    // locale.
    Utf8Locale locale;
    archive* writer = archive_write_new();
    if (!writer)
        panic_with_message("archive_write_new returned null");
    std::unique_ptr<archive, int (*)(archive*)> writer_owner(writer, archive_write_free);
    // Throws and gives the empty value a host function returns with a pending exception, so each
    // step can write `return fail(...)`. The step's name ends the message, as in "Failed to create
    // tarball: OutOfMemory".
    auto fail = [&](std::string_view step) {
        JSGlobalObject::throw_(global, std::string("Failed to create tarball: ").append(step));
        return JSC::EncodedJSValue();
    };
    TarballOutput output;
    if (archive_write_set_format_pax_restricted(writer) != ARCHIVE_OK)
        return fail("ArchiveFormatError");
    if (archive_write_open(writer, &output, tarball_open, tarball_write, tarball_close) != ARCHIVE_OK)
        return fail(output.out_of_memory ? "OutOfMemory" : "ArchiveOpenError");
    archive_entry* entry = archive_entry_new();
    if (!entry)
        panic_with_message("archive_entry_new returned null");
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry_owner(entry, archive_entry_free);
    // Read once, so all entries of one tarball carry the same time.
    time_t now = std::time(nullptr);
    // Declared outside the loop to reuse their storage. `data` may point into `text`, which
    // therefore stays unchanged until the entry is written.
    std::string name, text;
    for (uint64_t i = 0; i < length; i++) {
        JSValue key = names->getIndex(global, i);
        RETURN_IF_EXCEPTION(scope, {});
        name = text_of(global, key);
        RETURN_IF_EXCEPTION(scope, {});
        JSValue content = contents->getIndex(global, i);
        RETURN_IF_EXCEPTION(scope, {});
        const void* data = nullptr;
        size_t size = 0;
        ArrayBufferViewRecord view;
        // Values that are neither text nor bytes are converted to text below. No script runs
        // between taking the view and writing from it, so the pointer stays valid.
        if (!content.isString() && JSValue__asArrayBuffer(encode(content), global, &view)) {
            data = view.ptr;
            size = view.byte_len;
        } else {
            text = text_of(global, content);
            RETURN_IF_EXCEPTION(scope, {});
            data = text.data();
            size = text.size();
        }
        // The entry object is reused, and clearing it keeps fields of the previous file out of
        // this header.
        archive_entry_clear(entry);
        archive_entry_set_pathname_utf8(entry, name.c_str());
        // The header goes out before the data and states its size, so the size must be known and
        // exact here.
        archive_entry_set_size(entry, static_cast<la_int64_t>(size));
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_mtime(entry, now, 0);
        // libarchive's codes fall with severity, so "below ARCHIVE_WARN" means a real failure, and
        // a warning lets the entry go on.
        if (archive_write_header(writer, entry) < ARCHIVE_WARN)
            return fail(output.out_of_memory ? "OutOfMemory" : "ArchiveHeaderError");
        // An empty file consists of its header alone.
        if (size && archive_write_data(writer, data, size) < 0)
            return fail(output.out_of_memory ? "OutOfMemory" : "ArchiveWriteError");
        // Pads the data to tar's 512-byte block before the next header.
        if (archive_write_finish_entry(writer) < ARCHIVE_WARN)
            return fail(output.out_of_memory ? "OutOfMemory" : "ArchiveFinishEntryError");
    }
    // Closing writes the end-of-archive marker and flushes what libarchive still buffers through
    // tarball_write(), so the bytes are complete only after this call.
    if (archive_write_close(writer) != ARCHIVE_OK)
        return fail(output.out_of_memory ? "OutOfMemory" : "ArchiveCloseError");
    if (output.out_of_memory)
        return fail("OutOfMemory");
    return JSValue::encode(output.bytes.to_buffer(global));
}

// The class over the natives; `native` is { files, extract, gzip, write, count, tarball }.
constexpr ASCIILiteral archive_class_source = R"JS((function (native) {
  "use strict";
  const { files: listFiles, extract: extractAll, gzip, write: writeFile, count, tarball } = native;
  const sources = new WeakMap();
  const weakGet = WeakMap.prototype.get, weakSet = WeakMap.prototype.set;
  const typeError = (message) => { const error = new TypeError(message); error.code = "ERR_INVALID_ARG_TYPE"; return error; };
  const isText = (value) => typeof value === "string" || value instanceof String;
  const isThenable = (value) => typeof value.then === "function";

  function stateOf(archive) {
    const state = archive !== null && typeof archive === "object" ? weakGet.call(sources, archive) : undefined;
    if (state === undefined) {
      const error = new TypeError(`Expected this to be instanceof Archive`);
      error.code = "ERR_INVALID_THIS";
      throw error;
    }
    return state;
  }

  function readOptions(options) {
    if (options === undefined || options === null)
      return { compress: false, level: 6 };
    if (typeof options !== "object")
      throw new Error("Archive: options must be an object");
    const compress = options.compress;
    if (compress === undefined || compress === null || compress === "")
      return { compress: false, level: 6 };
    if (!isText(compress))
      throw typeError("Archive: compress option must be a string");
    if (`${compress}` !== "gzip")
      throw typeError('Archive: compress option must be "gzip"');
    let level = options.level;
    if (level === undefined || level === null || level === "")
      level = 6;
    else if (typeof level !== "number")
      throw new Error("Archive: level must be a number");
    else {
      level = Math.trunc(level) || 0;
      if (level < 1 || level > 12)
        throw new Error("Archive: level must be between 1 and 12");
    }
    return { compress: true, level };
  }

  // Bytes of a data argument, copied now, or a promise of them for a Blob.
  function bytesOf(value) {
    if (value instanceof Blob)
      return value.arrayBuffer().then((buffer) => new Uint8Array(buffer));
    if (value instanceof ArrayBuffer || (typeof SharedArrayBuffer === "function" && value instanceof SharedArrayBuffer))
      return new Uint8Array(value.slice(0));
    if (ArrayBuffer.isView(value))
      return new Uint8Array(value.buffer.slice(value.byteOffset, value.byteOffset + value.byteLength));
    return undefined;
  }

  // The tarball of an object of files: now, or once its Blobs are read.
  function entriesOf(object) {
    const names = [], contents = [];
    let pending = false;
    for (const path of Object.keys(object)) {
      const value = object[path];
      names.push(path);
      if (value instanceof Blob) {
        contents.push(value.arrayBuffer());
        pending = true;
      } else if (ArrayBuffer.isView(value) || value instanceof ArrayBuffer)
        contents.push(value);
      else
        contents.push(`${value}`);
    }
    if (!pending)
      return tarball(names, contents);
    return Promise.all(contents).then((list) => tarball(names, list));
  }

  function readGlob(value, name) {
    if (value === undefined || value === null)
      return null;
    let list;
    if (isText(value))
      list = [`${value}`];
    else if (Array.isArray(value)) {
      list = [];
      for (const item of value) {
        if (!isText(item))
          throw typeError(`${name}: glob array must contain only strings`);
        list.push(`${item}`);
      }
    } else
      throw typeError(`${name}: glob must be a string or array of strings`);
    list = list.filter((item) => item !== "");
    return list.length ? list : null;
  }

  // Runs `work` on the archive bytes: at once, or once a Blob source is read.
  const withBytes = (state, work) => (isThenable(state.bytes) ? state.bytes.then(work) : work(state.bytes));

  function Archive(data, options) {
    if (!new.target) {
      const error = new TypeError("Archive constructor cannot be invoked without 'new'");
      error.code = "ERR_ILLEGAL_CONSTRUCTOR";
      throw error;
    }
    if (arguments.length === 0)
      throw new Error("new Archive() requires an argument");
    if (data === null || typeof data !== "object")
      throw new Error("Expected an object, Blob, TypedArray, or ArrayBuffer");
    const settings = readOptions(options);
    let bytes = bytesOf(data);
    if (bytes === undefined)
      bytes = entriesOf(data);
    const state = { bytes, compress: settings.compress, level: settings.level };
    if (isThenable(bytes))
      bytes.then((ready) => { state.bytes = ready; }, () => {});
    weakSet.call(sources, this, state);
  }

  const methods = {
    blob() {
      const state = stateOf(this);
      return withBytes(state, (bytes) => (state.compress ? gzip(bytes, state.level).then((out) => new Blob([out])) : new Blob([bytes])));
    },
    bytes() {
      const state = stateOf(this);
      return withBytes(state, (bytes) => gzip(bytes, state.compress ? state.level : 0));
    },
    extract(path, options) {
      const state = stateOf(this);
      if (!isText(path) || `${path}` === "")
        throw new Error("Archive.extract requires a path argument");
      let patterns = null;
      if (options !== undefined && options !== null) {
        if (typeof options !== "object")
          throw new Error("Archive.extract: second argument must be an options object");
        patterns = readGlob(options.glob, "Archive.extract");
      }
      const root = `${path}`;
      return Promise.resolve(withBytes(state, (bytes) => extractAll(bytes, root, patterns)));
    },
    files() {
      const state = stateOf(this);
      const patterns = readGlob(arguments[0], "Archive.files");
      return Promise.resolve(withBytes(state, (bytes) => listFiles(bytes, patterns))).then((list) => {
        const map = new Map();
        for (let i = 0; i < list.length; i += 3)
          map.set(list[i], new File([list[i + 1]], list[i], { lastModified: list[i + 2] * 1000 }));
        return map;
      });
    },
  };
  for (const name of ["blob", "bytes", "extract", "files"])
    Object.defineProperty(Archive.prototype, name, { value: methods[name], writable: true, enumerable: false, configurable: false });
  Object.defineProperty(Archive.prototype, Symbol.toStringTag, { value: "Archive", configurable: true });
  Object.defineProperty(Archive.prototype, Symbol.for("nodejs.util.inspect.custom"), {
    value: function inspect(depth, options) {
      const state = stateOf(this);
      const bytes = isThenable(state.bytes) ? new Uint8Array(0) : state.bytes;
      const files = count(bytes);
      const shown = options && typeof options.stylize === "function" ? options.stylize(`${files}`, "number") : `${files}`;
      return `Archive (${bytes.byteLength}) {\n  files: ${shown}\n}`;
    },
    configurable: true,
  });

  const write = {
    write(path, data) {
      const options = arguments[2];
      if (arguments.length < 2)
        throw typeError("Archive.write requires 2 arguments (path, data)");
      if (!isText(path))
        throw typeError("Archive.write: first argument must be a string path");
      const settings = readOptions(options);
      const existing = data !== null && typeof data === "object" ? weakGet.call(sources, data) : undefined;
      let state;
      if (existing !== undefined)
        state = settings.compress ? { bytes: existing.bytes, ...settings } : existing;
      else {
        if (data === null || typeof data !== "object")
          throw typeError("Expected an object, Blob, TypedArray, ArrayBuffer, or Archive");
        let bytes = bytesOf(data);
        if (bytes === undefined)
          bytes = entriesOf(data);
        state = { bytes, ...settings };
      }
      const file = `${path}`;
      return Promise.resolve(withBytes(state, (bytes) => writeFile(file, bytes, state.compress ? state.level : 0)));
    },
  }.write;
  Object.defineProperty(Archive, "write", { value: write, writable: true, enumerable: false, configurable: true });
  return Archive;
}))JS"_s;

// Evaluates the script above with an object of natives as its one argument. The script keeps that
// object in its closure, so user code gets only the class and not the functions behind it.
JSValue make_archive_class(Host::GlobalObject* global, JSC::JSObject*)
{
    JSC::VM& vm = global->vm();
    struct Native {
        ASCIILiteral name;
        unsigned length;
        JSC::NativeFunction function;
    };
    // These names must match the ones the script destructures from `native`; a mismatch would show
    // only when that function is called. The numbers are the argument counts given to the function
    // objects.
    const Native functions[] = {
        { "files"_s, 2, archiveFiles }, { "extract"_s, 3, archiveExtract }, { "gzip"_s, 2, archiveGzip },
        { "write"_s, 3, archiveWrite }, { "count"_s, 1, archiveCount }, { "tarball"_s, 2, archiveTarball },
    };
    JSC::JSObject* native = JSC::constructEmptyObject(global, global->objectPrototype(), std::size(functions));
    for (const Native& function : functions)
        native->putDirect(vm, JSC::Identifier::fromString(vm, function.name), JSC::JSFunction::create(vm, global, function.length, function.name, function.function, JSC::ImplementationVisibility::Private));
    // Keeps the object visible to the garbage collector while the script is being evaluated.
    JSC::MarkedArgumentBuffer natives;
    natives.append(native);
    return make_script_class(global, archive_class_source, "kiv:archive"_s, natives);
}

}  // namespace

void register_kiv_archive()
{
    // Stores the factory only, so a program that never touches Kiv.Archive does not pay for
    // evaluating the script.
    Host::register_kiv_lazy("Archive", make_archive_class);
}

}  // namespace kiv::cli

#else

namespace kiv::cli {
// Lets start-up code call the registration in a build without the engine as well.
void register_kiv_archive() { }
}  // namespace kiv::cli

#endif
