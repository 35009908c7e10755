#include "sys/release_rules.h"
#include "sys/thread_pool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kiv {
namespace {

TEST(CloseTask, ClosesOnTheWorkerPoolByRuleC)
{
    Fd fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GT(fd, 2);
    close_on_worker_pool(fd);
    close_on_worker_pool(2); // rule C leaves the standard descriptors open
    ThreadPool::global().wait_for_all();
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_NE(fcntl(2, F_GETFD), -1);
}

} // namespace
} // namespace kiv
