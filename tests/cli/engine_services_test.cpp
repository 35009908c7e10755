/*
 * Built only with the engine, these tests run native helpers against a live script global. Inputs
 * are made by evaluating script source, handed to the helpers as encoded values, and the results
 * are read back through script or as the text of the thrown error. They cover key comparison, the
 * settling of a write's promise, and the reading of options with their errors.
 */
#if KIV_HAVE_ENGINE

#include "engine/engine_pch.h"

#include "../engine/error_test_fixture.h"

#include "node/crypto/csrf_options.h"
#include "engine/script_callbacks.h"
#include "engine/promises.h"

namespace kiv {
namespace {

class EngineServicesTest : public test::RuntimeGlobalTest {};

TEST_F(EngineServicesTest, KeySearchMarksEqualKeys)
{
    struct Case {
        const char* visited;
        const char* wanted;
        bool found;
    };
    // Strings compare by content and numbers by value, with no conversion between types, so '1'
    // does not match 1. Two object literals are different objects and do not match.
    const Case cases[] = {
        { "'a'", "'a'", true },
        { "'a'", "['a'].join('')", true },
        { "1", "1.0", true },
        { "0", "-0", true },
        { "10n", "BigInt(10)", true },
        { "'1'", "1", false },
        // The same encoded word counts before === does.
        { "NaN", "NaN", true },
        { "({})", "({})", false },
    };
    for (const Case& c : cases) {
        bool found = false;
        KeySearch search { global, eval_ok(c.wanted), &found };
        // The return value and the flag behind the pointer must agree. The flag starts as false
        // for each case, so a true can only come from this visit.
        bool equal = KeySearch::visit(&search, global, eval_ok(c.visited));
        EXPECT_EQ(found, c.found) << c.visited << " vs " << c.wanted;
        EXPECT_EQ(equal, c.found) << c.visited << " vs " << c.wanted;
    }
    // The very same object value.
    bool found = false;
    EncodedJSValue object = eval_ok("({})");
    KeySearch search { global, object, &found };
    KeySearch::visit(&search, global, object);
    EXPECT_TRUE(found);
}

TEST_F(EngineServicesTest, WriteCompletionSettlesThePromise)
{
    // The sizes are zero, 2147483648, which is one more than a signed 32-bit integer holds, and
    // the largest integer that a script number holds safely. All must arrive as plain numbers, for
    // example "2147483648number" in the check below.
    for (uint64_t written : { uint64_t(0), uint64_t(1) << 31, uint64_t(9007199254740991) }) {
        JSC::JSPromise* promise = JSPromise__create(global);
        // The holder is made with new, settled once and not touched again by the test.
        auto* holder = new WritePromiseHolder { Strong(global, bridge::encode(promise)), global };
        EXPECT_TRUE(WritePromiseHolder::settle(holder, written));
        ASSERT_EQ(JSPromise__status(promise), PromiseStatus::Fulfilled);
        set("r", bridge::decode(JSPromise__result(promise)));
        EXPECT_EQ(text_of(eval_ok("String(r) + typeof r")), std::to_string(written) + "number");
    }
    JSC::JSPromise* promise = JSPromise__create(global);
    // Marked before the rejection, so the engine does not report it as unhandled.
    JSPromise__markHandled(promise);
    auto* holder = new WritePromiseHolder { Strong(global, bridge::encode(promise)), global };
    SystemError failure;
    // The number is the negated errno and reaches the script unchanged as e.errno.
    failure.errnum = -2;
    failure.code = "ENOENT";
    failure.syscall = "open";
    failure.path = "/nope/x";
    failure.message = "ENOENT: no such file or directory, open '/nope/x'";
    EXPECT_TRUE(WritePromiseHolder::settle(holder, failure));
    ASSERT_EQ(JSPromise__status(promise), PromiseStatus::Rejected);
    set("e", bridge::decode(JSPromise__result(promise)));
    EXPECT_EQ(text_of(eval_ok("[e instanceof Error, e.code, e.syscall, e.path, e.errno].join('|')")), "true|ENOENT|open|/nope/x|-2");
}

TEST_F(EngineServicesTest, CsrfOptionReaders)
{
    // "big" is 2 to the 53rd minus 1, the upper limit, and "over" is the next integer.
    EncodedJSValue options = eval_ok("({ zero: 0, big: 9007199254740991, half: 1.5, negative: -1, over: 9007199254740992, "
                                     "text: '5', none: null, secret: 'héllo', boxed: new String('s'), number: 3 })");
    struct IntegerCase {
        const char* name;
        std::optional<uint64_t> value;
        const char* thrown; // empty: no throw
    };
    // A missing property is no error and gives no value, while null is a wrong type here. A number
    // outside the range or with a fraction gives a plain Error, not a TypeError.
    const IntegerCase integers[] = {
        { "zero", 0, "" },
        { "big", 9007199254740991ull, "" },
        { "missing", std::nullopt, "" },
        { "half", std::nullopt, "Object|Error||half must be an integer between 0 and 9007199254740991" },
        { "negative", std::nullopt, "Object|Error||negative must be an integer between 0 and 9007199254740991" },
        { "over", std::nullopt, "Object|Error||over must be an integer between 0 and 9007199254740991" },
        { "text", std::nullopt, "TypeError|ERR_INVALID_ARG_TYPE" },
        { "none", std::nullopt, "TypeError|ERR_INVALID_ARG_TYPE" },
    };
    for (const IntegerCase& c : integers) {
        // The value is empty both for a missing option and for a failed read, so callers need the
        // failed flag to tell them apart.
        auto read = csrf_options::read_integer(options, global, c.name);
        EXPECT_EQ(read.failed, *c.thrown != 0) << c.name;
        EXPECT_EQ(read.value, c.value) << c.name;
        if (*c.thrown) {
            std::string error = thrown();
            EXPECT_NE(error.find(c.thrown), std::string::npos) << c.name << ": " << error;
        }
    }
    struct StringCase {
        const char* name;
        std::optional<std::string_view> value;
        bool throws;
    };
    // Unlike the integer reader, this one treats null like a missing option. A String object is
    // accepted, and the text arrives as UTF-8, with two bytes for the accented letter.
    const StringCase strings[] = {
        { "secret", "h\xc3\xa9llo", false },
        { "boxed", "s", false },
        { "none", std::nullopt, false },
        { "missing", std::nullopt, false },
        { "number", std::nullopt, true },
    };
    for (const StringCase& c : strings) {
        auto read = csrf_options::read_string(options, global, c.name);
        EXPECT_EQ(read.failed, c.throws) << c.name;
        // This must stop the test on a mismatch, because the next check dereferences the value.
        ASSERT_EQ(read.value.has_value(), c.value.has_value()) << c.name;
        if (c.value)
            EXPECT_EQ(read.value->view(), *c.value) << c.name;
        if (c.throws) {
            std::string error = thrown();
            // The option name is written into the expected text because "number" is the one case
            // that throws.
            EXPECT_NE(error.find("ERR_INVALID_ARG_TYPE|The \"number\" argument must be of type string. Received"), std::string::npos) << error;
        }
    }
    EXPECT_EQ(csrf_options::read_algorithm(global, eval_ok("'SHA256'")), csrf_options::read_algorithm(global, eval_ok("'sha256'")));
    EXPECT_EQ(csrf_options::read_algorithm(global, eval_ok("'sha256'")), uint8_t(8));
    // There are three outcomes: an id for a known name in either case of letters, no_algorithm for
    // an unknown name, and an empty optional when turning the value into a string throws.
    EXPECT_EQ(csrf_options::read_algorithm(global, eval_ok("'whirlpool'")), csrf_options::no_algorithm);
    EXPECT_FALSE(csrf_options::read_algorithm(global, eval_ok("({ toString() { throw new Error('no') } })")).has_value());
    EXPECT_NE(thrown().find("no"), std::string::npos);
}

}
}

#endif
