/*
 * Checks how an argument list becomes a command tag, how a path is told from a plain word, and the
 * texts for reserved and pending commands, along with the loader, search path and display name
 * helpers of the run command. The tests mostly compare plain strings and tags. Command::which also
 * sets the shared flags started_as_kivx and started_as_node, so the program name test clears each
 * flag before the call that has to set it.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/run_command.h"

namespace kiv::cli {

namespace {

using Command::Tag;

// Takes the list by value so that a test can write the arguments, program name first, as a brace
// list.
Tag which_of(std::vector<std::string_view> arguments, bool kivx_install = false)
{
    return Command::which(arguments, kivx_install);
}

// Words match whole and by exact case: "Run", "ad" and "runx" all fall through to auto_command,
// which is also the answer for a word that is no command at all.
TEST(CommandWhich, EveryWordAndAlias)
{
    struct Case {
        std::string_view word;
        Tag tag;
    };
    const Case cases[] = {
        { "add", Tag::add }, { "a", Tag::add }, { "build", Tag::build }, { "kiv", Tag::build }, { "x", Tag::kivx },
        { "create", Tag::create }, { "c", Tag::create }, { "discord", Tag::discord }, { "getcompletes", Tag::getcompletes },
        { "help", Tag::help }, { "init", Tag::init }, { "info", Tag::info }, { "install", Tag::install }, { "i", Tag::install },
        { "ci", Tag::install }, { "completions", Tag::completions }, { "link", Tag::link }, { "pm", Tag::pm }, { "list", Tag::pm },
        { "whoami", Tag::pm }, { "remove", Tag::remove }, { "rm", Tag::remove }, { "r", Tag::remove }, { "uninstall", Tag::remove },
        { "run", Tag::run }, { "test", Tag::test }, { "unlink", Tag::unlink }, { "update", Tag::update }, { "upgrade", Tag::upgrade },
        { "repl", Tag::repl }, { "use", Tag::reserved }, { "auth", Tag::reserved }, { "login", Tag::reserved },
        { "logout", Tag::reserved }, { "cloud", Tag::reserved }, { "deploy", Tag::reserved }, { "config", Tag::reserved },
        { "prune", Tag::reserved }, { "exec", Tag::exec }, { "patch", Tag::patch }, { "patch-commit", Tag::patch_commit },
        { "outdated", Tag::outdated }, { "publish", Tag::publish }, { "audit", Tag::audit }, { "why", Tag::why },
        // Not command words.
        { "updateinteractive", Tag::auto_command }, { "update-interactive", Tag::auto_command }, { "Run", Tag::auto_command },
        { "node", Tag::auto_command }, { "kivx", Tag::auto_command }, { "patch-commits", Tag::auto_command },
        { "getcompletess", Tag::auto_command }, { "ad", Tag::auto_command }, { "runx", Tag::auto_command },
    };
    for (const auto& c : cases)
        EXPECT_EQ(which_of({ "kiv", c.word }), c.tag) << c.word;
}

// The walk steps over flags until it meets the first word, and that word decides: "test run" is
// test. An empty argument ends the walk, so "test" after it is not seen.
TEST(CommandWhich, WalkRules)
{
    // An empty list gives help, while a program name with nothing after it gives auto_command.
    EXPECT_EQ(which_of({}), Tag::help);
    EXPECT_EQ(which_of({ "kiv" }), Tag::auto_command);
    EXPECT_EQ(which_of({ "kiv", "--silent", "run", "x" }), Tag::run);
    EXPECT_EQ(which_of({ "kiv", "-", "test" }), Tag::test);
    // A flag starting with -e ends the walk, so the "run" behind it is not taken as a command;
    // "-eval" behaves the same.
    EXPECT_EQ(which_of({ "kiv", "-e", "run" }), Tag::auto_command);
    EXPECT_EQ(which_of({ "kiv", "-eval", "run" }), Tag::auto_command);
    EXPECT_EQ(which_of({ "kiv", "", "test" }), Tag::auto_command);
    EXPECT_EQ(which_of({ "kiv", "--bun", "--watch" }), Tag::auto_command);
    EXPECT_EQ(which_of({ "kiv", "test", "run" }), Tag::test);
    // A global flag, before or after the word, turns install into add. It must be exactly -g or
    // --global, since "--globals" changes nothing, and the word "ci" stays install even with -g.
    EXPECT_EQ(which_of({ "kiv", "i", "-g", "foo" }), Tag::add);
    EXPECT_EQ(which_of({ "kiv", "install", "--global", "foo" }), Tag::add);
    EXPECT_EQ(which_of({ "kiv", "-g", "install" }), Tag::add);
    EXPECT_EQ(which_of({ "kiv", "i", "foo" }), Tag::install);
    EXPECT_EQ(which_of({ "kiv", "ci", "-g" }), Tag::install);
    EXPECT_EQ(which_of({ "kiv", "install", "--globals" }), Tag::install);
}

// The program name is judged by its ending, so a directory in front of it does not matter.
TEST(CommandWhich, ProgramNames)
{
    Command::started_as_kivx.store(false);
    EXPECT_EQ(which_of({ "/usr/bin/kivx", "add", "x" }), Tag::kivx);
    EXPECT_TRUE(Command::started_as_kivx.load());
    // With the second argument true, "add" and "exec" reach their own commands under the kivx
    // name, but "run" still gives the kivx tag.
    EXPECT_EQ(which_of({ "kivx", "add", "x" }, true), Tag::add);
    EXPECT_EQ(which_of({ "kivx", "exec" }, true), Tag::exec);
    EXPECT_EQ(which_of({ "kivx", "run" }, true), Tag::kivx);
    EXPECT_EQ(which_of({ "kivx" }), Tag::kivx);
    Command::started_as_node.store(false);
    EXPECT_EQ(which_of({ "/opt/node", "run" }), Tag::node);
    EXPECT_TRUE(Command::started_as_node.load());
    EXPECT_EQ(which_of({ "node" }), Tag::node);
    // Shorter names end in neither.
    EXPECT_EQ(which_of({ "kix", "run" }), Tag::run);
    EXPECT_EQ(which_of({ "nod", "run" }), Tag::run);
}

// A path starts with "/", "./" or "../", or has a dot in its last part. So "a/b.c" counts, while
// "dir.d/file" and ".x/y" do not, because their dots sit in a directory name. Anything that starts
// with "-" is refused.
TEST(CommandLine, PathLikeFirstArgument)
{
    for (std::string_view path : { ".", "/", "..", "./", "/a", "./build", "/tmp/x", "../x", "script.ts", "dir\\file.js", "a/b.c", ".env",
             "x.", "lib/.hidden", "..x" })
        EXPECT_TRUE(is_path_like(path)) << path;
    for (std::string_view word : { "", "-", "-v", "--version", "build", "a/b", "dir.d/file", "~", ".x/y", "a\\b" })
        EXPECT_FALSE(is_path_like(word)) << word;
}

TEST(ReservedNotice, CommandWordAndText)
{
    std::vector<std::string_view> args = { "kiv", "--silent", "login" };
    EXPECT_EQ(ReservedCommand::command_word(args), "login");
    args = { "kiv", "-", "deploy" };
    // A lone dash is the answer here, although Command::which steps over it to reach the next
    // word.
    EXPECT_EQ(ReservedCommand::command_word(args), "-");
    args = { "kiv", "--x", "", "cloud" };
    // The empty argument stops the search before "cloud", and the first argument is returned
    // instead.
    EXPECT_EQ(ReservedCommand::command_word(args), "--x");
    args = { "kiv" };
    EXPECT_EQ(ReservedCommand::command_word(args), "");
    EXPECT_EQ(ReservedCommand::notice_text("use", false),
        "Uh-oh. kiv use is a subcommand reserved for future use by Kiv.\n\n"
        "If you were trying to run a package.json script called use, use kiv run use.\n");
    std::string colored = ReservedCommand::notice_text("use", true);
    EXPECT_NE(colored.find("\x1b[31mUh-oh"), std::string::npos);
}

// Extensions are passed with their dot and matched by exact case; an unknown one gives nullopt.
// Note that .js selects the jsx loader and .mjs the plain js one. A leading dot starts no
// extension, so ".env" has none, although is_path_like accepts it as a path.
TEST(RunCommandPieces, LoadersAndExtensions)
{
    using RunCommand::Loader;
    EXPECT_EQ(RunCommand::loader_from_extension(".js"), Loader::jsx);
    EXPECT_EQ(RunCommand::loader_from_extension(".mjs"), Loader::js);
    EXPECT_EQ(RunCommand::loader_from_extension(".mts"), Loader::ts);
    EXPECT_EQ(RunCommand::loader_from_extension(".markdown"), Loader::md);
    EXPECT_EQ(RunCommand::loader_from_extension(".yml"), Loader::yaml);
    EXPECT_EQ(RunCommand::loader_from_extension(".JS"), std::nullopt);
    EXPECT_EQ(RunCommand::loader_from_extension(".sh"), std::nullopt);
    EXPECT_EQ(RunCommand::loader_name(Loader::css), "css");
    EXPECT_EQ(RunCommand::path_extension("a/b.test.ts"), ".ts");
    EXPECT_EQ(RunCommand::path_extension("dir.d/file"), "");
    EXPECT_EQ(RunCommand::path_extension(".env"), "");
    EXPECT_EQ(RunCommand::path_extension("x\\y.js"), ".js");
}

// The result lists the optional first two directories, then node_modules/.bin of the third
// argument and of each parent up to the root, then the old search path. A trailing slash, as in
// "/a/", adds no extra entry, and an empty old path still leaves the final colon.
TEST(RunCommandPieces, SearchPathWithBinDirs)
{
    EXPECT_EQ(RunCommand::build_path_with_bin_dirs("", "/a/b", "/a/b", "/usr/bin:/bin"),
        "/a/b:/a/b/node_modules/.bin:/a/node_modules/.bin:/node_modules/.bin:/usr/bin:/bin");
    EXPECT_EQ(RunCommand::build_path_with_bin_dirs("/tmp/kiv-node-x", "", "/a/", ""),
        "/tmp/kiv-node-x:/a/node_modules/.bin:/node_modules/.bin:");
    EXPECT_EQ(RunCommand::build_path_with_bin_dirs("", "", "/", "/bin"), "/node_modules/.bin:/bin");
}

// The last path part is the name, with a trailing slash ignored, but the node under /tmp/kiv-node
// is shown as "kiv".
TEST(RunCommandPieces, DisplayName)
{
    EXPECT_EQ(RunCommand::display_name("/p/node_modules/.bin/tsc"), "tsc");
    EXPECT_EQ(RunCommand::display_name("/p/bin/dir/"), "dir");
    EXPECT_EQ(RunCommand::display_name("/tmp/kiv-node/node"), "kiv");
    EXPECT_EQ(RunCommand::display_name("tool"), "tool");
}

// An empty subsystem means that nothing is missing for the command. Names use the spelling typed
// by the user, so the patch_commit tag gives "patch-commit".
TEST(PendingCommands, NameTheMissingSubsystem)
{
    EXPECT_EQ(PendingCommand::missing_subsystem(Tag::patch_commit), "the package manager");
    EXPECT_EQ(PendingCommand::missing_subsystem(Tag::build), "the bundler");
    EXPECT_EQ(PendingCommand::missing_subsystem(Tag::test), "the test runner");
    EXPECT_EQ(PendingCommand::missing_subsystem(Tag::run), "");
    EXPECT_EQ(PendingCommand::command_name(Tag::patch_commit), "patch-commit");
    EXPECT_EQ(PendingCommand::command_name(Tag::why), "why");
}

}

}
