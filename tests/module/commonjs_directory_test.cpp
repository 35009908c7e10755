// The directory a CommonJS module is given (`__dirname`, `module.path`), also for files directly
// under the root, which a script test cannot write: modules imported by the ES loader and modules
// made for `require` of an ES module or a built-in.

#include <gtest/gtest.h>

#include <string>

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSMapInlines.h>

#include "engine/global_object.h"
#include "module/commonjs/commonjs_internal.h"
#include "module/resolved_source.h"

#include "loader_test_vm.h"

namespace kiv {
namespace {

// An already existing virtual machine is reused, and a new one is made only when there is none, so
// each test here also works alone or in another order.
VirtualMachine* directory_test_vm()
{
    if (VirtualMachine* existing = VirtualMachine::get())
        return existing;
    return module_test::new_loader_vm();
}

std::string text_of(Host::GlobalObject* global, JSC::JSValue value)
{
    return commonjs::to_std(value.toWTFString(global));
}

// The key doubles as the expected __filename in the import test; in the id test it may also be a
// name that is no path.
struct DirectoryCase {
    const char* key;
    const char* directory;
};

constexpr DirectoryCase directory_cases[] = {
    { "/at-root.cjs", "/" },
    { "/dir/file.cjs", "/dir" },
    { "/dir/sub/deeper.js", "/dir/sub" },
};

TEST(CommonJSDirectory, AnImportedFileSeesItsDirectoryAlsoDirectlyUnderTheRoot)
{
    VirtualMachine* vm = directory_test_vm();
    ASSERT_NE(vm, nullptr);
    JSC::JSLockHolder lock(*vm->engine_vm);
    Host::GlobalObject* global = vm->global;
    JSC::VM& engine = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(engine);
    for (const DirectoryCase& row : directory_cases) {
        SCOPED_TRACE(row.key);
        module_loader::ResolvedSource source;
        source.source_code = "module.exports = [__dirname, __filename, module.path];";
        ASSERT_NE(commonjs::create_commonjs_module_for_import(global, row.key, source), nullptr);
        ASSERT_FALSE(scope.exception());
        // The call above is only checked for a non-null result; the module itself is found in the
        // require map under its key.
        JSC::JSValue entry = commonjs::require_map(global)->get(global, JSC::jsString(engine, commonjs::to_wtf(row.key)));
        auto* module = JSC::jsDynamicCast<commonjs::JSCommonJSModule*>(entry);
        ASSERT_NE(module, nullptr);
        // The module runs with the directory and file name it stores itself, so the exported array
        // shows what its creation worked out from the key.
        module->evaluate(global, module->m_dirname.get(), module->m_filename.get());
        ASSERT_FALSE(scope.exception());
        auto* seen = JSC::jsDynamicCast<JSC::JSArray*>(module->exportsObject(global));
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(text_of(global, seen->getIndex(global, 0)), row.directory);
        EXPECT_EQ(text_of(global, seen->getIndex(global, 1)), row.key);
        EXPECT_EQ(text_of(global, seen->getIndex(global, 2)), row.directory);
        commonjs::require_map(global)->remove(global, entry);
    }
}

TEST(CommonJSDirectory, AModuleMadeFromAnIdTakesTheIdsDirectory)
{
    VirtualMachine* vm = directory_test_vm();
    ASSERT_NE(vm, nullptr);
    JSC::JSLockHolder lock(*vm->engine_vm);
    Host::GlobalObject* global = vm->global;
    JSC::VM& engine = global->vm();
    // An id without a slash, such as node:fs, has no directory and must give an empty text, not /.
    constexpr DirectoryCase id_cases[] = {
        { "/at-root.mjs", "/" },
        { "/dir/file.mjs", "/dir" },
        { "node:fs", "" },
    };
    for (const DirectoryCase& row : id_cases) {
        SCOPED_TRACE(row.key);
        // Only m_dirname is read and the module is not evaluated, so undefined will do for its
        // exports.
        auto* module = commonjs::JSCommonJSModule::createWithExports(global, JSC::jsString(engine, commonjs::to_wtf(row.key)), JSC::jsUndefined(), true, JSC::JSValue());
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(text_of(global, module->m_dirname.get()), row.directory);
    }
}

}  // namespace
}  // namespace kiv
