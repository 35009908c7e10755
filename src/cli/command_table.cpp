/*
 * Turns the command line into a command tag and runs the command behind it. `which` looks at the
 * program name first, then at the first argument that is not a skipped option, and falls back to
 * auto_command when no known word is found. `dispatch` answers a request for a package-manager
 * help page before anything else and otherwise calls the command's entry point, passing the tag
 * along where several commands share one. The two started_as flags are set by `which` as a side
 * effect, so they mean something only after it has run.
 */
#include "cli/command_table.h"

#include <array>
#include <utility>

#include "cli/commands.h"
#include "cli/pm_help.h"
#include "cli/info_command.h"
#include "cli/install_command.h"
#include "cli/link_command.h"
#include "cli/patch_command.h"
#include "cli/pm_command.h"
#include "cli/publish_command.h"
#include "cli/update/update_command.h"
#include "cli/upgrade_command.h"
#include "sys/argv.h"
#include "sys/env_switches.h"
#include "sys/global.h"

namespace kiv::cli::Command {

// Stays false when a kivx call is turned into `add` or `exec`, because `which` returns those tags
// before it sets the flag.
std::atomic<bool> started_as_kivx { false };
std::atomic<bool> started_as_node { false };

namespace {

// Every word that selects a command; "install" and "i" are settled by the --global rule.
constexpr std::array<std::pair<std::string_view, Tag>, 45> command_words { {
    { "add", Tag::add },
    { "a", Tag::add },
    { "build", Tag::build },
    { "kiv", Tag::build },
    { "x", Tag::kivx },
    { "create", Tag::create },
    { "c", Tag::create },
    { "discord", Tag::discord },
    { "getcompletes", Tag::getcompletes },
    { "help", Tag::help },
    { "init", Tag::init },
    { "info", Tag::info },
    { "install", Tag::install },
    { "i", Tag::install },
    { "ci", Tag::install },
    { "completions", Tag::completions },
    { "link", Tag::link },
    { "pm", Tag::pm },
    { "list", Tag::pm },
    { "whoami", Tag::pm },
    { "remove", Tag::remove },
    { "rm", Tag::remove },
    { "r", Tag::remove },
    { "uninstall", Tag::remove },
    { "run", Tag::run },
    { "test", Tag::test },
    { "unlink", Tag::unlink },
    { "update", Tag::update },
    { "upgrade", Tag::upgrade },
    { "repl", Tag::repl },
    { "use", Tag::reserved },
    { "auth", Tag::reserved },
    { "login", Tag::reserved },
    { "logout", Tag::reserved },
    { "cloud", Tag::reserved },
    { "deploy", Tag::reserved },
    { "config", Tag::reserved },
    { "prune", Tag::reserved },
    { "exec", Tag::exec },
    { "patch", Tag::patch },
    { "patch-commit", Tag::patch_commit },
    { "outdated", Tag::outdated },
    { "publish", Tag::publish },
    { "audit", Tag::audit },
    { "why", Tag::why },
} };

// The length of "getcompletes" and "patch-commit". It must grow with the table: a longer word
// added there would be rejected before the comparison and never match.
constexpr size_t longest_word = 12;

}

// The match is exact and case-sensitive. The length check lets long arguments such as file paths
// skip the table.
std::optional<Tag> tag_of_word(std::string_view word)
{
    if (word.size() > longest_word)
        return std::nullopt;
    for (const auto& [command_word, tag] : command_words) {
        if (command_word == word)
            return tag;
    }
    return std::nullopt;
}

Tag which(std::span<const std::string_view> arguments, bool kivx_install)
{
    if (arguments.empty())
        return Tag::help;
    std::string_view program = arguments[0];
    if (program_ends_in(program, "kivx")) {
        // The first argument is looked at only with the install switch on; otherwise `kivx add`
        // means running a package called add.
        if (arguments.size() > 1 && kivx_install) {
            if (arguments[1] == "add")
                return Tag::add;
            if (arguments[1] == "exec")
                return Tag::exec;
        }
        started_as_kivx.store(true);
        return Tag::kivx;
    }
    if (program_ends_in(program, "node")) {
        started_as_node.store(true);
        return Tag::node;
    }
    if (arguments.size() == 1)
        return Tag::auto_command;
    for (size_t i = 1; i < arguments.size(); i++) {
        std::string_view argument = arguments[i];
        // Must come before the look at argument[0], which an empty argument does not have.
        if (argument.empty())
            return Tag::auto_command;
        // Options before the command word are skipped, so `kiv --silent run x` still finds `run`.
        // One starting with "-e" is not: it fails the table lookup and gives auto_command, which
        // keeps the script in `kiv -e run` from being read as a command.
        if (argument[0] == '-' && (argument.size() == 1 || argument[1] != 'e'))
            continue;
        auto tag = tag_of_word(argument);
        if (!tag)
            return Tag::auto_command;
        // A global install is handled as `add`. The flag counts on either side of the word, so
        // both `kiv i -g x` and `kiv -g i x` give add, while `ci` stays an install.
        if (*tag == Tag::install && argument != "ci") {
            for (std::string_view other : arguments) {
                if (other == "--global" || other == "-g")
                    return Tag::add;
            }
        }
        return *tag;
    }
    // Reached when the arguments were nothing but skipped options.
    return Tag::auto_command;
}

Tag which() { return which(argv::init(), env_var::KIV_INTERNAL_KIVX_INSTALL()); }

AnyErrorCode dispatch(Tag tag)
{
    // Checked before the switch, so asking for help never starts the command itself.
    if (std::optional<PackageManagerHelp::Page> page = PackageManagerHelp::asked(tag, argv::init())) {
        PackageManagerHelp::print(*page);
        Global::exit(0);
    }
    switch (tag) {
    case Tag::auto_command:
    case Tag::run:
        return RunCommand::exec(tag);
    case Tag::help:
        HelpCommand::print(0);
        Global::exit(0);
    case Tag::discord:
        // The context is created first, so an error there is returned before the invitation is
        // opened.
        if (auto context = create_context(tag); !context)
            return context.error();
        DiscordCommand::exec(DiscordCommand::invitation_address);
        return 0;
    case Tag::reserved:
        ReservedCommand::print_notice();
    case Tag::getcompletes:
        return GetCompletionsCommand::exec();
    case Tag::node:
        return NodeCommand::exec();
    case Tag::exec:
        return ExecCommand::exec();
    case Tag::why:
        return WhyCommand::exec();
    case Tag::completions:
        return InstallCompletionsCommand::exec();
    case Tag::kivx:
        return KivxCommand::exec();
    case Tag::init:
        return InitCommand::exec();
    case Tag::outdated:
        return OutdatedCommand::exec();
    case Tag::update:
        return UpdateCommand::exec();
    case Tag::upgrade:
        return UpgradeCommand::exec();
    case Tag::info:
        info::exec();
    case Tag::link:
        return LinkCommand::exec();
    case Tag::unlink:
        return LinkCommand::unlink_exec();
    case Tag::create:
        // The variable declared in the condition is still in scope in the else branch, where the
        // first star takes the result's value and the second the context it points to.
        if (auto context = Command::create_context(Tag::create); !context)
            return context.error();
        else
            return CreateCommand::run(**context);
    case Tag::repl:
        return ReplCommand::exec();
    case Tag::build:
        return BuildCommand::exec();
    case Tag::test:
        return TestCommand::exec();
    case Tag::pm:
        return PackageManagerCommand::exec();
    case Tag::patch:
    case Tag::patch_commit:
        return PatchCommand::exec(tag);
    case Tag::publish:
        return PublishCommand::exec();
    case Tag::install:
    case Tag::add:
    case Tag::remove:
        InstallCommand::exec(tag);
    // Takes the tags without a case of their own, `audit` among them.
    default:
        return PendingCommand::exec(tag);
    }
}

}
