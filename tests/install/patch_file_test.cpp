// Patches applied in a folder: hunks found where the file moved, the end-of-file newline taken
// from the markers, renames and quoted names, and the patches refused before anything is written.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "install/patch_file.h"
#include "temporary_directory.h"

namespace kiv::install {
namespace {

// Parses patch texts and applies them to files in a temporary folder, then compares the bytes on
// disk. The work has two stages: parse_patch gives either a patch or an error, and apply_patch
// takes the parsed patch and returns an error text that is empty on success. What the text alone
// shows to be wrong is refused in the first stage; a link that leads elsewhere shows only on disk,
// so it is refused in the second.
std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binary mode keeps line endings as given. The stream is a temporary, so the file is flushed and
// closed before the call returns.
void write(const std::string& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

TEST(PatchFile, AppliesInFolder)
{
    const struct {
        const char* label;
        const char* before;
        const char* patch;
        const char* file;
        const char* after;
    } cases[] = {
        {"moved down two lines", "x\ny\na\nb\nc\n",
            "--- a/f\n+++ b/f\n@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n", "f", "x\ny\na\nB\nc\n"},
        {"newline taken away", "a\nb\n", "--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n a\n-b\n+b\n\\ No newline at end of file\n", "f", "a\nb"},
        {"newline given", "a\nb", "--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n", "f", "a\nb\n"},
        {"renamed and changed", "one\n",
            "diff --git a/f b/g\nsimilarity index 50%\nrename from f\nrename to g\n--- a/f\n+++ b/g\n@@ -1 +1 @@\n-one\n+two\n", "g", "two\n"},
        {"quoted name", "", "diff --git \"a/sp ace\\tx\" \"b/sp ace\\tx\"\nnew file mode 100644\n--- /dev/null\n+++ \"b/sp ace\\tx\"\n@@ -0,0 +1 @@\n+made\n",
            "sp ace\tx", "made\n"},
    };
    for (const auto& c : cases) {
        test_support::TemporaryDirectory folder;
        // The starting text goes to "f" in each case, even where the patch creates another file.
        write(folder.path + "/f", c.before);
        PatchParse parse = parse_patch(c.patch);
        ASSERT_TRUE(parse.patch) << c.label << ": " << parse.error;
        EXPECT_EQ(apply_patch(*parse.patch, folder.path), "") << c.label;
        EXPECT_EQ(read(folder.path + "/" + c.file), c.after) << c.label;
    }
}

TEST(PatchFile, RefusesPathsOutsideAndBadHunks)
{
    // The paths are judged without their a/ or b/ prefix, so "a/../x" is "../x"; rename lines
    // carry no prefix. In the third row the header promises two lines on each side, but the hunk
    // has one.
    const struct {
        const char* patch;
        const char* error;
    } cases[] = {
        {"--- a/../x\n+++ b/../x\n@@ -1 +1 @@\n-a\n+b\n", "leaves the package folder"},
        {"diff --git a/x b/x\nrename from x\nrename to ../../y\n", "leaves the package folder"},
        {"--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n-a\n+b\n", "line counts"},
        {"--- a/f\n+++ b/f\n@@ -1 +1 @@\n*a\n", "bad line"},
        {"diff --git a/f b/f\nBinary files a/f and b/f differ\n", "binary"},
    };
    for (const auto& c : cases) {
        PatchParse parse = parse_patch(c.patch);
        EXPECT_FALSE(parse.patch) << c.patch;
        EXPECT_NE(parse.error.find(c.error), std::string::npos) << parse.error;
    }
    // A link inside the package does not lead the patch out of it.
    test_support::TemporaryDirectory outside;
    test_support::TemporaryDirectory folder;
    ASSERT_EQ(::symlink(outside.path.c_str(), (folder.path + "/link").c_str()), 0);
    PatchParse parse = parse_patch("--- /dev/null\n+++ b/link/made\n@@ -0,0 +1 @@\n+x\n");
    // Parsing succeeds, since "link/made" has no ".." and looks like any path inside the folder.
    ASSERT_TRUE(parse.patch) << parse.error;
    EXPECT_NE(apply_patch(*parse.patch, folder.path), "");
    struct stat info {};
    // A failing stat shows that the file was not created behind the link; the error text alone
    // would not prove that.
    EXPECT_NE(::stat((outside.path + "/made").c_str(), &info), 0);
}

} // namespace
} // namespace kiv::install
