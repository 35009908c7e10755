#include "startup/env_loader.h"

#include "sys/usage_counters.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace kiv;

namespace {

using Preset = std::vector<std::pair<std::string, std::string>>;
using Expect = std::vector<std::pair<std::string, std::optional<std::string>>>;   // none = not defined

struct ParseCase {
    const char* label;
    std::string file;
    Preset preset;
    Expect expect;
};

void check_parse(const ParseCase& c)
{
    EnvMap map;
    for (auto& [name, value] : c.preset)
        map.put(name, value);
    EnvLoader loader(map);
    std::string buffer;
    loader.parse_and_expand(c.file, buffer);
    for (auto& [name, value] : c.expect) {
        std::optional<std::string_view> got = map.get(name);
        if (!value) {
            EXPECT_FALSE(got.has_value()) << c.label << ": " << name << " should be undefined, is '" << got.value_or("") << "'";
            continue;
        }
        ASSERT_TRUE(got.has_value()) << c.label << ": " << name << " undefined";
        EXPECT_EQ(*got, *value) << c.label << ": " << name;
    }
}

TEST(EnvParse, Table)
{
    const std::optional<std::string> undefined;
    const ParseCase cases[] = {
        { "plain", "A=1\nB = two words \n", {}, { { "A", "1" }, { "B", "two words" } } },
        { "process wins", "A=2\n", { { "A", "1" } }, { { "A", "1" } } },
        { "later line of the same file wins", "B=1\nB=2\n", {}, { { "B", "2" } } },
        { "export prefix", "export C=1\n", {}, { { "C", "1" }, { "export", undefined } } },
        { "export as a name", "export=1\n", {}, { { "export", "1" } } },
        { "export as a name with blank", "export =1\n", {}, { { "export", "1" } } },
        { "export alone", "export D\nE=1\n", {}, { { "D", undefined }, { "export", undefined }, { "E", "1" } } },
        { "colon separator", "E: x\n", {}, { { "E", "x" } } },
        { "colon without blank", "E:x\nF=1\n", {}, { { "E", undefined }, { "F", "1" } } },
        { "comment after value", "F = value # note\n", {}, { { "F", "value" } } },
        { "hash ends an unquoted value", "F=a#b\n", {}, { { "F", "a" } } },
        { "comment lines", "# A=1\n  # B=2\nC=3 # x\n", {}, { { "A", undefined }, { "B", undefined }, { "C", "3" } } },
        { "empty last value", "G=", {}, { { "G", "" } } },
        { "empty value then a line", "G=\nH=1\n", {}, { { "G", "" }, { "H", "1" } } },
        { "empty value then a quoted line", "G=\n\"quoted text\"\n", {}, { { "G", "quoted text" } } },
        { "double-quoted spans lines", "M=\"line1\nline2\"\n", {}, { { "M", "line1\nline2" } } },
        { "crlf inside quotes", "M=\"a\r\nb\rc\"\r\nN=1\r\n", {}, { { "M", "a\nb\nc" }, { "N", "1" } } },
        { "double-quote escapes", R"(Q="a\nb\rc\"d\\e\tf")", {}, { { "Q", "a\nb\rc\\\"d\\\\e\\tf" } } },
        { "single quotes keep backslashes", R"(Q='a\nb')", {}, { { "Q", "a\\nb" } } },
        { "backticks keep backslashes", "Q=`a\\nb 'x' \"y\"`", {}, { { "Q", "a\\nb 'x' \"y\"" } } },
        { "quotes in an unquoted value", "Q=a\"b'c\n", {}, { { "Q", "a\"b'c" } } },
        { "blanks inside quotes stay", "Q=\"  x  \"\n", {}, { { "Q", "  x  " } } },
        { "two quotes: empty", "Q=\"\"\nR=''\n", {}, { { "Q", "" }, { "R", "" } } },
        { "hash inside quotes", "Q=\"a # b\" # c\n", {}, { { "Q", "a # b" } } },
        { "inner quote does not close", "I=\"a\" b\"\n", {}, { { "I", "a\" b" } } },
        { "unclosed quote runs on", "I=\"x\"y\nJ=\"z\"\n", {}, { { "I", "x\"y\nJ=\"z" }, { "J", undefined } } },
        { "no closing quote at all", "I=\"x\"y", {}, { { "I", "\"x\"y" } } },
        { "invalid line skipped", "=1\n!A=2\nB=3\n", {}, { { "B", "3" } } },
        { "name characters", "a.b-c_D9=1\n", {}, { { "a.b-c_D9", "1" } } },
        { "leading whitespace and nbsp", "  \t\xa0K=1\n", {}, { { "K", "1" } } },
        { "name then value on the next line", "L\n=1\n", {}, { { "L", "1" } } },
        { "name at end of file", "NAME", {}, { { "NAME", undefined } } },
    };
    for (const ParseCase& c : cases)
        check_parse(c);
}

TEST(EnvParse, References)
{
    const std::optional<std::string> undefined;
    const Preset home = { { "HOME", "/h" } };
    const ParseCase cases[] = {
        { "$VAR", "X=$HOME/x\n", home, { { "X", "/h/x" } } },
        { "${VAR}", "X=${HOME}x\n", home, { { "X", "/hx" } } },
        { "escaped dollar", "X=\\$HOME\n", home, { { "X", "$HOME" } } },
        { "default for a missing variable", "X=${NOPE:-d}\n", home, { { "X", "d" } } },
        { "default not for an empty value", "X=${HOME:-d}\n", { { "HOME", "" } }, { { "X", "" } } },
        { "missing without default", "X=${NOPE}\n", home, { { "X", "" } } },
        { "dollar at the end", "X=5$\n", home, { { "X", "5$" } } },
        { "dollar before a non-name byte", "X=a$ b\n", home, { { "X", "a b" } } },
        { "closing brace after a bare name", "X=$HOME}\n", home, { { "X", "/h" } } },
        { "inserted text is not scanned again", "X=$A\n", { { "A", "$HOME" }, { "HOME", "/h" } }, { { "X", "$HOME" } } },
        { "earlier key, expanded", "A=1\nB=${A}2\nC=$B-3\n", {}, { { "B", "12" }, { "C", "12-3" } } },
        { "later key, raw text", "B=$A+\nA=$HOME\n", home, { { "B", "$HOME+" }, { "A", "/h" } } },
        { "self reference keeps the text", "S=x$S\n", {}, { { "S", "x" "x$S" } } },
        { "process variable not replaced but seen", "HOME=/other\nX=$HOME\n", home, { { "HOME", "/h" }, { "X", "/h" } } },
        { "quoted values are expanded too", "X='$HOME'\nY=\"${HOME}\"\n", home, { { "X", "/h" }, { "Y", "/h" } } },
        { "several references", "X=${HOME}:$HOME:${NOPE:-n}\n", home, { { "X", "/h:/h:n" } } },
        { "default stops at a backslash", "X=${NOPE:-a\\b}\n", home, { { "X", "a\\b}" } } },
        { "default holding a reference", "X=${NOPE:-$HOME}\n", home, { { "X", "/h" } } },
        { "default holding a reference, variable set", "X=${A:-$HOME}\n", { { "A", "v" }, { "HOME", "/h" } }, { { "X", "v" } } },
        { "nested defaults", "X=${NOPE:-${NOPE2:-d}}/${NOPE:-a${HOME}b}/${HOME:-${NOPE}}.\n", home, { { "X", "d/a/hb//h." } } },
        { "text after a nested default", "X=${NOPE:-${HOME}}tail}\n", home, { { "X", "/htail}" } } },
        { "nested default without its brace", "X=${NOPE:-$HOME\n", home, { { "X", "/h" } } },
        { "escaped dollar ends a default", "X=${NOPE:-a\\$HOME}\n", home, { { "X", "a$HOME}" } } },
        { "escaped dollar after a nested default", "X=${NOPE:-${HOME}\\$x}\n", home, { { "X", "/h$x}" } } },
        { "reference names stop at a dot", "X=$HOME.txt\n", home, { { "X", "/h.txt" } } },
    };
    for (const ParseCase& c : cases)
        check_parse(c);
}

// process.loadEnvFile reads references as plain text: nothing is replaced, escapes stay too.
TEST(EnvParse, ReferencesKeptAsWritten)
{
    const std::pair<const char*, const char*> cases[] = {
        { "X=$HOME/x\n", "$HOME/x" },
        { "X=${HOME}x\n", "${HOME}x" },
        { "X=\\$HOME\n", "\\$HOME" },
        { "X=\"${NOPE:-d}\"\n", "${NOPE:-d}" },
        { "A=1\nX=$A\n", "$A" },
    };
    for (auto [file, expected] : cases) {
        EnvMap map;
        map.put("HOME", "/h");
        EnvLoader loader(map);
        std::string buffer;
        loader.parse_and_expand(file, buffer, EnvLoader::References::keep);
        EXPECT_EQ(map.get("X").value_or("<undefined>"), expected) << file;
        EXPECT_EQ(map.get("HOME").value_or(""), "/h") << file;
    }
}

TEST(EnvParse, ExpandReferencesResultFlag)
{
    EnvMap map;
    map.put("A", "1");
    std::string buffer;
    EXPECT_FALSE(EnvLoader::expand_references(buffer, map, ""));
    EXPECT_FALSE(EnvLoader::expand_references(buffer, map, "$"));
    EXPECT_FALSE(EnvLoader::expand_references(buffer, map, "plain text"));
    EXPECT_TRUE(EnvLoader::expand_references(buffer, map, "$A"));
    EXPECT_EQ(buffer, "1");
}

TEST(EnvLoaderProcess, LoadsTheEnvironmentOnce)
{
    const char* entries[] = { "A=1", "B", "=skipped", "D=x=y", "E=", "", "A=2", nullptr };
    EnvMap map;
    EnvLoader loader(map);
    loader.load_process(const_cast<char**>(entries));
    EXPECT_EQ(map.get("A"), "2");
    EXPECT_EQ(map.get("B"), "");
    EXPECT_EQ(map.get("D"), "x=y");
    EXPECT_EQ(map.get("E"), "");
    EXPECT_EQ(map.get(""), std::nullopt);
    EXPECT_EQ(map.size(), 4u);
    map.put("A", "3");
    loader.load_process(const_cast<char**>(entries));
    EXPECT_EQ(map.get("A"), "3");
}

TEST(EnvLoaderProcess, SettingQuestions)
{
    EnvMap map;
    EnvLoader loader(map);
    map.put("PATH", "/bin");
    for (auto [value, set] : std::initializer_list<std::pair<const char*, bool>> {
             { "", false }, { "0", false }, { "false", false }, { "\"\"", false }, { "''", false },
             { "no", true }, { "False", true }, { " ", true }, { "1", true } }) {
        map.put("V", value);
        EXPECT_EQ(loader.is_set("V"), set) << "'" << value << "'";
    }
    for (auto [value, result] : std::initializer_list<std::pair<const char*, bool>> {
             { "", false }, { "0", false }, { "NO", false }, { "OFF", false }, { "false", false },
             { "no", true }, { "off", true }, { "False", true }, { "TRUE", true } }) {
        map.put("V", value);
        EXPECT_EQ(loader.get_bool("V"), result) << "'" << value << "'";
    }
    EXPECT_EQ(loader.get_bool("UNSET"), std::nullopt);
    EXPECT_EQ(loader.get_bool("$"), std::nullopt);
    EXPECT_FALSE(loader.is_set(""));
    EXPECT_EQ(loader.lookup_reference("$PATH"), "/bin");
    EXPECT_EQ(loader.lookup_reference("PATH"), "/bin");
    EXPECT_EQ(loader.lookup_reference("$"), std::nullopt);
    EXPECT_EQ(loader.lookup_reference("path"), std::nullopt);

    EXPECT_EQ(loader.get_mode(), std::nullopt);
    map.put("NODE_ENV", "production");
    EXPECT_EQ(loader.get_mode(), "production");
    map.put("KIV_ENV", "");
    EXPECT_EQ(loader.get_mode(), "");

    EXPECT_FALSE(loader.is_ci());
    map.put("bamboo.buildKey", "");
    EXPECT_TRUE(loader.is_ci());

    map.put("NODE_TLS_REJECT_UNAUTHORIZED", "0");
    EXPECT_FALSE(loader.reject_unauthorized());
    map.put("NODE_TLS_REJECT_UNAUTHORIZED", "1");
    EXPECT_FALSE(loader.reject_unauthorized());   // computed once
    EnvLoader other(map);
    EXPECT_TRUE(other.reject_unauthorized());
}

TEST(EnvHandlingParse, OptionTexts)
{
    EXPECT_EQ(EnvHandling::parse("inline")->kind, EnvHandling::inline_all);
    EXPECT_EQ(EnvHandling::parse("disable")->kind, EnvHandling::disable);
    EXPECT_EQ(EnvHandling::parse("*")->kind, EnvHandling::inline_all);
    std::optional<EnvHandling> prefix = EnvHandling::parse("PUBLIC_*rest");
    ASSERT_TRUE(prefix);
    EXPECT_EQ(prefix->kind, EnvHandling::with_prefix);
    EXPECT_EQ(prefix->prefix, "PUBLIC_");
    EXPECT_FALSE(EnvHandling::parse(""));
    EXPECT_FALSE(EnvHandling::parse("PUBLIC_"));
    EXPECT_FALSE(EnvHandling::parse("Inline"));
}

// A temporary top-level directory with .env files; the loader opens its files there.
class EnvFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kiv-env-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(dir_fd, 0);
    }
    void TearDown() override
    {
        close(dir_fd);
        std::filesystem::remove_all(dir);
    }
    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
    EnvLoader& loader_with(const char* const* process_env)
    {
        map = EnvMap();
        loader.emplace(map);
        loader->base_directory = dir_fd;
        loader->message_sink = &messages;
        loader->load_process(const_cast<char**>(process_env));
        return *loader;
    }
    EnvLoadRequest request()
    {
        EnvLoadRequest r;
        r.top_level_directory = dir.c_str();
        return r;
    }
    void write_mode_files()
    {
        write(".env.development.local", "ORIGIN=development.local\n");
        write(".env.local", "ORIGIN=local\nLOCAL=1\n");
        write(".env.development", "ORIGIN=development\n");
        write(".env.production", "ORIGIN=production\n");
        write(".env.production.local", "ORIGIN=production.local\n");
        write(".env.test", "ORIGIN=test\n");
        write(".env", "ORIGIN=env\nBASE=1\n");
    }

    std::string dir;
    int dir_fd = -1;
    EnvMap map;
    std::optional<EnvLoader> loader;
    std::string messages;
};

const char* const no_env[] = { nullptr };

TEST_F(EnvFiles, ModeFileOrder)
{
    struct Case {
        const char* label;
        std::vector<const char*> process_env;
        bool test_runner;
        const char* origin;
        bool local_read;
        const char* list;
    };
    const Case cases[] = {
        { "development", {}, false, "development.local", true,
          "\".env.development.local\", \".env.local\", \".env.development\", \".env\"" },
        { "NODE_ENV=production", { "NODE_ENV=production" }, false, "production.local", true,
          "\".env.production.local\", \".env.local\", \".env.production\", \".env\"" },
        { "KIV_ENV before NODE_ENV", { "KIV_ENV=test", "NODE_ENV=production" }, false, "test", false,
          "\".env.test\", \".env\"" },
        { "empty KIV_ENV hides NODE_ENV", { "KIV_ENV=", "NODE_ENV=production" }, false, "development.local", true,
          "\".env.development.local\", \".env.local\", \".env.development\", \".env\"" },
        { "test runner", {}, true, "test", false, "\".env.test\", \".env\"" },
        { "mode is exact", { "NODE_ENV=Production" }, false, "development.local", true,
          "\".env.development.local\", \".env.local\", \".env.development\", \".env\"" },
    };
    write_mode_files();
    for (const Case& c : cases) {
        std::vector<const char*> env = c.process_env;
        env.push_back(nullptr);
        messages.clear();
        EnvLoader& l = loader_with(env.data());
        EnvLoadRequest r = request();
        r.test_runner = c.test_runner;
        EXPECT_EQ(l.load_for_command(r), AnyError::none) << c.label;
        EXPECT_EQ(map.get("ORIGIN"), c.origin) << c.label;
        EXPECT_EQ(map.get("BASE"), "1") << c.label;
        EXPECT_EQ(map.contains("LOCAL"), c.local_read) << c.label;
        EXPECT_EQ(messages, std::string(c.list) + "\n") << c.label;
    }
}

TEST_F(EnvFiles, ProcessEnvironmentWinsAndOptionsFixTheMode)
{
    write_mode_files();
    const char* env[] = { "ORIGIN=process", "NODE_ENV=production", nullptr };
    EnvLoader& l = loader_with(env);
    EnvLoadRequest r = request();
    r.options_fix_mode = true;
    EXPECT_EQ(l.load_for_command(r), AnyError::none);
    EXPECT_EQ(map.get("ORIGIN"), "process");
    EXPECT_TRUE(l.is_loaded(".env.development"));
    EXPECT_FALSE(l.is_loaded(".env.production"));

    EnvLoader& p = loader_with(no_env);
    EnvLoadRequest production = request();
    production.options_select_production = true;
    EXPECT_EQ(p.load_for_command(production), AnyError::none);
    EXPECT_EQ(map.get("ORIGIN"), "production.local");
}

TEST_F(EnvFiles, FilesAreReadOnceAndVariablesReferToEarlierFiles)
{
    write(".env.local", "A=2\nPATHS=$BASE_DIR/bin\n");
    write(".env", "A=3\nBASE_DIR=/opt\n");
    EnvLoader& l = loader_with(no_env);
    uint64_t counted = usage_counters::value(usage_counters::Feature::dotenv);
    EXPECT_EQ(l.load_for_command(request()), AnyError::none);
    EXPECT_EQ(map.get("A"), "2");
    // .env.local is expanded before .env defines BASE_DIR.
    EXPECT_EQ(map.get("PATHS"), "/bin");
    EXPECT_EQ(usage_counters::value(usage_counters::Feature::dotenv), counted + 2);

    // A second set-up (a reload) reads no file again but lists every file loaded so far.
    write(".env", "A=3\nNEW=1\n");
    messages.clear();
    EXPECT_EQ(l.load_for_command(request()), AnyError::none);
    EXPECT_FALSE(map.contains("NEW"));
    EXPECT_EQ(messages, "\".env.local\", \".env\"\n");
}

TEST_F(EnvFiles, NothingPrintedWithoutFiles)
{
    EnvLoader& l = loader_with(no_env);
    EXPECT_EQ(l.load_for_command(request()), AnyError::none);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(l.loaded_file_count(), 0u);
}

TEST_F(EnvFiles, QuietAndDisable)
{
    write(".env", "A=1\n");
    EnvLoader& q = loader_with(no_env);
    q.quiet = true;
    EXPECT_EQ(q.load_for_command(request()), AnyError::none);
    EXPECT_EQ(map.get("A"), "1");
    EXPECT_EQ(messages, "");

    const char* env[] = { "P=1", nullptr };
    EnvLoader& d = loader_with(env);
    EnvLoadRequest r = request();
    r.handling = EnvHandling::disable;
    EXPECT_EQ(d.load_for_command(r), AnyError::none);
    EXPECT_EQ(map.get("P"), "1");   // the process environment is loaded
    EXPECT_FALSE(map.contains("A"));

    EnvLoader& n = loader_with(no_env);
    r.handling = EnvHandling::none;
    EXPECT_EQ(n.load_for_command(r), AnyError::none);
    EXPECT_FALSE(map.contains("A"));
}

TEST_F(EnvFiles, ExplicitFileLists)
{
    write("a.env", "X=a\nONLY_A=1\n");
    write("b.env", "X=b\n");
    write("c.env", "X=c\n");
    write(".env", "X=default\nDEFAULT=1\n");
    EnvLoader& l = loader_with(no_env);
    EnvLoadRequest r = request();
    r.env_files = { " a.env,b.env ", "c.env" };
    EXPECT_EQ(l.load_for_command(r), AnyError::none);
    EXPECT_EQ(map.get("X"), "c");   // the last named file wins
    EXPECT_EQ(map.get("ONLY_A"), "1");
    EXPECT_FALSE(map.contains("DEFAULT"));   // explicit files replace the standard set
    EXPECT_EQ(messages, "\"c.env\", \"b.env\", \"a.env\"\n");

    EnvLoader& pair = loader_with(no_env);
    r.env_files = { "a.env,,b.env" };
    EXPECT_EQ(pair.load_for_command(r), AnyError::none);
    EXPECT_EQ(map.get("X"), "b");
    EXPECT_EQ(messages.substr(messages.rfind("\"b.env\"")), "\"b.env\", \"a.env\"\n");
}

// --no-env-file skips the standard files; explicitly named files still load.
TEST_F(EnvFiles, NoEnvFile)
{
    write(".env", "DEFAULT=1\n");
    write("a.env", "A=1\n");
    EnvLoader& l = loader_with(no_env);
    EnvLoadRequest r = request();
    r.skip_standard_files = true;
    EXPECT_EQ(l.load_for_command(r), AnyError::none);
    EXPECT_FALSE(map.contains("DEFAULT"));
    EXPECT_EQ(messages, "");

    EnvLoader& e = loader_with(no_env);
    r.env_files = { "a.env" };
    EXPECT_EQ(e.load_for_command(r), AnyError::none);
    EXPECT_EQ(map.get("A"), "1");
    EXPECT_FALSE(map.contains("DEFAULT"));
}

// A named file that cannot be opened, or whose name is too long to open, is skipped without a word,
// still listed, and the other files load.
TEST_F(EnvFiles, MissingExplicitFileIsSkippedSilently)
{
    write("a.env", "A=1\n");
    EnvLoader& l = loader_with(no_env);
    EnvLoadRequest r = request();
    const std::string long_name(plat::path_max, 'n');
    r.env_files = { "a.env,missing.env", long_name };
    EXPECT_EQ(l.load_for_command(r), AnyError::none);
    EXPECT_EQ(map.get("A"), "1");
    EXPECT_EQ(messages, "\"" + long_name + "\", \"missing.env\", \"a.env\"\n");
    EXPECT_TRUE(l.is_loaded("missing.env"));
    EXPECT_TRUE(l.is_loaded(long_name));
}

TEST_F(EnvFiles, UnreadableFilesAreReportedAndLoadingGoesOn)
{
    // A directory named .env opens but cannot be read.
    ASSERT_EQ(mkdirat(dir_fd, ".env", 0755), 0);
    write(".env.local", "A=1\n");
    EnvLoader& l = loader_with(no_env);
    EXPECT_EQ(l.load_for_command(request()), AnyError::none);
    EXPECT_EQ(map.get("A"), "1");
    EXPECT_EQ(messages, "EISDIR error loading .env file\n\".env.local\", \".env\"\n");

    if (geteuid() != 0) {   // root reads every file
        write(".env.development", "B=1\n");
        ASSERT_EQ(fchmodat(dir_fd, ".env.development", 0, 0), 0);
        EnvLoader& denied = loader_with(no_env);
        messages.clear();
        EXPECT_EQ(denied.load_for_command(request()), AnyError::none);
        EXPECT_NE(messages.find("EACCES error loading .env.development file\n"), std::string::npos) << messages;
        EXPECT_EQ(map.get("A"), "1");
    }
}

TEST_F(EnvFiles, OpenErrorStopsTheLoadingAndKeepsEarlierFiles)
{
    write(".env.development.local", "A=1\n");
    ASSERT_EQ(symlinkat(".env.local", dir_fd, ".env.local"), 0);   // a loop: ELOOP
    write(".env", "B=1\n");
    EnvLoader& l = loader_with(no_env);
    AnyErrorCode error = l.load_for_command(request());
    EXPECT_EQ(AnyError::name(error), "ELOOP");
    EXPECT_EQ(map.get("A"), "1");
    EXPECT_FALSE(map.contains("B"));
    // The file is named; the list is not printed after an error.
    EXPECT_EQ(messages, "ELOOP error loading .env.local file\n");
    EXPECT_FALSE(l.is_loaded(".env.local"));
}

TEST_F(EnvFiles, PackageManagerLoadsTheProductionSet)
{
    write_mode_files();
    const char* env[] = { "NODE_ENV=test", nullptr };
    EnvLoader& l = loader_with(env);
    EXPECT_EQ(l.load_for_package_manager(dir.c_str()), AnyError::none);
    EXPECT_EQ(map.get("ORIGIN"), "production.local");
    EXPECT_EQ(messages, "\".env.production.local\", \".env.local\", \".env.production\", \".env\"\n");
}

TEST_F(EnvFiles, MissingTopLevelDirectoryLoadsNothing)
{
    write("a.env", "A=1\n");
    EnvLoader& l = loader_with(no_env);
    EnvLoadRequest r = request();
    std::string missing = dir + "/nope";
    r.top_level_directory = missing.c_str();
    r.env_files = { "a.env" };
    EXPECT_EQ(l.load_for_command(r), AnyError::none);
    EXPECT_FALSE(map.contains("A"));
}

} // namespace
