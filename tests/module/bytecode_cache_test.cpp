// Compiled code kept beside the transpiler cache: which texts compile, where the files go, and that a
// stored file reaches the engine only whole (the engine trusts what it decodes).

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include <JavaScriptCore/CachedBytecode.h>

#include "loader_test_vm.h"
#include "module/bytecode_cache.h"
#include "module/transpiler_cache.h"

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
        module_test::new_loader_vm();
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

TEST_F(BytecodeCache, FilesAreNamedByTextAndLiveInTheCacheDirectory)
{
    std::string first = bytecode_cache_path(1);
    std::string second = bytecode_cache_path(2);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).parent_path(), root);
    EXPECT_EQ(fs::path(first).extension(), ".jsc");
    EXPECT_EQ(bytecode_cache_path(1), first);

    ::setenv("KIV_RUNTIME_TRANSPILER_CACHE_PATH", "0", 1);
    RuntimeTranspilerCache::reset_for_testing();
    EXPECT_EQ(bytecode_cache_path(1), "");
}

TEST_F(BytecodeCache, AStoredFileIsHandedOverOnlyWhole)
{
    std::string text = "(function (exports) { exports.value = [1, 2, 3].map(x => x * 2); })";
    std::string path = (root / "code.jsc").string();
    queue_bytecode_cache_write(path, text, "/x/m.cjs", false);
    wait_for_writes();
    ASSERT_TRUE(fs::exists(path));
    std::string stored = read_file(path);
    RefPtr<JSC::CachedBytecode> loaded = load_bytecode_cache(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->size(), stored.size());

    // A file that exists is not written again.
    auto stamp = fs::last_write_time(path);
    queue_bytecode_cache_write(path, text, "/x/m.cjs", false);
    wait_for_writes();
    EXPECT_EQ(fs::last_write_time(path), stamp);

    struct Damage {
        const char* name;
        std::string bytes;
    } damaged[] = {
        {"truncated", stored.substr(0, stored.size() - 1)},
        {"payload cut", stored.substr(0, stored.size() / 2)},
        {"byte flipped", [&] { std::string b = stored; b[b.size() / 3] ^= 0x5a; return b; }()},
        {"trailer only", stored.substr(stored.size() - 16)},
        {"empty", ""},
    };
    for (const Damage& d : damaged) {
        write_file(path, d.bytes);
        EXPECT_FALSE(load_bytecode_cache(path)) << d.name;
    }
    fs::remove(path);
    EXPECT_FALSE(load_bytecode_cache(path));
    EXPECT_FALSE(load_bytecode_cache(""));
}

TEST_F(BytecodeCache, TextsTheEngineRefusesLeaveNoFile)
{
    std::string path = (root / "bad.jsc").string();
    queue_bytecode_cache_write(path, "(function () {", "/x/bad.cjs", false);
    wait_for_writes();
    EXPECT_FALSE(fs::exists(path));
    // No temporary file is left behind either.
    EXPECT_TRUE(fs::is_empty(root));
}

}  // namespace
}  // namespace kiv::module_loader
