// Macro mode of the script VM: the macro loop is current between the outermost enable and disable,
// entry modules are generated once per macro id and kept by the VM, and what a macro left queued
// goes to the regular loop when macro mode ends.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSLock.h>
#include <JavaScriptCore/JSPromise.h>

#include "engine/bridge_internal.h"
#include "module/macro/macro_registry.h"
#include "toolchain/macro/macro_entry_point.h"
#include "vm/virtual_machine.h"

#include "loader_test_vm.h"

namespace kiv {
namespace {

VirtualMachine* test_vm()
{
    static VirtualMachine* vm = module_test::new_loader_vm();
    return vm;
}

class MacroMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        vm = test_vm();
        ASSERT_NE(vm, nullptr);
        dir = std::filesystem::temp_directory_path() / ("kiv-macro-mode-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::string write(const std::string& name, const std::string& text)
    {
        std::filesystem::path path = dir / name;
        std::ofstream(path) << text;
        return path.string();
    }

    VirtualMachine* vm = nullptr;
    std::filesystem::path dir;
};

TEST_F(MacroMode, TheOutermostPairSwitchesLoopsAndCounts)
{
    EventLoop* regular = &vm->event_loop_storage;
    ASSERT_EQ(vm->event_loop, regular);
    const uint32_t before = VirtualMachine::macro_mode_vm_count();

    vm->enable_macro_mode();
    ASSERT_TRUE(vm->macro_event_loop);
    EventLoop* macro = &*vm->macro_event_loop;
    EXPECT_EQ(vm->event_loop, macro);
    EXPECT_EQ(EventLoop::current(), macro);
    EXPECT_EQ(macro->global, vm->global);
    EXPECT_EQ(VirtualMachine::macro_mode_vm_count(), before + 1);

    // A nested pair changes nothing.
    vm->enable_macro_mode();
    vm->disable_macro_mode();
    EXPECT_TRUE(vm->in_macro_mode());
    EXPECT_EQ(vm->event_loop, macro);
    EXPECT_EQ(VirtualMachine::macro_mode_vm_count(), before + 1);

    // Work queued in macro mode and left there is the regular loop's afterwards.
    const size_t queued = regular->pending_task_count();
    ASSERT_TRUE(vm->event_loop->enqueue_task(nullptr, 0));
    vm->disable_macro_mode();
    EXPECT_FALSE(vm->in_macro_mode());
    EXPECT_EQ(vm->event_loop, regular);
    EXPECT_EQ(macro->pending_task_count(), 0u);
    EXPECT_EQ(regular->pending_task_count(), queued + 1);
    regular->tasks.pop();
    EXPECT_EQ(VirtualMachine::macro_mode_vm_count(), before);

    // The macro loop is kept for the next time; an unpaired disable does nothing.
    vm->disable_macro_mode();
    EXPECT_EQ(vm->event_loop, regular);
    vm->enable_macro_mode();
    EXPECT_EQ(vm->event_loop, macro);
    vm->disable_macro_mode();
}

TEST_F(MacroMode, EntryPointsAreGeneratedOncePerIdAndRegisterTheFunction)
{
    std::string path = write("m.mjs", "export function twice(n) { return n * 2; }\n");
    macro::MacroId id = macro::MacroEntryPoint::generate_id(path, "twice");
    const uint64_t generated = VirtualMachine::macro_entry_points_generated();

    vm->enable_macro_mode();
    for (int round = 0; round < 2; ++round) {
        EncodedJSValue promise = js_value::empty;
        ASSERT_EQ(vm->load_macro_entry_point(path, "twice", id.text(), id.id, promise), AnyError::none);
        JSC::JSLockHolder lock(*vm->engine_vm);
        auto* settled = JSC::jsCast<JSC::JSPromise*>(bridge::decode(promise));
        EXPECT_EQ(settled->status(*vm->engine_vm), JSC::JSPromise::Status::Fulfilled) << round;
        EXPECT_EQ(VirtualMachine::macro_entry_points_generated(), generated + 1) << round;
    }
    vm->disable_macro_mode();

    const MacroEntryPointRecord* record = vm->macro_entry_point(id.id);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->specifier, id.text());
    EXPECT_EQ(record->path, path);
    EXPECT_EQ(record->function_name, "twice");
    EXPECT_EQ(vm->macro_entry_points.count(VirtualMachine::macro_entry_key(id.id)), 1u);
    // The module loader finds the entry's text by its specifier, and only by it.
    EXPECT_EQ(macro::entry_module_source(id.text()), std::string_view(record->source));
    EXPECT_FALSE(macro::entry_module_source("macro://0000000000000000.js"));
    JSC::JSLockHolder lock(*vm->engine_vm);
    EXPECT_NE(macro::registered_macro(*vm->engine_vm, id.id), js_value::empty);
}

TEST_F(MacroMode, AnEntryThatCannotBeGeneratedIsNotKept)
{
    std::string long_label(macro::MacroEntryPoint::code_capacity + 1, 'x');
    const size_t entries = vm->macro_entry_points.size();
    EncodedJSValue promise = js_value::empty;
    vm->enable_macro_mode();
    AnyErrorCode failed = vm->load_macro_entry_point("/nowhere/m.ts", "f", long_label, 7, promise);
    vm->disable_macro_mode();
    EXPECT_EQ(AnyError::name(failed), "NoSpaceLeft");
    EXPECT_EQ(promise, js_value::empty);
    EXPECT_EQ(vm->macro_entry_points.size(), entries);
}

} // namespace
} // namespace kiv
