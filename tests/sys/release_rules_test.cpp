/*
 * Checks that releasing a resource a second time changes nothing further, for descriptors,
 * temporary files, strings, secrets and loop references. The release calls leave an empty value
 * behind, such as `fd_none`, a cleared path or a null pointer, and many tests call them again to
 * prove that this value stops a second effect. Descriptor tests look at the real descriptor table
 * of the process through `is_open`. The engine string tests share `destroyed_strings`, filled by
 * the destroyer installed during static initialization, so they clear it before they start.
 */
#include "sys/loop_ref.h"
#include "sys/release_rules.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kiv {
namespace {

// Holds addresses for comparison only. The objects behind them live on a test's stack and are gone
// once that test returns.
std::vector<void*> destroyed_strings;

// Stands in for the engine's string destructor, which the engine bridge installs in the executable.
const bool destroyer_installed = [] {
    // Only records the pointer and frees nothing, which is what lets the tests hand in stack
    // objects as engine strings.
    engine_string::set_destroyer([](EngineStringImpl* impl) { destroyed_strings.push_back(impl); });
    return true;
}();

// Tells whether the number is in use, not which file it refers to; a closed number makes `fcntl`
// fail with EBADF.
bool is_open(Fd fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(CloseRules, Table)
{
    // Rule A passes over `fd_none` and 0 to 2, rule B passes over `fd_none` and `AT_FDCWD`, and
    // rule C passes over 0 to 2 alone. `fd_none` is a different value from -1: rule A turns down
    // the first and accepts the second.
    struct Case {
        Fd fd;
        bool a, b, c;
    } cases[] = {
        {fd_none, false, false, true},
        {AT_FDCWD, true, false, true},
        {-2, true, true, true},
        {-1, true, true, true},
        {0, false, true, false},
        {1, false, true, false},
        {2, false, true, false},
        {3, true, true, true},
        {1000, true, true, true},
        {INT32_MAX, true, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(close_rule_applies(CloseRule::A, c.fd), c.a) << "rule A, fd " << c.fd;
        EXPECT_EQ(close_rule_applies(CloseRule::B, c.fd), c.b) << "rule B, fd " << c.fd;
        EXPECT_EQ(close_rule_applies(CloseRule::C, c.fd), c.c) << "rule C, fd " << c.fd;
    }
}

TEST(CloseRules, TakeClosesOnceAndLeavesNone)
{
    for (CloseRule rule : {CloseRule::A, CloseRule::B, CloseRule::C}) {
        Fd field = open("/dev/null", O_RDONLY | O_CLOEXEC);
        // Rules A and C leave 0 to 2 open, so a file that landed on one of those numbers would
        // fail the closed check below for the wrong reason.
        ASSERT_GT(field, 2);
        // `take_and_close` overwrites `field`, so the number is kept here for the check.
        Fd held = field;
        take_and_close(rule, field);
        EXPECT_EQ(field, fd_none);
        EXPECT_FALSE(is_open(held));

        // A descriptor opened since then may reuse the number; the second release must not touch it.
        Fd reused = open("/dev/null", O_RDONLY | O_CLOEXEC);
        // `open` hands out the lowest free number, so `reused` normally equals `held`. Rule C
        // applies even to `fd_none`, so under that rule it is the value left in `field`, not the
        // rule, that protects `reused`.
        take_and_close(rule, field);
        EXPECT_TRUE(is_open(reused));
        close(reused);
    }
}

TEST(CloseRules, StandardDescriptorsSurviveRulesAAndC)
{
    // Rule B is left out because it applies to 0 to 2 and would close the standard descriptors of
    // the test process.
    for (CloseRule rule : {CloseRule::A, CloseRule::C}) {
        for (Fd fd : {0, 1, 2}) {
            Fd field = fd;
            take_and_close(rule, field);
            // The field is emptied even when the rule leaves the descriptor open.
            EXPECT_EQ(field, fd_none);
        }
    }
    EXPECT_TRUE(is_open(1));
    EXPECT_TRUE(is_open(2));
}

std::string temp_path(const char* name)
{
    // The process id keeps test processes running side by side apart. Within one process the same
    // name gives the same path, so each test needs its own.
    return std::string(testing::TempDir()) + "kiv_release_" + name + "_" + std::to_string(getpid());
}

bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

TEST(TempFile, ReleasedTwiceUnlinksOnce)
{
    std::string path = temp_path("temp");
    Fd fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GT(fd, 2);
    // `release` empties the fields of the record, so the checks below use the locals `path` and
    // `fd`.
    TempFile file{path, fd};
    file.release();
    EXPECT_FALSE(exists(path));
    EXPECT_FALSE(is_open(fd));
    EXPECT_FALSE(file.path.has_value());
    EXPECT_EQ(file.fd, fd_none);

    // A new file at the same path survives a second release of the old record.
    Fd again = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    // The record now has neither path nor descriptor. A leftover path would remove the new file,
    // and a leftover number would probably close `again`.
    file.release();
    EXPECT_TRUE(exists(path));
    EXPECT_TRUE(is_open(again));
    close(again);
    unlink(path.c_str());
}

TEST(TempFile, MissingPathAndStandardDescriptorsAreFine)
{
    for (Fd fd : {fd_none, 0, 1, 2}) {
        TempFile file{temp_path("missing"), fd};
        file.release(); // nothing to unlink; 0 to 2 and none are not closed
        EXPECT_FALSE(file.path.has_value());
    }
    EXPECT_TRUE(is_open(1));
    EXPECT_TRUE(is_open(2));
}

TEST(DescriptorRecords, OpenFileAndPathOrDescriptor)
{
    Fd fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    OpenFile open_file{std::string("/dev/null"), fd};
    open_file.release();
    EXPECT_FALSE(is_open(fd));
    EXPECT_FALSE(open_file.path.has_value());

    // With a path the record holds no descriptor of its own: a stray one is left alone.
    Fd kept = open("/dev/null", O_RDONLY | O_CLOEXEC);
    PathOrDescriptor with_path{std::string("a/b"), "c/d", kept};
    with_path.release();
    EXPECT_FALSE(with_path.path.has_value());
    EXPECT_TRUE(is_open(kept));

    // The same descriptor without a path: now the record owns it and closes it, so the test needs
    // no `close` of its own for `kept`.
    PathOrDescriptor with_fd{std::nullopt, "", kept};
    with_fd.release();
    EXPECT_FALSE(is_open(kept));
    EXPECT_EQ(with_fd.fd, fd_none);

    Fd boxed = open("/dev/null", O_RDONLY | O_CLOEXEC);
    {
        // The inner scope ends the owner before the check, so it is the destructor that closes
        // `boxed`.
        OwnedFd owned(boxed);
        EXPECT_EQ(owned.get(), boxed);
    }
    EXPECT_FALSE(is_open(boxed));
}

// Reports through its return value, 0 for success, because it becomes the exit code of a child
// process.
int release_triple_holding_stdin()
{
    Fd high = open("/dev/null", O_RDONLY | O_CLOEXEC);
    DescriptorTriple triple;
    triple.fds[0] = 0;
    triple.fds[1] = high;
    triple.fds[2] = AT_FDCWD;
    triple.release();
    // Evaluated before the second `release`, which only has to return normally. The `AT_FDCWD`
    // slot names no open file, so it is checked only for having become `fd_none`.
    bool ok = !is_open(0) && !is_open(high) && triple.fds[0] == fd_none && triple.fds[2] == fd_none;
    triple.release();
    return ok ? 0 : 1;
}

TEST(DescriptorRecords, TripleClosesStandardDescriptorsButNotNoneOrCwd)
{
    // Closing descriptor 0 happens in a child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The "threadsafe" style runs the test binary afresh for the child, so the parent keeps its
    // descriptor 0. `_Exit` skips exit handlers and static destructors, and the empty pattern
    // accepts whatever the child prints.
    EXPECT_EXIT(std::_Exit(release_triple_holding_stdin()), testing::ExitedWithCode(0), "");
}

TEST(BufferedFdList, ClearClosesOnceAndKeepsTheStorage)
{
    BufferedFdList list;
    std::vector<Fd> fds;
    for (int i = 0; i < 3; ++i) {
        fds.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
        list.items.push_back({ByteList(std::string_view("buffered")), fds.back()});
    }
    list.items.push_back({ByteList(), 2}); // rule C leaves standard descriptors open
    // Taken before `clear`; an equal capacity afterwards shows that the storage was kept for
    // reuse.
    size_t capacity = list.items.capacity();

    list.clear();
    EXPECT_TRUE(list.items.empty());
    EXPECT_EQ(list.items.capacity(), capacity);
    for (Fd fd : fds)
        EXPECT_FALSE(is_open(fd));
    EXPECT_TRUE(is_open(2));

    // Likely to get one of the numbers just closed, so a stale entry in the list would close it.
    Fd reused = open("/dev/null", O_RDONLY | O_CLOEXEC);
    list.clear();
    EXPECT_TRUE(is_open(reused));
    close(reused);
}

// Its address is cast to `EngineStringImpl*`, so `reference_word` must stay where `deref` looks
// for the count. One reference is worth 2, which leaves bit 0 free as the static mark.
struct FakeStringImpl {
    uint32_t reference_word;
    uint32_t length;
};

TEST(EngineStringReference, DestroyedByTheLastReferenceOnly)
{
    destroyed_strings.clear();
    // 4 means two references: the first `deref` leaves 2 and destroys nothing, the second calls
    // the destroyer.
    FakeStringImpl twice{4, 0};
    engine_string::deref(reinterpret_cast<EngineStringImpl*>(&twice));
    EXPECT_EQ(twice.reference_word, 2u);
    EXPECT_TRUE(destroyed_strings.empty());
    engine_string::deref(reinterpret_cast<EngineStringImpl*>(&twice));
    ASSERT_EQ(destroyed_strings.size(), 1u);
    EXPECT_EQ(destroyed_strings[0], &twice);

    // Static strings carry bit 0 and never reach 2.
    FakeStringImpl static_string{3, 0};
    engine_string::deref(reinterpret_cast<EngineStringImpl*>(&static_string));
    EXPECT_EQ(destroyed_strings.size(), 1u);
}

TEST(Utf8SliceOrString, DropReleasesOnceAndEmpties)
{
    destroyed_strings.clear();
    // 2 is a single reference, which the view takes over, so the first `drop` is also the last
    // release.
    FakeStringImpl impl{2, 0};
    Utf8SliceOrString view = Utf8SliceOrString::adopt_engine_string(reinterpret_cast<EngineStringImpl*>(&impl));
    view.drop();
    EXPECT_EQ(destroyed_strings.size(), 1u);
    EXPECT_EQ(view.tag, Utf8SliceOrString::borrowed);
    view.drop();
    EXPECT_EQ(destroyed_strings.size(), 1u);

    char* bytes = static_cast<char*>(std::malloc(8));
    std::memcpy(bytes, "owned", 5);
    // Length 5 in a block of 8. The view now owns the `malloc` block, so the test does not free
    // it.
    Utf8SliceOrString owned = Utf8SliceOrString::adopt(bytes, 5, 8);
    owned.drop(); // a double free would abort under the allocator's checks
    owned.drop();
    EXPECT_EQ(owned.bytes, nullptr);
    EXPECT_EQ(owned.capacity, 0u);

    Utf8SliceOrString borrowed = Utf8SliceOrString::borrow("static text");
    borrowed.drop();
    EXPECT_EQ(borrowed.length, 0u);
}

TEST(SharedCounts, AtomicReferenceReportsTheLastHolder)
{
    std::atomic<uint32_t> count{2};
    // The result says whether this call took the count to 0: 2 to 1 gives false, 1 to 0 gives
    // true.
    EXPECT_FALSE(drop_atomic_reference(count));
    EXPECT_TRUE(drop_atomic_reference(count));
    EXPECT_EQ(count.load(), 0u);
}

TEST(Secrets, ZeroedBeforeFreedAndEmptyOnesLeftAlone)
{
    char* secret = static_cast<char*>(std::malloc(6));
    std::memcpy(secret, "hunter", 6);
    // Zeroing is checked on its own first, since the bytes can't be read once
    // `zero_and_free_secret` has freed them.
    zero_secret(secret, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(secret[i], 0);
    size_t length = 6;
    zero_and_free_secret(secret, length);
    EXPECT_EQ(secret, nullptr);
    EXPECT_EQ(length, 0u);

    char empty_storage[1] = {'x'};
    char* empty = empty_storage;
    size_t empty_length = 0;
    zero_and_free_secret(empty, empty_length); // neither zeroed nor freed (it is not heap memory)
    EXPECT_EQ(empty_storage[0], 'x');
}

TEST(LoopRef, ReleaseChangesTheCountsOnce)
{
    LoopKeepAlive loop;
    LoopRef first;
    LoopRef second;
    first.ref(&loop);
    second.ref(&loop);
    EXPECT_EQ(loop.poll_count, 2);
    EXPECT_EQ(loop.active_count, 2u);

    first.release(&loop);
    EXPECT_EQ(first.state, LoopRef::inactive);
    EXPECT_EQ(loop.poll_count, 1);
    EXPECT_EQ(loop.active_count, 1u);
    // `first` is already inactive, so the hold that `second` still has on the loop must not be
    // dropped in its place.
    first.release(&loop);
    EXPECT_EQ(loop.poll_count, 1);

    // The active count never goes below 0; the poll count simply drops by one.
    loop.active_count = 0;
    // `second` is still active while the active count already reads 0. The poll count goes from 1
    // to 0 and the active count stays put instead of wrapping.
    second.release(&loop, LoopRef::finished);
    EXPECT_EQ(second.state, LoopRef::finished);
    EXPECT_EQ(loop.poll_count, 0);
    EXPECT_EQ(loop.active_count, 0u);

    // A finished reference never takes the loop again.
    second.ref(&loop);
    EXPECT_EQ(second.state, LoopRef::finished);
    EXPECT_EQ(loop.poll_count, 0);
}

TEST(LoopRef, ReachesTheCurrentThreadsLoop)
{
    LoopKeepAlive loop;
    LoopKeepAlive::set_current(&loop);
    LoopRef ref;
    ref.ref();
    EXPECT_EQ(loop.active_count, 1u);
    ref.release();
    EXPECT_EQ(loop.active_count, 0u);
    EXPECT_EQ(loop.poll_count, 0);
    // `loop` is a local, so the thread must stop pointing at it before it goes out of scope.
    LoopKeepAlive::set_current(nullptr);

    // Without a loop on the thread only the state changes.
    ref.ref();
    // Released to inactive above, the reference can be taken again, unlike a finished one.
    EXPECT_TRUE(ref.is_active());
    ref.release();
    EXPECT_FALSE(ref.is_active());
}

} // namespace
} // namespace kiv
