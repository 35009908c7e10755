#include <gtest/gtest.h>

#include "proto/client/alt_svc.h"

namespace kiv::http_client {
namespace {

using Clock = std::chrono::steady_clock;

TEST(AltSvcTable, TakesTheFirstUsableHttp3AlternativeOfTheSameHost)
{
    struct Case {
        const char* value;
        uint16_t port;
    } cases[] = {
        {"h3=\":8443\"", 8443},
        {"h3=\":8443\"; ma=60", 8443},
        {"h3=\"example.test:9443\"", 9443},
        {"h3=\"EXAMPLE.test:9443\"", 9443},
        {"h2=\":443\", h3=\":7443\"", 7443},
        {"h3-29=\":1111\", h3=\":2222\"", 2222},
        {"h3=\"other.test:443\", h3=\":5443\"", 5443},
        {"h3=\"other.test:443\"", 0},      // another host: not followed
        {"h3=\":0\"", 0},
        {"h3=\":70000\"", 0},
        {"h3=\":44x\"", 0},
        {"h3=:443", 0},                   // the authority is a quoted string
        {"h3=\"443\"", 0},
        {"h2=\":443\"", 0},
        {"", 0},
        {"h3=\":8443\"; ma=0", 0},        // withdrawn at once
        {"h3=\"a,b:1\", h3=\":3443\"", 3443},
    };
    Clock::time_point now = Clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        AltSvcTable table;
        table.note("https://example.test", "example.test", c.value, now);
        EXPECT_EQ(table.port_for("https://example.test", now), c.port);
    }
}

TEST(AltSvcTable, MaxAgeClearAndForget)
{
    Clock::time_point now = Clock::now();
    AltSvcTable table;
    table.note("https://a.test", "a.test", "h3=\":1443\"; ma=60", now);
    EXPECT_EQ(table.port_for("https://a.test", now + std::chrono::seconds(59)), 1443);
    EXPECT_EQ(table.port_for("https://a.test", now + std::chrono::seconds(60)), 0);
    EXPECT_EQ(table.size(), 0u);  // an expired entry goes when it is asked for

    // Without ma, a day.
    table.note("https://a.test", "a.test", "h3=\":1443\"", now);
    EXPECT_EQ(table.port_for("https://a.test", now + std::chrono::hours(23)), 1443);
    EXPECT_EQ(table.port_for("https://a.test", now + std::chrono::hours(25)), 0);

    // Each origin has its own entry; a later answer replaces or clears it.
    table.note("https://a.test", "a.test", "h3=\":1443\"", now);
    table.note("https://b.test", "b.test", "h3=\":2443\"", now);
    table.note("https://a.test", "a.test", "h3=\":3443\"", now);
    EXPECT_EQ(table.port_for("https://a.test", now), 3443);
    table.note("https://a.test", "a.test", " Clear ", now);
    EXPECT_EQ(table.port_for("https://a.test", now), 0);
    EXPECT_EQ(table.port_for("https://b.test", now), 2443);
    // An answer that names nothing usable leaves the entry as it was.
    table.note("https://b.test", "b.test", "h2=\":443\"", now);
    EXPECT_EQ(table.port_for("https://b.test", now), 2443);
}

TEST(AltSvcTable, ABrokenOriginIsNotFollowedForAWhile)
{
    Clock::time_point now = Clock::now();
    AltSvcTable table;
    table.note("https://a.test", "a.test", "h3=\":1443\"", now);
    table.mark_broken("https://a.test", now);
    EXPECT_EQ(table.port_for("https://a.test", now), 0);
    // Announced again by the TCP answers meanwhile: still not followed.
    table.note("https://a.test", "a.test", "h3=\":1443\"", now + std::chrono::minutes(4));
    EXPECT_EQ(table.port_for("https://a.test", now + std::chrono::minutes(4)), 0);
    // Afterwards a new announcement counts again.
    Clock::time_point later = now + AltSvcTable::broken_for;
    table.note("https://a.test", "a.test", "h3=\":1443\"", later);
    EXPECT_EQ(table.port_for("https://a.test", later), 1443);
    // Other origins are not touched.
    table.note("https://b.test", "b.test", "h3=\":2443\"", now);
    table.mark_broken("https://a.test", later);
    EXPECT_EQ(table.port_for("https://b.test", later), 2443);
}

}  // namespace
}  // namespace kiv::http_client
