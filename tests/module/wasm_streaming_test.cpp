/*
 * Drives the streaming compiler object from script and checks what script can see: argument and
 * receiver errors, and how the promise ends. Each test runs in a host global where
 * install_compiler has placed the compiler as `c` and its promise as `p`; snippets go through
 * eval_text, which gives their result as text. A compiler takes a single ending, so the argument
 * checks share one that stays open until the last case, while the ending checks make a new one per
 * case.
 */
#include <gtest/gtest.h>

#include <JavaScriptCore/JSPromise.h>

#include "engine/global_object.h"
#include "module/builtins/wasm_streaming.h"
#include "../engine/host_global_test.h"

namespace kiv {
namespace {

using test::eval_text;

// Puts a new compiler for a new promise on the global object as `c` (its promise as `p`).
JSC::JSPromise* install_compiler(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto* promise = JSC::JSPromise::create(vm, global->promiseStructure());
    JSC::JSObject* compiler = builtins::create_wasm_streaming_compiler(global, promise);
    global->putDirect(vm, JSC::Identifier::fromString(vm, "c"_s), compiler);
    global->putDirect(vm, JSC::Identifier::fromString(vm, "p"_s), promise);
    return promise;
}

// Wraps `code` so that its result is a string either way: the error's name, code and message, or
// 'no error'. An error without a code shows "undefined" there, as the detached-buffer cases
// expect. The try block also scopes each `const b`, so cases run in the same global do not clash.
std::string thrown(const char* code)
{
    return std::string("try { ") + code + "; 'no error' } catch (e) { `${e.name} ${e.code}: ${e.message}` }";
}

TEST(WasmStreamingCompiler, ArgumentAndReceiverChecks)
{
    // The DataView at offset 4 of a 4-byte buffer is empty but valid, unlike the one whose buffer
    // shrinks to 2 bytes beneath it. The constructor case gives false because the prototype only
    // inherits Object's. Object.create(c) finds the methods through its prototype but is still
    // refused as a receiver.
    struct Case {
        std::string code;
        const char* result;
    } cases[] = {
        { "Object.prototype.toString.call(c)", "[object WasmStreamingCompiler]" },
        { "Object.keys(Object.getPrototypeOf(c)).length + ':' + ['addBytes', 'finalize', 'fail', 'cancel'].map((m) => c[m].length)", "0:1,0,1,0" },
        { "typeof Object.getPrototypeOf(c).constructor === 'function' && Object.getPrototypeOf(c).constructor !== Object", "false" },
        { "c.addBytes(new Uint8Array(0)); c.addBytes(new ArrayBuffer(0)); c.addBytes(new DataView(new ArrayBuffer(4), 4))", "undefined" },
        { "c.addBytes(new Float64Array(2)); c.addBytes(new ArrayBuffer(3, { maxByteLength: 8 }))", "undefined" },
        { thrown("c.addBytes('bytes')"), "TypeError ERR_INVALID_ARG_TYPE: chunk must be an ArrayBufferView or an ArrayBuffer" },
        { thrown("c.addBytes({ byteLength: 1 })"), "TypeError ERR_INVALID_ARG_TYPE: chunk must be an ArrayBufferView or an ArrayBuffer" },
        { thrown("c.addBytes()"), "TypeError ERR_INVALID_ARG_TYPE: chunk must be an ArrayBufferView or an ArrayBuffer" },
        { thrown("const b = new ArrayBuffer(8); const v = new Uint8Array(b); b.transfer(); c.addBytes(v)"),
            "TypeError undefined: Underlying ArrayBuffer has been detached from the view or out-of-bounds" },
        { thrown("const b = new ArrayBuffer(8); b.transfer(); c.addBytes(b)"),
            "TypeError undefined: Underlying ArrayBuffer has been detached from the view or out-of-bounds" },
        { thrown("const b = new ArrayBuffer(8, { maxByteLength: 8 }); const v = new DataView(b, 4, 4); b.resize(2); c.addBytes(v)"),
            "TypeError undefined: Underlying ArrayBuffer has been detached from the view or out-of-bounds" },
        { thrown("c.addBytes.call({}, new Uint8Array(1))"),
            "TypeError ERR_INVALID_THIS: Can only call WasmStreamingCompiler.addBytes on instances of WasmStreamingCompiler" },
        { thrown("c.cancel.call(Object.create(c))"),
            "TypeError ERR_INVALID_THIS: Can only call WasmStreamingCompiler.cancel on instances of WasmStreamingCompiler" },
    };
    test::with_host_global([&](Host::GlobalObject* global) {
        install_compiler(global);
        for (const Case& c : cases)
            EXPECT_EQ(eval_text(global, c.code), c.result) << c.code;
        // Must come last: calls after an ending are ignored, so an earlier cancel would spoil the
        // checks that follow it.
        eval_text(global, "c.cancel()");
    });
}

// The engine's compiler takes one ending; every call after it is ignored instead of reaching it.
TEST(WasmStreamingCompiler, OnlyTheFirstEndingCounts)
{
    // `calls` starts with the ending that counts; the later calls would change status or reason if
    // they got through. Cancelling settles nothing, so that promise stays pending and its reason
    // is not looked at.
    struct Case {
        const char* name;
        const char* calls;
        JSC::JSPromise::Status status;
        const char* reason;
    } cases[] = {
        { "fail, then everything", "c.fail(new RangeError('first')); c.fail(2); c.finalize(); c.cancel(); c.addBytes(new Uint8Array(1))",
            JSC::JSPromise::Status::Rejected, "RangeError: first" },
        { "fail without a value", "c.fail(); c.fail(1)", JSC::JSPromise::Status::Rejected, "undefined" },
        { "finalize of no bytes, twice", "c.finalize(); c.finalize(); c.fail(1)", JSC::JSPromise::Status::Rejected, "CompileError" },
        { "cancel, twice", "c.cancel(); c.cancel(); c.finalize(); c.fail(1)", JSC::JSPromise::Status::Pending, "" },
    };
    for (const Case& c : cases) {
        // An ending cannot be undone, so each case needs a fresh global with its own compiler and
        // promise.
        test::with_host_global([&](Host::GlobalObject* global) {
            JSC::JSPromise* promise = install_compiler(global);
            EXPECT_EQ(eval_text(global, c.calls), "undefined") << c.name;
            EXPECT_EQ(promise->status(global->vm()), c.status) << c.name;
            if (c.status == JSC::JSPromise::Status::Rejected) {
                eval_text(global, "p.catch((e) => globalThis.r = e)");
                // The catch handler runs as a microtask; without draining, `r` would not be set
                // when the next line reads it.
                global->vm().drainMicrotasks();
                // A CompileError is reduced to its name, so the test does not depend on the
                // engine's message. Other reasons are compared as strings, which turns the missing
                // value of fail() into "undefined".
                EXPECT_EQ(eval_text(global, "r instanceof WebAssembly.CompileError ? 'CompileError' : String(r)"), c.reason) << c.name;
            }
        });
    }
}

}  // namespace
}  // namespace kiv
