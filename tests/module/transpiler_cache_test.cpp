// The on-disk transpiler cache: file names, the choice of the directory from the environment, the
// header layout, and entries that must not be used (short, foreign, stale, damaged, other options).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "module/transpiler_cache.h"
#include "sys/log_message.h"
#include "toolchain/parser/parser_options.h"

namespace kiv::module_loader {
namespace {

namespace fs = std::filesystem;

// Reads in binary, so the header offsets and the damage that tests apply to an entry refer to
// exactly the bytes on disk.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates first and writes by length: a shortened entry must not keep its old tail, and entries
// contain zero bytes that would end a C string early.
void write_file(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Each test gets its own cache directory through KIV_RUNTIME_TRANSPILER_CACHE_PATH.
class TranspilerCache : public ::testing::Test {
protected:
    // Keeps HOME and XDG_CACHE_HOME before use_environment removes them. A variable that was not
    // set gets no record in `saved`, so TearDown leaves it unset instead of making it empty. Only
    // `root` exists after this; the cache directory below it appears with the first stored entry.
    void SetUp() override
    {
        for (const char* name : {"HOME", "XDG_CACHE_HOME"})
            if (const char* value = ::getenv(name))
                saved.emplace_back(name, value);
        char pattern[] = "/tmp/kiv-transpiler-cache-XXXXXX";
        root = ::mkdtemp(pattern);
        directory = root / "cache";
        use_environment(directory.string().c_str(), nullptr, nullptr);
    }
    void TearDown() override
    {
        ::unsetenv("KIV_RUNTIME_TRANSPILER_CACHE_PATH");
        ::unsetenv("HOME");
        ::unsetenv("XDG_CACHE_HOME");
        for (const auto& [name, value] : saved)
            ::setenv(name.c_str(), value.c_str(), 1);
        // Comes after the environment is back, so the directory chosen for this test does not
        // carry over to later users of the cache in this process.
        RuntimeTranspilerCache::reset_for_testing();
        fs::remove_all(root);
    }
    // Null and the empty string differ: null removes the variable, while "" sets it to an empty
    // value, which as a cache path disables the cache.
    static void set_or_unset(const char* name, const char* value)
    {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // The reset must follow the three changes. The cache keeps its directory between calls, so
    // without the reset a later lookup could still use the one chosen from the earlier
    // environment.
    void use_environment(const char* cache_path, const char* xdg, const char* home)
    {
        set_or_unset("KIV_RUNTIME_TRANSPILER_CACHE_PATH", cache_path);
        set_or_unset("XDG_CACHE_HOME", xdg);
        set_or_unset("HOME", home);
        RuntimeTranspilerCache::reset_for_testing();
    }
    // Makes a source of exactly `length` bytes: 22 fixed bytes, the last two opening a line
    // comment, then `fill` to the end. Two fills give sources of equal length but different
    // content hashes, hence separate entry files.
    static std::string source_text(size_t length, char fill = 'x')
    {
        std::string text = "export const a = 1;\n//";
        text.resize(length, fill);
        return text;
    }
    // An entry file is named by the content hash of the source alone; loader and namespace play no
    // part. The result is copied because the path lies in the local buffer. When no path can be
    // made, this fails the running test and returns an empty path.
    fs::path entry_path(std::string_view source) const
    {
        char buffer[1024];
        auto path = RuntimeTranspilerCache::cache_file_path(RuntimeTranspilerCache::content_hash(source), buffer);
        EXPECT_TRUE(path.has_value());
        return path ? fs::path(std::string(*path)) : fs::path();
    }
    // One load: look up, and on a miss store `output` as the printed text.
    bool load(std::string_view source, ast::Loader loader = ast::Loader::ts, std::string_view namespace_name = "file",
              std::string_view output = "const printed = 1;\n", std::string* found_output = nullptr)
    {
        logger::Source file("/app/file.ts", namespace_name, source);
        parser::ParserOptions options = parser::ParserOptions::init(parser::JSXPragma {}, loader);
        RuntimeTranspilerCache record;
        // On a miss, get leaves the source and option hashes in the record. put_printed below
        // needs them for the file name and the header, so the miss must go on with this same
        // record.
        if (record.get(file, options, true)) {
            if (found_output)
                *found_output = record.entry->output_code;
            return true;
        }
        record.module_type = 0;
        // The result is ignored on purpose of the checks: when nothing could be stored, the next
        // load of the same source reports a miss again.
        record.put_printed(output, "AAAA;AACA", "");
        return false;
    }

    fs::path root;
    fs::path directory;
    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(TranspilerCache, FileNamesSpellTheHashLittleEndian)
{
    // The lowest byte comes first, each as two lower-case digits: 0x1f becomes "1f" followed by
    // seven times "00".
    struct Case {
        uint64_t hash;
        const char* name;
    } cases[] = {
        {1, "0100000000000000.pile"},
        {0x1f, "1f00000000000000.pile"},
        {0x0123456789abcdefULL, "efcdab8967452301.pile"},
    };
    for (const Case& c : cases) {
        char buffer[1024];
        auto path = RuntimeTranspilerCache::cache_file_path(c.hash, buffer);
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(*path, directory.string() + "/" + c.name);
        // 22 is the slash, 16 hex digits and the five characters of ".pile". The zero byte after
        // them is not part of the size but takes room in the buffer.
        EXPECT_EQ(path->size(), directory.string().size() + 22);
        EXPECT_EQ(buffer[path->size()], '\0');
    }
}

TEST_F(TranspilerCache, DirectoryFromTheEnvironment)
{
    // A given cache path wins and is used as it stands, even when relative. "0" and "" turn the
    // cache off, but "00" is an ordinary directory name. Without a cache path, XDG_CACHE_HOME
    // comes before HOME, and with none of the three set the cache is disabled.
    struct Case {
        const char* cache_path;
        const char* xdg;
        const char* home;
        const char* directory; // null: disabled
    } cases[] = {
        {"/c/given", "/x", "/h", "/c/given"},
        {"00", "/x", "/h", "00"},
        {"rel/dir", nullptr, nullptr, "rel/dir"},
        {"0", "/x", "/h", nullptr},
        {"", "/x", "/h", nullptr},
        {nullptr, "/x", "/h", "/x/kiv/@t@"},
        {nullptr, nullptr, "/h", "/h/Library/Caches/kiv/@t@"},
        {nullptr, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        use_environment(c.cache_path, c.xdg, c.home);
        char buffer[1024];
        // Only the path is worked out here, nothing is written, so the directories in the table
        // need not exist.
        auto path = RuntimeTranspilerCache::cache_file_path(1, buffer);
        SCOPED_TRACE(c.cache_path ? c.cache_path : c.xdg ? c.xdg : c.home ? c.home : "(nothing)");
        if (!c.directory) {
            ASSERT_FALSE(path.has_value());
            EXPECT_EQ(AnyError::name(path.error()), "CacheDisabled");
            EXPECT_TRUE(RuntimeTranspilerCache::is_disabled());
            continue;
        }
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(*path, std::string(c.directory) + "/0100000000000000.pile");
        EXPECT_FALSE(RuntimeTranspilerCache::is_disabled());
    }
}

TEST_F(TranspilerCache, LongDirectoriesAreRefusedWithoutCrashing)
{
    // The 1024-byte buffer must hold the directory, 22 more characters and a zero byte. 1001 + 22
    // + 1 = 1024 just fits; 1002 needs 1025 and is refused. At 1023 the directory alone would
    // still fit, at 3000 not even that.
    struct Case {
        size_t length;
        bool fits;
    } cases[] = {{1001, true}, {1002, false}, {1023, false}, {3000, false}};
    for (const Case& c : cases) {
        std::string long_dir = "/" + std::string(c.length - 1, 'd');
        use_environment(long_dir.c_str(), nullptr, nullptr);
        char buffer[1024];
        auto path = RuntimeTranspilerCache::cache_file_path(1, buffer);
        EXPECT_EQ(path.has_value(), c.fits) << c.length;
        if (!c.fits) {
            EXPECT_EQ(AnyError::name(path.error()), "NoSpaceLeft");
            // Storing fails quietly the same way.
            std::string source = source_text(5000);
            EXPECT_FALSE(load(source));
            // The second miss shows that the first load stored nothing. entry_path cannot be used
            // for this, since it fails the test when there is no path.
            EXPECT_FALSE(load(source));
        }
    }
}

TEST_F(TranspilerCache, StoresFromTheMinimumLengthAndFindsTheEntryAgain)
{
    std::string short_source = source_text(RuntimeTranspilerCache::minimum_source_length - 1);
    EXPECT_FALSE(load(short_source));
    EXPECT_FALSE(fs::exists(entry_path(short_source)));
    EXPECT_FALSE(load(short_source));

    std::string source = source_text(RuntimeTranspilerCache::minimum_source_length);
    uint64_t hits_before = RuntimeTranspilerCache::hit_count();
    // The é takes two bytes in UTF-8, so the hit below also shows that text outside ASCII comes
    // back unchanged.
    EXPECT_FALSE(load(source, ast::Loader::ts, "file", "const printed = 'é';\n"));
    ASSERT_TRUE(fs::exists(entry_path(source)));
    std::string output;
    // "unused" would be stored only on a miss; getting the first text back proves that it was read
    // from the entry.
    EXPECT_TRUE(load(source, ast::Loader::ts, "file", "unused", &output));
    EXPECT_EQ(output, "const printed = 'é';\n");
    EXPECT_EQ(RuntimeTranspilerCache::hit_count(), hits_before + 1);
    // No temporary file is left behind.
    size_t files = 0;
    for (const auto& item : fs::directory_iterator(directory)) {
        (void)item;
        ++files;
    }
    // The one file is the entry for `source`: the short source left none, and a leftover of the
    // write would raise the count.
    EXPECT_EQ(files, 1u);
}

TEST_F(TranspilerCache, SourcesOutsideTheFileNamespaceAreNotCached)
{
    std::string source = source_text(5000);
    EXPECT_FALSE(load(source, ast::Loader::ts, "virtual"));
    EXPECT_FALSE(fs::exists(entry_path(source)));
    // The empty namespace counts as the file namespace. This load misses only because nothing is
    // stored yet; it writes the entry that the next load finds under "file".
    EXPECT_FALSE(load(source, ast::Loader::ts, ""));
    EXPECT_TRUE(load(source, ast::Loader::ts, "file"));
}

TEST_F(TranspilerCache, HeaderLayout)
{
    // The fields that a lookup would otherwise fill in are set by hand, so the header can be
    // checked against known numbers.
    std::string source = source_text(5000);
    RuntimeTranspilerCache record;
    record.input_hash = RuntimeTranspilerCache::content_hash(source);
    record.input_byte_length = source.size();
    record.features_hash = 0x1122334455667788ULL;
    record.module_type = 1; // CommonJS
    ASSERT_EQ(record.put_printed("OUTPUT", "MAP", "INFO"), 0);
    std::string bytes = read_file(entry_path(source));
    // The parts follow the 102-byte header without gaps: output at 102, source map at 102 + 6 =
    // 108, module information at 108 + 3 = 111, end of file at 115. The header holds an offset, a
    // length and a hash for each.
    ASSERT_EQ(bytes.size(), 102u + 6 + 3 + 4);
    // Puts eight bytes together with the lowest first. The cast to uint8_t keeps bytes of 0x80 and
    // above from being sign-extended over the higher ones.
    auto u64 = [&](size_t at) {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value |= uint64_t(uint8_t(bytes[at + i])) << (8 * i);
        return value;
    };
    // The version fills only the first four bytes; the mask drops the module type, the encoding
    // and the start of the features hash, which this read also picks up.
    EXPECT_EQ(u64(0) & 0xffffffffu, 26u);
    EXPECT_EQ(uint8_t(bytes[4]), 2); // CommonJS
    EXPECT_EQ(uint8_t(bytes[5]), 1); // UTF-8
    EXPECT_EQ(u64(6), 0x1122334455667788ULL);
    EXPECT_EQ(u64(14), source.size());
    EXPECT_EQ(u64(22), RuntimeTranspilerCache::content_hash(source));
    EXPECT_EQ(u64(30), 102u);
    EXPECT_EQ(u64(38), 6u);
    EXPECT_EQ(u64(46), RuntimeTranspilerCache::content_hash("OUTPUT"));
    EXPECT_EQ(u64(54), 108u);
    EXPECT_EQ(u64(62), 3u);
    EXPECT_EQ(u64(70), RuntimeTranspilerCache::content_hash("MAP"));
    EXPECT_EQ(u64(78), 111u);
    EXPECT_EQ(u64(86), 4u);
    EXPECT_EQ(u64(94), RuntimeTranspilerCache::content_hash("INFO"));
    EXPECT_EQ(bytes.substr(102), "OUTPUTMAPINFO");

    // The content hash is the final wyhash with seed 0 (its known value for the empty input).
    EXPECT_EQ(RuntimeTranspilerCache::content_hash(""), 0x409638ee2bde459ULL);
}

TEST_F(TranspilerCache, BadEntriesAreDeletedAndReplaced)
{
    // Each damage hits one check. Byte 14 is the lowest of the input length, so 5000 becomes 5001.
    // A cut to 105 leaves 3 of the 11 output bytes. The flip at 103 turns 'r' into 'R' with all
    // lengths intact, so only the output hash can tell. Encoding 2 claims two-byte units for 11
    // bytes, an odd number.
    struct Case {
        const char* name;
        void (*damage)(std::string& bytes);
    } cases[] = {
        {"older version", [](std::string& b) { b[0] = 21; }},
        {"unknown module type", [](std::string& b) { b[4] = 7; }},
        {"unknown encoding", [](std::string& b) { b[5] = 9; }},
        {"other input length", [](std::string& b) { b[14] ^= 1; }},
        {"other features", [](std::string& b) { b[6] ^= 1; }},
        {"truncated header", [](std::string& b) { b.resize(40); }},
        {"truncated output", [](std::string& b) { b.resize(105); }},
        {"flipped output byte", [](std::string& b) { b[103] ^= 0x20; }},
        {"odd UTF-16 output", [](std::string& b) { b[5] = 2; }},
    };
    char fill = 'a';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fill per case gives each its own entry file, so no case meets what an earlier one
        // left.
        std::string source = source_text(5000, fill++);
        EXPECT_FALSE(load(source, ast::Loader::ts, "file", "printed(1);"));
        fs::path path = entry_path(source);
        std::string bytes = read_file(path);
        c.damage(bytes);
        write_file(path, bytes);
        EXPECT_FALSE(load(source, ast::Loader::ts, "file", "printed(1);"));
        // The damaged file went away and the fresh output took its place.
        std::string output;
        EXPECT_TRUE(load(source, ast::Loader::ts, "file", "unused", &output));
        EXPECT_EQ(output, "printed(1);");
    }
}

TEST_F(TranspilerCache, StoredEncodingsReadBackAsUtf8)
{
    std::string source = source_text(5000);
    fs::path path = entry_path(source);
    logger::Source file("/app/file.ts", "file", source);
    parser::ParserOptions options = parser::ParserOptions::init(parser::JSXPragma {}, ast::Loader::ts);
    // This lookup is made for its side effect: although it misses, it works out the features hash
    // and input hash that the handmade headers below must carry to be accepted.
    RuntimeTranspilerCache probe;
    EXPECT_FALSE(probe.get(file, options, true));

    // The same word in three encodings: 4 bytes in Latin-1, 8 in UTF-16 with the low byte first, 5
    // in UTF-8. The UTF-16 text needs its explicit length, because as a C string it would end
    // after the "c".
    struct Case {
        CacheOutputEncoding encoding;
        std::string stored;
    } cases[] = {
        {CacheOutputEncoding::latin1, "caf\xe9"},
        {CacheOutputEncoding::utf16, std::string("c\0a\0f\0\xe9\0", 8)},
        {CacheOutputEncoding::utf8, "caf\xc3\xa9"},
    };
    for (const Case& c : cases) {
        RuntimeTranspilerCacheMetadata meta;
        meta.output_encoding = uint8_t(c.encoding);
        meta.features_hash = *probe.features_hash;
        meta.input_byte_length = source.size();
        meta.input_hash = *probe.input_hash;
        meta.output_byte_length = c.stored.size();
        meta.output_hash = 0; // 0 is never compared
        // No source map or module information is stored, so both offsets point to the end of the
        // output: 106 for the Latin-1 case, 110 for UTF-16, 107 for UTF-8.
        meta.sourcemap_byte_offset = 102 + c.stored.size();
        meta.module_info_byte_offset = meta.sourcemap_byte_offset;
        char header[204];
        ASSERT_EQ(meta.encode(header), 0);
        // The lookup alone stores nothing, so the directory may not exist before the first
        // handmade entry is written.
        fs::create_directories(directory);
        write_file(path, std::string(header, 102) + c.stored);
        RuntimeTranspilerCache record;
        ASSERT_TRUE(record.get(file, options, true));
        EXPECT_EQ(record.entry->output_code, "caf\xc3\xa9");
        EXPECT_FALSE(record.entry->is_commonjs());
    }
}

// The thread keeps its cache directory open for lookups and writes: once the directory is removed
// (and perhaps made again), a miss and a write follow the path, not the removed directory.
TEST_F(TranspilerCache, ARemovedDirectoryIsLetGoForLookupsAndWrites)
{
    std::string first = source_text(5000, 'a');
    std::string second = source_text(5000, 'b');
    std::string third = source_text(5000, 'c');
    // This miss and the hit after it make the cache use the directory before it is removed.
    EXPECT_FALSE(load(first));
    EXPECT_TRUE(load(first));
    struct Step {
        bool make_again;  // false: the directory stays missing until the write makes it
    } steps[] = {{false}, {true}};
    for (const Step& step : steps) {
        fs::remove_all(directory);
        if (step.make_again)
            fs::create_directories(directory);
        const std::string& text = step.make_again ? third : second;
        EXPECT_FALSE(load(text)) << step.make_again;
        // Checked through the path, this fails if the write went into the removed directory, where
        // the file would have no name.
        EXPECT_TRUE(fs::exists(entry_path(text))) << step.make_again;
        EXPECT_TRUE(load(text)) << step.make_again;
        // The removal took this entry as well. The miss stores it again, so in the second round it
        // is missing only because the directory was removed once more.
        EXPECT_FALSE(load(first)) << step.make_again;
    }
    // An entry another process writes into the directory made again is found.
    std::string fourth = source_text(5000, 'd');
    EXPECT_FALSE(load(fourth));
    fs::path stored = entry_path(fourth);
    // Kept under `root`, outside the cache directory, so it survives the removal and both renames
    // stay within one file system.
    fs::path kept = root / "kept";
    fs::rename(stored, kept);
    fs::remove_all(directory);
    fs::create_directories(directory);
    fs::rename(kept, stored);
    // No miss or write comes between the new directory and this lookup, so the lookup itself must
    // notice the change.
    EXPECT_TRUE(load(fourth));
}

TEST_F(TranspilerCache, ChangedParseOptionsMissAndRewrite)
{
    std::string source = source_text(5000);
    EXPECT_FALSE(load(source, ast::Loader::ts, "file", "as ts"));
    std::string output;
    // Both loaders share one entry file, since its name depends on the source alone. The changed
    // options make the stored features hash differ, so this is a miss that overwrites the ts
    // output, and the last load with ts misses in turn.
    EXPECT_FALSE(load(source, ast::Loader::tsx, "file", "as tsx"));
    EXPECT_TRUE(load(source, ast::Loader::tsx, "file", "unused", &output));
    EXPECT_EQ(output, "as tsx");
    EXPECT_FALSE(load(source, ast::Loader::ts, "file", "as ts again"));
}

TEST_F(TranspilerCache, DisabledCacheStoresNothingAndModeNoDiskCopies)
{
    // HOME is set to show that "0" stops the search for a directory instead of falling back to it.
    use_environment("0", nullptr, "/tmp");
    std::string source = source_text(5000);
    EXPECT_FALSE(load(source));
    EXPECT_FALSE(load(source));

    use_environment(directory.string().c_str(), nullptr, nullptr);
    RuntimeTranspilerCache record;
    record.mode = RuntimeTranspilerCache::mode_no_disk;
    record.input_hash = 5;
    record.input_byte_length = 5000;
    record.features_hash = 6;
    EXPECT_EQ(record.put_printed("copied", "", ""), 0);
    EXPECT_EQ(record.output_copy, "copied");
    // SetUp makes only `root`, and the disabled loads wrote nothing, so a cache directory here
    // could only come from this put_printed.
    EXPECT_FALSE(fs::exists(directory));
}

} // namespace
} // namespace kiv::module_loader
