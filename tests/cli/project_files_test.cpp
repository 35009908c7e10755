/*
 * Exercises creating and overwriting files by relative path, and expanding `{[key]s}` placeholders
 * in template text. The fixture moves the process into a fresh directory before each file test, so
 * the calls' relative paths land there, and the results are read back through absolute paths under
 * that directory. The placeholder test touches no files and runs without the fixture.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "cli/project_files.h"
#include "sys/any_error.h"

namespace kiv::cli {
namespace {

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test writes into its own scratch directory, made the working directory.
class ProjectFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/kiv-project-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override
    {
        // Step out first, so the process is not left in a deleted working directory.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

TEST_F(ProjectFilesTest, CreateNewMakesMissingDirectoriesAndNeverReplaces)
{
    EXPECT_EQ(project_files::create_new("src/index.ts", "console.log(1);\n"), 0);
    EXPECT_EQ(read_file(dir_ / "src/index.ts"), "console.log(1);\n");

    EXPECT_EQ(project_files::create_new("src/index.ts", "other"), AnyError::from_errno(EEXIST));
    EXPECT_EQ(read_file(dir_ / "src/index.ts"), "console.log(1);\n");

    // A single 1024-byte name exceeds the usual 255-byte limit for a path component.
    EXPECT_EQ(project_files::create_new(std::string(1024, 'a'), "x"), AnyError::from_errno(ENAMETOOLONG));
}

TEST_F(ProjectFilesTest, WriteReplacesAndExpands)
{
    // The old text is longer than the six bytes written next, so a leftover tail would show in the
    // comparison.
    std::ofstream(dir_ / "README.md") << "old contents that are longer";
    project_files::TemplateValue values[] = { { "name", "app" } };
    EXPECT_EQ(project_files::write("# {[name]s}\n", "README.md", "", true, values, 1), 0);
    EXPECT_EQ(read_file(dir_ / "README.md"), "# app\n");

    // With `false` as the fourth argument the placeholder is stored as written, although values
    // are passed.
    EXPECT_EQ(project_files::write("{[name]s}", "plain.txt", " (for editor autocomplete)", false, values, 1), 0);
    EXPECT_EQ(read_file(dir_ / "plain.txt"), "{[name]s}");

    // Unlike create_new, write does not make the missing parent directory.
    EXPECT_EQ(project_files::write("x", "missing-dir/file", "", false, nullptr, 0), AnyError::from_errno(ENOENT));
}

TEST(ProjectTemplate, Placeholders)
{
    // The count limits which values are seen: kivVersion is third, so with a count of 2 its
    // placeholder stays as text.
    project_files::TemplateValue values[] = { { "name", "app" }, { "entryPoint", "index.ts" }, { "kivVersion", "1.0" } };
    struct Case {
        const char* text;
        size_t count;
        const char* expected;
    } cases[] = {
        { "# {[name]s}", 3, "# app" },
        { "{[name]}", 3, "{[name]}" },
        { "{[entryPoint]s} and {[kivVersion]s}", 3, "index.ts and 1.0" },
        { "{[kivVersion]s}", 2, "{[kivVersion]s}" },
        { "{[unknown]s}{[name]s}", 1, "{[unknown]s}app" },
        { "{{[name]s}", 1, "{app" },
        { "trailing {[", 1, "trailing {[" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(project_files::expand_template(c.text, values, c.count), c.expected) << c.text;
}

}
} // namespace kiv::cli
