// Trees parsed on some threads and freed on another, as a build's trees are: parsed on the pool,
// freed on the script thread with the build's result while the pool parses the next build.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "parser_test_support.h"

namespace kiv::parser {
namespace {

// Escaped strings and template text are decoded into the parse's own heap; destructuring, loops
// and scopes fill the stores and the small-list blocks.
constexpr std::string_view source_text = R"js(
export function walk(items, { depth = 0, label = "item\u00e9\n" } = {}) {
    const out = [];
    for (const { name, value: [first, ...rest] } of items) {
        let text = `${label}\t${name}: \u{1F600} ${first}`;
        for (let i = 0; i < rest.length; i++) text += "\x41" + rest[i];
        out.push({ text, depth, [name + "\u0041"]: rest });
    }
    return out.map(({ text }) => text.toUpperCase());
}
export const table = { "caf\u00e9": 1, 'quote\'s': 2, nested: { deep: [1, 2, { x: "\r\n" }] } };
)js";

TEST(ParserThreads, TreesFreedOnAnotherThreadWhileOthersParse)
{
    constexpr int workers = 4;
    constexpr int parses_per_worker = 400;
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::unique_ptr<testing::ParsedText>> finished;
    int workers_left = workers;
    std::atomic<int> failures { 0 };

    std::thread releaser([&] {
        for (;;) {
            std::unique_ptr<testing::ParsedText> tree;
            {
                std::unique_lock guard(lock);
                ready.wait(guard, [&] { return !finished.empty() || workers_left == 0; });
                if (finished.empty())
                    return;
                tree = std::move(finished.front());
                finished.pop_front();
            }
            tree.reset();
        }
    });
    std::vector<std::thread> parsers;
    for (int w = 0; w < workers; ++w) {
        parsers.emplace_back([&] {
            for (int i = 0; i < parses_per_worker; ++i) {
                auto parsed = testing::parse_with_options(std::string(source_text), ParserOptions {}, "walk.js");
                if (!parsed->result || parsed->log.has_errors())
                    failures.fetch_add(1);
                std::lock_guard guard(lock);
                finished.push_back(std::move(parsed));
                ready.notify_one();
            }
            std::lock_guard guard(lock);
            --workers_left;
            ready.notify_one();
        });
    }
    for (std::thread& parser : parsers)
        parser.join();
    releaser.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace kiv::parser
