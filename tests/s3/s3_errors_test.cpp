/*
 * Checks what script sees of the errors made by S3Error__toErrorInstance. A global object is
 * created on a thread of its own, three errors are stored on it as globals, and small JavaScript
 * expressions are evaluated against them and compared as text.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/vm_setup.h"
#include "../engine/host_global_test.h"
#include "s3/script/s3_errors.h"

namespace kiv {
namespace {

using test::eval_text;

TEST(S3Errors, CodeAndPathWithTheirAttributesOnASharedPrototype)
{
    std::thread thread([] {
        Host::GlobalObject* global = GlobalObject__create(nullptr, 15, true, false, nullptr);
        {
            // This scope ends before GlobalObject__destroy, so the lock is released while the VM
            // still exists.
            JSC::VM& vm = global->vm();
            JSC::JSLockHolder lock(vm);
            auto set = [&](const char* name, EncodedJSValue value) { global->putDirect(vm, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(name)), bridge::decode(value)); };
            // The fields are code, message and path, in that order; the three records cover a
            // message alone, all fields, and none.
            S3ErrorRecord bare { KivString::empty(), KivString::static_latin1("Access denied"), KivString::empty() };
            S3ErrorRecord full { KivString::static_latin1("NoSuchKey"), KivString::static_latin1("The key does not exist"), KivString::static_latin1("bucket/a.txt") };
            S3ErrorRecord silent { KivString::empty(), KivString::empty(), KivString::empty() };
            set("bare", S3Error__toErrorInstance(&bare, global));
            set("full", S3Error__toErrorInstance(&full, global));
            set("silent", S3Error__toErrorInstance(&silent, global));
            // Rows share the same three errors, so order matters: the delete row strips the own
            // name from `full`, after which "Error" shows through, and must follow the
            // String(full) row. Code and path survive deletion, only path is enumerable, and empty
            // ones are not defined at all.
            struct Case {
                const char* source;
                const char* expected;
            } cases[] = {
                { "Object.keys(bare).length + ' ' + bare.name + ' ' + (bare instanceof Error) + ' ' + bare.message", "0 S3Error true Access denied" },
                { "String(full)", "S3Error: The key does not exist" },
                { "full.code + ' ' + full.path + ' ' + Object.keys(full).join()", "NoSuchKey bucket/a.txt path" },
                { "[delete full.code, delete full.path, delete full.name].join() + ' ' + full.code + ' ' + full.path + ' ' + full.name", "false,false,true NoSuchKey bucket/a.txt Error" },
                { "'code' in bare || 'path' in bare", "false" },
                { "silent.message === '' && silent.name", "S3Error" },
                { "const p = Object.getPrototypeOf(bare); (p === Object.getPrototypeOf(full)) + ' ' + (p !== Error.prototype) + ' ' + (Object.getPrototypeOf(p) === Error.prototype)", "true true true" },
            };
            for (const Case& c : cases)
                EXPECT_EQ(eval_text(global, c.source), c.expected) << c.source;
        }
        GlobalObject__destroy(global);
    });
    thread.join();
}

}  // namespace
}  // namespace kiv
