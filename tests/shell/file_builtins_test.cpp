// The file builtins' work against coreutils on the same trees. Where the shell's builtins are
// meant to differ from coreutils (messages, exit code 2 of ls, listing order), the table says so.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sys/stat.h>

#include "file_builtin_harness.h"
#include "shell/builtins/cat_work.h"

using namespace kiv;
using namespace kiv::shell;
using namespace kiv::shell::testing;

namespace {

// Splits on newlines, drops empty lines and sorts the rest by bytes, so "b\n\na\n" becomes {"a",
// "b"}. Dropping the empty ones is what cancels the blank line coreutils puts between blocks. A
// comparison through this function therefore says nothing about order or spacing; tests that care
// about those look at the raw text.
std::vector<std::string> sorted_lines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline runs to the end of the text; start then becomes size + 1,
        // which ends the loop.
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Puts a space before each argument and single quotes around it, so the result can be appended to
// a command name for run_sh and also serves as the failure label. An empty argument survives as
// ''. Table arguments must not contain a single quote, which would end the quoting early.
std::string joined(const std::vector<std::string_view>& args)
{
    std::string line;
    for (std::string_view arg : args) {
        line += " '";
        line += arg;
        line += "'";
    }
    return line;
}

// a, .hidden, dir/{x,y,.z}, dir2/z, link -> dir
void make_listing_tree(const std::string& root)
{
    write_file(root + "/a", "a");
    write_file(root + "/.hidden", "h");
    ::mkdir((root + "/dir").c_str(), 0755);
    write_file(root + "/dir/x", "x");
    write_file(root + "/dir/y", "y");
    write_file(root + "/dir/.z", "z");
    ::mkdir((root + "/dir/sub").c_str(), 0755);
    // A second level under dir, so that -R has to descend into a directory it found while listing
    // another one.
    write_file(root + "/dir/sub/deep", "d");
    ::mkdir((root + "/dir2").c_str(), 0755);
    write_file(root + "/dir2/z", "z");
    (void)!::symlink("dir", (root + "/link").c_str());
}

} // namespace

// Option parsing ends at the first argument that is not an option, and first_operand is that
// argument's index. For { "-laRA", "-d", "x", "-l" } it is 2, and the later "-l" counts as an
// operand. An empty string is an operand too, which is why the "-E" after it raises no error and
// the index stays 0.
TEST(LsArgs, OptionLetters)
{
    struct Case {
        std::vector<std::string_view> args;
        std::string error;
        size_t first;
    } cases[] = {
        { {}, "", 0 },
        { { "-x" }, "", 1 },
        { { "-1r", "d" }, "", 1 },
        { { "-laRA", "-d", "x", "-l" }, "", 2 },
        { { "-E" }, "ls: illegal option -- E\n", 0 },
        { { "-aj" }, "ls: illegal option -- j\n", 0 },
        { { "--" }, "ls: illegal option -- -\n", 0 },
        { { "-" }, "ls: illegal option -- -\n", 0 },
        { { "-y" }, "ls: illegal option -- y\n", 0 },
        { { "", "-E" }, "", 0 },
    };
    for (const Case& c : cases) {
        LsArgs parsed = parse_ls_args(c.args);
        EXPECT_EQ(parsed.error, c.error) << joined(c.args);
        // The index is compared only when parsing succeeds; the 0 in the failing rows is filler.
        if (c.error.empty()) {
            EXPECT_EQ(parsed.first_operand, c.first) << joined(c.args);
        }
    }
}

// The short form lists what coreutils lists; the builtin keeps the directory's order, so lines are
// compared sorted. coreutils separates blocks with an empty line and exits 2 on a missing operand.
TEST(LsListing, ShortFormMatchesCoreutils)
{
    TempDir tree;
    make_listing_tree(tree.path());
    struct Case {
        std::vector<std::string_view> args;
        int exit;
        int coreutils_exit;
    } cases[] = {
        { {}, 0, 0 },
        { { "-a" }, 0, 0 },
        { { "-A" }, 0, 0 },
        { { "-x" }, 0, 0 },
        { { "-1r" }, 0, 0 },
        { { "dir" }, 0, 0 },
        { { "-a", "dir" }, 0, 0 },
        { { "dir", "dir2" }, 0, 0 },
        { { "-d", "dir" }, 0, 0 },
        { { "a" }, 0, 0 },
        { { "dir/x" }, 0, 0 },
        { { "missing" }, 1, 2 },
        { { "a", "missing", "dir2" }, 1, 2 },
    };
    for (const Case& c : cases) {
        CommandRun ours = run_ls(c.args, tree.fd());
        // The -1 goes last because GNU ls accepts options after operands and lets the last format
        // option win. Without it the "-x" row would make coreutils print several names on one
        // line, and the line comparison would fail.
        CommandRun theirs = run_sh(tree.path(), "ls" + joined(c.args) + " -1");
        EXPECT_EQ(ours.exit, c.exit) << joined(c.args);
        EXPECT_EQ(theirs.exit, c.coreutils_exit) << joined(c.args);
        // Only standard output is compared. The messages for a missing operand differ between the
        // two programs, and the builtin's own wording is pinned in ExactTexts.
        EXPECT_EQ(sorted_lines(ours.out), sorted_lines(theirs.out)) << joined(c.args);
    }
}

TEST(LsListing, ExactTexts)
{
    TempDir tree;
    make_listing_tree(tree.path());
    EXPECT_EQ(run_ls({ "missing" }, tree.fd()).err, "ls: missing: No such file or directory\n");
    EXPECT_EQ(run_ls({ "-E" }, tree.fd()).err, "ls: illegal option -- E\n");
    EXPECT_EQ(run_ls({ "-E" }, tree.fd()).exit, 1);
    EXPECT_EQ(run_ls({ "-d", "dir" }, tree.fd()).out, "dir\n");
    // -d wins over -l here: the output is the bare name with no long line.
    EXPECT_EQ(run_ls({ "-ld", "dir" }, tree.fd()).out, "dir\n");
    EXPECT_EQ(run_ls({ "a" }, tree.fd()).out, "a\n");
    EXPECT_EQ(run_ls({ "dir2" }, tree.fd()).out, "z\n");
    std::string both = run_ls({ "dir2", "a" }, tree.fd()).out;
    // Operands may finish in either order, so both are accepted. A directory among several
    // operands gets a "name:" header while a file is printed as its bare name, and no empty line
    // separates them.
    EXPECT_TRUE(both == "dir2:\nz\na\n" || both == "a\ndir2:\nz\n") << both;
    // "." and ".." come first under -a.
    EXPECT_EQ(run_ls({ "-a", "dir2" }, tree.fd()).out, ".\n..\nz\n");
}

// -R: one block per subdirectory under its joined path; links to directories are not followed.
TEST(LsListing, RecursiveBlocks)
{
    TempDir tree;
    make_listing_tree(tree.path());
    CommandRun run = run_ls({ "-R" }, tree.fd());
    EXPECT_EQ(run.exit, 0);
    auto lines = sorted_lines(run.out);
    // The starting directory's own block has no header, so there is no ".:" line. "link" shows up
    // as an entry but has no "./link:" block, and .hidden and .z are absent because -a was not
    // given.
    std::vector<std::string> expected = { "./dir/sub:", "./dir2:", "./dir:", "a", "deep", "dir", "dir2", "link", "sub", "x", "y", "z" };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    // Each block holds its own entries.
    EXPECT_NE(run.out.find("./dir/sub:\ndeep\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("./dir2:\nz\n"), std::string::npos) << run.out;
    // An operand that already ends in a slash must not get a second one when paths are joined: a
    // header of "dir//sub:" would not match the text searched for below.
    CommandRun trailing = run_ls({ "-R", "dir/" }, tree.fd());
    EXPECT_NE(trailing.out.find("dir/sub:\ndeep\n"), std::string::npos) << trailing.out;
}

TEST(LsLongLine, Format)
{
    // 2023-01-05 14:03:00 UTC
    const int64_t mtime = 1672927380;
    // Each row changes the mode or the current time and keeps the rest fixed. An hour from now
    // prints the clock, while 200 days in either direction prints the year, padded to the same
    // five columns. The special bits replace the execute letter: lower case when execute is also
    // set (04755 gives "rws"), upper case when it is not (04644 gives "rwS", 01776 ends in "rwT").
    struct Case {
        mode_t mode;
        int64_t now;
        std::string expected;
    } cases[] = {
        { S_IFREG | 0644, mtime + 3600, "-rw-r--r--   1  1000   100        5 Jan 05 14:03 f\n" },
        { S_IFREG | 0644, mtime + 200 * 86400, "-rw-r--r--   1  1000   100        5 Jan 05  2023 f\n" },
        { S_IFREG | 0644, mtime - 200 * 86400, "-rw-r--r--   1  1000   100        5 Jan 05  2023 f\n" },
        { S_IFREG | 04755, mtime, "-rwsr-xr-x   1  1000   100        5 Jan 05 14:03 f\n" },
        { S_IFREG | 04644, mtime, "-rwSr--r--   1  1000   100        5 Jan 05 14:03 f\n" },
        { S_IFREG | 02755, mtime, "-rwxr-sr-x   1  1000   100        5 Jan 05 14:03 f\n" },
        { S_IFDIR | 01777, mtime, "drwxrwxrwt   1  1000   100        5 Jan 05 14:03 f\n" },
        { S_IFDIR | 01776, mtime, "drwxrwxrwT   1  1000   100        5 Jan 05 14:03 f\n" },
        { S_IFLNK | 0777, mtime, "lrwxrwxrwx   1  1000   100        5 Jan 05 14:03 f\n" },
        { S_IFIFO | 0600, mtime, "prw-------   1  1000   100        5 Jan 05 14:03 f\n" },
        { S_IFSOCK | 0755, mtime, "srwxr-xr-x   1  1000   100        5 Jan 05 14:03 f\n" },
    };
    for (const Case& c : cases) {
        // The braces zero the whole structure, so the formatter reads no leftover stack bytes from
        // fields that are not set below.
        struct stat info {};
        info.st_mode = c.mode;
        info.st_nlink = 1;
        info.st_uid = 1000;
        info.st_gid = 100;
        info.st_size = 5;
        info.st_mtim.tv_sec = mtime;
        std::string line;
        ls_append_long_line(line, info, "f", c.now);
        EXPECT_EQ(line, c.expected);
    }
    // Leap day and the end of a year.
    struct stat info {};
    info.st_mode = S_IFREG | 0600;
    info.st_mtim.tv_sec = 951782400; // 2000-02-29 00:00
    std::string line;
    // A current time of 0 lies about thirty years before the file's time, which forces the year
    // form. 2000 is a leap year by the 400-year rule, so date arithmetic that stops at the
    // 100-year rule would print Mar 01 here.
    ls_append_long_line(line, info, "f", 0);
    EXPECT_NE(line.find(" Feb 29  2000 f"), std::string::npos) << line;
}

// The fields of the long form agree with coreutils' numeric long form (its widths differ).
TEST(LsLongLine, FieldsMatchCoreutils)
{
    TempDir tree;
    make_listing_tree(tree.path());
    ::chmod((tree / "a").c_str(), 04751);
    // The builtin opens every operand as a directory, so a link to one lists its target: no
    // link operand here (coreutils shows the link itself under -l).
    CommandRun ours = run_ls({ "-l", "a", "dir" }, tree.fd());
    CommandRun theirs = run_sh(tree.path(), "TZ=UTC ls -lnd --time-style='+%b %d %H:%M' a dir/* | sed 's/^\\(..........\\)[.+]/\\1/'");
    // Brings both outputs to one form: header lines are dropped, leading spaces are removed and
    // runs of spaces shrink to one. Column widths thus stop mattering while every field is still
    // compared.
    auto words = [](const std::string& text) {
        std::vector<std::string> lines = sorted_lines(text);
        std::vector<std::string> normal;
        for (const std::string& line : lines) {
            if (line.ends_with(":"))
                continue;
            std::string collapsed;
            for (char c : line) {
                if (c == ' ' && (collapsed.empty() || collapsed.back() == ' '))
                    continue;
                collapsed.push_back(c);
            }
            // coreutils names the entries of dir as dir/x: keep the last component.
            size_t slash = collapsed.rfind('/');
            // For "... 14:03 dir/x" the erase starts just after the space before "dir" and takes
            // slash minus space, here 4 characters, leaving "... 14:03 x". Lines without a slash
            // pass through unchanged.
            if (slash != std::string::npos)
                collapsed.erase(collapsed.rfind(' ', slash) + 1, slash - collapsed.rfind(' ', slash));
            normal.push_back(collapsed);
        }
        // The lines were sorted before their padding and "dir/" prefixes were cut, which can
        // change their order, so they are sorted again.
        std::sort(normal.begin(), normal.end());
        return normal;
    };
    EXPECT_EQ(ours.exit, 0);
    EXPECT_EQ(words(ours.out), words(theirs.out)) << ours.out << "---\n" << theirs.out;
}

// An illegal option is reported without its first dash: "-x" gives "x" and "--foo" gives "-foo".
// In a cluster the valid letters are passed over, so "-pq" names only q. Unsupported options are
// quoted with their dashes. Options without an operand give the usage text, as no arguments do.
TEST(MkdirArgs, Messages)
{
    struct Case {
        std::vector<std::string_view> args;
        std::string error;
    } cases[] = {
        { {}, "usage: mkdir [-pv] [-m mode] directory_name ...\n" },
        { { "-p" }, "usage: mkdir [-pv] [-m mode] directory_name ...\n" },
        { { "-m", "755", "d" }, "mkdir: unsupported option, please open a GitHub issue -- -m\n" },
        { { "--mode", "d" }, "mkdir: unsupported option, please open a GitHub issue -- --mode\n" },
        { { "-x", "d" }, "mkdir: illegal option -- x\n" },
        { { "-pq", "d" }, "mkdir: illegal option -- q\n" },
        { { "-", "d" }, "mkdir: illegal option -- -\n" },
        { { "--foo", "d" }, "mkdir: illegal option -- -foo\n" },
        { { "--parents", "--verbose", "d" }, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_mkdir_args(c.args).error, c.error) << joined(c.args);
    // The count is taken from the literal in this test; the first two rows above tie that same
    // literal to the parser's text.
    EXPECT_EQ(std::string_view("usage: mkdir [-pv] [-m mode] directory_name ...\n").size(), 48u);
}

// Same invocation, same starting tree: the same tree and exit code as coreutils.
TEST(MkdirTouch, MatchCoreutils)
{
    struct Case {
        std::string_view command;
        std::vector<std::string_view> args;
    } cases[] = {
        { "mkdir", { "a" } },
        { "mkdir", { "a", "b", "c" } },
        { "mkdir", { "x/y" } },
        { "mkdir", { "-p", "x/y/z" } },
        { "mkdir", { "-p", "existing" } },
        { "mkdir", { "-p", "file" } },
        { "mkdir", { "-p", "file/sub" } },
        { "mkdir", { "existing" } },
        { "mkdir", { "-p", "existing/new/", "existing//two" } },
        { "touch", { "new" } },
        { "touch", { "file", "new2" } },
        { "touch", { "nodir/x" } },
    };
    for (const Case& c : cases) {
        // Each case gets two fresh directories with the same contents, so no row depends on what
        // an earlier one made.
        TempDir ours, theirs;
        for (const TempDir* dir : { &ours, &theirs }) {
            ::mkdir((*dir / "existing").c_str(), 0755);
            write_file(*dir / "file", "f");
        }
        CommandRun run = c.command == "mkdir" ? run_mkdir(c.args, ours.path()) : run_touch(c.args, ours.path());
        CommandRun reference = run_sh(theirs.path(), std::string(c.command) + joined(c.args));
        std::string label = std::string(c.command) + joined(c.args);
        // The exit codes and trees must agree, but the wording need not: the builtin's message is
        // only shown when the check fails.
        EXPECT_EQ(run.exit, reference.exit) << label << ": " << run.err;
        EXPECT_EQ(tree_of(ours.path()), tree_of(theirs.path())) << label;
    }
}

TEST(MkdirTouch, Texts)
{
    TempDir tree;
    write_file(tree / "file", "f");
    CommandRun verbose = run_mkdir({ "-pv", "a/b/c" }, tree.path());
    // "/" binds tighter than "+", so each path is joined to the tree's root before its newline is
    // added. With -pv every directory made is printed by full path, parents first.
    EXPECT_EQ(verbose.out, tree / "a" + "\n" + tree / "a/b" + "\n" + tree / "a/b/c" + "\n");
    // The directories exist by now, and -v reports only what was made, so nothing is printed.
    EXPECT_EQ(run_mkdir({ "-pv", "a/b" }, tree.path()).out, "");
    // This also creates d, which the "exists" message a few lines down needs; keep the two in this
    // order.
    EXPECT_EQ(run_mkdir({ "-v", "d" }, tree.path()).out, tree / "d" + "\n");
    // The system layer's own texts, not coreutils' "cannot create directory".
    std::string exists(errno_text(EEXIST));
    EXPECT_EQ(run_mkdir({ "d" }, tree.path()).err, "mkdir: " + tree / "d" + ": " + exists + "\n");
    // -p forgives an existing directory but not an existing file of that name.
    EXPECT_EQ(run_mkdir({ "-p", "file" }, tree.path()).err, "mkdir: " + tree / "file" + ": " + exists + "\n");
    // A rejected option stops the command before any work: neither "755" nor "n" may be treated as
    // a directory to make, and the next line checks that n is absent.
    EXPECT_EQ(run_mkdir({ "-m", "755", "n" }, tree.path()).exit, 1);
    EXPECT_EQ(access((tree / "n").c_str(), F_OK), -1);

    // Unlike mkdir, touch reports an illegal long option without both dashes: "--foo" gives "foo".
    // "--reference" is quoted in its "=FILE" form, whatever form was typed.
    struct Case {
        std::vector<std::string_view> args;
        std::string error;
    } cases[] = {
        { {}, "usage: touch [-A [-][[hh]mm]SS] [-achm] [-r file] [-t [[CC]YY]MMDDhhmm[.SS]]\n       [-d YYYY-MM-DDThh:mm:SS[.frac][tz]] file ...\n" },
        { { "-c", "f" }, "touch: unsupported option, please open a GitHub issue -- -c\n" },
        { { "-r", "f" }, "touch: unsupported option, please open a GitHub issue -- -r\n" },
        { { "--date", "f" }, "touch: unsupported option, please open a GitHub issue -- --date\n" },
        { { "--reference", "f" }, "touch: unsupported option, please open a GitHub issue -- --reference=FILE\n" },
        { { "--no-create", "f" }, "touch: unsupported option, please open a GitHub issue -- --no-create\n" },
        { { "-z", "f" }, "touch: illegal option -- z\n" },
        { { "--foo", "f" }, "touch: illegal option -- foo\n" },
        { { "-", "f" }, "touch: illegal option -- -\n" },
        { { "f", "-c" }, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_touch_args(c.args).error, c.error) << joined(c.args);
    EXPECT_EQ(parse_touch_args({}).error.size(), 129u);

    // Only the first argument is examined: "-c" after an operand is a file.
    EXPECT_EQ(run_touch({ "t", "-c" }, tree.path()).exit, 0);
    EXPECT_EQ(read_file(tree / "-c"), "");
    // An old time is brought to now; a dangling link gets its target made.
    struct timespec old[2] = { { 1000, 0 }, { 1000, 0 } };
    ::utimensat(AT_FDCWD, (tree / "file").c_str(), old, 0);
    run_touch({ "file" }, tree.path());
    struct stat info;
    ::stat((tree / "file").c_str(), &info);
    // The file was set to 1,000 seconds after the epoch, so any time past 1,000,000,000 (September
    // 2001) shows that it was moved to the present.
    EXPECT_GT(info.st_mtim.tv_sec, 1000000000);
    // The builtin stamps whole milliseconds, so the nanosecond part has to be a multiple of
    // 1,000,000.
    EXPECT_EQ(info.st_mtim.tv_nsec % 1000000, 0);
    (void)!::symlink("target", (tree / "dangling").c_str());
    EXPECT_EQ(run_touch({ "dangling" }, tree.path()).exit, 0);
    EXPECT_EQ(read_file(tree / "target"), "");
    EXPECT_EQ(run_touch({ "nodir/x" }, tree.path()).err, "touch: " + tree / "nodir/x" + ": No such file or directory\n");
}

TEST(Mv, MatchesCoreutils)
{
    // The error column holds the builtin's text only; coreutils supplies the expected exit code
    // and tree. Several sources need an existing directory as the last operand, and a missing one
    // and a plain file give different messages.
    struct Case {
        std::vector<std::string_view> args;
        std::string error;  // the builtin's, "" for success
    } cases[] = {
        { { "a", "b" }, "" },
        { { "a", "dir" }, "" },
        { { "a", "dir/" }, "" },
        { { "a", "c", "dir" }, "" },
        { { "a", "c", "missing" }, "mv: missing: No such file or directory\n" },
        { { "a", "c", "file" }, "mv: file is not a directory\n" },
        { { "a", "file" }, "" },
        { { "missing", "b" }, "mv: missing: No such file or directory\n" },
        { { "a", "file/x" }, "mv: file/x: Not a directory\n" },
        { { "dir", "file" }, "mv: file: Not a directory\n" },
        { { "-f", "a", "b" }, "" },
        { { "-v", "a", "b" }, "" },
    };
    for (const Case& c : cases) {
        TempDir ours, theirs;
        for (const TempDir* dir : { &ours, &theirs }) {
            write_file(*dir / "a", "a");
            write_file(*dir / "c", "c");
            write_file(*dir / "file", "f");
            ::mkdir((*dir / "dir").c_str(), 0755);
        }
        // The builtin is given the directory's descriptor and no path, and its messages show the
        // operand as typed, where those of mkdir and touch carry the full path.
        CommandRun run = run_mv(c.args, ours.fd());
        CommandRun reference = run_sh(theirs.path(), "mv" + joined(c.args));
        EXPECT_EQ(run.err, c.error) << joined(c.args);
        EXPECT_EQ(run.exit, reference.exit) << joined(c.args);
        EXPECT_EQ(tree_of(ours.path()), tree_of(theirs.path())) << joined(c.args);
    }
}

TEST(Mv, OptionsAndBatches)
{
    EXPECT_EQ(parse_mv_args({ { "-x", "a", "b" } }).error, "mv: illegal option -- -\n");
    std::string usage = "usage: mv [-f | -i | -n] [-hv] source target\n       mv [-f | -i | -n] [-v] source ... directory\n";
    EXPECT_EQ(usage.size(), 96u);
    EXPECT_EQ(parse_mv_args({ { "a" } }).error, usage);
    EXPECT_EQ(parse_mv_args({}).error, usage);
    // A lone "-" is skipped (coreutils takes it as a file name).
    MvArgs dash = parse_mv_args({ { "-", "a", "b" } });
    EXPECT_EQ(dash.error, "");
    // The index points past the skipped "-", so "a" is the first source.
    EXPECT_EQ(dash.first, 1u);

    TempDir tree;
    ::mkdir((tree / "into").c_str(), 0755);
    std::vector<std::string> names;
    for (int i = 0; i < 12; i++) {
        names.push_back("f" + std::to_string(i));
        // Each file contains its own name, so the loop at the end notices a file that was moved
        // under another's name, not just a lost one.
        write_file(tree / names.back(), names.back());
    }
    // The views point into the strings held by names, so this must come after the last push_back:
    // growing the vector would move the strings and leave the views dangling.
    std::vector<std::string_view> args(names.begin(), names.end());
    args.push_back("into");
    size_t batches = 0;
    CommandRun run = run_mv(args, tree.fd(), &batches);
    EXPECT_EQ(run.exit, 0) << run.err;
    // run_mv hands the batch count back through its last parameter. Twelve sources make three
    // batches, so a change to the number of files above may need a new count here.
    EXPECT_EQ(batches, 3u);
    for (const std::string& name : names)
        EXPECT_EQ(read_file(tree / ("into/" + name)), name);
}

TEST(Rm, OptionsAndRoot)
{
    std::string usage = "usage: rm [-f | -i] [-dIPRrvWx] file ...\n       unlink [--] file\n";
    // Within a cluster a later f cancels i, so "-if" parses without an error. An unknown letter
    // reports the whole cluster ("fz"), an unknown long option or "--" reports just "-", and a
    // lone "-" is taken as an operand.
    struct Case {
        std::vector<std::string_view> args;
        std::string error;
    } cases[] = {
        { {}, usage },
        { { "-f" }, usage },
        { { "-i", "f" }, "rm: \"-i\" is not supported yet" },
        { { "-I", "f" }, "rm: \"-i\" is not supported yet" },
        { { "-if", "f" }, "" },
        { { "--interactive=always", "f" }, "rm: \"-i\" is not supported yet" },
        { { "--foo", "x" }, "rm: illegal option -- -\n" },
        { { "-fz", "x" }, "rm: illegal option -- fz\n" },
        { { "--", "x" }, "rm: illegal option -- -\n" },
        { { "-", "x" }, "" },
        { { "--recursive", "--dir", "--verbose", "--preserve-root", "x" }, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_rm_args(c.args).error, c.error) << joined(c.args);
    // 29 characters is the sentence alone: this message carries no trailing newline, unlike the
    // others in the table.
    EXPECT_EQ(std::string_view("rm: \"-i\" is not supported yet").size(), 29u);
    RmArgs recursive = parse_rm_args({ { "-r", "x" } });
    // -r also switches on the removal of empty directories, which otherwise takes -d.
    EXPECT_TRUE(recursive.options.remove_empty_dirs);

    // Operands are resolved against cwd before the check, and both "/" and its direct children are
    // refused. From /home, ".." becomes "/" and "../tmp" becomes "/tmp", while "x" becomes /home/x
    // and is allowed. An empty operand resolves to cwd itself, refused here because /home sits
    // directly under the root. A single refused operand is enough to get a message for the list.
    struct Root {
        std::vector<std::string_view> operands;
        std::string cwd;
        std::optional<std::string> refused;
    } roots[] = {
        { { "/" }, "/home", "rm: \"/\" may not be removed\n" },
        { { "/.." }, "/home", "rm: \"/\" may not be removed\n" },
        { { "/tmp" }, "/home", "rm: \"/tmp\" may not be removed\n" },
        { { "..", }, "/home", "rm: \"/\" may not be removed\n" },
        { { "x", "../tmp" }, "/home", "rm: \"/tmp\" may not be removed\n" },
        { { "/tmp/x" }, "/home", std::nullopt },
        { { "x" }, "/home", std::nullopt },
        { { "" }, "/home", "rm: \"/home\" may not be removed\n" },
    };
    for (const Root& r : roots)
        EXPECT_EQ(check_rm_operands(r.operands, r.cwd), r.refused) << joined(r.operands);
}

TEST(Rm, MatchesCoreutils)
{
    // A missing operand does not stop the others: in "f missing g" coreutils still removes g, and
    // the tree comparison holds the builtin to that. "-r link" must remove the link and leave the
    // directory it points to.
    struct Case {
        std::vector<std::string_view> args;
        std::string error;  // the builtin's
    } cases[] = {
        { { "missing" }, "rm: missing: No such file or directory\n" },
        { { "-f", "missing" }, "" },
        { { "-rf", "missing" }, "" },
        { { "f" }, "" },
        { { "f", "missing", "g" }, "rm: missing: No such file or directory\n" },
        { { "dir" }, "rm: dir: Is a directory\n" },
        { { "-r", "dir" }, "" },
        { { "-R", "dir", "f" }, "" },
        { { "-d", "empty" }, "" },
        { { "-d", "dir" }, "rm: dir: Directory not empty\n" },
        { { "-r", "link" }, "" },
        { { "-r", "dir/" }, "" },
        { { "-r", "dir/sub" }, "" },
    };
    for (const Case& c : cases) {
        TempDir ours, theirs;
        for (const TempDir* dir : { &ours, &theirs }) {
            write_file(*dir / "f", "f");
            write_file(*dir / "g", "g");
            ::mkdir((*dir / "empty").c_str(), 0755);
            ::mkdir((*dir / "dir").c_str(), 0755);
            ::mkdir((*dir / "dir/sub").c_str(), 0755);
            ::mkdir((*dir / "dir/sub/deeper").c_str(), 0755);
            write_file(*dir / "dir/x", "x");
            write_file(*dir / "dir/sub/y", "y");
            (void)!::symlink("dir", (*dir / "link").c_str());
            (void)!::symlink("../f", (*dir / "dir/sub/to_f").c_str());
        }
        CommandRun run = run_rm(c.args, ours.fd(), ours.path());
        CommandRun reference = run_sh(theirs.path(), "rm" + joined(c.args));
        EXPECT_EQ(run.err, c.error) << joined(c.args);
        EXPECT_EQ(run.exit, reference.exit) << joined(c.args);
        EXPECT_EQ(tree_of(ours.path()), tree_of(theirs.path())) << joined(c.args);
    }
}

TEST(Rm, VerboseReportsEachPathOnce)
{
    TempDir tree;
    std::vector<std::string> expected;
    ::mkdir((tree / "t").c_str(), 0755);
    expected.push_back("t");
    for (int i = 0; i < 20; i++) {
        std::string sub = "t/s" + std::to_string(i);
        ::mkdir((tree / sub).c_str(), 0755);
        expected.push_back(sub);
        for (int j = 0; j < 3; j++) {
            std::string file = sub + "/f" + std::to_string(j);
            write_file(tree / file, "x");
            expected.push_back(file);
        }
    }
    CommandRun run = run_rm({ "-rv", "t" }, tree.fd(), tree.path());
    EXPECT_EQ(run.exit, 0) << run.err;
    std::sort(expected.begin(), expected.end());
    // There are 81 paths: t, 20 subdirectories and 60 files. Siblings may go in any order, hence
    // the sorting; duplicates are kept by it, so a path reported twice makes the lists differ.
    EXPECT_EQ(sorted_lines(run.out), expected);
    // A directory comes after everything in it.
    EXPECT_TRUE(run.out.ends_with("t\n"));
    EXPECT_EQ(tree_of(tree.path()), "");
    // A missing path under -f is still reported.
    EXPECT_EQ(run_rm({ "-rfv", "gone" }, tree.fd(), tree.path()).out, "gone\n");
}

TEST(Rm, FirstErrorStopsTheRest)
{
    TempDir tree;
    ::mkdir((tree / "t").c_str(), 0755);
    ::mkdir((tree / "t/locked").c_str(), 0755);
    write_file(tree / "t/locked/kept", "k");
    // Permissions do not stop root; an immutable file does.
    bool root = ::geteuid() == 0;
    // Deleting a file needs write permission on its directory, so taking that away from "locked"
    // is enough for an ordinary user. The test is skipped where the lock cannot be set, for
    // instance on a file system without the immutable flag.
    std::string lock = root ? "chattr +i t/locked/kept" : "chmod 555 t/locked";
    std::string unlock = root ? "chattr -i t/locked/kept" : "chmod 755 t/locked";
    if (run_sh(tree.path(), lock).exit != 0)
        GTEST_SKIP() << "cannot make an entry that rm fails on: " << lock;
    CommandRun run = run_rm({ "-r", "t" }, tree.fd(), tree.path());
    // The lock is lifted right after the run and before the checks, because until then the tree
    // cannot be deleted by anyone, this test's cleanup included.
    run_sh(tree.path(), unlock);
    EXPECT_EQ(run.exit, 1);
    // The text must be this one line: the parents left non-empty by the failure add no errors of
    // their own. The immutable file fails with EPERM and the read-only directory with EACCES,
    // hence the two wordings.
    EXPECT_EQ(run.err, std::string("rm: t/locked/kept: ") + (root ? "Operation not permitted" : "Permission denied") + "\n");
    EXPECT_EQ(read_file(tree / "t/locked/kept"), "k");
    // The directories above the failure stay.
    EXPECT_EQ(tree_of(tree.path()), "d ./t\nd ./t/locked\nf ./t/locked/kept\n");
}

TEST(Cp, OptionsAndUsage)
{
    std::string usage = "usage: cp [-R [-H | -L | -P]] [-fi | -n] [-aclpsvXx] source_file target_file\n"
                        "       cp [-R [-H | -L | -P]] [-fi | -n] [-aclpsvXx] source_file ... target_directory\n";
    EXPECT_EQ(usage.size(), 163u);
    // Options end at the first operand, so in { "a", "b", "-R" } the last argument is a path. "-R"
    // alone gives the usage text because no operands follow. "-p" is reported as -P, and an
    // unknown cluster such as "-zq" is reported whole.
    struct Case {
        std::vector<std::string_view> args;
        std::string error;
    } cases[] = {
        { { "a" }, usage },
        { { "-R" }, usage },
        { {}, usage },
        { { "a", "b", "-R" }, "" },
        { { "-f", "a", "b" }, "cp: unsupported option, please open a GitHub issue -- -f\n" },
        { { "-p", "a", "b" }, "cp: unsupported option, please open a GitHub issue -- -P\n" },
        { { "-i", "a", "b" }, "cp: unsupported option, please open a GitHub issue -- -i\n" },
        { { "-Rv", "a", "b" }, "" },
        { { "-x", "a", "b" }, "cp: illegal option -- x\n" },
        { { "-zq", "a", "b" }, "cp: illegal option -- zq\n" },
        { { "-", "a", "b" }, "cp: illegal option -- -\n" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_cp_args(c.args).error, c.error) << joined(c.args);
    // Only the letter after the "-" counts: "-Rv" is -R.
    CpArgs rv = parse_cp_args({ { "-Rv", "a", "b" } });
    EXPECT_TRUE(rv.recursive);
    EXPECT_FALSE(rv.verbose);
}

TEST(Cp, MatchesCoreutils)
{
    // With -R the destination decides the shape: "copy" does not exist, so dir becomes copy, while
    // "other" does, so the result is other/dir. A bad target is reported once per source, which is
    // why two of the messages appear doubled.
    struct Case {
        std::vector<std::string_view> args;
        std::string error;  // the builtin's
        std::string_view coreutils_args = {};  // when coreutils needs -r spelt as it knows it
    } cases[] = {
        { { "f", "g" }, "" },
        { { "f", "dir" }, "" },
        { { "f", "existing" }, "" },
        { { "f", "f2", "dir" }, "" },
        { { "-R", "dir", "copy" }, "" },
        { { "-R", "dir", "other" }, "" },
        { { "-R", "dir", "f2", "other" }, "" },
        { { "dir", "x" }, "cp: dir is a directory (not copied)\n" },
        { { "f", "f" }, "cp: f and f are identical (not copied)\n" },
        { { "f", "f2", "existing" }, "cp: existing is not a directory\ncp: existing is not a directory\n" },
        { { "-R", "dir", "other", "new" }, "cp: directory new does not exist\ncp: directory new does not exist\n" },
        { { "missing", "g" }, "" },
    };
    for (const Case& c : cases) {
        TempDir ours, theirs;
        for (const TempDir* dir : { &ours, &theirs }) {
            write_file(*dir / "f", "f");
            write_file(*dir / "f2", "f2");
            write_file(*dir / "existing", "old");
            ::mkdir((*dir / "other").c_str(), 0755);
            ::mkdir((*dir / "dir").c_str(), 0755);
            ::mkdir((*dir / "dir/sub").c_str(), 0755);
            write_file(*dir / "dir/x", "x");
            write_file(*dir / "dir/sub/y", "y");
            (void)!::symlink("x", (*dir / "dir/link").c_str());
        }
        CommandRun run = run_cp(c.args, ours.path());
        CommandRun reference = run_sh(theirs.path(), "cp" + joined(c.args));
        std::string label = joined(c.args);
        // This message contains the temporary directory's full path, which a fixed table cannot
        // hold. The text is checked after the loop instead; the exit code and the tree are still
        // compared here.
        if (c.args[0] != std::string_view("missing")) {
            EXPECT_EQ(run.err, c.error) << label;
        }
        EXPECT_EQ(run.exit, reference.exit) << label << ": " << run.err;
        EXPECT_EQ(tree_of(ours.path()), tree_of(theirs.path())) << label;
        // tree_of lists types and paths, not contents, so an overwritten file needs its own
        // comparison.
        EXPECT_EQ(read_file(ours / "existing"), read_file(theirs / "existing")) << label;
    }
    TempDir tree;
    EXPECT_EQ(run_cp({ "missing", "g" }, tree.path()).err, "cp: No such file or directory: " + tree / "missing" + "\n");
}

TEST(Cp, VerboseLines)
{
    TempDir tree;
    ::mkdir((tree / "d").c_str(), 0755);
    write_file(tree / "d/a", "a");
    CommandRun run = run_cp({ "-v", "d/a", "b" }, tree.path());
    EXPECT_EQ(run.out, tree / "d/a" + " -> " + tree / "b" + "\n");
    CommandRun tree_run = run_cp({ "-R", "-v", "d", "e" }, tree.path());
    auto lines = sorted_lines(tree_run.out);
    // Already in sorted order: after the common "d" the first line has a space and the second a
    // slash, and the space sorts lower. The directory gets a line of its own besides the one for
    // its file.
    std::vector<std::string> expected = { tree / "d" + " -> " + tree / "e", tree / "d/a" + " -> " + tree / "e/a" };
    EXPECT_EQ(lines, expected);
}

TEST(CopyTree, NodeOptionsOnExistingFiles)
{
    TempDir tree;
    struct Case {
        bool force;
        bool error_on_exist;
        std::string content;
        std::optional<int> errnum;
    } cases[] = {
        { true, false, "new", std::nullopt },
        { false, false, "old", std::nullopt },
        { false, true, "old", EEXIST },
        { true, true, "old", EEXIST },
    };
    for (const Case& c : cases) {
        // Both files are written anew for each case, since a forced copy leaves "new" in dest.
        write_file(tree / "src", "new");
        write_file(tree / "dest", "old");
        sys::CopyTreeTask task;
        // The callback captures nothing and finds the gate through context. Both task and gate are
        // locals, so wait_for has to return before the scope ends, and result is read only after
        // it.
        Gate gate;
        task.src = tree / "src";
        task.dest = tree / "dest";
        task.force = c.force;
        // error_on_exist outranks force: with both set the copy still fails with EEXIST and the
        // old content stays. With neither set the file is left alone and the task counts as a
        // success.
        task.error_on_exist = c.error_on_exist;
        task.context = &gate;
        task.on_done = [](sys::CopyTreeTask* task) { static_cast<Gate*>(task->context)->open_one(); };
        task.start();
        gate.wait_for(1);
        EXPECT_EQ(read_file(tree / "dest"), c.content);
        EXPECT_EQ(task.result ? std::optional<int>(task.result->errnum) : std::nullopt, c.errnum);
    }
    // A directory without recursive: EISDIR from "copyfile", nothing made.
    ::mkdir((tree / "d").c_str(), 0755);
    sys::CopyTreeTask task;
    Gate gate;
    task.src = tree / "d";
    task.dest = tree / "d2";
    task.context = &gate;
    task.on_done = [](sys::CopyTreeTask* task) { static_cast<Gate*>(task->context)->open_one(); };
    task.start();
    gate.wait_for(1);
    // ASSERT ends the test here, because the next lines dereference result.
    ASSERT_TRUE(task.result);
    EXPECT_EQ(task.result->errnum, EISDIR);
    EXPECT_EQ(task.result->syscall, SyscallTag::copyfile);
    EXPECT_EQ(access((tree / "d2").c_str(), F_OK), -1);
}

TEST(CatArgs, FirstArgumentOnly)
{
    // Only the first argument is looked at, so "-n" after a file passes. A supported-elsewhere
    // cluster is reported by its first letter ("-vET" gives -v), and an illegal option by
    // everything after its first dash ("--help" gives "-help"). An empty string means there is no
    // error.
    struct Case {
        std::vector<std::string_view> args;
        std::string error;
    } cases[] = {
        { {}, "" },
        { { "f", "-n" }, "" },
        { { "-n", "f" }, "cat: unsupported option, please open a GitHub issue -- -n\n" },
        { { "-vET" }, "cat: unsupported option, please open a GitHub issue -- -v\n" },
        { { "-" }, "cat: illegal option -- -\n" },
        { { "-x", "f" }, "cat: illegal option -- x\n" },
        { { "--help" }, "cat: illegal option -- -help\n" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(check_cat_args(c.args), c.error) << joined(c.args);
}
