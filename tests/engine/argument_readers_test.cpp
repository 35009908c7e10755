/*
 * Exercises the readers that turn script values into native arguments: optional properties, strict
 * booleans, bounded integers and text-or-bytes. A source string is evaluated to a script value,
 * passed to a reader, and the result compared. Property readers answer in two layers: the outer
 * one has no value when the read threw, the inner one has none when the property counts as absent.
 * A refusal also leaves an exception pending on the global, which the tests take off and inspect
 * before they evaluate more script.
 */
#include "engine/argument_readers.h"

#include "engine_fixture.h"

namespace kiv {
namespace {

class ArgumentReadersTest : public test::EngineTest {
protected:
    // The message of the error thrown, after checking its code.
    std::string thrown_message(std::string_view code)
    {
        JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
        EXPECT_NE(exception, nullptr);
        // EXPECT_NE records a failure but does not stop, and ASSERT macros cannot be used in a
        // function that returns a value, so this return keeps a null exception from being
        // dereferenced.
        if (!exception)
            return {};
        EncodedJSValue error = Exception__value(exception);
        JSC::JSObject* object = bridge::decode(error).getObject();
        EXPECT_EQ(text_of(bridge::encode(object->get(global, JSC::Identifier::fromString(vm(), "code"_s)))), code);
        return text_of(bridge::encode(object->get(global, vm().propertyNames->message)));
    }
};

TEST_F(ArgumentReadersTest, GetTreatsNullUndefinedMissingAndEmptyStringAsAbsent)
{
    EncodedJSValue options = eval_ok("({ a: null, b: undefined, c: '', d: 0, e: false, f: 'x' })");
    // Nothing is thrown for these names, so the outer result has a value and only the inner one is
    // empty.
    for (std::string_view name : {"a", "b", "c", "missing"}) {
        auto result = JSValue::get(options, global, name);
        ASSERT_TRUE(result.has_value()) << name;
        EXPECT_FALSE(result->has_value()) << name;
    }
    // 0 and false are falsy in script but still present, so absence cannot be decided by
    // truthiness.
    EXPECT_EQ(JSValue::get(options, global, "d")->value(), js_value::from_int32(0));
    EXPECT_EQ(JSValue::get(options, global, "e")->value(), js_value::false_value);
    EXPECT_EQ(text_of(JSValue::get(options, global, "f")->value()), "x");
}

TEST_F(ArgumentReadersTest, GetPropagatesAThrowingGetter)
{
    EncodedJSValue options = eval_ok("({ get fd() { throw new Error('boom') } })");
    // The reader reports only that something was thrown; the error itself stays pending on the
    // global, where the lines below pick it up.
    auto result = JSValue::get_fd(options, global);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), JsError::Thrown);
    JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(text_of(Exception__value(exception)), "Error: boom");
}

TEST_F(ArgumentReadersTest, BooleanStrict)
{
    EXPECT_EQ(JSValue::get_boolean_strict(eval_ok("({ flag: true })"), global, "flag")->value(), true);
    EXPECT_EQ(JSValue::get_boolean_strict(eval_ok("({ flag: false })"), global, "flag")->value(), false);
    for (std::string_view source : {"({})", "({ flag: undefined })"}) {
        auto result = JSValue::get_boolean_strict(eval_ok(source), global, "flag");
        ASSERT_TRUE(result.has_value()) << source;
        EXPECT_FALSE(result->has_value()) << source;
    }
    struct Case {
        std::string_view source;
        std::string_view received;
    };
    // Unlike the plain get, null is refused here instead of counting as absent. It is reported as
    // "object", as typeof would, while an array gets its own word. Neither 1 nor 'yes' is coerced
    // to true.
    for (Case c : {Case {"({ flag: null })", "object"}, Case {"({ flag: [] })", "array"}, Case {"({ flag: 1 })", "number"}, Case {"({ flag: 'yes' })", "string"}}) {
        auto result = JSValue::get_boolean_strict(eval_ok(c.source), global, "flag");
        ASSERT_FALSE(result.has_value()) << c.source;
        EXPECT_EQ(thrown_message("ERR_INVALID_ARG_TYPE"), "The \"flag\" property must be of type boolean, got " + std::string(c.received)) << c.source;
    }
}

TEST_F(ArgumentReadersTest, IntegerRangeAcceptsIntegersWithinTheBounds)
{
    // The upper bound is 2^53 - 1 = 9007199254740991, the largest integer up to which a script
    // number holds every integer exactly.
    IntegerRange timeout {"timeout", 0, (__int128(1) << 53) - 1, false};
    // Undefined and NaN are not refused: both read as 0.
    EXPECT_EQ(JSGlobalObject::validate_integer_range(global, js_value::undefined, timeout).value(), 0u);
    EXPECT_EQ(JSGlobalObject::validate_integer_range(global, eval_ok("NaN"), timeout).value(), 0u);
    EXPECT_EQ(JSGlobalObject::validate_integer_range(global, eval_ok("250"), timeout).value(), 250u);
    // 2 ** 40 = 1099511627776 does not fit in 32 bits, so this fails if the value is narrowed on
    // the way.
    EXPECT_EQ(JSGlobalObject::validate_integer_range(global, eval_ok("2 ** 40"), timeout).value(), uint64_t(1) << 40);
    EXPECT_EQ(JSGlobalObject::validate_integer_range(global, eval_ok("2 ** 53 - 1"), timeout).value(), (uint64_t(1) << 53) - 1);

    // With the last field true, 0 and -0 pass as 0 although the minimum is 1. The message for 101
    // still names 1 as the lower bound.
    IntegerRange positive {"size", 1, 100, true};
    EXPECT_EQ(JSGlobalObject::validate_integer_range(global, eval_ok("0"), positive).value(), 0u);
    EXPECT_EQ(JSGlobalObject::validate_integer_range(global, eval_ok("-0"), positive).value(), 0u);
    EXPECT_FALSE(JSGlobalObject::validate_integer_range(global, eval_ok("101"), positive).has_value());
    EXPECT_EQ(thrown_message("ERR_OUT_OF_RANGE"), "The value of \"size\" is out of range. It must be >= 1 and <= 100. Received 101");
}

TEST_F(ArgumentReadersTest, IntegerRangeRefusals)
{
    IntegerRange timeout {"timeout", 0, (__int128(1) << 53) - 1, false};
    struct Case {
        std::string_view source;
        std::string_view code;
        std::string_view message;
    };
    // A fraction is a type error, not a range error, and the string '5' is not converted. 2 ** 53
    // is one past the maximum. Infinity is out of range, whereas NaN is accepted as 0.
    for (Case c : {
             Case {"1.5", "ERR_INVALID_ARG_TYPE", "The \"timeout\" property must be of type integer. Received number"},
             Case {"'5'", "ERR_INVALID_ARG_TYPE", "The \"timeout\" property must be of type number. Received string"},
             Case {"-1", "ERR_OUT_OF_RANGE", "The value of \"timeout\" is out of range. It must be >= 0 and <= 9007199254740991. Received -1"},
             Case {"2 ** 53", "ERR_OUT_OF_RANGE", "The value of \"timeout\" is out of range. It must be >= 0 and <= 9007199254740991. Received 9007199254740992"},
             Case {"Infinity", "ERR_OUT_OF_RANGE", "The value of \"timeout\" is out of range. It must be >= 0 and <= 9007199254740991. Received Infinity"},
         }) {
        auto result = JSGlobalObject::validate_integer_range(global, eval_ok(c.source), timeout);
        ASSERT_FALSE(result.has_value()) << c.source;
        EXPECT_EQ(result.error(), JsError::Thrown);
        EXPECT_EQ(thrown_message(c.code), c.message) << c.source;
    }
}

TEST_F(ArgumentReadersTest, TextOrBytesArguments)
{
    struct Case {
        std::string_view source;
        BlobOrStringOrBuffer::Read read;
        std::string_view bytes;
    };
    // The sync and async readings must agree on every case.
    for (bool is_async : {false, true}) {
        // 104 and 105 are the character codes of "hi". An object or number that is neither text
        // nor bytes is Absent rather than an error, so no exception may be pending afterwards.
        for (Case c : {Case {"'text'", BlobOrStringOrBuffer::Read::Value, "text"}, Case {"new String('boxed')", BlobOrStringOrBuffer::Read::Value, "boxed"},
                 Case {"new Uint8Array([104, 105])", BlobOrStringOrBuffer::Read::Value, "hi"}, Case {"({})", BlobOrStringOrBuffer::Read::Absent, ""},
                 Case {"5", BlobOrStringOrBuffer::Read::Absent, ""}}) {
            BlobOrStringOrBuffer argument;
            EXPECT_EQ(BlobOrStringOrBuffer::from_js(&argument, global, eval_ok(c.source), true, is_async), c.read) << c.source;
            EXPECT_FALSE(JSGlobalObject__hasException(global)) << c.source;
            if (c.read == BlobOrStringOrBuffer::Read::Value)
                EXPECT_EQ(argument.string_or_buffer.bytes(), c.bytes) << c.source;
            // Dropped after an Absent read too, so the argument must be in a droppable state
            // whatever the outcome.
            argument.drop();
        }
    }
}

}  // namespace
}  // namespace kiv
