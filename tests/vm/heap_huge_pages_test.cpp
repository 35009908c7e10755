// The engine asks for transparent huge pages on the chunks its small and medium pages (fastMalloc's
// small objects, the JS heap's blocks) are cut from: those are touched densely, and a 2 MB page
// costs one fault where 4 KB pages cost 512. Large allocations, touched sparsely, keep 4 KB pages
// so that small programs do not grow.

#include <gtest/gtest.h>

#if KIV_ENGINE_HUGE_PAGE_HINT

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/SourceCode.h>
#include <wtf/FastMalloc.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/global_object.h"
#include "vm/virtual_machine.h"

#include "main_thread_vm.h"

namespace kiv {
namespace {

// Whether the kernel has transparent huge pages at all (the hint is accepted even in "never" mode,
// which only stops the kernel from using it).
bool kernel_has_huge_pages()
{
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    return mode.good();
}

// The VmFlags of the mapping holding `address` in /proc/self/smaps ("" when no mapping holds it).
std::string vm_flags_of(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long begin = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = begin <= at && at < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line.substr(8) + " ";
    }
    return "";
}

bool hinted(const void* address)
{
    std::string flags = vm_flags_of(address);
    EXPECT_FALSE(flags.empty()) << "no mapping holds " << address;
    return flags.find(" hg ") != std::string::npos;
}

TEST(HeapHugePages, DenseHeapsAreHintedAndLargeAllocationsAreNot)
{
    if (!kernel_has_huge_pages())
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    VirtualMachine* vm = vm_test::new_main_thread_vm();
    ASSERT_NE(vm, nullptr);

    struct Case {
        const char* what;
        size_t bytes;
        bool huge;
    };
    const Case cases[] = {
        {"small object", 48, true},
        {"medium object", 24 * 1024, true},
        {"large allocation", 16 * 1024 * 1024, false},
    };
    for (const Case& c : cases) {
        void* made = WTF::fastMalloc(c.bytes);
        EXPECT_EQ(hinted(made), c.huge) << c.what << " of " << c.bytes << " bytes: " << vm_flags_of(made);
        WTF::fastFree(made);
    }

    JSC::JSLockHolder lock(*vm->engine_vm);
    NakedPtr<JSC::Exception> exception;
    JSC::JSValue object = JSC::evaluate(vm->global, JSC::makeSource("({ answer: 42 })"_s, JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
    ASSERT_FALSE(exception);
    ASSERT_TRUE(object.isCell());
    EXPECT_TRUE(hinted(object.asCell())) << "a JS object's block: " << vm_flags_of(object.asCell());
}

} // namespace
} // namespace kiv

#endif
