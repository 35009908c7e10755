// Finding the project root: the nearest package.json, the workspace that lists it, and the
// commands that create or refuse one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "install/name_hash.h"
#include "install/project_root.h"
#include "toolchain/logger.h"

namespace kiv::install {
namespace {

namespace fs = std::filesystem;

// Builds small directory trees on disk and checks which directory find_project_root picks as the
// project, or how it refuses. Each Tree owns a fresh temporary directory that its destructor
// removes with all its contents, so a test keeps its Tree alive while it looks at paths. The
// find() helper runs one lookup from a start path, with the subcommand and the number of
// positionals as the inputs that change the outcome.
class Tree {
public:
    Tree()
    {
        // mkdtemp replaces the X characters in place, so the template must be a writable array and
        // not a string literal.
        char path[] = "/tmp/kiv-install-root-XXXXXX";
        m_root = mkdtemp(path);
    }
    ~Tree() { fs::remove_all(m_root); }
    void write(const std::string& relative, const std::string& text) const
    {
        const fs::path file = fs::path(m_root) / relative;
        fs::create_directories(file.parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // lookup reads it.
        std::ofstream(file) << text;
    }
    void mkdir(const std::string& relative) const { fs::create_directories(fs::path(m_root) / relative); }
    // The bare root comes back without a trailing slash, because the tests compare these paths
    // character by character.
    std::string path(const std::string& relative = "") const { return relative.empty() ? m_root : m_root + "/" + relative; }

private:
    std::string m_root;
};

// The subcommand word itself counts as a positional: 1 is a plain `install`, 2 is `install
// <package>`. The cache is new on every call, so a second lookup can't be answered from what the
// first one read.
std::expected<ProjectRoot, ProjectRootError> find(const std::string& start, Subcommand subcommand = Subcommand::install,
    size_t positionals = 1)
{
    PackageJsonCache cache;
    logger::Log log;
    return find_project_root(start, subcommand, positionals, cache, log);
}

TEST(ProjectRoot, WorkspaceMemberClimbsToItsWorkspace)
{
    Tree tree;
    tree.write("package.json", R"({"name": "repo", "workspaces": ["packages/*"]})");
    tree.write("packages/app/package.json", R"({"name": "app"})");
    tree.mkdir("packages/app/src");

    auto root = find(tree.path("packages/app/src/"));
    ASSERT_TRUE(root) << root.error().message;
    EXPECT_EQ(root->start_dir, tree.path("packages/app/src"));
    EXPECT_EQ(root->top_level_dir, tree.path());
    EXPECT_EQ(root->root_package_json, tree.path("package.json"));
    EXPECT_EQ(root->workspace_member_name_hash, package_name_hash("app"));
    EXPECT_GE(root->root_package_json_fd, 0);

    // `link` works in the member itself.
    auto linked = find(tree.path("packages/app"), Subcommand::link, 1);
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->top_level_dir, tree.path("packages/app"));
    EXPECT_FALSE(linked->workspace_member_name_hash);
}

TEST(ProjectRoot, FirstDeclaringAncestorDecides)
{
    Tree uncovered;
    uncovered.write("package.json", R"({"workspaces": ["libs/*"]})");
    uncovered.write("packages/app/package.json", R"({"name": "app"})");
    auto root = find(uncovered.path("packages/app"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->top_level_dir, uncovered.path("packages/app"));

    Tree nearer;
    nearer.write("package.json", R"({"workspaces": ["packages/*"]})");
    nearer.write("packages/package.json", R"({"workspaces": "app"})");
    nearer.write("packages/app/package.json", R"({"name": "app"})");
    auto stopped = find(nearer.path("packages/app"));
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->top_level_dir, nearer.path("packages/app"));
    EXPECT_FALSE(stopped->workspace_member_name_hash);
}

TEST(ProjectRoot, NoPackageJson)
{
    Tree tree;
    auto missing = find(tree.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(AnyError::name(missing.error().code), "MissingPackageJSON");

    // `install <package>` starts a project where there is none.
    auto created = find(tree.path(), Subcommand::install, 2);
    ASSERT_TRUE(created) << created.error().message;
    EXPECT_TRUE(created->created_package_json);
    std::ifstream in(tree.path("package.json"));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "{\"dependencies\": {}}");
}

TEST(ProjectRoot, ReadOnlyPackageJson)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    Tree tree;
    tree.write("package.json", R"({"name": "ro"})");
    // The file stays readable, so a plain install, which adds nothing to it, still succeeds; `add`
    // with a package is refused.
    chmod(tree.path("package.json").c_str(), 0444);
    EXPECT_TRUE(find(tree.path(), Subcommand::install, 1));
    auto refused = find(tree.path(), Subcommand::add, 2);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "EACCES: Permission denied while opening \"" + tree.path("package.json") + "\"");
    EXPECT_EQ(refused.error().note, "note: package.json must be writable to add packages");
}

TEST(ProjectRoot, ParentDirectory)
{
    // Trailing slashes are dropped before the last part is cut, so "/a/b//" gives "/a". The root
    // and a relative path have no parent and give an empty result.
    EXPECT_EQ(parent_directory("/a/b"), "/a");
    EXPECT_EQ(parent_directory("/a"), "/");
    EXPECT_EQ(parent_directory("/a/b//"), "/a");
    EXPECT_FALSE(parent_directory("/"));
    EXPECT_FALSE(parent_directory("relative"));
    EXPECT_EQ(subcommand_name(Subcommand::patch_commit), "patch-commit");
}

} // namespace
} // namespace kiv::install
