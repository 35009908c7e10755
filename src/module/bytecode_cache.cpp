#include "module/bytecode_cache.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <JavaScriptCore/BytecodeCacheError.h>
#include <JavaScriptCore/CachedBytecode.h>
#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSCBytecodeCacheVersion.h>
#include <JavaScriptCore/JSLock.h>
#include <JavaScriptCore/SourceCode.h>
#include <JavaScriptCore/SourceProvider.h>
#include <JavaScriptCore/VM.h>
#include <wtf/FileHandle.h>
#include <wtf/FileSystem.h>
#include <wtf/MappedFileData.h>
#include <wtf/URL.h>

#include "module/transpiler_cache.h"
#include "sys/relative_path.h"
#include "sys/syscalls.h"
#include "sys/thread_pool.h"

namespace kiv::module_loader {

namespace {

std::atomic<size_t> writes_in_flight {0};

// A short run would otherwise end before its files are written, and never get any: the process
// waits for the writes still running when it exits, for at most two seconds.
void wait_for_writes_at_exit()
{
    for (int waited = 0; waited < 2000 && writes_in_flight.load(std::memory_order_acquire); ++waited)
        ::usleep(1000);
}

// This thread's engine VM for compiling cache files, made on first use and kept for the thread's life.
JSC::VM& bytecode_vm()
{
    thread_local JSC::VM* vm = nullptr;
    if (!vm)
        vm = &JSC::VM::create(JSC::HeapType::Small).leakRef();
    return *vm;
}

WTF::URL origin_url(std::string_view source_url)
{
    WTF::String text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(source_url.data()), source_url.size()));
    return text.startsWith('/') ? WTF::URL::fileURLWithFileSystemPath(text) : WTF::URL({}, text);
}

// The serialized code of `text`, or null when the engine cannot compile it.
RefPtr<JSC::CachedBytecode> compile(std::string_view source_url, const WTF::String& text, bool is_module)
{
    JSC::VM& vm = bytecode_vm();
    JSC::JSLockHolder lock(vm);
    WTF::String url_text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(source_url.data()), source_url.size()));
    auto provider = JSC::StringSourceProvider::create(text, JSC::SourceOrigin(origin_url(source_url)), WTFMove(url_text), JSC::SourceTaintedOrigin::Untainted,
                                                      TextPosition(), is_module ? JSC::SourceProviderSourceType::Module : JSC::SourceProviderSourceType::Program);
    JSC::SourceCode code(WTFMove(provider));
    WTF::FileSystemImpl::FileHandle no_file;
    JSC::BytecodeCacheError error;
    RefPtr<JSC::CachedBytecode> bytecode = is_module ? JSC::generateModuleBytecode(vm, code, no_file, error) : JSC::generateProgramBytecode(vm, code, no_file, error);
    // The code blocks made for the cache are not kept in this VM.
    vm.clearSourceProviderCaches();
    if (error.isValid() || !bytecode || !bytecode->size())
        return nullptr;
    return bytecode;
}

bool generate(std::string_view source_url, const uint8_t* bytes, size_t length, const uint8_t** out, size_t* out_length, void** handle, bool is_module)
{
    WTF::String text = length ? WTF::String(std::span(bytes, length)) : WTF::emptyString();
    RefPtr<JSC::CachedBytecode> bytecode = compile(source_url, text, is_module);
    if (!bytecode)
        return false;
    *out = bytecode->span().data();
    *out_length = bytecode->size();
    *handle = bytecode.leakRef();
    return true;
}

// The engine trusts the bytes it decodes, so a file ends in its payload's length and content hash
// and is only handed over when both match (a truncated or damaged file is ignored).
constexpr size_t trailer_size = 16;

void put_u64(uint8_t* at, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

uint64_t get_u64(const uint8_t* at)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= uint64_t(at[i]) << (8 * i);
    return value;
}

uint64_t payload_hash(std::span<const uint8_t> bytes)
{
    return RuntimeTranspilerCache::content_hash(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Writes `bytes` and the trailer to `path` through a temporary file in the same directory.
void write_file(const std::string& path, std::span<const uint8_t> bytes)
{
    size_t slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? std::string(".") : path.substr(0, slash ? slash : 1);
    char temp_name[256];
    auto name = FileSystem::temporary_name("jsc", temp_name, uint64_t(std::hash<std::string>()(path)));
    if (!name)
        return;
    std::string temp_path = directory + "/" + std::string(*name);
    int file = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0)
        return;
    uint8_t trailer[trailer_size];
    put_u64(trailer, bytes.size());
    put_u64(trailer + 8, payload_hash(bytes));
    bool ok = sys::write_all(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
        && sys::write_all(file, std::string_view(reinterpret_cast<const char*>(trailer), trailer_size));
    ::close(file);
    if (!ok || ::rename(temp_path.c_str(), path.c_str()) != 0)
        sys::unlink_quiet(temp_path.c_str());
}

struct WriteJob {
    // First: the pool's intrusive task node.
    ThreadPoolTask task;
    std::string path;
    std::string text;
    std::string source_url;
    bool is_module = false;
};

void run_write(ThreadPoolTask* task)
{
    std::unique_ptr<WriteJob> job(reinterpret_cast<WriteJob*>(task));
    struct stat info {};
    if (::stat(job->path.c_str(), &info) != 0) {
        WTF::String text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(job->text.data()), job->text.size()));
        if (!text.isNull()) {
            if (RefPtr<JSC::CachedBytecode> bytecode = compile(job->source_url, text, job->is_module))
                write_file(job->path, bytecode->span());
        }
    }
    writes_in_flight.fetch_sub(1, std::memory_order_acq_rel);
}

// A program or module provider that hands the engine the code stored for its text.
class BytecodeCachedProvider final : public JSC::StringSourceProvider {
public:
    static WTF::Ref<BytecodeCachedProvider> create(const WTF::String& text, const JSC::SourceOrigin& origin, const WTF::String& source_url,
                                                   JSC::SourceProviderSourceType type, std::string bytecode_path)
    {
        return WTF::adoptRef(*new BytecodeCachedProvider(text, origin, source_url, type, std::move(bytecode_path)));
    }

    RefPtr<JSC::CachedBytecode> cachedBytecode() const final
    {
        if (!loaded_) {
            loaded_ = true;
            load();
        }
        return bytecode_;
    }

private:
    BytecodeCachedProvider(const WTF::String& text, const JSC::SourceOrigin& origin, const WTF::String& source_url, JSC::SourceProviderSourceType type, std::string bytecode_path)
        : JSC::StringSourceProvider(text, origin, JSC::SourceTaintedOrigin::Untainted, WTF::String(source_url), TextPosition(), type)
        , bytecode_path_(std::move(bytecode_path))
    {
    }

    void load() const { bytecode_ = load_bytecode_cache(bytecode_path_); }

    std::string bytecode_path_;
    mutable bool loaded_ = false;
    mutable RefPtr<JSC::CachedBytecode> bytecode_;
};

}  // namespace

bool generate_module_bytecode(std::string_view source_url, const uint8_t* bytes, size_t length, const uint8_t** out, size_t* out_length, void** handle)
{
    return generate(source_url, bytes, length, out, out_length, handle, true);
}

bool generate_commonjs_bytecode(std::string_view source_url, const uint8_t* bytes, size_t length, const uint8_t** out, size_t* out_length, void** handle)
{
    return generate(source_url, bytes, length, out, out_length, handle, false);
}

void release_bytecode_cache(void* handle)
{
    if (handle)
        static_cast<JSC::CachedBytecode*>(handle)->deref();
}

std::string bytecode_cache_path(uint64_t output_hash)
{
    // The engine's build enters the name: code of another build is never read, and a new build
    // writes its own files instead of finding the old ones.
    uint64_t version = JSC::computeJSCBytecodeCacheVersion();
    uint64_t key = RuntimeTranspilerCache::content_hash(std::string_view(reinterpret_cast<const char*>(&output_hash), sizeof output_hash))
        ^ (version * 0x9E3779B97F4A7C15ull);
    char bytes[1024];
    MaybeCode<std::string_view> pile = RuntimeTranspilerCache::cache_file_path(key, bytes);
    if (!pile || !pile->ends_with(".pile"))
        return {};
    std::string path(pile->substr(0, pile->size() - 5));
    path += ".jsc";
    return path;
}

void queue_bytecode_cache_write(std::string path, std::string text, std::string source_url, bool is_module)
{
    if (path.empty() || text.empty())
        return;
    auto job = std::make_unique<WriteJob>();
    job->task.callback = &run_write;
    job->path = std::move(path);
    job->text = std::move(text);
    job->source_url = std::move(source_url);
    job->is_module = is_module;
    static std::once_flag exit_wait;
    std::call_once(exit_wait, [] { std::atexit(&wait_for_writes_at_exit); });
    writes_in_flight.fetch_add(1, std::memory_order_acq_rel);
    ThreadPool::schedule(&job.release()->task);
}

WTF::Ref<JSC::SourceProvider> create_bytecode_cached_provider(const WTF::String& text, const JSC::SourceOrigin& origin, const WTF::String& source_url,
                                                               JSC::SourceProviderSourceType type, std::string bytecode_path)
{
    if (bytecode_path.empty())
        return JSC::StringSourceProvider::create(text, origin, WTF::String(source_url), JSC::SourceTaintedOrigin::Untainted, TextPosition(), type);
    return BytecodeCachedProvider::create(text, origin, source_url, type, std::move(bytecode_path));
}

RefPtr<JSC::CachedBytecode> load_bytecode_cache(const std::string& path)
{
    if (path.empty())
        return nullptr;
    auto handle = WTF::FileSystemImpl::openFile(WTF::String::fromUTF8(path.c_str()), WTF::FileSystemImpl::FileOpenMode::Read);
    if (!handle)
        return nullptr;
    // Mapped, not read into fresh memory: the page-cache pages cost fewer faults than new ones.
    auto mapped = handle.map(WTF::FileSystemImpl::MappedFileMode::Private);
    if (!mapped || mapped->size() <= trailer_size)
        return nullptr;
    std::span<const uint8_t> bytes = mapped->span();
    std::span<const uint8_t> payload = bytes.first(bytes.size() - trailer_size);
    const uint8_t* trailer = bytes.data() + payload.size();
    if (get_u64(trailer) != payload.size() || get_u64(trailer + 8) != payload_hash(payload))
        return nullptr;
    // The trailer stays after the payload; the engine reads by offsets from the start.
    return JSC::CachedBytecode::create(WTFMove(*mapped));
}

size_t bytecode_cache_writes_in_flight() { return writes_in_flight.load(std::memory_order_acquire); }

}  // namespace kiv::module_loader
