/*
 * Runs detect() against made-up machines. Machine puts empty executables in a temporary folder
 * that serves as the search path, while its environment and its fixed installation places are
 * plain containers; lookup() hands all of them over as values and callbacks. Each block builds its
 * own machine, so nothing carries over between cases.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/editor_detection.h"

namespace kiv::cli::Editor {

namespace {

// A PATH folder holding the given commands, and installation places that "exist" by name.
struct Machine {
    std::string folder;
    std::map<std::string, std::string> environment;
    std::set<std::string> installed;

    explicit Machine(std::initializer_list<const char*> commands)
    {
        // mkdtemp writes the chosen name into this array, so it cannot be a string literal.
        char pattern[] = "/tmp/editor-detection-XXXXXX";
        folder = ::mkdtemp(pattern);
        for (const char* command : commands) {
            const std::string path = folder + "/" + command;
            // The files stay empty: they need a name and the execute permission, as they are never
            // run.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0755);
            ::close(fd);
        }
    }
    ~Machine() { (void)std::system(("rm -rf '" + folder + "'").c_str()); }

    // The callbacks keep a pointer to this machine, so the result must not outlive it.
    Lookup lookup() const
    {
        Lookup out;
        out.environment = [this](std::string_view name) -> std::optional<std::string> {
            auto found = environment.find(std::string(name));
            return found == environment.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        out.search_path = folder;
        out.directory = "/";
        out.exists = [this](const std::string& path) { return installed.contains(path); };
        return out;
    }
};

TEST(EditorDetection, SettingEnvironmentAndPreference)
{
    {
        Machine machine {"code", "vim"};
        // The argument after the command is split off: the path found is that of "code" alone.
        machine.environment["EDITOR"] = "code --wait";
        const Detected found = detect(std::nullopt, machine.lookup());
        EXPECT_EQ(found.kind, Kind::vscode);
        EXPECT_EQ(found.path, machine.folder + "/code");
    }
    {
        Machine machine {"nvim"};
        machine.environment["VISUAL"] = "/usr/local/bin/nvim";
        EXPECT_EQ(detect(std::nullopt, machine.lookup()).kind, Kind::neovim);
    }
    {
        Machine machine {"vim"};
        EXPECT_EQ(detect(std::nullopt, machine.lookup()).kind, Kind::vim);
        // A named editor that is not installed goes on to the preference order, skipping VISUAL.
        machine.environment["EDITOR"] = "emacs";
        // If VISUAL were consulted here, the file name nvim would give neovim instead of vim.
        machine.environment["VISUAL"] = "/x/nvim";
        EXPECT_EQ(detect(std::nullopt, machine.lookup()).kind, Kind::vim);
    }
    {
        Machine machine {};
        EXPECT_EQ(detect(std::nullopt, machine.lookup()).kind, Kind::none);
        // A full path is taken although nothing exists there by this lookup. Its file name gives
        // the kind, so "subl" is sublime and an unknown name is other. A bare name that is found
        // nowhere gives none.
        const Detected other = detect("/opt/tools/my-editor", machine.lookup());
        EXPECT_EQ(other.kind, Kind::other);
        EXPECT_EQ(other.path, "/opt/tools/my-editor");
        EXPECT_EQ(detect("/opt/tools/subl", machine.lookup()).kind, Kind::sublime);
        EXPECT_EQ(detect("nope", machine.lookup()).kind, Kind::none);
        // The search path is empty of commands, so "code" is resolved through a known installation
        // place.
        machine.installed.insert("/usr/share/codium/bin/codium");
        const Detected installed = detect("code", machine.lookup());
        EXPECT_EQ(installed.kind, Kind::vscode);
        EXPECT_EQ(installed.path, "/usr/share/codium/bin/codium");
    }
}

} // namespace

} // namespace kiv::cli::Editor
