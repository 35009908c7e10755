// The file builtins on trees that break naive walkers: 10,000 levels deep (no recursion on any
// stack), and 100,000 files in one directory; timings beside coreutils on the same trees.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "file_builtin_harness.h"

using namespace kiv;
using namespace kiv::shell;
using namespace kiv::shell::testing;

namespace {

constexpr int deep_levels = 10000;
constexpr int many_files = 100000;

// root/d/d/.../d (levels deep) with a file "leaf" at the bottom, made through descriptors.
void make_deep_tree(Fd root, int levels)
{
    Fd dir = ::dup(root);
    for (int i = 0; i < levels; i++) {
        ::mkdirat(dir, "d", 0755);
        Fd next = ::openat(dir, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(dir);
        dir = next;
    }
    int fd = ::openat(dir, "leaf", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ::close(fd);
    ::close(dir);
}

void make_many_files(Fd root, const char* name, int count)
{
    ::mkdirat(root, name, 0755);
    Fd dir = ::openat(root, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    char file[32];
    for (int i = 0; i < count; i++) {
        std::snprintf(file, sizeof file, "file%06d", i);
        ::close(::openat(dir, file, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
    ::close(dir);
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

size_t count_lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

} // namespace

TEST(FileBuiltinsScale, DeepTreeRemovedWithoutRecursion)
{
    TempDir tree;
    make_deep_tree(tree.fd(), deep_levels);
    CommandRun run = run_rm({ "-r", "d" }, tree.fd(), tree.path());
    EXPECT_EQ(run.exit, 0) << run.err.substr(0, 300);
    EXPECT_EQ(access((tree / "d").c_str(), F_OK), -1);
}

TEST(FileBuiltinsScale, DeepTreeVerboseNamesEveryLevel)
{
    TempDir tree;
    make_deep_tree(tree.fd(), 1500);
    CommandRun run = run_rm({ "-rv", "d" }, tree.fd(), tree.path());
    EXPECT_EQ(run.exit, 0) << run.err.substr(0, 300);
    // 1,500 directories and the leaf.
    EXPECT_EQ(count_lines(run.out), 1501u);
    EXPECT_TRUE(run.out.ends_with("\nd\n"));
}

// Listing tasks fan out per level; past the system's path limit the levels are listed through
// descriptors, so every one of them gets its block.
TEST(FileBuiltinsScale, DeepTreeListingEnds)
{
    TempDir tree;
    make_deep_tree(tree.fd(), deep_levels);
    CommandRun run = run_ls({ "-R", "d" }, tree.fd());
    size_t headers = 0;
    for (size_t at = run.out.find(":\n"); at != std::string::npos; at = run.out.find(":\n", at + 2))
        headers++;
    EXPECT_EQ(run.exit, 0) << run.err.substr(0, 300);
    // One block per level below the operand, whose own block has no header.
    EXPECT_EQ(headers, size_t(deep_levels - 1));
    EXPECT_NE(run.out.find(":\nleaf\n"), std::string::npos);
    sys::delete_tree_at(tree.fd(), "d");
}

// The copy task's paths are bounded: a tree too deep for them fails with ENAMETOOLONG, named
// after the copy call, and the walk holds its levels on the heap.
TEST(FileBuiltinsScale, DeepTreeCopyFailsCleanly)
{
    TempDir tree;
    make_deep_tree(tree.fd(), deep_levels);
    sys::CopyTreeTask task;
    Gate gate;
    task.src = tree / "d";
    task.dest = tree / "copy";
    task.recursive = true;
    task.context = &gate;
    task.on_done = [](sys::CopyTreeTask* task) { static_cast<Gate*>(task->context)->open_one(); };
    task.start();
    gate.wait_for(1);
    ASSERT_TRUE(task.result);
    EXPECT_EQ(task.result->errnum, ENAMETOOLONG);
    EXPECT_EQ(task.result->syscall, SyscallTag::copyfile);
    sys::delete_tree_at(tree.fd(), "d");
    sys::delete_tree_at(tree.fd(), "copy");
}

TEST(FileBuiltinsScale, ManyFilesListedAndRemoved)
{
    TempDir tree;
    make_many_files(tree.fd(), "ours", many_files);
    make_many_files(tree.fd(), "theirs", many_files);

    auto start = std::chrono::steady_clock::now();
    CommandRun listed = run_ls({ "ours" }, tree.fd());
    double ls_ours = seconds_since(start);
    start = std::chrono::steady_clock::now();
    CommandRun reference = run_sh(tree.path(), "ls theirs");
    double ls_theirs = seconds_since(start);
    EXPECT_EQ(listed.exit, 0);
    EXPECT_EQ(count_lines(listed.out), size_t(many_files));
    EXPECT_EQ(count_lines(reference.out), size_t(many_files));

    start = std::chrono::steady_clock::now();
    CommandRun removed = run_rm({ "-r", "ours" }, tree.fd(), tree.path());
    double rm_ours = seconds_since(start);
    start = std::chrono::steady_clock::now();
    CommandRun reference_rm = run_sh(tree.path(), "rm -r theirs");
    double rm_theirs = seconds_since(start);
    EXPECT_EQ(removed.exit, 0) << removed.err.substr(0, 300);
    EXPECT_EQ(reference_rm.exit, 0);
    EXPECT_EQ(tree_of(tree.path()), "");
    std::printf("[ figures ] %d files: ls %.3fs (coreutils ls %.3fs), rm -r %.3fs (coreutils rm -r %.3fs)\n",
        many_files, ls_ours, ls_theirs, rm_ours, rm_theirs);
}

// Sibling directories are removed in parallel.
TEST(FileBuiltinsScale, WideTreeRemovedInParallel)
{
    TempDir tree;
    for (const char* side : { "ours", "theirs" }) {
        ::mkdirat(tree.fd(), side, 0755);
        Fd root = ::openat(tree.fd(), side, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        char name[32];
        for (int i = 0; i < 1000; i++) {
            std::snprintf(name, sizeof name, "dir%04d", i);
            make_many_files(root, name, 100);
        }
        ::close(root);
    }
    auto start = std::chrono::steady_clock::now();
    CommandRun removed = run_rm({ "-r", "ours" }, tree.fd(), tree.path());
    double ours = seconds_since(start);
    start = std::chrono::steady_clock::now();
    CommandRun reference = run_sh(tree.path(), "rm -r theirs");
    double theirs = seconds_since(start);
    EXPECT_EQ(removed.exit, 0) << removed.err.substr(0, 300);
    EXPECT_EQ(reference.exit, 0);
    EXPECT_EQ(tree_of(tree.path()), "");
    std::printf("[ figures ] 1,000 directories of 100 files: rm -r %.3fs (coreutils rm -r %.3fs)\n", ours, theirs);
}

// cp -R of a wide tree: files copied in parallel.
TEST(FileBuiltinsScale, WideTreeCopied)
{
    TempDir tree;
    ::mkdirat(tree.fd(), "src", 0755);
    Fd root = ::openat(tree.fd(), "src", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    char name[32];
    for (int i = 0; i < 100; i++) {
        std::snprintf(name, sizeof name, "dir%03d", i);
        make_many_files(root, name, 100);
    }
    ::close(root);
    auto start = std::chrono::steady_clock::now();
    CommandRun copied = run_cp({ "-R", "src", "ours" }, tree.path());
    double ours = seconds_since(start);
    start = std::chrono::steady_clock::now();
    CommandRun reference = run_sh(tree.path(), "cp -R src theirs");
    double theirs = seconds_since(start);
    EXPECT_EQ(copied.exit, 0) << copied.err.substr(0, 300);
    EXPECT_EQ(reference.exit, 0);
    EXPECT_EQ(run_sh(tree.path(), "cd ours && find . | sort").out, run_sh(tree.path(), "cd theirs && find . | sort").out);
    std::printf("[ figures ] 100 directories of 100 files: cp -R %.3fs (coreutils cp -R %.3fs)\n", ours, theirs);
}
