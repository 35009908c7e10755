/*
 * Builds JavaScript errors from native records, values and texts, then inspects them from script.
 * Each error is stored as the global `e`, and a short script reads it back as text, so the checks
 * cover what script can observe: the class, the message, which keys are enumerable and in which
 * order. The system errors start from a SystemError filled by hand, except for one that SysError
 * derives from an errno.
 */
#include "engine_fixture.h"

#include <cerrno>

#include "engine/error_objects.h"
#include "sys/sys_error.h"

namespace kiv {
namespace {

using test::EngineTest;

class ErrorObjectsTest : public EngineTest {
protected:
    // Runs a script function over the value: `f` receives it as `e`.
    std::string with(EncodedJSValue value, std::string_view body)
    {
        // Each call overwrites e, so the body sees only the current value. The result is the
        // body's last expression as text: a passed boolean check reads "true".
        JSC::JSObject* g = global;
        g->putDirect(vm(), JSC::Identifier::fromString(vm(), "e"_s), bridge::decode(value));
        return text_of(eval_ok(body));
    }
};

TEST_F(ErrorObjectsTest, SystemErrorFromTheSystemLayerRecord)
{
    SystemError record;
    record.errnum = -2;
    record.code = "ENOENT";
    record.message = "ENOENT: no such file or directory, open 'missing.txt'";
    record.path = "missing.txt";
    record.syscall = "open";
    // -1 stands for no descriptor, so fd is missing from the keys below. 0 is a valid descriptor
    // and is listed for the second error.
    record.fd = -1;
    EncodedJSValue error = SystemError__toErrorInstance(&record, global);
    EXPECT_EQ(with(error, "Object.keys(e).join()"), "code,path,syscall,errno");
    EXPECT_EQ(with(error, "e.errno"), "-2");
    EXPECT_EQ(with(error, "e instanceof Error && e.name"), "Error");
    EXPECT_EQ(with(error, "e.message"), "ENOENT: no such file or directory, open 'missing.txt'");
    // Both deletes must be refused, which sloppy-mode script does silently for a property that is
    // not configurable. Had they worked, the sum would read "undefinedundefined".
    EXPECT_EQ(with(error, "delete e.code; delete e.errno; e.code + e.errno"), "ENOENT-2");

    record.fd = 0;
    record.dest = "b\xC3\xA9";
    record.hostname = "localhost";
    EncodedJSValue second = SystemError__toErrorInstance(&record, global);
    EXPECT_EQ(with(second, "Object.keys(e).join()"), "code,path,dest,fd,syscall,hostname,errno");
    // The UTF-8 bytes C3 A9 must become one character. && passes e.fd on only if they did, so "0"
    // confirms both values.
    EXPECT_EQ(with(second, "e.dest === 'b\\u00e9' && e.fd"), "0");
    // Built from a failed call of the system layer.
    SystemError from_sys = SysError::from_errno(EACCES, SyscallTag::open, 7).to_system_error();
    // The errno goes in positive and reaches script negated, as in Node: EACCES is 13, so e.errno
    // is -13.
    EXPECT_EQ(with(SystemError__toErrorInstance(&from_sys, global), "[e.code, e.errno, e.syscall, e.fd].join()"), "EACCES,-13,open,7");
}

TEST_F(ErrorObjectsTest, SystemErrorForSyscall)
{
    SystemError record;
    record.errnum = -1;
    record.code = "EPERM";
    record.message = "operation not permitted";
    record.syscall = "uv_os_gethostname";
    EncodedJSValue error = SystemError__createForSyscall(&record, global);
    EXPECT_EQ(with(error, "e.message"), "A system error occurred: uv_os_gethostname returned EPERM (operation not permitted)");
    // The record's own code and message move to info, since the outer error has a code and a
    // composed message of its own.
    EXPECT_EQ(with(error, "[e.name, e.code, e.info.code, e.info.message, e.info.errno].join()"),
              "SystemError,ERR_SYSTEM_ERROR,EPERM,operation not permitted,-1");
    // code is readable but not listed, so here it is not an enumerable own property, unlike in the
    // plain system error.
    EXPECT_EQ(with(error, "Object.keys(e).join()"), "info,syscall,errno");
}

TEST_F(ErrorObjectsTest, AggregateErrors)
{
    HostString message = HostString::latin1("several");
    EncodedJSValue none = JSGlobalObject__createAggregateError(global, nullptr, 0, &message);
    // A null pointer with a count of 0 is accepted and still gives a real, empty errors array.
    EXPECT_EQ(with(none, "e instanceof AggregateError && Array.isArray(e.errors) && e.errors.length"), "0");
    EncodedJSValue values[2] = {js_value::from_int32(1), eval_ok("new Error('x')")};
    EncodedJSValue two = JSGlobalObject__createAggregateError(global, values, 2, &message);
    // The final 0 shows that errors and message are not enumerable.
    EXPECT_EQ(with(two, "e.message + ':' + e.errors.length + ':' + Object.keys(e).length"), "several:2:0");
    KivString text = KivString::static_latin1("with cause");
    EncodedJSValue with_array = JSGlobalObject__createAggregateErrorWithArray(global, eval_ok("[3]"), &text, js_value::from_int32(9));
    EXPECT_EQ(with(with_array, "e.message + ':' + e.errors[0] + ':' + e.cause"), "with cause:3:9");
}

TEST_F(ErrorObjectsTest, ErrorsFromHostText)
{
    // The same four characters arrive as five UTF-8 bytes here and as four Latin-1 bytes below;
    // both must give the same message.
    HostString utf8 = HostString::utf8("caf\xC3\xA9");
    EXPECT_EQ(with(HostString__toErrorInstance(&utf8, global), "e.message === 'caf\\u00e9'"), "true");
    HostString latin1 = HostString::latin1("caf\xE9");
    EXPECT_EQ(with(HostString__toTypeErrorInstance(&latin1, global), "e instanceof TypeError && e.message === 'caf\\u00e9'"), "true");
    EXPECT_EQ(with(HostString__toRangeErrorInstance(&latin1, global), "e instanceof RangeError"), "true");
    EXPECT_EQ(with(HostString__toSyntaxErrorInstance(&latin1, global), "e instanceof SyntaxError"), "true");
    KivString message = KivString::static_latin1("bad value");
    EncodedJSValue coded = JSGlobalObject__createErrorWithCode(global, ErrorKind::TypeError, "ERR_INVALID_ARG_VALUE", &message);
    EXPECT_EQ(with(coded, "e instanceof TypeError && e.code + ': ' + e.message"), "ERR_INVALID_ARG_VALUE: bad value");
}

}  // namespace
}  // namespace kiv
