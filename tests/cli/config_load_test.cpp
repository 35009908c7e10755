// Finding and loading kivfig.toml: path normalisation, the global file under XDG_CONFIG_HOME or HOME,
// the local file per command, --config, JSON files, and the failure report with its excerpt.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cli/config/kivfig.h"
#include "cli/options/option_reader.h"
#include "sys/stack_check.h"
#include "toolchain/ast_stores.h"

namespace kiv::cli {
namespace {

using Command::Tag;
namespace fs = std::filesystem;

TEST(KivfigPaths, Normalize)
{
    // Each row pins one rule. A "." segment and a doubled slash disappear, ".." removes the
    // segment before it, and a backslash counts as a separator. A ".." with nothing left to remove
    // is dropped, so "/../a" gives "/a" and the relative "a/../../b" gives "b". A trailing slash
    // is kept, and a name that merely starts with a dot is left alone.
    const std::pair<const char*, const char*> cases[] = {
        { "/a/./b", "/a/b" },       { "/a/b/../c", "/a/c" },   { "/../a", "/a" },      { "/a//b", "/a/b" },
        { "/a\\b", "/a/b" },        { "/a/.hidden", "/a/.hidden" }, { "/a/b/", "/a/b/" }, { "a/../../b", "b" },
        { "/w/sub/../my.toml", "/w/my.toml" },
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(Kivfig::normalize_path(in), out) << in;
    EXPECT_EQ(Kivfig::join_path("/home/u", ".kivfig.toml"), "/home/u/.kivfig.toml");
    // A base that already ends in a slash gets no second one.
    EXPECT_EQ(Kivfig::join_path("/cfg/", ".kivfig.toml"), "/cfg/.kivfig.toml");
    // An absolute second part replaces the base instead of being appended to it.
    EXPECT_EQ(Kivfig::join_path("/cfg", "/abs.toml"), "/abs.toml");
}

// Gives each test its own temporary tree with project, home and xdg directories. The context, the
// Kivfig log and the environment are shared by the whole process, so SetUp resets them and
// TearDown puts the two environment variables back.
class KivfigLoad : public ::testing::Test {
protected:
    fs::path root, cwd, home, xdg;
    std::string saved_home, saved_cwd;
    std::optional<std::string> saved_xdg;

    void SetUp() override
    {
        StackCheck::configure_thread();
        ExprStore::create_or_reset();
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kivfig-load-XXXXXX";
        root = ::mkdtemp(pattern);
        cwd = root / "project";
        home = root / "home";
        xdg = root / "xdg";
        fs::create_directories(cwd);
        fs::create_directories(home);
        fs::create_directories(xdg);
        saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
        // The value is copied into a string because the pointer from getenv may stop being valid
        // once the variable is changed below.
        if (const char* x = std::getenv("XDG_CONFIG_HOME"))
            saved_xdg = x;
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        // Must follow the changes to HOME and XDG_CONFIG_HOME. Tests that change either variable
        // later call it again before they load.
        Kivfig::reset_environment_cache();
        Kivfig::log().reset();
        Command::Context::init_defaults();
        // Relative config names are resolved against this directory, so most tests need no chdir.
        // It belongs to the context and has to be set again after each init_defaults.
        Command::get().cached_cwd = cwd.string();
    }
    void TearDown() override
    {
        ::setenv("HOME", saved_home.c_str(), 1);
        // A variable that was unset must be unset again and not set to "", because an empty
        // XDG_CONFIG_HOME still wins over HOME.
        if (saved_xdg)
            ::setenv("XDG_CONFIG_HOME", saved_xdg->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        Kivfig::reset_environment_cache();
        fs::remove_all(root);
    }
    static void write(const fs::path& path, std::string_view text)
    {
        fs::create_directories(path.parent_path());
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before a loader opens it.
        std::ofstream(path) << text;
    }
    Command::Context& context() { return Command::get(); }
};

TEST_F(KivfigLoad, GlobalBeforeLocalForPackageManagerCommands)
{
    // Both files set logLevel and exact, and only this one sets dryRun. The result shows the
    // order: the local "debug" (5) replaces "warn" (2), exact ends as false, and dryRun survives
    // from the global file.
    write(home / ".kivfig.toml", "logLevel = \"warn\"\n[install]\ndryRun = true\nexact = true\n");
    write(cwd / "kivfig.toml", "logLevel = \"debug\"\n[install]\nexact = false\n");
    Kivfig::load(Tag::install, std::nullopt, context());
    EXPECT_EQ(context().args.log_level, 5);
    EXPECT_EQ(context().install->dry_run, true);
    EXPECT_EQ(context().install->exact, false);
    EXPECT_TRUE(context().config_loaded);
    EXPECT_TRUE(context().global_config_handled);

    // The global file is read once per process run.
    write(home / ".kivfig.toml", "[install]\nproduction = true\n");
    Kivfig::load(Tag::install, std::nullopt, context());
    EXPECT_FALSE(context().install->production);
}

TEST_F(KivfigLoad, XdgConfigHomeWinsOverHome)
{
    ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    Kivfig::reset_environment_cache();
    // The two files set different keys. With dev set and production not set, the HOME file was
    // skipped altogether and not merged in first.
    write(home / ".kivfig.toml", "[install]\nproduction = true\n");
    write(xdg / ".kivfig.toml", "[install]\ndev = true\n");
    Kivfig::load(Tag::add, std::nullopt, context());
    EXPECT_EQ(context().install->dev, true);
    EXPECT_FALSE(context().install->production);
}

TEST_F(KivfigLoad, NoGlobalFileWithoutXdgConfigHomeOrHome)
{
    ::unsetenv("HOME");
    Kivfig::reset_environment_cache();
    EXPECT_FALSE(Kivfig::global_config_directory());
    Kivfig::load(Tag::install, std::nullopt, context());
    // Having no directory to look in still counts as handled, while config_loaded stays false
    // because the project has no local file either.
    EXPECT_TRUE(context().global_config_handled);
    EXPECT_FALSE(context().config_loaded);

    // A set but empty XDG_CONFIG_HOME still wins over HOME.
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", "", 1);
    Kivfig::reset_environment_cache();
    // The result holds an empty string, which differs from the missing result checked above.
    EXPECT_EQ(Kivfig::global_config_directory(), "");
}

TEST_F(KivfigLoad, GlobalFileOnlyForThePackageManagerSet)
{
    // Tag::test would read smol from [test] if this file were opened, so a false smol shows that
    // the global file was left alone.
    write(home / ".kivfig.toml", "smol = true\n[test]\nsmol = true\n");
    Kivfig::load(Tag::test, std::nullopt, context());
    EXPECT_FALSE(context().smol);
    EXPECT_FALSE(context().global_config_handled);
}

TEST_F(KivfigLoad, LocalFilePerCommand)
{
    write(cwd / "kivfig.toml", "smol = true\n[test]\nsmol = true\n");
    struct Case {
        Tag tag;
        std::vector<std::string> positionals;
        bool loads;
    };
    // For auto_command the first positional decides, and it needs a file extension. "script" has
    // none, the leading dot of ".hidden" does not start one, and the dot in "dir.d" belongs to the
    // directory. Without positionals nothing is loaded.
    const Case cases[] = {
        { Tag::test, {}, true },
        { Tag::run, { "run", "script.ts" }, true }, // before its options, so they override the file
        { Tag::auto_command, { "script.ts" }, true },
        { Tag::auto_command, { "dir/app.markdown" }, true },
        { Tag::auto_command, { "script" }, false },
        { Tag::auto_command, { "dir.d/.hidden" }, false },
        { Tag::auto_command, {}, false },
        { Tag::build, {}, true },
    };
    // With the file and without it: a missing file counts as tried, so the run command does not
    // look for it a second time.
    for (bool present : { true, false }) {
        if (!present)
            fs::remove(cwd / "kivfig.toml");
        for (const Case& k : cases) {
            // A fresh context for each row keeps the loaded and tried flags of one case from
            // leaking into the next.
            Command::Context::init_defaults();
            context().cached_cwd = cwd.string();
            context().positionals = k.positionals;
            Kivfig::load(k.tag, std::nullopt, context());
            std::string label = std::to_string(int(k.tag)) + " " + (k.positionals.empty() ? "" : k.positionals[0]);
            // Loading needs both the file and a command that looks for it, while tried depends on
            // the command alone. In the second round Tag::build therefore ends with loaded false
            // and tried true.
            EXPECT_EQ(context().config_loaded, present && k.loads) << label;
            EXPECT_EQ(context().config_tried, k.loads) << label;
        }
    }
    write(cwd / "kivfig.toml", "smol = true\n[test]\nsmol = true\n");
    // The run paths read the working directory's file themselves.
    Command::Context::init_defaults();
    EXPECT_EQ(Kivfig::load_file(Tag::run, true, (cwd / "kivfig.toml").string(), context()), 0);
    EXPECT_TRUE(context().smol);
}

TEST_F(KivfigLoad, ExplicitPaths)
{
    write(cwd / "my.toml", "smol = true\n");
    // The path is joined to cached_cwd and normalised as text before opening, so "sub" does not
    // have to exist.
    Kivfig::load(Tag::run, std::string_view("sub/../my.toml"), context());
    EXPECT_TRUE(context().smol);

    // --config= reads the local file even for a command outside the auto-load set.
    Command::Context::init_defaults();
    context().cached_cwd = cwd.string();
    write(cwd / "kivfig.toml", "smol = true\n");
    Kivfig::load(Tag::run, std::string_view(""), context());
    EXPECT_TRUE(context().smol);

    // Other extensions are JSON; an empty JSON file is an empty table.
    Command::Context::init_defaults();
    // The JSON reader accepts a comment and a trailing comma. "error" becomes level 1.
    write(root / "kivfig.json", "{ \"smol\": true, // comment\n \"logLevel\": \"error\", }");
    Kivfig::load(Tag::run, std::string_view((root / "kivfig.json").string()), context());
    EXPECT_TRUE(context().smol);
    EXPECT_EQ(context().args.log_level, 1);
    write(root / "empty.json", "");
    Command::Context::init_defaults();
    EXPECT_EQ(Kivfig::load_file(Tag::run, false, (root / "empty.json").string(), context()), 0);
    // The extension is compared with its case, so ".TOML" is read as JSON. The context was reset
    // before empty.json, so a true smol can only come from this file.
    write(root / "kivfig.TOML", "{\"smol\": true}");
    EXPECT_EQ(Kivfig::load_file(Tag::run, false, (root / "kivfig.TOML").string(), context()), 0);
    EXPECT_TRUE(context().smol);
}

TEST_F(KivfigLoad, InstalledLoaderRunsFromTheOptionReader)
{
    write(cwd / "kivfig.toml", "[test]\ncoverageDir = \"cov\"\n");
    write(cwd / "other.toml", "[test]\nretry = 3\n");
    char previous[4096];
    ASSERT_TRUE(::getcwd(previous, sizeof previous));
    // These loads go through the option reader, so the project is made the real working directory
    // of the process and the previous one is restored at the end.
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    Kivfig::install_loader();
    auto plain = Command::create_context(Tag::test, std::vector<std::string_view> { "kiv", "test" });
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(Command::get().coverage.dir, "cov");
    EXPECT_TRUE(Command::get().config_loaded);
    auto explicit_file =
        Command::create_context(Tag::test, std::vector<std::string_view> { "kiv", "test", "--config=other.toml" });
    ASSERT_TRUE(explicit_file.has_value());
    // An explicit file is read in place of the local one. "cov" from kivfig.toml is gone and the
    // directory is back at its default.
    EXPECT_EQ(Command::get().coverage.dir, "coverage");
    EXPECT_EQ(Command::get().retry, 3u);
    // The loader hook is static and would otherwise stay in place for later tests in this process.
    OptionReader::set_config_loader(nullptr);
    ASSERT_EQ(::chdir(previous), 0);
}

TEST_F(KivfigLoad, MissingOptionalFileIsNoError)
{
    // The second argument makes a missing file acceptable: the call returns 0. A missing file
    // named through --config ends the process instead, as MissingExplicitFile shows.
    EXPECT_EQ(Kivfig::load_file(Tag::test, true, (cwd / "kivfig.toml").string(), context()), 0);
    EXPECT_FALSE(context().config_loaded);
    Kivfig::load(Tag::test, std::nullopt, context());
}

using KivfigLoadDeathTest = KivfigLoad;

struct ChildResult {
    // Stays -1 when the child did not exit normally, for example when a signal killed it.
    int exit_code = -1;
    std::string stderr_text;
};

// Runs `body` in a child whose standard error is captured; the body is expected to end the process.
template<typename Body>
ChildResult run_in_child(Body body)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // Output still buffered at the fork would be written twice, once by each process.
    fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        // If the body returns, the code 99 tells that apart from the loader's own exit with 1.
        // _exit also keeps the child from running the rest of the test and its TearDown.
        body();
        ::_exit(99);
    }
    ::close(fds[1]);
    ChildResult result;
    char buffer[4096];
    ssize_t n;
    // Reading ends only when every write end is closed, which is why the parent closes its own
    // first. The pipe is drained before waitpid, since a child blocked on a full pipe would never
    // exit.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        result.stderr_text.append(buffer, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    return result;
}

TEST_F(KivfigLoadDeathTest, MissingExplicitFile)
{
    std::string expected = "while reading config \"" + (cwd / "missing.toml").string() + "\"\n";
    ChildResult r = run_in_child([&] { Kivfig::load(Tag::test, std::string_view("missing.toml"), context()); });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.stderr_text.find("ENOENT"), std::string::npos) << r.stderr_text;
    // Only ENOENT and the last line are fixed, so the wording between them may change.
    EXPECT_TRUE(r.stderr_text.ends_with("\n" + expected)) << r.stderr_text;
}

TEST_F(KivfigLoadDeathTest, RejectedValuePrintsTheExcerpt)
{
    write(cwd / "kivfig.toml", "# settings\nserve.port = \"80\"\n");
    std::string path = (cwd / "kivfig.toml").string();
    // "serve.port = " takes 13 characters, so the value starts at column 14. The "2 | " prefix
    // adds four more, which puts the caret after 17 spaces. The line is 2 because a comment comes
    // first.
    std::string expected = "2 | serve.port = \"80\"\n"
                           "                 ^\n"
                           "error: expected e_number but received e_string\n"
                           "    at " + path + ":2:14\n"
                           "\n"
                           "Invalid Kivfig: failed to load kivfig\n";
    // Without positionals auto_command would not look for a file, so the empty explicit path is
    // what makes it read kivfig.toml.
    ChildResult r = run_in_child([&] { Kivfig::load(Tag::auto_command, std::string_view(""), context()); });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.stderr_text, expected);
}

TEST_F(KivfigLoadDeathTest, SyntaxErrorNamesTheParsersError)
{
    write(cwd / "kivfig.toml", "a = = 1\n");
    ChildResult r = run_in_child([&] { Kivfig::load(Tag::test, std::nullopt, context()); });
    EXPECT_EQ(r.exit_code, 1);
    // Text that does not parse ends in SyntaxError, while a parsed file with a rejected value ends
    // in "Invalid Kivfig". The parser's own wording above it is not pinned.
    EXPECT_TRUE(r.stderr_text.ends_with("\n\nSyntaxError: failed to load kivfig\n")) << r.stderr_text;
}

TEST_F(KivfigLoad, WarningsAndErrorsPrintWarningsFirst)
{
    write(cwd / "kivfig.toml", "macros = { \"./x\" = {} }\n[install]\nauto = \"yes\"\n");
    EXPECT_NE(Kivfig::load_file(Tag::install, true, (cwd / "kivfig.toml").string(), context()), 0);
    std::string text = Kivfig::render_log(Kivfig::log(), false);
    size_t error = text.find("error: Invalid auto install setting");
    size_t warning = text.find("warn: \"./x\" is not a package path");
    // [install] is read before macros, so the warning is never recorded here.
    EXPECT_NE(error, std::string::npos) << text;
    EXPECT_EQ(warning, std::string::npos) << text;

    // The log is shared between loads, so the first error has to be cleared before the second file
    // is checked.
    Kivfig::log().reset();
    // Here macros is read before loader, so the warning is already recorded when the bad extension
    // stops the load.
    write(cwd / "kivfig.toml", "macros = { \"./x\" = {} }\nloader = { \"txt\" = \"text\" }\n");
    EXPECT_NE(Kivfig::load_file(Tag::build, true, (cwd / "kivfig.toml").string(), context()), 0);
    text = Kivfig::render_log(Kivfig::log(), false);
    warning = text.find("warn: \"./x\" is not a package path");
    error = text.find("error: file extension for loader must start with a '.'");
    ASSERT_NE(warning, std::string::npos) << text;
    ASSERT_NE(error, std::string::npos) << text;
    EXPECT_LT(warning, error);
}

} // namespace
} // namespace kiv::cli
