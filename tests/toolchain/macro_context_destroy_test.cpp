// Destroying a macro context releases the thread's printer that macro mode made, but only once no
// macro run is in progress on the thread's VM.

#include <gtest/gtest.h>

#include "toolchain/macro/macro_context.h"

namespace kiv {
namespace {

struct EmptyContext : macro::MacroContext {
    std::expected<ast::Expr, AnyErrorCode> call(std::string_view, std::string_view, logger::Log&, const logger::Source&,
                                                logger::Range, ast::Expr caller, std::string_view) override
    {
        return caller;
    }
};

// The VM the query reports: present or not, with its runs in progress.
bool has_vm = false;
uint32_t runs_in_progress = 0;

bool query(uint32_t& runs)
{
    runs = runs_in_progress;
    return has_vm;
}

class MacroContextDestroy : public ::testing::Test {
protected:
    void SetUp() override { macro::set_macro_runs_query(query); }
    void TearDown() override
    {
        has_vm = false;
        runs_in_progress = 0;
    }
};

TEST_F(MacroContextDestroy, KeepsTheMacroPrinterWhileARunIsInProgress)
{
    struct Case {
        bool vm;
        uint32_t runs;
        bool printer_kept;
    } cases[] = {
        { true, 1, true },   // a macro run is in progress on the thread's VM
        { true, 0, false },  // the run ended
        { false, 0, false }, // no VM on the thread
    };
    ASSERT_EQ(macro::thread_source_code_printer(), nullptr);
    for (const Case& c : cases) {
        macro::SourceCodePrinter& printer = macro::ensure_source_code_printer(true);
        printer.buffer = "printed";
        has_vm = c.vm;
        runs_in_progress = c.runs;
        macro::MacroContext::destroy(new EmptyContext());
        EXPECT_EQ(macro::thread_source_code_printer() != nullptr, c.printer_kept) << c.vm << " " << c.runs;
        EXPECT_EQ(macro::source_code_printer_made_for_macro_mode(), c.printer_kept);
        if (c.printer_kept) {
            // The same record, contents untouched; a later destroy after the run frees it.
            EXPECT_EQ(macro::thread_source_code_printer()->buffer, "printed");
            runs_in_progress = 0;
            macro::MacroContext::destroy(new EmptyContext());
            EXPECT_EQ(macro::thread_source_code_printer(), nullptr);
        }
    }
}

TEST_F(MacroContextDestroy, LeavesOtherPrintersAndNullContextsAlone)
{
    // A null context does nothing, not even the clean-up.
    macro::ensure_source_code_printer(true);
    macro::MacroContext::destroy(nullptr);
    EXPECT_NE(macro::thread_source_code_printer(), nullptr);
    macro::MacroContext::destroy(new EmptyContext());
    EXPECT_EQ(macro::thread_source_code_printer(), nullptr);

    // A printer the ordinary set-up made is the thread's, whatever the runs.
    macro::SourceCodePrinter& ordinary = macro::ensure_source_code_printer(false);
    macro::MacroContext::destroy(new EmptyContext());
    EXPECT_EQ(macro::thread_source_code_printer(), &ordinary);
    // Asking for a macro-mode printer then reuses it, unflagged.
    EXPECT_EQ(&macro::ensure_source_code_printer(true), &ordinary);
    EXPECT_FALSE(macro::source_code_printer_made_for_macro_mode());
}

} // namespace
} // namespace kiv
