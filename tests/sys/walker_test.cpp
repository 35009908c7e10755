/*
 * Builds a small directory tree under /tmp for each test, walks it from an open directory
 * descriptor and checks which entries come back, in what order and with which descriptor. The
 * fixture owns the tree and root_fd; a Walker borrows its starting descriptor and must leave it
 * open, but has to close the directories it opens itself. Tests call next() until it yields an
 * empty entry, mostly through walk(), which copies what it sees for later lookup by path.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sys/delete_tree.h"
#include "sys/dir_walker.h"

namespace kiv {
namespace {

class WalkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kiv-walker-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        // a/b/c, a/node_modules/x, a/.git (a file), top, link -> top, node_modules (a link)
        for (const char* name : {"a", "a/b", "a/node_modules", "empty"})
            ASSERT_EQ(::mkdir((root + "/" + name).c_str(), 0755), 0);
        for (const char* name : {"a/b/c", "a/node_modules/x", "a/.git", "top"})
            ::close(::open((root + "/" + name).c_str(), O_WRONLY | O_CREAT, 0644));
        ASSERT_EQ(::symlink("top", (root + "/link").c_str()), 0);
        // A link to a directory, named like one that tests skip: it shows that links are not
        // entered and how their names are matched.
        ASSERT_EQ(::symlink("a", (root + "/node_modules").c_str()), 0);
        root_fd = ::open(root.c_str(), O_DIRECTORY | O_CLOEXEC);
    }
    void TearDown() override
    {
        ::close(root_fd);
        sys::delete_tree_absolute(root);
    }

    // Owns copies of the strings, so they outlast the walk. dir is just the number: once walk()
    // has returned, the walker may have closed that descriptor.
    struct Seen {
        std::string path;
        std::string basename;
        EntryKind kind;
        Fd dir;
    };

    std::vector<Seen> walk(Walker& walker)
    {
        std::vector<Seen> seen;
        for (;;) {
            auto entry = walker.next();
            EXPECT_TRUE(entry.has_value());
            // The outer level is empty on failure, the inner one at the end of the walk. Both must
            // stop the loop, as a failure that repeats would otherwise never end it.
            if (!entry || !*entry)
                break;
            const WalkerEntry& e = **entry;
            // Reads one byte past the view: the path has to be NUL-terminated there so that it can
            // go straight to C calls.
            EXPECT_EQ(e.path.data()[e.path.size()], '\0');
            seen.push_back({std::string(e.path), std::string(e.basename), e.kind, e.dir});
        }
        return seen;
    }

    // The pointer refers into seen and holds as long as the vector is not changed; null means the
    // path was not returned.
    static const Seen* find(const std::vector<Seen>& seen, std::string_view path)
    {
        for (const Seen& s : seen) {
            if (s.path == path)
                return &s;
        }
        return nullptr;
    }
    static size_t position(const std::vector<Seen>& seen, std::string_view path)
    {
        for (size_t index = 0; index < seen.size(); index++) {
            if (seen[index].path == path)
                return index;
        }
        // Larger than any real index, so a missing path fails an upper bound check.
        return SIZE_MAX;
    }

    std::string root;
    int root_fd = -1;
};

TEST_F(WalkerTest, WithoutSkipNamesEveryEntryOnceDirectoriesFirst)
{
    Walker walker = Walker::init(root_fd, {}, {});
    auto seen = walk(walker);
    std::vector<std::string> expected = {"a", "a/b", "a/b/c", "a/node_modules", "a/node_modules/x", "a/.git",
        "empty", "top", "link", "node_modules"};
    // The equal count together with finding each of the ten paths rules out duplicates and extra
    // entries.
    EXPECT_EQ(seen.size(), expected.size());
    for (const auto& path : expected)
        EXPECT_NE(find(seen, path), nullptr) << path;
    EXPECT_LT(position(seen, "a"), position(seen, "a/b"));
    EXPECT_LT(position(seen, "a/b"), position(seen, "a/b/c"));
    // Depth first: a's contents come right after a, before its next sibling.
    size_t a = position(seen, "a");
    // Five entries lie below a, so with a at index 2 they must fill 3 to 7. A sibling returned in
    // between would push one of them past a + 5.
    for (const char* inside : {"a/b", "a/b/c", "a/node_modules", "a/node_modules/x", "a/.git"})
        EXPECT_LE(position(seen, inside), a + 5);

    const Seen* c = find(seen, "a/b/c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->basename, "c");
    EXPECT_EQ(c->kind, EntryKind::file);
    EXPECT_EQ(find(seen, "link")->kind, EntryKind::sym_link);
    // Entries at the top level carry the caller's own descriptor, not a duplicate of it.
    EXPECT_EQ(find(seen, "a")->dir, root_fd);
}

TEST_F(WalkerTest, EntryDescriptorIsTheContainingDirectoryDuringTheWalk)
{
    Walker walker = Walker::init(root_fd, {}, {});
    for (;;) {
        auto entry = walker.next();
        ASSERT_TRUE(entry);
        if (!*entry)
            break;
        if ((*entry)->path != "a/b/c")
            continue;
        struct stat via_fd, direct;
        // Checked inside the loop because the descriptor is promised just until the walk moves on.
        // Equal inode numbers show that it is a/b, the parent, and not the file c.
        ASSERT_EQ(::fstat((*entry)->dir, &via_fd), 0);
        ASSERT_EQ(::stat((root + "/a/b").c_str(), &direct), 0);
        EXPECT_EQ(via_fd.st_ino, direct.st_ino);
    }
}

TEST_F(WalkerTest, SkipNames)
{
    std::string_view files[] = {".git", "top"};
    // Skipping b must also drop a/b/c, which is on neither list.
    std::string_view dirs[] = {"node_modules", "b"};
    Walker walker = Walker::init(root_fd, files, dirs);
    auto seen = walk(walker);
    EXPECT_EQ(find(seen, "a/node_modules"), nullptr);
    EXPECT_EQ(find(seen, "a/node_modules/x"), nullptr); // nothing below a skipped directory
    EXPECT_EQ(find(seen, "a/b"), nullptr);
    EXPECT_EQ(find(seen, "a/.git"), nullptr);
    EXPECT_EQ(find(seen, "top"), nullptr);
    EXPECT_EQ(find(seen, "node_modules"), nullptr); // a link is compared with both lists
    // The link's own name is compared, not its target: it points to top, which is on the file
    // list.
    EXPECT_NE(find(seen, "link"), nullptr);
    EXPECT_NE(find(seen, "empty"), nullptr);
    EXPECT_NE(find(seen, "a"), nullptr);

    // A file called like a skipped directory is still returned. The walk shares the descriptor's
    // position, so the directory is read from its start again.
    ASSERT_EQ(::lseek(root_fd, 0, SEEK_SET), 0);
    std::string_view only_dirs[] = {".git"};
    Walker by_dir = Walker::init(root_fd, {}, only_dirs);
    auto all = walk(by_dir);
    EXPECT_NE(find(all, "a/.git"), nullptr);
}

TEST_F(WalkerTest, EmptyStartEndsAtOnceAndKeepsTheDescriptor)
{
    int empty = ::open((root + "/empty").c_str(), O_DIRECTORY);
    {
        Walker walker = Walker::init(empty, {}, {});
        walker.resolve_unknown = true;
        auto entry = walker.next();
        ASSERT_TRUE(entry);
        EXPECT_FALSE(entry->has_value());
        // Asking again after the end reports the end again, not an error.
        EXPECT_FALSE(walker.next()->has_value());
    }
    // F_GETFD fails on a closed descriptor, so this shows that the walker's destructor left the
    // borrowed one open.
    EXPECT_EQ(::fcntl(empty, F_GETFD) >= 0, true);
    ::close(empty);
}

TEST_F(WalkerTest, ReleaseMidWalkClosesOpenedDirectories)
{
    // Opening takes the lowest free number, so this records which one is free before the walk. If
    // it is 5 and the walk leaks one descriptor, the open at the end returns 6.
    int before = ::open("/dev/null", O_RDONLY);
    ::close(before);
    {
        Walker walker = Walker::init(root_fd, {}, {});
        for (int step = 0; step < 3; step++)
            ASSERT_TRUE(walker.next());
        walker.release();
        // A second release, and the destructor after it, must do nothing: closing the same numbers
        // again could hit descriptors that were opened since.
        walker.release();
    }
    int after = ::open("/dev/null", O_RDONLY);
    EXPECT_EQ(after, before); // no descriptor left open
    ::close(after);
    EXPECT_GE(::fcntl(root_fd, F_GETFD), 0);
}

} // namespace
} // namespace kiv
