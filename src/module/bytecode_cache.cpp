#include "module/bytecode_cache.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include <JavaScriptCore/BytecodeCacheError.h>
#include <JavaScriptCore/CachedBytecode.h>
#include <JavaScriptCore/CatchScope.h>
#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSCBytecodeCacheVersion.h>
#include <JavaScriptCore/JSGlobalObject.h>
#include <JavaScriptCore/JSLock.h>
#include <JavaScriptCore/ModuleProgramExecutable.h>
#include <JavaScriptCore/ParserError.h>
#include <JavaScriptCore/ProgramExecutable.h>
#include <JavaScriptCore/SourceCode.h>
#include <JavaScriptCore/SourceProvider.h>
#include <JavaScriptCore/UnlinkedCodeBlock.h>
#include <JavaScriptCore/UnlinkedFunctionExecutable.h>
#include <JavaScriptCore/VM.h>
#include <wtf/FileHandle.h>
#include <wtf/FileSystem.h>
#include <wtf/MappedFileData.h>
#include <wtf/Mmap.h>
#include <wtf/URL.h>

#include "module/mapped_code.h"
#include "module/transpiler_cache.h"
#include "sys/thread_pool.h"

namespace JSC {
// The engine's own serializer of a compiled top-level code block (declared in its CodeCache.h, which
// its build does not install beside the other headers).
RefPtr<CachedBytecode> serializeBytecode(VM&, UnlinkedCodeBlock*, const SourceCode&, SourceCodeType, LexicallyScopedFeatures, JSParserScriptMode,
                                         FileSystem::FileHandle&, BytecodeCacheError&, OptionSet<CodeGenerationMode>);
}  // namespace JSC

namespace kiv::module_loader {

namespace {

std::atomic<size_t> writes_in_flight {0};

void start_workers_at_exit();

// A short run would otherwise end before its files are written, and never get any: the process
// waits for the writes still running when it exits, for at most two seconds.
void wait_for_writes_at_exit()
{
    if (writes_in_flight.load(std::memory_order_acquire))
        start_workers_at_exit();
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

// A provider whose code-cache key hash is given (text_key_hash) instead of hashed from its text.
class KeyHashedProvider final : public JSC::StringSourceProvider {
public:
    static WTF::Ref<KeyHashedProvider> create(const WTF::String& text, const JSC::SourceOrigin& origin, WTF::String&& source_url,
                                              JSC::SourceProviderSourceType type, uint32_t hash)
    {
        return WTF::adoptRef(*new KeyHashedProvider(text, origin, WTFMove(source_url), type, hash));
    }

    unsigned hash() const final { return hash_; }

private:
    KeyHashedProvider(const WTF::String& text, const JSC::SourceOrigin& origin, WTF::String&& source_url, JSC::SourceProviderSourceType type, uint32_t hash)
        : JSC::StringSourceProvider(text, origin, JSC::SourceTaintedOrigin::Untainted, WTFMove(source_url), TextPosition(), type)
        , hash_(hash)
    {
    }

    uint32_t hash_;
};

// The serialized code of `text`, or null when the engine cannot compile it, keyed by `key_hash` when
// one is given (the hash its provider will give when it loads the code).
RefPtr<JSC::CachedBytecode> compile(std::string_view source_url, const WTF::String& text, bool is_module, std::optional<uint32_t> key_hash = std::nullopt)
{
    JSC::VM& vm = bytecode_vm();
    JSC::JSLockHolder lock(vm);
    WTF::String url_text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(source_url.data()), source_url.size()));
    JSC::SourceOrigin origin(origin_url(source_url));
    auto type = is_module ? JSC::SourceProviderSourceType::Module : JSC::SourceProviderSourceType::Program;
    RefPtr<JSC::SourceProvider> provider;
    if (key_hash)
        provider = KeyHashedProvider::create(text, origin, WTFMove(url_text), type, *key_hash);
    else
        provider = JSC::StringSourceProvider::create(text, origin, WTFMove(url_text), JSC::SourceTaintedOrigin::Untainted, TextPosition(), type);
    JSC::SourceCode code(provider.releaseNonNull());
    WTF::FileSystemImpl::FileHandle no_file;
    JSC::BytecodeCacheError error;
    RefPtr<JSC::CachedBytecode> bytecode = is_module ? JSC::generateModuleBytecode(vm, code, no_file, error) : JSC::generateProgramBytecode(vm, code, no_file, error);
    // The code blocks made for the cache are not kept in this VM.
    vm.clearSourceProviderCaches();
    if (error.isValid() || !bytecode || !bytecode->size())
        return nullptr;
    return bytecode;
}

// The engine's code kinds as its SourceCodeKey.h numbers them (CachedTypes.h only names the type).
constexpr auto program_code_type = static_cast<JSC::SourceCodeType>(1);
constexpr auto module_code_type = static_cast<JSC::SourceCodeType>(3);

// The program and module code blocks' headers are not installed either; both derive from
// UnlinkedCodeBlock alone, as the engine's own casts between them assume.
template<typename CodeBlock>
JSC::UnlinkedCodeBlock* base_code_block(CodeBlock* block)
{
    return std::bit_cast<JSC::UnlinkedCodeBlock*>(block);
}

// Functions a top level calls by name as it runs, compiled with it: the script thread would parse
// each of them (and the callbacks they pass on) when first called, which for small functions costs
// about as much as decoding the whole module. Found in the top level's own text, outside the
// functions it holds: a name of one of its function declarations followed by `(` and not after a
// `.`. A string or a comment that reads like a call only costs a compile the engine never uses; a
// call made another way (through a member, an alias) is parsed on the script thread as before. A
// module's top level calls a few of its functions; past this many the rest are left to the engine.
constexpr unsigned called_functions_limit = 16;

template<typename Character>
bool is_name_start(Character c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

template<typename Character>
bool is_name_part(Character c)
{
    return is_name_start(c) || (c >= '0' && c <= '9');
}

// Ranges [start, end) of the provider's text.
struct TextRange {
    unsigned start = 0;
    unsigned end = 0;
};

template<typename Character>
void find_called_declarations(std::span<const Character> text, TextRange scope, std::span<const TextRange> nested,
                              std::span<JSC::UnlinkedFunctionExecutable* const> declarations, std::vector<JSC::UnlinkedFunctionExecutable*>& called)
{
    size_t next_nested = 0;
    unsigned at = scope.start;
    const unsigned end = std::min<unsigned>(scope.end, unsigned(text.size()));
    while (at < end && called.size() < called_functions_limit) {
        while (next_nested < nested.size() && nested[next_nested].end <= at)
            ++next_nested;
        if (next_nested < nested.size() && nested[next_nested].start <= at) {
            at = nested[next_nested].end;
            continue;
        }
        if (!is_name_start(text[at]) || (at > scope.start && (is_name_part(text[at - 1]) || text[at - 1] == '.'))) {
            ++at;
            continue;
        }
        unsigned name_start = at;
        while (at < end && is_name_part(text[at]))
            ++at;
        unsigned name_end = at;
        while (at < end && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        if (at >= end || text[at] != '(')
            continue;
        std::span<const Character> name = text.subspan(name_start, name_end - name_start);
        for (JSC::UnlinkedFunctionExecutable* declaration : declarations) {
            const JSC::Identifier& declared = declaration->name();
            if (declared.length() == name.size() && WTF::equal(declared.impl(), name)
                && std::find(called.begin(), called.end(), declaration) == called.end()) {
                called.push_back(declaration);
                break;
            }
        }
    }
}

// The provider-text range a nested function takes, its name and parameters included.
TextRange range_of(JSC::UnlinkedFunctionExecutable* function)
{
    return TextRange {function->unlinkedFunctionStart(), function->unlinkedFunctionEnd() + 1};
}

// A function that holds a few functions passes them on as callbacks that run at once (`.map(...)`);
// one that holds more is more likely to set them up for later (handlers), which would be compiled
// for nothing.
constexpr unsigned inner_callbacks_limit = 4;

// Compiles `function` for a call, and the functions it holds directly when they are few.
void compile_for_call(JSC::VM& vm, JSC::UnlinkedFunctionExecutable* function, const JSC::SourceCode& parent_source)
{
    JSC::SourceCode source = function->linkedSourceCode(parent_source);
    JSC::ParserError error;
    JSC::UnlinkedCodeBlock* block = base_code_block(
        function->unlinkedCodeBlockFor(vm, source, JSC::CodeSpecializationKind::CodeForCall, {}, error, function->parseMode()));
    if (!block || error.isValid() || block->numberOfFunctionExprs() > inner_callbacks_limit)
        return;
    for (unsigned index = 0; index < block->numberOfFunctionExprs(); ++index) {
        JSC::UnlinkedFunctionExecutable* inner = block->functionExpr(index);
        JSC::ParserError inner_error;
        (void)inner->unlinkedCodeBlockFor(vm, inner->linkedSourceCode(source), JSC::CodeSpecializationKind::CodeForCall, {}, inner_error,
                                          inner->parseMode());
    }
}

// Compiles the function declarations of `block` (whose text is `source`, in `text`) that its own
// code calls by name.
void compile_called_functions(JSC::VM& vm, const WTF::String& text, JSC::UnlinkedCodeBlock* block, const JSC::SourceCode& source)
{
    if (!block->numberOfFunctionDecls())
        return;
    std::vector<JSC::UnlinkedFunctionExecutable*> declarations;
    std::vector<TextRange> nested;
    declarations.reserve(block->numberOfFunctionDecls());
    nested.reserve(block->numberOfFunctionDecls() + block->numberOfFunctionExprs());
    for (unsigned index = 0; index < block->numberOfFunctionDecls(); ++index) {
        declarations.push_back(block->functionDecl(index));
        nested.push_back(range_of(block->functionDecl(index)));
    }
    for (unsigned index = 0; index < block->numberOfFunctionExprs(); ++index)
        nested.push_back(range_of(block->functionExpr(index)));
    std::sort(nested.begin(), nested.end(), [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
    TextRange scope {unsigned(source.startOffset()), unsigned(source.endOffset())};
    std::vector<JSC::UnlinkedFunctionExecutable*> called;
    if (text.is8Bit())
        find_called_declarations(text.span8(), scope, nested, declarations, called);
    else
        find_called_declarations(text.span16(), scope, nested, declarations, called);
    for (JSC::UnlinkedFunctionExecutable* function : called)
        compile_for_call(vm, function, source);
}

// A few engine VMs, each with a global object its executables need (nothing runs in it), shared by
// the pool's threads for compiling top-level code: a VM costs a few megabytes, and more threads
// compiling at once than these only take CPU from the transpiles the script thread waits for.
struct TopLevelCompiler {
    static constexpr unsigned count = 4;
    JSC::VM* vm = nullptr;
    JSC::JSGlobalObject* global = nullptr;
    unsigned compiled = 0;
};

// What a pool job compiled for the record it delivered, or will compile once a compiler is free;
// the engine's first request for the record's code takes it (LazyCachedBytecode).
struct PoolCode {
    enum : uint8_t { queued, compiling, done, withdrawn };
    std::atomic<uint8_t> state {done};
    // Set by the compiler before `done`; from then on the record's side's alone.
    RefPtr<JSC::CachedBytecode> code;
    // What a queued compile needs.
    std::string output;
    std::string source_url;
    bool is_module = false;
    uint32_t key_hash = 0;
};

// Queued compiles past this many are not made: the engine parses those texts, as it would if their
// records came back before a compiler was free.
constexpr size_t compile_queue_limit = 512;

// The compilers and which of them are taken. A job waits for a free one while the script thread
// has other work: the wait costs the job time, where parsing on the script thread costs the run.
// A job that may not wait queues its compile; a job's thread makes queued compiles after its own
// record is delivered (drain_queued_compiles), while a compiler is free.
struct TopLevelCompilers {
    std::mutex lock;
    std::condition_variable freed;
    // A queued compile was made: the engine may be waiting for it.
    std::condition_variable compiled;
    unsigned taken = 0;
    TopLevelCompiler compilers[TopLevelCompiler::count];
    std::deque<std::shared_ptr<PoolCode>> queue;
};

TopLevelCompilers& top_level_compilers()
{
    static TopLevelCompilers* compilers = new TopLevelCompilers;
    return *compilers;
}

constexpr unsigned all_compilers_taken = (1u << TopLevelCompiler::count) - 1;

// Caller holds the lock; a compiler is free.
TopLevelCompiler* take_free_compiler(TopLevelCompilers& all)
{
    unsigned index = __builtin_ctz(~all.taken);
    all.taken |= 1u << index;
    return &all.compilers[index];
}

// A free compiler, or null once the script thread would wait for this job.
TopLevelCompiler* take_compiler(CompilerWait wait)
{
    TopLevelCompilers& all = top_level_compilers();
    std::unique_lock<std::mutex> guard(all.lock);
    while (all.taken == all_compilers_taken) {
        if (!wait.may_wait())
            return nullptr;
        // The script thread and the other jobs change what `wait` reads without a notification:
        // looked at again every millisecond.
        all.freed.wait_for(guard, std::chrono::milliseconds(1));
    }
    return take_free_compiler(all);
}

void give_back(TopLevelCompiler* compiler)
{
    TopLevelCompilers& all = top_level_compilers();
    {
        std::lock_guard<std::mutex> guard(all.lock);
        all.taken &= ~(1u << (compiler - all.compilers));
    }
    all.freed.notify_one();
}

// The serialized code of `text` as the script thread's own first parse makes it: the top level
// compiled (for a CommonJS wrapper, the wrapper's body too, which is called at once), with the
// functions it calls by name (compile_called_functions), and other inner functions left to be
// compiled when first called. About the cost of the parse it replaces, where the complete code
// (`compile`) compiles every function. Null when the engine cannot compile it.
RefPtr<JSC::CachedBytecode> compile_top_level_with(TopLevelCompiler* compiler, std::string_view source_url, std::string_view output, bool is_module,
                                                   uint32_t key_hash)
{
    // With its own atom table: a default VM shares the table of the thread that made it, which that
    // thread goes on using while another compiles here.
    if (!compiler->vm)
        compiler->vm = &JSC::VM::createContextGroup(JSC::HeapType::Small).leakRef();
    JSC::VM& vm = *compiler->vm;
    JSC::JSLockHolder lock(vm);
    if (!compiler->global) {
        compiler->global = JSC::JSGlobalObject::create(vm, JSC::JSGlobalObject::createStructure(vm, JSC::jsNull()));
        JSC::gcProtect(compiler->global);
    }
    JSC::JSGlobalObject* global = compiler->global;
    // Made under the lock: the VM's code cache may keep the provider and its strings, whose counts
    // are not atomic, for the next thread that takes this compiler.
    WTF::String text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(output.data()), output.size()));
    if (text.isNull())
        return nullptr;
    auto scope = DECLARE_CATCH_SCOPE(vm);
    WTF::String url_text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(source_url.data()), source_url.size()));
    JSC::SourceOrigin origin(origin_url(source_url));
    auto type = is_module ? JSC::SourceProviderSourceType::Module : JSC::SourceProviderSourceType::Program;
    JSC::SourceCode code(KeyHashedProvider::create(text, origin, WTFMove(url_text), type, key_hash));
    JSC::UnlinkedCodeBlock* block = nullptr;
    if (is_module) {
        if (JSC::ModuleProgramExecutable* executable = JSC::ModuleProgramExecutable::tryCreate(global, code)) {
            block = base_code_block(executable->unlinkedCodeBlock());
            if (block)
                compile_called_functions(vm, text, block, code);
        }
    } else {
        JSC::ProgramExecutable* executable = JSC::ProgramExecutable::create(global, code);
        // A wrapper declares nothing in the global scope; any other program is left to the script thread.
        if (!executable->initializeGlobalProperties(vm, global, global) && !scope.exception())
            block = base_code_block(executable->unlinkedCodeBlock());
        if (block && (block->numberOfFunctionExprs() != 1 || block->numberOfFunctionDecls()))
            block = nullptr;
        if (block) {
            JSC::UnlinkedFunctionExecutable* wrapper = block->functionExpr(0);
            JSC::ParserError error;
            JSC::SourceCode wrapper_source = wrapper->linkedSourceCode(code);
            JSC::UnlinkedCodeBlock* body = base_code_block(
                wrapper->unlinkedCodeBlockFor(vm, wrapper_source, JSC::CodeSpecializationKind::CodeForCall, {}, error, wrapper->parseMode()));
            if (!body || error.isValid())
                block = nullptr;
            else
                compile_called_functions(vm, text, body, wrapper_source);
        }
    }
    if (scope.exception())
        scope.clearException();
    RefPtr<JSC::CachedBytecode> bytecode;
    if (block) {
        WTF::FileSystemImpl::FileHandle no_file;
        JSC::BytecodeCacheError error;
        bytecode = JSC::serializeBytecode(vm, block, code, is_module ? module_code_type : program_code_type,
                                          is_module ? JSC::StrictModeLexicallyScopedFeature : JSC::NoLexicallyScopedFeatures,
                                          is_module ? JSC::JSParserScriptMode::Module : JSC::JSParserScriptMode::Classic, no_file, error, {});
        if (error.isValid() || !bytecode || !bytecode->size())
            bytecode = nullptr;
    }
    // The engine keeps what it compiled for a later parse of the same text, which never comes here.
    if (++compiler->compiled % 64 == 0)
        vm.deleteAllCode(JSC::DeleteAllCodeIfNotCollecting);
    vm.clearSourceProviderCaches();
    return bytecode;
}

// The record's side of a PoolCode: the engine decodes the code where the compiler left it (a copy
// into pages of its own cost a mapping, its faults and an unmapping a module, on the lock every
// thread's page faults take). A queued compile is withdrawn with the last owner of the record.
std::shared_ptr<MappedCode> hold_pool_code(std::shared_ptr<PoolCode> pool, uint32_t key_hash)
{
    std::span<const uint8_t> bytes = pool->code ? pool->code->span() : std::span<const uint8_t>();
    auto* owner = new std::shared_ptr<PoolCode>(std::move(pool));
    std::shared_ptr<MappedCode> code = MappedCode::hold(owner, bytes, [](void* held) {
        auto* pool = static_cast<std::shared_ptr<PoolCode>*>(held);
        uint8_t expected = PoolCode::queued;
        (*pool)->state.compare_exchange_strong(expected, PoolCode::withdrawn, std::memory_order_acq_rel);
        delete pool;
    });
    code->set_text_hash(key_hash);
    return code;
}

// On the script thread, when the engine asks for the code: a compile not started yet is withdrawn
// (the engine's own parse is sooner than the compiles queued before it), one under way waited for.
RefPtr<JSC::CachedBytecode> take_pool_code(PoolCode& pool)
{
    uint8_t expected = PoolCode::queued;
    if (pool.state.compare_exchange_strong(expected, PoolCode::withdrawn, std::memory_order_acq_rel))
        return nullptr;
    if (expected == PoolCode::compiling) {
        TopLevelCompilers& all = top_level_compilers();
        std::unique_lock<std::mutex> guard(all.lock);
        all.compiled.wait(guard, [&] { return pool.state.load(std::memory_order_acquire) == PoolCode::done; });
    }
    return std::move(pool.code);
}

// Compiles queued texts while a compiler is free.
void drain_compile_queue()
{
    TopLevelCompilers& all = top_level_compilers();
    TopLevelCompiler* compiler = nullptr;
    for (;;) {
        std::shared_ptr<PoolCode> next;
        {
            std::lock_guard<std::mutex> guard(all.lock);
            // Its holder drains after its own job.
            if (!compiler && all.taken == all_compilers_taken)
                return;
            while (!all.queue.empty() && !next) {
                std::shared_ptr<PoolCode> front = std::move(all.queue.front());
                all.queue.pop_front();
                uint8_t expected = PoolCode::queued;
                if (front->state.compare_exchange_strong(expected, PoolCode::compiling, std::memory_order_acq_rel))
                    next = std::move(front);
            }
            if (next && !compiler)
                compiler = take_free_compiler(all);
        }
        if (!next)
            break;
        RefPtr<JSC::CachedBytecode> code = compile_top_level_with(compiler, next->source_url, next->output, next->is_module, next->key_hash);
        if (code)
            code->leafExecutables().clear();
        next->code = WTFMove(code);
        next->output = std::string();
        {
            std::lock_guard<std::mutex> guard(all.lock);
            next->state.store(PoolCode::done, std::memory_order_release);
        }
        all.compiled.notify_all();
    }
    if (compiler)
        give_back(compiler);
}

bool generate(std::string_view source_url, const uint8_t* bytes, size_t length, const uint8_t** out, size_t* out_length, void** handle, bool is_module)
{
    // The text as the loader will decode it, so the engine's key of the code matches.
    WTF::String text = length ? WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(bytes), length)) : WTF::emptyString();
    if (text.isNull())
        return false;
    RefPtr<JSC::CachedBytecode> bytecode = compile(source_url, text, is_module);
    if (!bytecode)
        return false;
    *out = bytecode->span().data();
    *out_length = bytecode->size();
    *handle = bytecode.leakRef();
    return true;
}

struct WriteJob {
    // First: the pool's intrusive task node.
    ThreadPoolTask task;
    CacheWrite write;
    // With `compile`: the output's code is compiled by the job and stored after it.
    RefPtr<JSC::CachedBytecode> code;
    bool compile = false;
    // A write from queue_cache_write: listed in pending_writes until it is stored.
    bool pending = false;
    std::string source_url;
};

void compile_for_write(WriteJob& job)
{
    const CacheWrite& write = job.write;
    WTF::String text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(write.output.data()), write.output.size()));
    if (!text.isNull())
        job.code = compile(job.source_url, text, write.module_type != 1, text_key_hash(RuntimeTranspilerCache::content_hash(write.output)));
}

// Input hashes of the writes queue_cache_write has queued and not stored yet (two files of the same
// text are two), and the signal of each one stored.
struct PendingWrites {
    std::mutex lock;
    std::condition_variable stored;
    std::unordered_multiset<uint64_t> hashes;
};

PendingWrites& pending_writes()
{
    static PendingWrites* pending = new PendingWrites;
    return *pending;
}

void forget_pending_write(uint64_t input_hash)
{
    PendingWrites& pending = pending_writes();
    {
        std::lock_guard<std::mutex> guard(pending.lock);
        auto found = pending.hashes.find(input_hash);
        if (found != pending.hashes.end())
            pending.hashes.erase(found);
    }
    pending.stored.notify_all();
}

void run_write(ThreadPoolTask* task)
{
    std::unique_ptr<WriteJob> job(reinterpret_cast<WriteJob*>(task));
    CacheWrite& write = job->write;
    // A rewrite whose code did not compile keeps the entry as it is. Errors only cost the next run.
    if (job->code || !job->compile) {
        std::span<const uint8_t> code = job->code ? job->code->span() : std::span<const uint8_t>();
        (void)RuntimeTranspilerCache::put(write.input_byte_length, write.input_hash, write.features_hash, write.source_map_text(),
                                          write.module_info, write.output_text(), write.module_type, code);
    }
    job->code = nullptr;
    if (job->pending)
        forget_pending_write(write.input_hash);
    writes_in_flight.fetch_sub(1, std::memory_order_acq_rel);
}

// A program or module provider that hands the engine the code stored for its text.
class BytecodeCachedProvider final : public JSC::StringSourceProvider {
public:
    static WTF::Ref<BytecodeCachedProvider> create(const WTF::String& text, const JSC::SourceOrigin& origin, const WTF::String& source_url,
                                                   JSC::SourceProviderSourceType type, std::shared_ptr<MappedCode> code)
    {
        return WTF::adoptRef(*new BytecodeCachedProvider(text, origin, source_url, type, std::move(code)));
    }

    RefPtr<JSC::CachedBytecode> cachedBytecode() const final { return code_.get(); }

    // The code was compiled under the key hash of its text (see compile): no pass over the text.
    unsigned hash() const final { return key_hash_ ? key_hash_ : JSC::StringSourceProvider::hash(); }

private:
    BytecodeCachedProvider(const WTF::String& text, const JSC::SourceOrigin& origin, const WTF::String& source_url, JSC::SourceProviderSourceType type,
                           std::shared_ptr<MappedCode> code)
        : JSC::StringSourceProvider(text, origin, JSC::SourceTaintedOrigin::Untainted, WTF::String(source_url), TextPosition(), type)
        , key_hash_(code ? code->text_hash() : 0)
        , code_(std::move(code))
    {
    }

    uint32_t key_hash_;
    LazyCachedBytecode code_;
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

// The engine build's code version, and above it the revision of how this runtime keys the code
// (1: the key hash comes from text_key_hash; 2: for ES modules too).
// The high half counts the forms of the section itself (3: the code's checksum is code_checksum).
uint64_t compiled_code_version() { return (uint64_t(3) << 32) | JSC::computeJSCBytecodeCacheVersion(); }

namespace {

// Cache files share one directory, whose lock every create and rename takes: many workers writing
// at once spin on it in the kernel. Writes wait in one queue for at most two writers. Compiling an
// entry's code is most of its rewrite and takes no directory lock; two threads compile too. Once
// the script has ended nothing else runs, and the exit waits for what is left, with more of both.
constexpr unsigned cache_writers = 2;
constexpr unsigned code_compilers = 2;
constexpr unsigned cache_writers_at_exit = 4;
constexpr unsigned code_compilers_at_exit = 6;

struct WriteQueue {
    std::mutex lock;
    std::deque<WriteJob*> jobs;
    unsigned workers = 0;
    unsigned limit;
    void (*worker)(ThreadPoolTask*);
};

void run_writer(ThreadPoolTask* task);
void run_compiler(ThreadPoolTask* task);

WriteQueue& write_queue()
{
    static WriteQueue* queue = new WriteQueue {.limit = cache_writers, .worker = &run_writer};
    return *queue;
}

WriteQueue& compile_queue()
{
    static WriteQueue* queue = new WriteQueue {.limit = code_compilers, .worker = &run_compiler};
    return *queue;
}

WriteJob* next_job(WriteQueue& queue)
{
    std::lock_guard<std::mutex> guard(queue.lock);
    if (queue.jobs.empty()) {
        --queue.workers;
        return nullptr;
    }
    WriteJob* job = queue.jobs.front();
    queue.jobs.pop_front();
    return job;
}

void run_writer(ThreadPoolTask* task)
{
    delete task;
    while (WriteJob* job = next_job(write_queue()))
        run_write(&job->task);
}

void start_workers(void (*worker)(ThreadPoolTask*), unsigned count, bool when_idle)
{
    for (; count; --count) {
        auto* task = new ThreadPoolTask;
        task->callback = worker;
        if (when_idle)
            ThreadPool::schedule_when_idle(task);
        else
            ThreadPool::schedule(task);
    }
}

// Queues a job counted in writes_in_flight, starting a worker while fewer than the limit run.
void enqueue(WriteQueue& queue, std::unique_ptr<WriteJob> job)
{
    bool start_worker = false;
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        queue.jobs.push_back(job.release());
        if (queue.workers < queue.limit) {
            ++queue.workers;
            start_worker = true;
        }
    }
    // After the transpiles a run waits for.
    if (start_worker)
        start_workers(queue.worker, 1, true);
}

void run_compiler(ThreadPoolTask* task)
{
    delete task;
    while (WriteJob* job = next_job(compile_queue())) {
        compile_for_write(*job);
        enqueue(write_queue(), std::unique_ptr<WriteJob>(job));
    }
}

void widen(WriteQueue& queue, unsigned limit)
{
    unsigned start = 0;
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        queue.limit = limit;
        while (queue.workers < limit && start < queue.jobs.size()) {
            ++queue.workers;
            ++start;
        }
    }
    start_workers(queue.worker, start, false);
}

void start_workers_at_exit()
{
    widen(write_queue(), cache_writers_at_exit);
    widen(compile_queue(), code_compilers_at_exit);
}

void count_write()
{
    static std::once_flag exit_wait;
    std::call_once(exit_wait, [] { std::atexit(&wait_for_writes_at_exit); });
    writes_in_flight.fetch_add(1, std::memory_order_acq_rel);
}

void schedule_write(std::unique_ptr<WriteJob> job)
{
    count_write();
    if (job->compile)
        enqueue(compile_queue(), std::move(job));
    else
        enqueue(write_queue(), std::move(job));
}

// Takes the queued job of a pending write out of the write queue; null when a writer has it already.
std::unique_ptr<WriteJob> take_queued_write(uint64_t input_hash)
{
    WriteQueue& queue = write_queue();
    std::lock_guard<std::mutex> guard(queue.lock);
    for (auto at = queue.jobs.begin(); at != queue.jobs.end(); ++at) {
        if ((*at)->pending && (*at)->write.input_hash == input_hash) {
            std::unique_ptr<WriteJob> job(*at);
            queue.jobs.erase(at);
            return job;
        }
    }
    return nullptr;
}

}  // namespace

void queue_cache_write(CacheWrite write)
{
    auto job = std::make_unique<WriteJob>();
    job->write = std::move(write);
    job->pending = true;
    {
        PendingWrites& pending = pending_writes();
        std::lock_guard<std::mutex> guard(pending.lock);
        pending.hashes.insert(job->write.input_hash);
    }
    schedule_write(std::move(job));
}

bool finish_pending_write(uint64_t input_hash)
{
    PendingWrites& pending = pending_writes();
    {
        std::lock_guard<std::mutex> guard(pending.lock);
        if (!pending.hashes.contains(input_hash))
            return false;
    }
    // Still queued: written here, as the load would have written it before. Else a writer has it.
    if (std::unique_ptr<WriteJob> job = take_queued_write(input_hash)) {
        run_write(&job.release()->task);
        return true;
    }
    std::unique_lock<std::mutex> guard(pending.lock);
    pending.stored.wait(guard, [&] { return !pending.hashes.contains(input_hash); });
    return true;
}

void queue_compiled_code_write(RuntimeTranspilerCacheEntry entry, std::string_view output, std::string source_url)
{
    if (output.empty() || output.size() > compiled_code_output_limit || RuntimeTranspilerCache::is_disabled())
        return;
    auto job = std::make_unique<WriteJob>();
    const RuntimeTranspilerCacheMetadata& meta = entry.metadata;
    job->write.input_byte_length = meta.input_byte_length;
    job->write.input_hash = meta.input_hash;
    job->write.features_hash = meta.features_hash;
    job->write.module_type = meta.module_type == 2 ? 1 : 0;
    job->write.output.assign(output);
    job->write.source_map = std::move(entry.source_map);
    job->write.module_info = std::move(entry.module_info);
    job->compile = true;
    job->source_url = std::move(source_url);
    schedule_write(std::move(job));
}

std::shared_ptr<MappedCode> compile_output_code(std::string_view source_url, std::string_view output, bool commonjs, CacheWrite* write,
                                                CompilerWait wait)
{
    std::shared_ptr<MappedCode> code;
    if (!output.empty() && output.size() <= compiled_code_output_limit) {
        uint32_t key_hash = text_key_hash(RuntimeTranspilerCache::content_hash(output));
        if (TopLevelCompiler* compiler = take_compiler(wait)) {
            RefPtr<JSC::CachedBytecode> bytecode = compile_top_level_with(compiler, source_url, output, !commonjs, key_hash);
            give_back(compiler);
            if (bytecode) {
                // The map names executables of the compiler's VM, for updates this code never gets.
                bytecode->leafExecutables().clear();
                auto pool = std::make_shared<PoolCode>();
                pool->code = WTFMove(bytecode);
                code = hold_pool_code(std::move(pool), key_hash);
            }
        } else if (wait.queue_when_busy && !(wait.awaited && wait.awaited->load(std::memory_order_acquire))) {
            auto pool = std::make_shared<PoolCode>();
            pool->state.store(PoolCode::queued, std::memory_order_relaxed);
            pool->output.assign(output);
            pool->source_url.assign(source_url);
            pool->is_module = !commonjs;
            pool->key_hash = key_hash;
            TopLevelCompilers& all = top_level_compilers();
            std::lock_guard<std::mutex> guard(all.lock);
            if (all.queue.size() < compile_queue_limit) {
                all.queue.push_back(pool);
                code = hold_pool_code(std::move(pool), key_hash);
            }
        }
    }
    if (write) {
        auto job = std::make_unique<WriteJob>();
        job->write = std::move(*write);
        schedule_write(std::move(job));
    }
    return code;
}

// Making a compiler's VM costs about a millisecond, as much as the script thread's own parse of a
// few tens of KB: a run that imports a handful of small modules would wait for that VM (one per
// parallel job) instead of parsing them. Once the run has transpiled this much, compiles go ahead.
constexpr uint64_t output_bytes_before_compiling = 64 * 1024;

bool worth_compiling_off_thread(size_t output_size)
{
    static std::atomic<uint64_t> offered {0};
    if (offered.load(std::memory_order_relaxed) >= output_bytes_before_compiling)
        return true;
    return offered.fetch_add(output_size, std::memory_order_relaxed) + output_size >= output_bytes_before_compiling;
}

void drain_queued_compiles()
{
    drain_compile_queue();
}

void hold_compilers_for_testing(bool held)
{
    TopLevelCompilers& all = top_level_compilers();
    std::unique_lock<std::mutex> guard(all.lock);
    if (held) {
        for (unsigned index = 0; index < TopLevelCompiler::count; ++index) {
            all.freed.wait(guard, [&] { return !(all.taken & (1u << index)); });
            all.taken |= 1u << index;
        }
    } else {
        all.taken = 0;
        all.freed.notify_all();
    }
}

size_t queued_compiles()
{
    TopLevelCompilers& all = top_level_compilers();
    std::lock_guard<std::mutex> guard(all.lock);
    return all.queue.size();
}

LazyCachedBytecode::LazyCachedBytecode() = default;
LazyCachedBytecode::LazyCachedBytecode(std::shared_ptr<MappedCode> code) : code_(std::move(code)) {}
LazyCachedBytecode::~LazyCachedBytecode() = default;

RefPtr<JSC::CachedBytecode> LazyCachedBytecode::get() const
{
    if (code_) {
        if (void* owner = code_->take_owner()) {
            std::unique_ptr<std::shared_ptr<PoolCode>> pool(static_cast<std::shared_ptr<PoolCode>*>(owner));
            bytecode_ = take_pool_code(**pool);
            code_.reset();
            return bytecode_;
        }
        std::span<uint8_t> bytes = code_->release();
        code_.reset();
        if (!bytes.empty())
            bytecode_ = JSC::CachedBytecode::create(WTF::FileSystemImpl::MappedFileData(adoptMallocSpan<uint8_t, Mmap>(bytes)));
    }
    return bytecode_;
}

WTF::Ref<JSC::SourceProvider> create_bytecode_cached_provider(const WTF::String& text, const JSC::SourceOrigin& origin, const WTF::String& source_url,
                                                               JSC::SourceProviderSourceType type, std::shared_ptr<MappedCode> code)
{
    if (!code)
        return JSC::StringSourceProvider::create(text, origin, WTF::String(source_url), JSC::SourceTaintedOrigin::Untainted, TextPosition(), type);
    return BytecodeCachedProvider::create(text, origin, source_url, type, std::move(code));
}

size_t bytecode_cache_writes_in_flight() { return writes_in_flight.load(std::memory_order_acquire); }

}  // namespace kiv::module_loader
