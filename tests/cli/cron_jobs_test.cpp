// Scheduled jobs in the user's crontab: the checks of everything that reaches the line, the line as
// the shell runs it, the table edits, and registration and removal through a stand-in crontab
// command on PATH (the real crontab is never touched).

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli/cron_jobs.h"

extern char** environ;

namespace kiv::cli {
namespace {

namespace fs = std::filesystem;

TEST(CronJobs, Titles)
{
    // A title stands unquoted in the --cron-title argument and in the log paths of the entry, so a
    // space or a semicolon would split the command. The last case is a letter of two UTF-8 bytes:
    // letters outside ASCII are refused too.
    const std::pair<const char*, bool> cases[] = {
        { "Nightly_job-2", true }, { "a", true }, { "", false }, { "a.b", false }, { "a b", false },
        { "a;b", false }, { "a'b", false }, { "a/b", false }, { "\xc3\xa9", false },
    };
    for (auto [title, ok] : cases)
        EXPECT_EQ(CronJobs::valid_title(title), ok) << title;
}

TEST(CronJobs, NormalizedSchedules)
{
    const std::pair<const char*, bool> cases[] = {
        { "* * * * *", true }, { "0 0 * * *", true }, { "0,15,30,45 9,10 * * 1,2,3,4,5", true },
        { "59 23 31 12 6", true }, { "0 0 31 2 *", true },
        { "60 * * * *", false },   // out of range
        { "* * * * 7", false },    // Sunday is written 0
        { "* * 0 * *", false },    { "* * * 0 *", false },
        { "5,3 * * * *", false },  // not ascending
        { "3,3 * * * *", false },  { "03 * * * *", false }, { "1,,2 * * * *", false }, { "1, * * * *", false },
        { "* * * *", false },      { "* * * * * *", false }, { " * * * * *", false }, { "*  * * * *", false },
        { "*/5 * * * *", false },  { "1-5 * * * *", false }, { "@daily", false }, { "", false },
        { "* * * * *;rm", false }, { "* * * * * '", false },
    };
    for (auto [schedule, ok] : cases)
        EXPECT_EQ(CronJobs::valid_normalized_schedule(schedule), ok) << schedule;
}

TEST(CronJobs, PathChecks)
{
    // Spaces, dollar signs, semicolons and backticks are allowed because the path stands in single
    // quotes, where the shell expands nothing.
    EXPECT_EQ(CronJobs::script_path_problem("/home/u/my jobs/$x;`y`.ts"), std::nullopt);
    // With several bad characters the first one in the path decides the message: here the percent
    // sign comes before the quote, in the next case the quote comes first.
    EXPECT_EQ(CronJobs::script_path_problem("/a%b'c"), "Path must not contain percent signs (cron interprets % as newline)");
    EXPECT_EQ(CronJobs::script_path_problem("/a'b%c"), "Path must not contain single quotes");
    // A crontab entry is one line, so a line break would cut it in two.
    EXPECT_EQ(CronJobs::script_path_problem("/a\nb"), "Path must not contain line breaks");
    EXPECT_EQ(CronJobs::script_path_problem("/a\rb"), "Path must not contain line breaks");
    EXPECT_EQ(CronJobs::script_path_problem("/a?b/c.ts"), "Path must not contain question marks");
    EXPECT_EQ(CronJobs::executable_path_problem("/usr/local/bin/kiv"), std::nullopt);
    // One message, with the path in it, covers the percent sign, the quote and the line feed,
    // unlike script paths, where each has its own text.
    for (const char* exe : { "/opt/100%/kiv", "/opt/o'k/kiv", "/opt/a\nb/kiv" })
        EXPECT_EQ(CronJobs::executable_path_problem(exe), "Kiv executable path '" + std::string(exe)
                + "' contains characters (' or %) that cannot be safely embedded in a crontab entry");
}

TEST(CronJobs, EntryLine)
{
    // The period is quoted because it holds spaces and asterisks. Both logs are opened for
    // appending, so earlier runs stay in them. The tail after the hash is a comment to the shell
    // and the mark by which has_entry and replace_entry find the line.
    EXPECT_EQ(CronJobs::entry_line("/usr/bin/kiv", "nightly", "30 2 * * *", "/w/job.ts"),
        "30 2 * * * '/usr/bin/kiv' run --cron-title=nightly '--cron-period=30 2 * * *' '/w/job.ts'"
        " >>'/tmp/kiv.cron.nightly.stdout.log' 2>>'/tmp/kiv.cron.nightly.stderr.log' # kiv.cron.nightly");
}

// The command part of the line, as cron hands it to the shell: nothing in the paths is expanded
// or run, each argument arrives whole.
TEST(CronJobs, EntryLineRunsAsWrittenUnderTheShell)
{
    // The process id keeps the log files of two test runs at the same time apart.
    std::string title = "kiv-test-" + std::to_string(::getpid());
    // The path has a variable, a command separator, both forms of command substitution and a
    // wildcard. If the backticks ran, the marker file would appear.
    std::string script = "/tmp/my jobs/$HOME;`touch /tmp/kiv-cron-injected`$(id) *.ts";
    std::string line = CronJobs::entry_line("/bin/echo", title, "0 0 * * *", script);
    // Cron takes the five time fields itself; cutting the first ten characters leaves what it
    // gives to the shell.
    std::string command = line.substr(std::string("0 0 * * * ").size());
    std::string out_log = "/tmp/kiv.cron." + title + ".stdout.log";
    // The entry appends to its log, so text left from an earlier run would spoil the comparison,
    // and an old marker file would look like an injected command.
    fs::remove(out_log);
    fs::remove("/tmp/kiv-cron-injected");
    // std::system starts a shell of its own. That shell puts the variable in as one argument and
    // does not scan the result again, so the inner shell gets the command byte for byte.
    std::string shell = "/bin/sh -c \"$KIV_CRON_TEST_LINE\"";
    ASSERT_EQ(::setenv("KIV_CRON_TEST_LINE", command.c_str(), 1), 0);
    ASSERT_EQ(std::system(shell.c_str()), 0);
    ::unsetenv("KIV_CRON_TEST_LINE");
    std::ifstream log(out_log);
    std::stringstream text;
    text << log.rdbuf();
    // The shell has removed the quotes and the comment at the end, and echo joins its arguments
    // with single spaces.
    EXPECT_EQ(text.str(), "run --cron-title=" + title + " --cron-period=0 0 * * * " + script + "\n");
    EXPECT_FALSE(fs::exists("/tmp/kiv-cron-injected"));
    fs::remove(out_log);
    fs::remove("/tmp/kiv.cron." + title + ".stderr.log");
}

TEST(CronJobs, TableEdits)
{
    const std::string mine = "1 * * * * 'k' run # kiv.cron.a";
    struct Case {
        const char* table;
        const char* title;
        std::string line;
        std::string want;
    };
    // A new line goes to the end of the table, not to the place of the line it replaces. An empty
    // line argument only removes, and a table whose sole entry is removed becomes empty.
    const Case cases[] = {
        { "", "a", mine, mine + "\n" },
        { "MAILTO=x\n# own comment\n", "a", mine, "MAILTO=x\n# own comment\n" + mine + "\n" },
        // The earlier line of the title goes, others stay in order; a missing last line feed is added.
        { "0 * * * * old # kiv.cron.a\n5 * * * * mine\n", "a", mine, "5 * * * * mine\n" + mine + "\n" },
        { "5 * * * * mine", "a", mine, "5 * * * * mine\n" + mine + "\n" },
        // Other titles, also ones that end in the same letters, are not touched.
        { "0 * * * * x # kiv.cron.b-a\n0 * * * * y # kiv.cron.ba\n", "a", "",
          "0 * * * * x # kiv.cron.b-a\n0 * * * * y # kiv.cron.ba\n" },
        { "0 * * * * x # kiv.cron.a\n", "a", "", "" },
    };
    for (const Case& k : cases)
        EXPECT_EQ(CronJobs::replace_entry(k.table, k.title, k.line), k.want) << k.table;
    EXPECT_TRUE(CronJobs::has_entry("x\n0 * * * * x # kiv.cron.a\n", "a"));
    // The title must match up to the end of the line: "kiv.cron.ab" is not an entry of "a".
    EXPECT_FALSE(CronJobs::has_entry("0 * * * * x # kiv.cron.ab\n", "a"));
}

TEST(CronJobs, ScheduledRunSource)
{
    // The path holds a double quote, a backslash and a line feed; each must be escaped, or the
    // string literal in the generated script would end early or not parse. The module may export
    // scheduled on its default export or directly.
    EXPECT_EQ(CronJobs::scheduled_run_source("/w/a \"b\"\\c\n.ts", "0 0 * * *"),
        "const mod = await import(\"/w/a \\\"b\\\"\\\\c\\n.ts\");\n"
        "const scheduled = (mod.default || mod).scheduled;\n"
        "if (typeof scheduled !== \"function\") throw new Error(\"Module does not export default.scheduled()\");\n"
        "const controller = { cron: \"0 0 * * *\", type: \"scheduled\", scheduledTime: Date.now() };\n"
        "await scheduled(controller);\n");
}

// A stand-in crontab on PATH keeps its table in a file; "-l" without one fails as cron's does.
class CronJobsTable : public ::testing::Test {
protected:
    // SetUp only names the table file and does not create it, so each test begins as a user
    // without a crontab.
    fs::path root, table;
    std::string saved_path;
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        root = fs::temp_directory_path() / ("kiv-crontab-" + std::to_string(::getpid()));
        fs::create_directories(root / "bin");
        table = root / "table";
        // PATH will hold just the bin folder, so the script must call cat by its full path.
        install_tool("#!/bin/sh\n"
                     "case \"$1\" in\n"
                     "  -l) [ -f \"$T\" ] || { echo \"no crontab for $USER\" >&2; exit 1; }; /bin/cat \"$T\" ;;\n"
                     "  -) /bin/cat > \"$T\" ;;\n"
                     "  *) exit 2 ;;\n"
                     "esac\n");
        // The value is copied before setenv, which may invalidate the pointer from getenv.
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (root / "bin").c_str(), 1);
        ::setenv("T", table.c_str(), 1);
    }
    void TearDown() override
    {
        ::setenv("PATH", saved_path.c_str(), 1);
        ::unsetenv("T");
        fs::remove_all(root);
    }
    void install_tool(const std::string& text)
    {
        fs::path tool = root / "bin" / "crontab";
        // The temporary stream closes at the end of the statement. A file still open for writing
        // could not be executed.
        std::ofstream(tool) << text;
        fs::permissions(tool, fs::perms::owner_all);
    }
    // A table that does not exist reads as an empty string, so tests that care about the
    // difference check fs::exists.
    std::string read_table()
    {
        std::ifstream in(table);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The title is the last member of Job but the first parameter here, as it is what the tests
    // vary most.
    static CronJobs::Job job(std::string title, std::string schedule = "0 0 * * *")
    {
        return { "/usr/bin/kiv", "/w/job.ts", std::move(schedule), std::move(title) };
    }
};

TEST_F(CronJobsTable, RegisterReplaceAndRemove)
{
    auto registered = CronJobs::register_job(job("a"), environ);
    ASSERT_TRUE(registered.has_value()) << registered.error();
    ASSERT_TRUE(CronJobs::register_job(job("b"), environ).has_value());
    // Registering a title again replaces its line.
    ASSERT_TRUE(CronJobs::register_job(job("a", "5 1 * * 0"), environ).has_value());
    std::string a = CronJobs::entry_line("/usr/bin/kiv", "a", "5 1 * * 0", "/w/job.ts");
    std::string b = CronJobs::entry_line("/usr/bin/kiv", "b", "0 0 * * *", "/w/job.ts");
    // The second registration of "a" removed its first line and appended the new one, so "b" now
    // stands first.
    EXPECT_EQ(read_table(), b + "\n" + a + "\n");

    ASSERT_TRUE(CronJobs::remove_job("a", environ).has_value());
    EXPECT_EQ(read_table(), b + "\n");
    // A title that is not there changes nothing and is no error, also without any table.
    ASSERT_TRUE(CronJobs::remove_job("a", environ).has_value());
    fs::remove(table);
    ASSERT_TRUE(CronJobs::remove_job("a", environ).has_value());
    EXPECT_FALSE(fs::exists(table));
}

TEST_F(CronJobsTable, RefusedBeforeTheTableIsRead)
{
    struct Case {
        CronJobs::Job job;
        const char* error;
    };
    // Each job has a single bad part, so the message shows which check refused it.
    const Case cases[] = {
        { job("a b"), "Cron title must contain only alphanumeric characters, hyphens, and underscores" },
        { job("a", "*/5 * * * *"), "Invalid cron expression" },
        { { "/usr/bin/kiv", "/w/a%b.ts", "0 0 * * *", "a" }, "Path must not contain percent signs (cron interprets % as newline)" },
        { { "/o'k/kiv", "/w/job.ts", "0 0 * * *", "a" },
          "Kiv executable path '/o'k/kiv' contains characters (' or %) that cannot be safely embedded in a crontab entry" },
    };
    for (const Case& k : cases) {
        auto result = CronJobs::register_job(k.job, environ);
        ASSERT_FALSE(result.has_value()) << k.error;
        EXPECT_EQ(result.error(), k.error);
    }
    EXPECT_FALSE(fs::exists(table));
    EXPECT_EQ(CronJobs::remove_job("a.b", environ).error(), "Cron title must contain only alphanumeric characters, hyphens, and underscores");
}

TEST_F(CronJobsTable, ToolFailures)
{
    // A failed read never leads to a write that would drop the user's lines.
    std::ofstream(table) << "5 * * * * mine\n";
    // This read fails with exit code 1, just as the read of a missing table does; the message on
    // stderr is what differs. The tool still accepts writes, so going on after the failure would
    // overwrite the table and show in the next check.
    install_tool("#!/bin/sh\n[ \"$1\" = -l ] && { echo 'permission denied' >&2; exit 1; }\n/bin/cat > \"$T\"\n");
    EXPECT_EQ(CronJobs::register_job(job("a"), environ).error(), "Process exited with code 1");
    EXPECT_EQ(read_table(), "5 * * * * mine\n");

    // Now the read succeeds with an empty table and the write fails, so the code 3 comes from the
    // second call.
    install_tool("#!/bin/sh\n[ \"$1\" = -l ] && exit 0\nexit 3\n");
    EXPECT_EQ(CronJobs::register_job(job("a"), environ).error(), "Process exited with code 3");

    install_tool("#!/bin/sh\nkill -9 $$\n");
    EXPECT_EQ(CronJobs::register_job(job("a"), environ).error(), "Process killed by signal 9");

    // PATH has no other folder, so no real crontab can be found in place of the removed one.
    fs::remove(root / "bin" / "crontab");
    EXPECT_EQ(CronJobs::register_job(job("a"), environ).error(), "Failed to spawn process: no such file or directory");
}

TEST_F(CronJobsTable, LargeTablesPassBothWays)
{
    // The table comes to 508,890 bytes, far more than the usual 64 KiB pipe buffer on Linux, so
    // neither direction can pass it in a single transfer.
    std::string big;
    for (int i = 0; i < 20000; ++i)
        big += "0 0 * * * echo line " + std::to_string(i) + "\n";
    std::ofstream(table) << big;
    auto registered = CronJobs::register_job(job("a"), environ);
    ASSERT_TRUE(registered.has_value()) << registered.error();
    EXPECT_EQ(read_table(), big + CronJobs::entry_line("/usr/bin/kiv", "a", "0 0 * * *", "/w/job.ts") + "\n");
}

// Two edits at once (two registrations awaited together) each read the table before either wrote:
// both lines must be there after both succeed.
TEST_F(CronJobsTable, EditsAtOnceKeepEachOthersLines)
{
    // The pause between the check and the output keeps each read open long enough for the edits to
    // overlap. If they were not kept in turn, the last write would drop the lines of the others.
    install_tool("#!/bin/sh\n"
                 "case \"$1\" in\n"
                 "  -l) [ -f \"$T\" ] || { echo \"no crontab for $USER\" >&2; exit 1; }; /bin/sleep 0.2; /bin/cat \"$T\" ;;\n"
                 "  -) /bin/cat > \"$T\" ;;\n"
                 "esac\n");
    std::ofstream(table) << "5 * * * * mine\n0 0 * * * old # kiv.cron.gone\n";
    // Each thread writes its own slot and the slots are read after the joins, so no lock is
    // needed.
    std::expected<void, std::string> results[3];
    std::thread edits[3] = {
        std::thread([&] { results[0] = CronJobs::register_job(job("a"), environ); }),
        std::thread([&] { results[1] = CronJobs::register_job(job("b"), environ); }),
        std::thread([&] { results[2] = CronJobs::remove_job("gone", environ); }),
    };
    // All threads are joined before the first ASSERT, which may leave the function; destroying a
    // joinable thread would end the process.
    for (std::thread& edit : edits)
        edit.join();
    for (auto& result : results)
        ASSERT_TRUE(result.has_value()) << result.error();
    std::string table_text = read_table();
    // The order in which "a" and "b" are added depends on the threads, so only the untouched first
    // line has a fixed place.
    EXPECT_TRUE(table_text.starts_with("5 * * * * mine\n")) << table_text;
    EXPECT_TRUE(CronJobs::has_entry(table_text, "a")) << table_text;
    EXPECT_TRUE(CronJobs::has_entry(table_text, "b")) << table_text;
    EXPECT_FALSE(CronJobs::has_entry(table_text, "gone")) << table_text;
}

} // namespace
} // namespace kiv::cli
