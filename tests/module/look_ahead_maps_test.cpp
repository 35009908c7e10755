// The source map of a require() look-ahead record reaches the VM's saved maps only when a require
// takes the record: a record that is dropped, or forgotten by a store reset (a reload), leaves none,
// so a job that was still running at the reset cannot replace the map of the file's newer text.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/global_object.h"
#include "module/async_transpile.h"
#include "vm/errors/saved_source_maps.h"
#include "vm/virtual_machine.h"

#include "loader_test_vm.h"

namespace kiv::module_loader {
namespace {

VirtualMachine* test_vm()
{
    static VirtualMachine* vm = module_test::new_loader_vm();
    return vm;
}

const std::string& fixture_dir()
{
    static std::string dir = [] {
        char pattern[] = "/tmp/kiv-look-ahead-maps-XXXXXX";
        const char* made = mkdtemp(pattern);
        // The folder goes when the test process ends (the path outlives the static string).
        static char made_path[64];
        if (made && std::strlen(made) < sizeof made_path && std::strcpy(made_path, made))
            std::atexit([] { std::error_code ignored; std::filesystem::remove_all(made_path, ignored); });
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

// A CommonJS file too short for the transpiler cache: every look-ahead transpiles it.
std::string write_module(const std::string& name, const std::string& text)
{
    std::string path = fixture_dir() + "/" + name;
    std::ofstream(path) << text;
    return path;
}

TranspileInput require_input(Host::GlobalObject* global, const std::string& path)
{
    TranspileInput input;
    input.specifier = path;
    input.path = path;
    input.loader = ast::Loader::js;
    input.referrer = "/parent.cjs";
    input.top_level_dir = "/";
    input.global = global;
    return input;
}

bool has_map(errors::SavedSourceMap& maps, const std::string& path)
{
    errors::ParsedSourceMap* map = maps.get(path);
    if (!map)
        return false;
    map->deref();
    return true;
}

TEST(LookAheadMaps, AMapIsSavedOnlyWhenTheRecordIsTaken)
{
    VirtualMachine* vm = test_vm();
    ASSERT_NE(vm, nullptr);
    JSC::JSLockHolder lock(*vm->engine_vm);
    errors::SavedSourceMap& maps = errors::SavedSourceMap::of(vm->global->vm());
    AsyncTranspileConditions conditions;

    struct Case {
        const char* name;
        bool reset;  // a reload between the job's end and the require
        bool taken;  // the require takes the record
    } cases[] = {
        {"taken", false, true},
        {"forgotten by a reset", true, false},
    };
    for (const Case& c : cases) {
        std::string path = write_module(std::string(c.name) + ".cjs", "module.exports = function f() {\n  return 1;\n};\n");
        TranspileInput input = require_input(vm->global, path);
        AsyncTranspileJob::start_look_ahead(input, conditions);
        ASSERT_TRUE(AsyncTranspileJob::has_look_ahead(path)) << c.name;
        AsyncTranspileJob::wait_for_look_ahead();
        EXPECT_FALSE(has_map(maps, path)) << c.name << ": saved before a require took it";
        if (c.reset)
            AsyncTranspileJob::reset_store();
        ResolvedSource record;
        EXPECT_EQ(AsyncTranspileJob::take_look_ahead(input, record), c.taken) << c.name;
        EXPECT_EQ(has_map(maps, path), c.taken) << c.name;
        if (c.taken) {
            EXPECT_TRUE(record.register_source_map) << c.name;
            EXPECT_NE(record.source_code.find("return 1"), std::string::npos) << c.name;
        }
    }
}

TEST(LookAheadMaps, AChangedFileDropsTheRecordAndItsMap)
{
    VirtualMachine* vm = test_vm();
    ASSERT_NE(vm, nullptr);
    JSC::JSLockHolder lock(*vm->engine_vm);
    errors::SavedSourceMap& maps = errors::SavedSourceMap::of(vm->global->vm());
    std::string path = write_module("changed.cjs", "module.exports = 1;\n");
    TranspileInput input = require_input(vm->global, path);
    AsyncTranspileJob::start_look_ahead(input, AsyncTranspileConditions {});
    AsyncTranspileJob::wait_for_look_ahead();
    // Another size: the stat check sees the change whatever the clock's resolution.
    write_module("changed.cjs", "module.exports = 22;\n");
    ResolvedSource record;
    EXPECT_FALSE(AsyncTranspileJob::take_look_ahead(input, record));
    EXPECT_FALSE(has_map(maps, path));
}

} // namespace
} // namespace kiv::module_loader
