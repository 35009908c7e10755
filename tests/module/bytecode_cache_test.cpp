// Compiled code kept in the transpiler cache entry of its text: which texts compile, that an entry
// found without code is stored again with it, and that stored code reaches the engine only whole and
// of this engine build (the engine trusts what it decodes).

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <JavaScriptCore/CachedBytecode.h>
#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/SourceCode.h>
#include <wtf/URL.h>

#include "loader_test_vm.h"
#include "engine/global_object.h"
#include "module/bytecode_cache.h"
#include "module/mapped_code.h"
#include "module/resolved_source.h"
#include "module/transpiler_cache.h"
#include "vm/errors/saved_source_maps.h"

namespace kiv::module_loader {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

void wait_for_writes()
{
    for (int i = 0; i < 2000 && bytecode_cache_writes_in_flight(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

class BytecodeCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The engine is set up by the first VM of the process.
        vm = module_test::new_loader_vm();
        char pattern[] = "/tmp/kiv-bytecode-cache-XXXXXX";
        root = ::mkdtemp(pattern);
        ::setenv("KIV_RUNTIME_TRANSPILER_CACHE_PATH", root.c_str(), 1);
        RuntimeTranspilerCache::reset_for_testing();
    }
    void TearDown() override
    {
        wait_for_writes();
        ::unsetenv("KIV_RUNTIME_TRANSPILER_CACHE_PATH");
        RuntimeTranspilerCache::reset_for_testing();
        fs::remove_all(root);
    }
    fs::path root;
    VirtualMachine* vm = nullptr;
};

TEST_F(BytecodeCache, OnlyTextsTheEngineCompilesGiveCode)
{
    struct Case {
        const char* text;
        bool module;
        bool compiles;
    } cases[] = {
        {"(function (exports, require, module, __filename, __dirname) { exports.value = 1; })", false, true},
        {"import { a } from './a.mjs';\nexport const b = a + 1;\nawait 0;\n", true, true},
        {"export default function f() { return 1 }", true, true},
        {"", false, true},
        {"(function () { return 1 ", false, false},
        {"export const = 1;", true, false},
        // Module syntax is not a program.
        {"export const a = 1;", false, false},
    };
    for (const Case& c : cases) {
        const uint8_t* bytes = nullptr;
        size_t length = 0;
        void* handle = nullptr;
        auto text = reinterpret_cast<const uint8_t*>(c.text);
        size_t text_length = std::strlen(c.text);
        bool made = c.module ? generate_module_bytecode("/x/m.mjs", text, text_length, &bytes, &length, &handle)
                             : generate_commonjs_bytecode("/x/m.cjs", text, text_length, &bytes, &length, &handle);
        EXPECT_EQ(made, c.compiles) << c.text;
        if (made) {
            EXPECT_TRUE(bytes && length > 0) << c.text;
            release_bytecode_cache(handle);
        }
    }
}

// Stores an entry of `output` without code and returns the path of its file.
std::string store_entry(std::string_view output, uint64_t input_hash, uint8_t module_type = 1)
{
    EXPECT_EQ(RuntimeTranspilerCache::put(5000, input_hash, 77, "AAAA;AACA", "", output, module_type), AnyError::none);
    char bytes[1024];
    MaybeCode<std::string_view> path = RuntimeTranspilerCache::cache_file_path(input_hash, bytes);
    return path ? std::string(*path) : std::string();
}

// Reads the entry stored at `path` as the transpiler cache does; false when it does not decode.
bool read_entry(const std::string& path, RuntimeTranspilerCacheEntry& entry)
{
    int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char header[RuntimeTranspilerCacheMetadata::read_size];
    ssize_t got = ::pread(file, header, sizeof header, 0);
    bool ok = got > 0 && !entry.metadata.decode(std::string_view(header, size_t(got))) && !RuntimeTranspilerCache::read_payload(entry, file);
    ::close(file);
    return ok;
}

TEST_F(BytecodeCache, AnEntryWithoutCodeIsStoredAgainWithItsCode)
{
    std::string text = "(function (exports) { exports.value = [1, 2, 3].map(x => x * 2); })";
    std::string path = store_entry(text, 1);
    RuntimeTranspilerCacheEntry plain;
    ASSERT_TRUE(read_entry(path, plain));
    EXPECT_FALSE(plain.compiled_code);
    size_t plain_size = fs::file_size(path);

    queue_compiled_code_write(plain, text, "/x/m.cjs");
    wait_for_writes();
    RuntimeTranspilerCacheEntry coded;
    ASSERT_TRUE(read_entry(path, coded));
    EXPECT_EQ(coded.output_code, text);
    // The mappings were stored again; an entry with code leaves them in its file.
    EXPECT_TRUE(coded.source_map.empty());
    EXPECT_TRUE(coded.source_map_in_file);
    EXPECT_EQ(read_file(path).substr(coded.metadata.sourcemap_byte_offset, coded.metadata.sourcemap_byte_length), "AAAA;AACA");
    EXPECT_TRUE(coded.is_commonjs());
    ASSERT_TRUE(coded.compiled_code);
    size_t code_size = coded.compiled_code->bytes().size();
    // The code starts on a page boundary and ends the file.
    EXPECT_EQ(fs::file_size(path) % 4096, code_size % 4096);
    EXPECT_GT(fs::file_size(path), plain_size + code_size);

    // The engine gets the mapping once; a second ask gives the same code.
    LazyCachedBytecode lazy(coded.compiled_code);
    coded.compiled_code.reset();
    RefPtr<JSC::CachedBytecode> first = lazy.get();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), code_size);
    EXPECT_EQ(lazy.get().get(), first.get());
    EXPECT_FALSE(LazyCachedBytecode().get());
}

// Rewrites are compiled on other threads than they are written on: the wait for writes in flight
// covers a rewrite from its queueing to its file, so every entry has its code once the wait ends.
TEST_F(BytecodeCache, ManyRewritesQueuedAtOnceAllStoreTheirCodeBeforeTheWaitEnds)
{
    constexpr int count = 40;
    std::vector<std::string> texts;
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        texts.push_back("(function (exports) { exports.value = " + std::to_string(i) + " + [1, 2].map(x => x * 2)[0]; })");
        paths.push_back(store_entry(texts.back(), 100 + i));
    }
    for (int i = 0; i < count; ++i) {
        RuntimeTranspilerCacheEntry plain;
        ASSERT_TRUE(read_entry(paths[i], plain));
        queue_compiled_code_write(plain, texts[i], "/x/m" + std::to_string(i) + ".cjs");
    }
    wait_for_writes();
    EXPECT_EQ(bytecode_cache_writes_in_flight(), 0u);
    for (int i = 0; i < count; ++i) {
        RuntimeTranspilerCacheEntry coded;
        ASSERT_TRUE(read_entry(paths[i], coded)) << i;
        EXPECT_EQ(coded.output_code, texts[i]);
        EXPECT_TRUE(coded.compiled_code) << i;
    }
}

// The mappings of an entry with code are read from its file on the first lookup of the module's
// map, and only while the file still holds the entry the module was loaded from.
TEST_F(BytecodeCache, MappingsLeftInTheFileAreReadOnFirstLookup)
{
    std::string text = "(function (exports) { exports.value = [1, 2, 3].map(x => x * 2); })";
    std::string other = "(function (exports) { exports.value = [4, 5, 6].map(x => x * 3); })";
    enum class Change { none, removed, replaced_by_other_text, cut_inside_mappings };
    struct Case {
        const char* name;
        Change change;
        bool mapped;
    } cases[] = {
        {"unchanged", Change::none, true},
        {"removed", Change::removed, false},
        {"replaced by another text's entry", Change::replaced_by_other_text, false},
        {"cut inside the mappings", Change::cut_inside_mappings, false},
    };
    uint64_t input_hash = 40;
    for (const Case& c : cases) {
        std::string path = store_entry(text, ++input_hash);
        RuntimeTranspilerCacheEntry plain;
        ASSERT_TRUE(read_entry(path, plain)) << c.name;
        queue_compiled_code_write(plain, text, "/x/m.cjs");
        wait_for_writes();
        RuntimeTranspilerCacheEntry coded;
        ASSERT_TRUE(read_entry(path, coded)) << c.name;
        coded.file_path = path;
        ASSERT_TRUE(coded.source_map_in_file) << c.name;

        errors::SavedSourceMap maps;
        ResolvedSource result;
        apply_cache_entry(coded, "/x/m.cjs", &maps, result);
        EXPECT_TRUE(result.register_source_map) << c.name;
        EXPECT_EQ(result.source_code, text) << c.name;
        switch (c.change) {
        case Change::none:
            break;
        case Change::removed:
            fs::remove(path);
            break;
        case Change::replaced_by_other_text:
            EXPECT_EQ(RuntimeTranspilerCache::put(5000, input_hash, 77, "AAAA;AAEA", "", other, 1), AnyError::none);
            break;
        case Change::cut_inside_mappings:
            fs::resize_file(path, coded.metadata.sourcemap_byte_offset + 2);
            break;
        }
        errors::ParsedSourceMap* map = maps.get("/x/m.cjs");
        EXPECT_EQ(map != nullptr, c.mapped) << c.name;
        if (map) {
            // "AAAA;AACA": the second generated line comes from the second authored line.
            std::optional<errors::SourceMapping> found = map->find(1, 0);
            ASSERT_TRUE(found) << c.name;
            EXPECT_EQ(found->original_line, 1) << c.name;
            map->deref();
        } else {
            // The module stays unmapped: nothing is looked for on disk in its place.
            EXPECT_EQ(maps.get_or_load("/x/m.cjs"), nullptr) << c.name;
        }
        EXPECT_EQ(maps.size(), 1u) << c.name;
    }
}

// Stored code runs only for the text it was compiled from: the engine's key is compared with the
// provider's text, also when both give the same key hash.
TEST_F(BytecodeCache, StoredCodeRunsOnlyForItsOwnText)
{
    std::string text = "(function () { return 'compiled text'; })()";
    std::string path = store_entry(text, 60);
    RuntimeTranspilerCacheEntry plain;
    ASSERT_TRUE(read_entry(path, plain));
    queue_compiled_code_write(plain, text, "/x/m.cjs");
    wait_for_writes();
    struct Case {
        const char* name;
        std::string text;
        const char* url;
        const char* result;
    } cases[] = {
        {"its own text", text, "/x/m.cjs", "compiled text"},
        {"its own text under another name", text, "/y/other.cjs", "compiled text"},
        {"another text of the same length", "(function () { return 'written text!'; })()", "/x/m.cjs", "written text!"},
        {"a text that only starts the same", text + ";'longer text'", "/x/m.cjs", "longer text"},
        {"a shorter text", "(function () { return 'short'; })()", "/x/m.cjs", "short"},
    };
    ASSERT_NE(vm, nullptr);
    JSC::JSLockHolder lock(*vm->engine_vm);
    for (const Case& c : cases) {
        RuntimeTranspilerCacheEntry coded;
        ASSERT_TRUE(read_entry(path, coded)) << c.name;
        ASSERT_TRUE(coded.compiled_code) << c.name;
        WTF::String url = WTF::String::fromUTF8(c.url);
        auto provider = create_bytecode_cached_provider(WTF::String::fromUTF8(c.text.c_str()), JSC::SourceOrigin(WTF::URL::fileURLWithFileSystemPath(url)),
                                                        url, JSC::SourceProviderSourceType::Program, std::move(coded.compiled_code));
        NakedPtr<JSC::Exception> exception;
        JSC::JSValue value = JSC::evaluate(vm->global, JSC::SourceCode(WTFMove(provider)), vm->global, exception);
        ASSERT_FALSE(exception) << c.name;
        ASSERT_TRUE(value.isString()) << c.name;
        EXPECT_EQ(value.toWTFString(vm->global), WTF::String::fromUTF8(c.result)) << c.name;
    }
}

TEST_F(BytecodeCache, DamagedCodeIsLeftOutAndTheEntryStays)
{
    std::string text = "(function (exports) { exports.value = 'damage'; })";
    std::string path = store_entry(text, 2);
    RuntimeTranspilerCacheEntry plain;
    ASSERT_TRUE(read_entry(path, plain));
    queue_compiled_code_write(plain, text, "/x/d.cjs");
    wait_for_writes();
    std::string stored = read_file(path);
    size_t descriptor = RuntimeTranspilerCacheMetadata::size + text.size() + std::strlen("AAAA;AACA");
    ASSERT_EQ(stored.substr(descriptor, 8), "kivcode1");

    struct Damage {
        const char* name;
        std::string bytes;
    } damaged[] = {
        {"last code byte cut", stored.substr(0, stored.size() - 1)},
        {"code cut in half", stored.substr(0, stored.size() - (stored.size() - descriptor) / 2)},
        {"descriptor only", stored.substr(0, descriptor + 32)},
        {"descriptor cut", stored.substr(0, descriptor + 20)},
        {"code byte flipped", [&] { std::string b = stored; b[b.size() - 7] ^= 0x5a; return b; }()},
        {"other engine build", [&] { std::string b = stored; b[descriptor + 8] ^= 1; return b; }()},
        {"wrong marker", [&] { std::string b = stored; b[descriptor] = 'K'; return b; }()},
        {"length off by one", [&] { std::string b = stored; b[descriptor + 16] ^= 1; return b; }()},
        {"byte appended", stored + "x"},
        {"garbage after the entry", stored.substr(0, descriptor) + std::string(5000, '\x7f')},
    };
    for (const Damage& d : damaged) {
        write_file(path, d.bytes);
        RuntimeTranspilerCacheEntry entry;
        ASSERT_TRUE(read_entry(path, entry)) << d.name;
        EXPECT_EQ(entry.output_code, text) << d.name;
        EXPECT_FALSE(entry.compiled_code) << d.name;
    }
    write_file(path, stored);
    RuntimeTranspilerCacheEntry whole;
    ASSERT_TRUE(read_entry(path, whole));
    EXPECT_TRUE(whole.compiled_code);
}

TEST_F(BytecodeCache, TextsTheEngineRefusesKeepTheirEntryAsItWas)
{
    std::string text = "(function () {";
    std::string path = store_entry(text, 3);
    std::string before = read_file(path);
    RuntimeTranspilerCacheEntry plain;
    ASSERT_TRUE(read_entry(path, plain));
    queue_compiled_code_write(plain, text, "/x/bad.cjs");
    wait_for_writes();
    EXPECT_EQ(read_file(path), before);
    // No temporary file is left behind either.
    size_t files = 0;
    for (const auto& item : fs::directory_iterator(root))
        files += item.is_regular_file();
    EXPECT_EQ(files, 1u);
}

// A module transpiled on the worker pool gets its code with the transpile: the record's code runs its
// own text and carries the key hash the entry's code of a later run gives. The entry is stored
// without code (a first run writes only its texts); a text the engine refuses gets no code either.
TEST_F(BytecodeCache, CodeMadeWithTheTranspileCompilesTheTopLevelAndRunsLikeTheCodeStoredLater)
{
    // Inner functions enough that compiling them all would show in the code's size.
    std::string helpers;
    for (int i = 0; i < 30; ++i)
        helpers += "function helper" + std::to_string(i) + "(x) { let t = x; for (let k = 0; k < 3; k++) t = t * 31 + k; return t + " + std::to_string(i) + "; }\n";
    struct Case {
        const char* name;
        std::string text;
        bool commonjs;
        bool compiles;
        const char* result;
    } cases[] = {
        {"CommonJS wrapper", "(function () {\n" + helpers + "function twice(x) { return x * 2; } return 'cjs ' + twice(21) + ' ' + helper3(1); })", true, true, "cjs 42 29827"},
        {"ES module", helpers + "function twice(x) { return x * 2; }\nexport const value = twice(4);\n", false, true, nullptr},
        {"a text the engine refuses", "(function () { return 1 ", true, false, nullptr},
        // Not a wrapper: its top-level names would go into the compiling thread's global scope.
        {"a program that declares names", "var declared = 1;\nfunction named() {}\n(function () { return 2; })", true, false, nullptr},
    };
    ASSERT_NE(vm, nullptr);
    uint64_t input_hash = 900;
    for (const Case& c : cases) {
        ++input_hash;
        CacheWrite write {5000, input_hash, 77, uint8_t(c.commonjs ? 1 : 0), c.text, "AAAA;AACA", ""};
        const char* url = c.commonjs ? "/x/pool.cjs" : "/x/pool.mjs";
        std::shared_ptr<MappedCode> code = compile_output_code(url, c.text, c.commonjs, &write);
        wait_for_writes();
        char bytes[1024];
        MaybeCode<std::string_view> path = RuntimeTranspilerCache::cache_file_path(input_hash, bytes);
        ASSERT_TRUE(path) << c.name;
        RuntimeTranspilerCacheEntry stored;
        ASSERT_TRUE(read_entry(std::string(*path), stored)) << c.name;
        EXPECT_EQ(stored.output_code, c.text) << c.name;
        EXPECT_EQ(stored.is_commonjs(), c.commonjs) << c.name;
        EXPECT_FALSE(stored.compiled_code) << c.name;
        if (!c.compiles) {
            EXPECT_FALSE(code) << c.name;
            continue;
        }
        ASSERT_TRUE(code) << c.name;
        // The next run stores the entry again with its complete code, under the same key hash.
        queue_compiled_code_write(stored, c.text, url);
        wait_for_writes();
        RuntimeTranspilerCacheEntry coded;
        ASSERT_TRUE(read_entry(std::string(*path), coded)) << c.name;
        ASSERT_TRUE(coded.compiled_code) << c.name;
        EXPECT_EQ(code->text_hash(), coded.compiled_code->text_hash()) << c.name;
        // The inner functions were left for their first call.
        EXPECT_LT(code->bytes().size() * 2, coded.compiled_code->bytes().size()) << c.name;
        if (!c.result)
            continue;
        for (std::shared_ptr<MappedCode>* made : {&code, &coded.compiled_code}) {
            JSC::JSLockHolder lock(*vm->engine_vm);
            WTF::String url_text = WTF::String::fromUTF8(url);
            auto provider = create_bytecode_cached_provider(WTF::String::fromUTF8(c.text.c_str()), JSC::SourceOrigin(WTF::URL::fileURLWithFileSystemPath(url_text)),
                                                            url_text, JSC::SourceProviderSourceType::Program, *made);
            NakedPtr<JSC::Exception> exception;
            JSC::JSValue wrapper = JSC::evaluate(vm->global, JSC::SourceCode(WTFMove(provider)), vm->global, exception);
            ASSERT_FALSE(exception) << c.name;
            // The engine took the code: the provider hands its pages over when asked.
            EXPECT_TRUE((*made)->bytes().empty()) << c.name;
            auto call_data = JSC::getCallData(wrapper);
            ASSERT_NE(call_data.type, JSC::CallData::Type::None) << c.name;
            JSC::MarkedArgumentBuffer arguments;
            JSC::JSValue value = JSC::call(vm->global, wrapper, call_data, JSC::jsUndefined(), arguments, exception);
            ASSERT_FALSE(exception) << c.name;
            EXPECT_EQ(value.toWTFString(vm->global), WTF::String::fromUTF8(c.result)) << c.name;
        }
    }
}

TEST_F(BytecodeCache, FunctionsTheTopLevelCallsByNameComeCompiledWithIt)
{
    // A function long enough that its code shows in the size of the code it travels with; it throws
    // from its last lines when asked, and passes a callback on.
    std::string big = "function big(x) {\n  let t = x;\n";
    for (int k = 0; k < 80; ++k)
        big += "  t = (t * 31 + " + std::to_string(k) + ") % 1000003;\n";
    big += "  if (x < 0)\n    throw new Error('asked');\n  return [t].map((v) => v + 1)[0];\n}\n";
    auto wrapper = [&](const std::string& body) { return "(function () {\n" + big + body + "\n})"; };
    struct Case {
        const char* name;
        std::string text;
        bool commonjs;
        bool compiled;
    } cases[] = {
        {"a call of the declaration", wrapper("return big(1);"), true, true},
        {"a call with a space before its arguments", wrapper("return big (1);"), true, true},
        {"a call inside a block", wrapper("if (true) { return big(1); }"), true, true},
        {"text of 16-bit characters", wrapper("var arrow = '\xe2\x86\x92'; return big(1) + arrow;"), true, true},
        {"an ES module's call", big + "export const value = big(1);\n", false, true},
        {"no call", wrapper("return typeof big;"), true, false},
        {"a method of the same name", wrapper("var o = { big() { return 7; } }; return o.big(1);"), true, false},
        {"a call only inside another function", wrapper("function later() { return big(1); }\nreturn typeof later;"), true, false},
        {"an ES module without the call", big + "export const value = typeof big;\n", false, false},
    };
    auto code_size = [](const std::string& text, bool commonjs) -> size_t {
        std::shared_ptr<MappedCode> code = compile_output_code(commonjs ? "/x/called.cjs" : "/x/called.mjs", text, commonjs, nullptr);
        return code ? code->bytes().size() : 0;
    };
    // Halfway between the code of a wrapper that calls `big` and one that does not.
    size_t called = code_size(wrapper("return big(2);"), true);
    size_t not_called = code_size(wrapper("return typeof 2;"), true);
    ASSERT_GT(called, not_called + 1000);
    size_t middle = (called + not_called) / 2;
    for (const Case& c : cases) {
        size_t size = code_size(c.text, c.commonjs);
        ASSERT_GT(size, 0u) << c.name;
        EXPECT_EQ(size > middle, c.compiled) << c.name << ": " << size << " bytes, halfway " << middle;
    }

    // What runs from the code, and the stack of an error inside the function compiled with it, are
    // those of the engine's own parse.
    ASSERT_NE(vm, nullptr);
    JSC::JSLockHolder lock(*vm->engine_vm);
    auto run = [&](const std::string& text, std::shared_ptr<MappedCode> code) -> std::string {
        auto provider = create_bytecode_cached_provider(WTF::String::fromUTF8(text.c_str()), JSC::SourceOrigin(WTF::URL::fileURLWithFileSystemPath("/x/called.cjs"_s)),
                                                        "/x/called.cjs"_s, JSC::SourceProviderSourceType::Program, code);
        EXPECT_EQ(bool(provider->cachedBytecode()), bool(code));
        NakedPtr<JSC::Exception> exception;
        JSC::JSValue function = JSC::evaluate(vm->global, JSC::SourceCode(WTFMove(provider)), vm->global, exception);
        if (exception)
            return "evaluate threw";
        auto call_data = JSC::getCallData(function);
        if (call_data.type == JSC::CallData::Type::None)
            return "not a function";
        JSC::MarkedArgumentBuffer arguments;
        JSC::JSValue value = JSC::call(vm->global, function, call_data, JSC::jsUndefined(), arguments, exception);
        if (exception)
            return "call threw";
        WTF::CString bytes = value.toWTFString(vm->global).utf8();
        return std::string(bytes.data(), bytes.length());
    };
    for (const std::string& text : {cases[0].text, cases[3].text, wrapper("try { big(-1); } catch (error) { return error.stack; }")}) {
        std::shared_ptr<MappedCode> code = compile_output_code("/x/called.cjs", text, true, nullptr);
        ASSERT_TRUE(code) << text;
        std::string expected = run(text, nullptr);
        EXPECT_EQ(run(text, code), expected) << text;
        EXPECT_NE(expected.find_first_of("0123456789"), std::string::npos) << expected;
    }
}

TEST_F(BytecodeCache, TopLevelCodeMadeOnManyThreadsAtOnceRuns)
{
    // The pool's threads share a few compiling VMs: each text's code must come out whole and run,
    // whichever thread made it (a VM that borrowed its maker's atom table corrupted memory here).
    constexpr int threads = 8;
    constexpr int per_thread = 40;
    std::vector<std::string> texts(threads * per_thread);
    std::vector<std::shared_ptr<MappedCode>> codes(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string name = "name" + std::to_string(i);
        texts[i] = "(function () { function " + name + "(x) { return x + " + std::to_string(i) + "; } var " + name + "_table = ['" + name + "']; return " + name + "(1) + " + name + "_table[0]; })";
    }
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int k = 0; k < per_thread; ++k) {
                size_t i = size_t(t * per_thread + k);
                // A compiler busy with another thread's text gives no code; the next try may.
                for (int attempt = 0; attempt < 2000 && !codes[i]; ++attempt) {
                    codes[i] = compile_output_code("/x/many.cjs", texts[i], true, nullptr);
                    if (!codes[i])
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    ASSERT_NE(vm, nullptr);
    JSC::JSLockHolder lock(*vm->engine_vm);
    for (size_t i = 0; i < texts.size(); i += 7) {
        ASSERT_TRUE(codes[i]) << i;
        auto provider = create_bytecode_cached_provider(WTF::String::fromUTF8(texts[i].c_str()), JSC::SourceOrigin(WTF::URL::fileURLWithFileSystemPath("/x/many.cjs"_s)),
                                                        "/x/many.cjs"_s, JSC::SourceProviderSourceType::Program, codes[i]);
        NakedPtr<JSC::Exception> exception;
        JSC::JSValue wrapper = JSC::evaluate(vm->global, JSC::SourceCode(WTFMove(provider)), vm->global, exception);
        ASSERT_FALSE(exception) << i;
        EXPECT_TRUE(codes[i]->bytes().empty()) << i;
        auto call_data = JSC::getCallData(wrapper);
        ASSERT_NE(call_data.type, JSC::CallData::Type::None) << i;
        JSC::MarkedArgumentBuffer arguments;
        JSC::JSValue value = JSC::call(vm->global, wrapper, call_data, JSC::jsUndefined(), arguments, exception);
        ASSERT_FALSE(exception) << i;
        EXPECT_EQ(value.toWTFString(vm->global), WTF::String::fromUTF8(std::to_string(i + 1) + "name" + std::to_string(i))) << i;
    }
}

TEST_F(BytecodeCache, JobsThatMayWaitGetCodeFromBusyCompilers)
{
    // More threads than compilers: a job the script thread is not waiting for waits for a free
    // compiler instead of leaving its module to be parsed on the script thread. Once the script
    // thread waits for the jobs, none of them may wait any longer (the run would hang or stall).
    struct Mode {
        const char* name;
        bool by_count;
        bool awaited_midway;
    };
    const Mode modes[] = {
        {"look-ahead, never awaited", false, false},
        {"module jobs, others in flight", true, false},
        {"look-ahead, awaited midway", false, true},
    };
    constexpr int threads = 10;
    constexpr int per_thread = 12;
    for (const Mode& mode : modes) {
        std::vector<std::string> texts(threads * per_thread);
        std::vector<std::shared_ptr<MappedCode>> codes(texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            std::string body;
            for (int f = 0; f < 60; ++f)
                body += "function f" + std::to_string(f) + "(x) { return x * " + std::to_string(f) + " + " + std::to_string(i) + "; }\n";
            texts[i] = "(function () {\n" + body + "return f1(" + std::to_string(i) + ") + 'w'; })";
        }
        std::atomic<bool> awaited {false};
        std::atomic<uint32_t> in_flight {uint32_t(texts.size()) + 1};
        std::atomic<int> finished {0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (int k = 0; k < per_thread; ++k) {
                    size_t i = size_t(t * per_thread + k);
                    CompilerWait wait = mode.by_count ? CompilerWait {nullptr, &in_flight} : CompilerWait {&awaited, nullptr};
                    codes[i] = compile_output_code("/x/wait.cjs", texts[i], true, nullptr, wait);
                    in_flight.fetch_sub(1);
                    finished.fetch_add(1);
                }
            });
        }
        if (mode.awaited_midway) {
            while (finished.load() < int(texts.size()) / 4)
                std::this_thread::yield();
            awaited.store(true);
        }
        for (std::thread& worker : workers)
            worker.join();
        ASSERT_NE(vm, nullptr);
        JSC::JSLockHolder lock(*vm->engine_vm);
        size_t with_code = 0;
        for (size_t i = 0; i < texts.size(); ++i) {
            if (!codes[i])
                continue;
            ++with_code;
            auto provider = create_bytecode_cached_provider(WTF::String::fromUTF8(texts[i].c_str()), JSC::SourceOrigin(WTF::URL::fileURLWithFileSystemPath("/x/wait.cjs"_s)),
                                                            "/x/wait.cjs"_s, JSC::SourceProviderSourceType::Program, codes[i]);
            NakedPtr<JSC::Exception> exception;
            JSC::JSValue wrapper = JSC::evaluate(vm->global, JSC::SourceCode(WTFMove(provider)), vm->global, exception);
            ASSERT_FALSE(exception) << mode.name << " " << i;
            auto call_data = JSC::getCallData(wrapper);
            ASSERT_NE(call_data.type, JSC::CallData::Type::None) << mode.name << " " << i;
            JSC::MarkedArgumentBuffer arguments;
            JSC::JSValue value = JSC::call(vm->global, wrapper, call_data, JSC::jsUndefined(), arguments, exception);
            ASSERT_FALSE(exception) << mode.name << " " << i;
            EXPECT_EQ(value.toWTFString(vm->global), WTF::String::fromUTF8(std::to_string(2 * i) + "w")) << mode.name << " " << i;
        }
        // Until the script thread waits, no job goes without code.
        if (!mode.awaited_midway)
            EXPECT_EQ(with_code, texts.size()) << mode.name;
        else
            EXPECT_GE(with_code, texts.size() / 4) << mode.name;
    }
}

TEST_F(BytecodeCache, ACompileQueuedWhileTheCompilersAreBusyIsMadeLaterOrLeftToTheEngine)
{
    // A job that may not wait for a busy compiler queues its compile and delivers its record at
    // once; the next free compiler makes the code, unless the engine asks for it first (it parses
    // the text then) or the record was dropped (the compile is skipped).
    auto text_of = [](int i) {
        std::string body;
        for (int f = 0; f < 20; ++f)
            body += "function g" + std::to_string(f) + "(x) { return x + " + std::to_string(f) + "; }\n";
        return "(function () {\n" + body + "return g3(" + std::to_string(i) + ") + 'q'; })";
    };
    std::atomic<bool> awaited {true};
    struct Case {
        const char* name;
        CompilerWait wait;
        bool queued;
    } refused[] = {
        {"without queueing", CompilerWait {nullptr, nullptr, false, false}, false},
        {"the script thread waits for the record", CompilerWait {&awaited, nullptr, false, true}, false},
    };
    const CompilerWait queueing {nullptr, nullptr, false, true};
    hold_compilers_for_testing(true);
    for (const Case& c : refused)
        EXPECT_FALSE(compile_output_code("/x/queued.cjs", text_of(0), true, nullptr, c.wait)) << c.name;
    EXPECT_EQ(queued_compiles(), 0u);
    std::shared_ptr<MappedCode> made = compile_output_code("/x/queued.cjs", text_of(1), true, nullptr, queueing);
    std::shared_ptr<MappedCode> asked_first = compile_output_code("/x/queued.cjs", text_of(2), true, nullptr, queueing);
    std::shared_ptr<MappedCode> dropped = compile_output_code("/x/queued.cjs", text_of(3), true, nullptr, queueing);
    ASSERT_TRUE(made && asked_first && dropped);
    EXPECT_EQ(queued_compiles(), 3u);
    // No compiler is free: nothing is made.
    drain_queued_compiles();
    EXPECT_EQ(queued_compiles(), 3u);
    ASSERT_NE(vm, nullptr);
    JSC::JSLockHolder lock(*vm->engine_vm);
    auto run = [&](const std::shared_ptr<MappedCode>& code, int i, bool decoded) {
        std::string text = text_of(i);
        auto provider = create_bytecode_cached_provider(WTF::String::fromUTF8(text.c_str()), JSC::SourceOrigin(WTF::URL::fileURLWithFileSystemPath("/x/queued.cjs"_s)),
                                                        "/x/queued.cjs"_s, JSC::SourceProviderSourceType::Program, code);
        EXPECT_EQ(bool(provider->cachedBytecode()), decoded) << i;
        NakedPtr<JSC::Exception> exception;
        JSC::JSValue wrapper = JSC::evaluate(vm->global, JSC::SourceCode(WTFMove(provider)), vm->global, exception);
        ASSERT_FALSE(exception) << i;
        auto call_data = JSC::getCallData(wrapper);
        ASSERT_NE(call_data.type, JSC::CallData::Type::None) << i;
        JSC::MarkedArgumentBuffer arguments;
        JSC::JSValue value = JSC::call(vm->global, wrapper, call_data, JSC::jsUndefined(), arguments, exception);
        ASSERT_FALSE(exception) << i;
        EXPECT_EQ(value.toWTFString(vm->global), WTF::String::fromUTF8(std::to_string(i + 3) + "q")) << i;
    };
    // Asked for before a compiler was free: withdrawn, the engine parses.
    run(asked_first, 2, false);
    dropped.reset();
    hold_compilers_for_testing(false);
    drain_queued_compiles();
    EXPECT_EQ(queued_compiles(), 0u);
    run(made, 1, true);
}

}  // namespace
}  // namespace kiv::module_loader
