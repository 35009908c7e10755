/*
 * Runs script against the global Kiv object and compares the text of each result with an expected
 * string. The first test covers the member table and the attributes of the properties built from
 * it, the second the behaviour of individual functions. Thrown errors are compared as text as
 * well, so one table holds both ordinary results and failures.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/kiv_namespace.h"
#include "host_global_test.h"

namespace kiv {
namespace {

using test::eval_text;
using test::with_kiv;

TEST(KivNamespace, TableAndLazyMembers)
{
    // The size and both ends of the table are pinned: 113 rows put the last one at index 112.
    // Adding or removing a row means changing these numbers.
    EXPECT_EQ(Host::kiv_rows().size(), 113u);
    EXPECT_EQ(Host::kiv_rows()[0].name, "$");
    EXPECT_EQ(Host::kiv_rows()[112].name, "zstdDecompress");
    with_kiv([](Host::GlobalObject* global) {
        EXPECT_EQ(eval_text(global, "typeof Kiv + ' ' + Object.keys(globalThis).includes('Kiv')"), "object false");
        EXPECT_EQ(eval_text(global, "Kiv.version"), KIV_VERSION);
        // The comparison is true, so the && passes on its right side; the expected "false" is the
        // writable attribute.
        EXPECT_EQ(eval_text(global, "Kiv.version === Kiv.version && Object.getOwnPropertyDescriptor(Kiv, 'version').writable"), "false");
        EXPECT_EQ(eval_text(global, "Kiv.revision.length"), "40");
        EXPECT_EQ(eval_text(global, "Kiv.version_with_sha.startsWith('v' + Kiv.version + ' (')"), "true");
        // Hidden rows are not enumerable; unregistered rows are absent.
        EXPECT_EQ(eval_text(global, "Object.keys(Kiv).includes('cwd') + ' ' + typeof Kiv.cwd + ' ' + ('serve' in Kiv)"), "false string false");
        EXPECT_EQ(eval_text(global, "Kiv.which.length + ' ' + Kiv.allocUnsafe.name"), "1 allocUnsafe");
        // In sloppy mode, delete answers false for a property that is not configurable instead of
        // throwing.
        EXPECT_EQ(eval_text(global, "delete Kiv.which"), "false");
    });
}

TEST(KivNamespace, OwnMembers)
{
    with_kiv([](Host::GlobalObject* global) {
        // The bytes 97, 98, 10, 99, 100, 10 have newlines at indexes 2 and 5, so a search from 3
        // gives 5. After 0xE0, which leads a three-byte UTF-8 sequence, the next two bytes are
        // passed over even though they are 0x0A, so the answer is 3 and not 1. allocUnsafe accepts
        // 0 but refuses -0.
        struct Case {
            const char* source;
            const char* expected;
        } cases[] = {
            { "Kiv.allocUnsafe(16).length", "16" },
            { "Kiv.allocUnsafe(0).length", "0" },
            { "Kiv.allocUnsafe(-1)", "Error: Expected a positive number" },
            { "Kiv.allocUnsafe(1.5)", "Error: Expected a positive number" },
            { "Kiv.allocUnsafe(-0)", "Error: Expected a positive number" },
            { "Kiv.indexOfLine()", "-1" },
            { "Kiv.indexOfLine(new Uint8Array([97, 98, 10, 99, 100, 10]))", "2" },
            { "Kiv.indexOfLine(new Uint8Array([97, 98, 10, 99, 100, 10]), 3)", "5" },
            { "Kiv.indexOfLine(new Uint8Array([97, 98, 10, 99, 100, 10]), -4)", "2" },
            { "Kiv.indexOfLine(new Uint8Array([0xC3, 0xA9, 10]))", "2" },
            { "Kiv.indexOfLine(new Uint8Array([0xE0, 0x0A, 0x0A, 0x0A]))", "3" },
            { "Kiv.indexOfLine('text\\n')", "-1" },
            { "Kiv.indexOfLine(new Uint8Array([10]), 5)", "-1" },
            { "Kiv.sleepSync()", "TypeError [ERR_MISSING_ARGS]: Not enough arguments to 'sleepSync'. Expected 1, got 0." },
            { "Kiv.sleepSync('1')", "TypeError [ERR_INVALID_ARG_TYPE]: Expected milliseconds to be a number for 'sleepSync'." },
            { "Kiv.sleepSync(-5)", "Error: argument to sleepSync must not be negative, got -5" },
            { "Kiv.sleepSync(0)", "undefined" },
            { "Kiv.which()", "Error: which: expected 1 argument, got 0" },
            { "Kiv.which(null) + ' ' + Kiv.which('')", "null null" },
            { "Kiv.which('sh', { PATH: '/bin:/usr/bin' }).endsWith('/sh')", "true" },
            { "Kiv.which('definitely-not-a-command-kiv')", "null" },
            { "Kiv.which('x'.repeat(1024))", "Error: bin path is too long" },
            { "Kiv.shrink()", "undefined" },
        };
        for (const Case& c : cases)
            EXPECT_EQ(eval_text(global, c.source), c.expected) << c.source;

        // The fraction of 20.9 may be dropped, so the bound is 20 ms. There is no upper bound,
        // since a sleep can overrun on a busy machine, and a steady clock is unaffected by changes
        // to the system time.
        auto started = std::chrono::steady_clock::now();
        eval_text(global, "Kiv.sleepSync(20.9)");
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(20));
    });
}

}
}  // namespace kiv
