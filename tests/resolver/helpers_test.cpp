/*
 * Exercises four independent helpers: validators built from a stat record, the mapping of c-ares
 * statuses, the opening of private files and a bounded object pool. The stat records are filled by
 * hand, so dates and stamps do not depend on a real file. The name lookup callback is called
 * directly, without a network query. The pool is reached through static functions, so its free
 * list belongs to the Pool type and not to a local object.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "resolver/file_route_validators.h"
#include "resolver/object_pool.h"
#include "resolver_test_support.h"

namespace kiv::resolver {
namespace {

TEST(FileRouteValidators, TextTimeAndStamp)
{
    struct stat status {};
    status.st_mode = S_IFREG | 0644;
    status.st_size = 10;
    status.st_ino = 7;
    // 2500000 ns is 2.5 ms, cut down to 2. The text has a resolution of one second and therefore
    // still shows the epoch.
    status.st_mtim = {0, 2500000};
    FileRouteValidators validators;
    FileRoute::update_validators(validators, status, "/srv/a.txt");
    EXPECT_EQ(validators.last_modified_ms, 2u);
    EXPECT_EQ(std::string(validators.last_modified_text, validators.last_modified_length), "Thu, 01 Jan 1970 00:00:00 GMT");
    const uint64_t stamp = validators.change_stamp;

    FileRouteValidators other;
    // Size, inode and time are the same as before, so the path has to be part of the stamp.
    FileRoute::update_validators(other, status, "/srv/b.txt");
    EXPECT_NE(other.change_stamp, stamp);

    status.st_mtim = {1700000000, 0};
    FileRoute::update_validators(validators, status, "/srv/a.txt");
    EXPECT_EQ(validators.last_modified_ms, 1700000000000u);
    EXPECT_EQ(std::string(validators.last_modified_text, validators.last_modified_length), "Tue, 14 Nov 2023 22:13:20 GMT");

    // 500000 ns is half a millisecond and is cut to 0, which counts as having no date. The object
    // still holds the 2023 text from the previous call, so the update must also reset the length.
    status.st_mtim = {0, 500000};
    FileRoute::update_validators(validators, status, "/srv/a.txt");
    EXPECT_EQ(validators.last_modified_ms, 0u);
    EXPECT_EQ(validators.last_modified_length, 0u);

    // The time is usable here, but a FIFO gets no date text.
    status.st_mode = S_IFIFO | 0644;
    status.st_mtim = {1700000000, 0};
    FileRoute::update_validators(validators, status, "/srv/a.txt");
    EXPECT_EQ(validators.last_modified_length, 0u);
}

TEST(NameInfo, CaresStatusesBecomeDnsStatuses)
{
    // The sign is dropped first, so 12 and -12 both give 12. Then 1 and 19 are folded into 4, and
    // the remaining values listed pass through unchanged up to 26.
    const struct {
        int cares;
        int reported;
    } cases[] = {{0, 0}, {1, 4}, {19, 4}, {12, 12}, {-12, 12}, {-1, 4}, {26, 26}, {-26, 26}};
    for (const auto& c : cases)
        EXPECT_EQ(NameInfoRequest::status_from_cares(c.cares), c.reported) << c.cares;
    // EXPECT_DEATH runs the call in a child process, so the abort does not end this test. The
    // message shows the status with its original sign.
    EXPECT_DEATH(NameInfoRequest::status_from_cares(27), "c-ares status 27 out of range");
    EXPECT_DEATH(NameInfoRequest::status_from_cares(-27), "c-ares status -27 out of range");

    struct Seen {
        NameInfoRequest request;
        NameInfoRequest::Outcome outcome;
        std::string host, service;
        int calls = 0;
    } seen;
    // The callback captures nothing and finds its record through this pointer, so `seen` must stay
    // in place while the request is in use.
    seen.request.context = &seen;
    seen.request.complete = [](NameInfoRequest* request, const NameInfoRequest::Outcome& outcome) {
        auto* s = static_cast<Seen*>(request->context);
        s->calls++;
        s->outcome = outcome;
        // Host and service are null on failure, and building a std::string from null is undefined,
        // so they are copied on success alone.
        if (outcome.error == 0) {
            s->host = outcome.host;
            s->service = outcome.service;
        }
    };
    char host[] = "localhost", service[] = "http";
    NameInfoRequest::on_cares_result(&seen.request, 0, 0, host, service);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.host, "localhost");
    EXPECT_EQ(seen.service, "http");
    NameInfoRequest::on_cares_result(&seen.request, 19, 1, nullptr, nullptr);
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.outcome.error, 4);
    EXPECT_EQ(seen.outcome.host, nullptr);
}

TEST(PrivateFile, OpensOrCreatesWithoutTruncating)
{
    testing::TempTree tree;
    tree.touch("lock", "kept");
    CreatedFile existing;
    ASSERT_EQ(open_or_create_rw_private(existing, tree.path("lock").c_str(), 0), AnyError::none);
    char buffer[8] = {};
    // Reading 4 bytes shows that the old contents survived and that the offset is at the start.
    EXPECT_EQ(::read(existing.fd, buffer, sizeof buffer), 4);
    ::close(existing.fd);
    CreatedFile fresh;
    ASSERT_EQ(open_or_create_rw_private(fresh, tree.path("new").c_str(), 0), AnyError::none);
    struct stat status {};
    ::fstat(fresh.fd, &status);
    ::close(fresh.fd);
    EXPECT_EQ(status.st_mode & 0077, 0u); // private: no group or other bits
    CreatedFile missing;
    EXPECT_EQ(AnyError::name(open_or_create_rw_private(missing, tree.path("no/dir").c_str(), 0)), "ENOENT");
}

// vector::clear leaves the capacity alone, and the pool test relies on that to recognise a reused
// object by its buffer.
void clear_bytes(std::vector<char>& bytes) { bytes.clear(); }

TEST(ObjectPool, ReusesUpToTheLimitAndResets)
{
    using Pool = ObjectPool<std::vector<char>, 2, clear_bytes>;
    auto a = Pool::get();
    a->value.assign(100, 'x');
    const size_t capacity = a->value.capacity();
    auto b = Pool::get();
    auto c = Pool::get();
    Pool::release(std::move(a));
    Pool::release(std::move(b));
    Pool::release(std::move(c)); // beyond the limit: freed
    EXPECT_EQ(Pool::free_count(), 2u);
    auto reused = Pool::get();
    auto other = Pool::get();
    // Both free objects are taken out because the test does not depend on the order in which the
    // pool returns them. Either may be the one that grew to hold 100 bytes.
    const bool one_is_a = reused->value.capacity() == capacity || other->value.capacity() == capacity;
    EXPECT_TRUE(one_is_a);
    EXPECT_TRUE(reused->value.empty());
    EXPECT_TRUE(other->value.empty());
}

} // namespace
} // namespace kiv::resolver
