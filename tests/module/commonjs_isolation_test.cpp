// Isolated test runs keep the wrapped text of a CommonJS file: a later require in the VM (as from
// the next test file's global object) runs the kept text without reading the file, and deleting
// the file from require.cache drops the kept text. A cleared require map (a reload) runs files again.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <JavaScriptCore/JSMapInlines.h>
#include <JavaScriptCore/SourceProvider.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "module/commonjs/commonjs.h"
#include "module/fetch_state.h"
#include "module/isolation_cache.h"
#include "module/module_loader.h"
#include "vm/entry_point.h"
#include "vm/runtime_init.h"
#include "vm/virtual_machine.h"

#include "loader_test_vm.h"

namespace kiv {
namespace {

// Both tests run in one virtual machine when one already exists, so whatever a test leaves on its
// global object can be seen by the next.
VirtualMachine* isolation_test_vm()
{
    if (VirtualMachine* existing = VirtualMachine::get())
        return existing;
    return module_test::new_loader_vm();
}

// The stream is a temporary that is destroyed at the end of its statement, so the text is flushed
// and the file closed before the path is returned. Writing to the same name again replaces the old
// text, which the first test uses to change lib.cjs.
std::string write_fixture(const std::string& directory, const std::string& name, const std::string& text)
{
    std::string path = directory + "/" + name;
    std::ofstream(path) << text;
    return path;
}

// Holds both isolation flags on for a scope. The destructor also runs when a failed ASSERT returns
// early, so later tests do not inherit them. It sets the flags to false instead of restoring
// earlier values, so two of these must not be nested.
struct IsolationSwitch {
    IsolationSwitch()
    {
        module_loader::test_run_active.store(true);
        module_loader::loader_state().test_isolation = true;
    }
    ~IsolationSwitch()
    {
        module_loader::test_run_active.store(false);
        module_loader::loader_state().test_isolation = false;
    }
};

// The argument sits in a MarkedArgumentBuffer so that the garbage collector sees it during the
// call. An exception thrown by the required file is left for the caller's catch scope to check.
JSC::JSValue call_require(Host::GlobalObject* global, JSC::JSObject* require, const std::string& id)
{
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsString(global->vm(), WTF::String::fromUTF8(id.c_str())));
    auto call_data = JSC::getCallData(require);
    return JSC::call(global, require, call_data, JSC::jsUndefined(), arguments);
}

TEST(CommonJSIsolation, AKeptTextIsRunAgainWithoutReadingTheFileUntilTheCacheEntryIsDeleted)
{
    VirtualMachine* vm = isolation_test_vm();
    ASSERT_NE(vm, nullptr);
    JSC::JSLockHolder lock(*vm->engine_vm);
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/kiv-commonjs-isolation-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string directory = pattern;
    std::string lib = write_fixture(directory, "lib.cjs", "module.exports = 'first';\n");
    // The entry file is empty because only its path matters: ./lib.cjs is resolved against it.
    std::string entry = write_fixture(directory, "entry.cjs", "");

    IsolationSwitch isolation;
    Host::GlobalObject* global = vm->global;
    auto scope = DECLARE_CATCH_SCOPE(global->vm());
    JSC::JSObject* require = commonjs::create_require_function(global, entry);
    ASSERT_NE(require, nullptr);
    EXPECT_EQ(call_require(global, require, "./lib.cjs").toWTFString(global), "first"_s);
    ASSERT_FALSE(scope.exception());
    // The kept text is looked up by the full path of the file, not by the ./lib.cjs that was
    // passed to require.
    JSC::SourceProvider* kept = module_loader::IsolationSourceProviderCache::get(global->vm(), WTF::String::fromUTF8(lib.c_str()));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->sourceType(), JSC::SourceProviderSourceType::Program);

    // The next global object starts with an empty require map; the file changed meanwhile.
    write_fixture(directory, "lib.cjs", "module.exports = 'second';\n");
    // With the map entry left in place, require could answer from the loaded module and 'first'
    // would prove nothing. With it gone and 'second' on disk, 'first' can only come from the kept
    // text.
    commonjs::require_map(global)->remove(global, JSC::jsString(global->vm(), WTF::String::fromUTF8(lib.c_str())));
    EXPECT_EQ(call_require(global, require, "./lib.cjs").toWTFString(global), "first"_s);
    ASSERT_FALSE(scope.exception());

    // Deleting it from require.cache drops the kept text too: the file is read again.
    JSC::JSValue cache = require->get(global, JSC::Identifier::fromString(global->vm(), "cache"_s));
    ASSERT_TRUE(cache.isObject());
    JSC::DeletePropertySlot slot;
    JSC::JSObject* cache_object = cache.getObject();
    // Going through the method table reaches the cache object's own override of deleteProperty, as
    // a script's delete on require.cache would.
    cache_object->methodTable()->deleteProperty(cache_object, global, JSC::Identifier::fromString(global->vm(), WTF::String::fromUTF8(lib.c_str())), slot);
    ASSERT_FALSE(scope.exception());
    EXPECT_EQ(module_loader::IsolationSourceProviderCache::get(global->vm(), WTF::String::fromUTF8(lib.c_str())), nullptr);
    EXPECT_EQ(call_require(global, require, "./lib.cjs").toWTFString(global), "second"_s);
    ASSERT_FALSE(scope.exception());
    ::unlink(lib.c_str());
    ::unlink(entry.c_str());
    ::rmdir(directory.c_str());
}

TEST(CommonJSIsolation, AClearedRequireMapRunsTheFilesAgain)
{
    VirtualMachine* vm = isolation_test_vm();
    ASSERT_NE(vm, nullptr);
    JSC::JSLockHolder lock(*vm->engine_vm);
    char pattern[] = "/tmp/kiv-commonjs-reload-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string directory = pattern;
    // The file exports how often it has run. The counter lives on globalThis, so it outlasts a
    // cleared require map; the expected 1 relies on nothing else having set countRuns there.
    std::string lib = write_fixture(directory, "count.cjs", "globalThis.countRuns = (globalThis.countRuns || 0) + 1; module.exports = globalThis.countRuns;\n");
    std::string entry = write_fixture(directory, "entry.cjs", "");
    Host::GlobalObject* global = vm->global;
    auto scope = DECLARE_CATCH_SCOPE(global->vm());
    JSC::JSObject* require = commonjs::create_require_function(global, entry);
    ASSERT_NE(require, nullptr);
    EXPECT_EQ(call_require(global, require, "./count.cjs").asNumber(), 1);
    // Still 1, since the second call is answered from the require map without a run. After the map
    // is cleared the file runs again and the counter goes from 1 to 2.
    EXPECT_EQ(call_require(global, require, "./count.cjs").asNumber(), 1);
    commonjs::clear_require_map(global);
    EXPECT_EQ(call_require(global, require, "./count.cjs").asNumber(), 2);
    ASSERT_FALSE(scope.exception());
    ::unlink(lib.c_str());
    ::unlink(entry.c_str());
    ::rmdir(directory.c_str());
}

}  // namespace
}  // namespace kiv
