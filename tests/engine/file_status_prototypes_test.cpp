/*
 * Checks the type tests that directory entries inherit, such as isFile, by calling every one of
 * them on an object and joining the names that answered true. Entries made by createDirent come
 * first, then ordinary objects given the private type property by hand, then receivers without it.
 * The global object is created, used and destroyed on one separate thread.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/bridge_internal.h"
#include "engine/file_status_prototypes.h"
#include "engine/global_object.h"
#include "engine/vm_client_data.h"
#include "engine/vm_setup.h"
#include "host_global_test.h"

namespace kiv {
namespace {

using test::eval_text;

TEST(DirentPrototype, TypeTestsReadTheHiddenSlot)
{
    std::thread thread([] {
        Host::GlobalObject* global = GlobalObject__create(nullptr, 15, true, false, nullptr);
        {
            JSC::VM& vm = global->vm();
            // The lock is held for this inner block only, so it is released before the global
            // object is destroyed.
            JSC::JSLockHolder lock(vm);
            auto set = [&](const char* name, JSC::JSValue value) { global->putDirect(vm, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(name)), value); };
            auto text = [&](const char* s) { return JSC::jsString(vm, WTF::String::fromLatin1(s)); };
            set("proto", Host::direntPrototype(global));
            // An empty list joins to '', which is falsy and becomes 'none'. If two tests matched
            // one type, both names would appear and the comparison would fail.
            eval_text(global, "globalThis.tests = ['isBlockDevice', 'isCharacterDevice', 'isDirectory', 'isFIFO', 'isFile', 'isSocket', 'isSymbolicLink'];"
                              "globalThis.answers = d => tests.filter(t => proto[t].call(d)).join() || 'none'");
            EXPECT_EQ(eval_text(global, "Object.keys(proto).join() + ' ' + proto.isFile.length + ' ' + Object.prototype.toString.call(proto)"),
                "isBlockDevice,isCharacterDevice,isDirectory,isFIFO,isFile,isSocket,isSymbolicLink 0 [object Dirent]");

            // Types 1 to 7 each match exactly one test; 0 and 8 lie just outside that range and
            // match none.
            struct Case {
                int32_t type;
                const char* answers;
            } cases[] = { { 1, "isFile" }, { 2, "isDirectory" }, { 3, "isSymbolicLink" }, { 4, "isFIFO" }, { 5, "isSocket" }, { 6, "isCharacterDevice" }, { 7, "isBlockDevice" }, { 0, "none" }, { 8, "none" } };
            for (const Case& c : cases) {
                set("entry", Host::createDirent(global, text("a.txt"), text("/tmp"), c.type, text("/tmp")));
                EXPECT_EQ(eval_text(global, "answers(entry)"), c.answers) << c.type;
            }
            // The type is not among the keys, so script cannot list it.
            EXPECT_EQ(eval_text(global, "Object.keys(entry).join() + ' ' + entry.name + ' ' + Object.prototype.toString.call(entry)"), "name,path,parentPath a.txt [object Dirent]");

            // Other objects are read through the private name; wrong receivers answer false.
            const JSC::Identifier& hidden = WebCore::JSVMClientData::from(vm)->builtinNames().typePrivateName();
            // jsDoubleNumber keeps 2.0 in the double encoding, where jsNumber would make it an
            // integer. A whole double still counts as type 2, but 2.5 is not truncated and the
            // text "2" is not converted.
            struct Slow {
                JSC::JSValue slot;
                const char* answers;
            } slow[] = {
                { JSC::jsDoubleNumber(2.0), "isDirectory" },
                { JSC::jsDoubleNumber(2.5), "none" },
                { text("2"), "none" },
                { JSC::jsDoubleNumber(-0.0), "none" },
                { JSC::jsUndefined(), "none" },
            };
            for (const Slow& c : slow) {
                // A plain object with the same prototype is no Dirent made by createDirent, so its
                // type has to be found by property lookup.
                JSC::JSObject* other = JSC::constructEmptyObject(global, Host::direntPrototype(global));
                other->putDirect(vm, hidden, c.slot);
                set("other", other);
                EXPECT_EQ(eval_text(global, "answers(other)"), c.answers);
            }
            EXPECT_EQ(eval_text(global, "answers({}) + ' ' + answers(null) + ' ' + answers(5)"), "none none none");
        }
        GlobalObject__destroy(global);
    });
    thread.join();
}

}  // namespace
}  // namespace kiv
