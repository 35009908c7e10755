// import.meta objects made through the entry points: the URL text each keeps and which of the two
// structures it gets.

#include <gtest/gtest.h>

#include <JavaScriptCore/JSCInlines.h>

#include "engine/global_object.h"
#include "module/import_meta.h"
#include "module/import_meta_entry_points.h"
#include "vm/virtual_machine.h"

#include "loader_test_vm.h"

namespace kiv::module_loader {
namespace {

TEST(ImportMetaEntryPoints, UrlTextAndStructure)
{
    static VirtualMachine* vm = module_test::new_loader_vm();
    ASSERT_NE(vm, nullptr);
    // The engine's lock has to be held for as long as the test makes or reads heap objects.
    JSC::JSLockHolder lock(*vm->engine_vm);
    Host::GlobalObject* global = vm->global;
    JSC::VM& engine = global->vm();
    auto* ordinary = global->lazyValue(import_meta_structure_slot);
    auto* framework = global->lazyValue(import_meta_framework_structure_slot);
    // The rows tell the structures apart by pointer, so they would prove nothing if both slots
    // held the same one.
    ASSERT_NE(ordinary, framework);

    struct Case {
        bool from_url;
        const char* input;
        const char* url;
        bool framework;
    } cases[] = {
        { false, "/app/a.js?v=2", "file:///app/a.js?v=2", false },
        { false, "/app/my file.js", "file:///app/my%20file.js", false },
        { false, "app/b.js", "file:///app/b.js", false },
        { false, "tandor://server-runtime.js", "tandor://server-runtime.js", true },
        { true, "tandor://server-runtime.js", "tandor://server-runtime.js", true },
        { true, "https://example.com/m.js", "https://example.com/m.js", false },
    };
    for (const Case& c : cases) {
        WTF::String input = WTF::String::fromUTF8(c.input);
        JSC::JSObject* meta = c.from_url ? importMetaFromURL(global, input) : importMetaFromModuleKey(global, JSC::jsString(engine, input));
        ASSERT_NE(meta, nullptr) << c.input;
        EXPECT_EQ(meta->structure() == framework, c.framework) << c.input;
        EXPECT_EQ(meta->structure() == ordinary, !c.framework) << c.input;
        // jsDynamicCast gives null for an object of another class, so both structures must produce
        // an ImportMetaObject.
        auto* object = JSC::jsDynamicCast<ImportMetaObject*>(meta);
        ASSERT_NE(object, nullptr) << c.input;
        JSC::JSValue url = meta->get(global, JSC::Identifier::fromString(engine, "url"_s));
        EXPECT_EQ(url.toWTFString(global), WTF::String::fromUTF8(c.url)) << c.input;
    }
}

}  // namespace
}  // namespace kiv::module_loader
