// Which loads go to the worker pool.

#include <gtest/gtest.h>

#include "module/async_transpile.h"

namespace kiv::module_loader {
namespace {

using ast::Loader;

// Starts from conditions that qualify for the pool and changes them row by row, so a failure
// points at the rule named in that row.
TEST(AsyncTranspile, WhichLoadsGoToTheWorkerPool)
{
    AsyncTranspileConditions base;
    base.loader = Loader::ts;
    base.allow_promise = true;
    base.main_module_transpiled = true;
    // Has to hold before the table means anything: if the base were refused, the rows that expect
    // false would pass for the wrong reason.
    ASSERT_TRUE(AsyncTranspileJob::should_run(base));

    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers. Two rows are
        // best read together: an untranspiled main module alone keeps the load off the pool, but
        // with preloads loading it is allowed. The package name must match in full, since
        // "reflect-metadata2" still goes to the pool.
        void (*change)(AsyncTranspileConditions&);
        bool expected;
    } cases[] = {
        {"js", [](AsyncTranspileConditions& c) { c.loader = Loader::js; }, true},
        {"jsx", [](AsyncTranspileConditions& c) { c.loader = Loader::jsx; }, true},
        {"tsx", [](AsyncTranspileConditions& c) { c.loader = Loader::tsx; }, true},
        {"json", [](AsyncTranspileConditions& c) { c.loader = Loader::json; }, false},
        {"undecided counts as file", [](AsyncTranspileConditions& c) { c.loader = Loader::none; }, false},
        {"no promise allowed", [](AsyncTranspileConditions& c) { c.allow_promise = false; }, false},
        {"text at hand", [](AsyncTranspileConditions& c) { c.has_contents = true; }, false},
        {"before the main module", [](AsyncTranspileConditions& c) { c.main_module_transpiled = false; }, false},
        {"preloads loading", [](AsyncTranspileConditions& c) { c.main_module_transpiled = false; c.preloads_loading = true; }, true},
        {"the main module itself", [](AsyncTranspileConditions& c) { c.is_main_module = true; }, false},
        {"runtime plugins", [](AsyncTranspileConditions& c) { c.plugins_registered = true; }, false},
        {"macro VM", [](AsyncTranspileConditions& c) { c.is_macro_vm = true; }, false},
        {"reflect-metadata", [](AsyncTranspileConditions& c) { c.package_name = "reflect-metadata"; }, false},
        {"other package", [](AsyncTranspileConditions& c) { c.package_name = "reflect-metadata2"; }, true},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row keeps one row's change from leaking into the next.
        AsyncTranspileConditions conditions = base;
        c.change(conditions);
        EXPECT_EQ(AsyncTranspileJob::should_run(conditions), c.expected) << c.name;
    }
}

} // namespace
} // namespace kiv::module_loader
