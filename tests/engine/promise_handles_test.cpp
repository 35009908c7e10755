/*
 * Checks how raw bytes and engine strings become script values, and how a native producer settles
 * a promise. Byte inputs are handed over in heap buffers that the conversion consumes, so each
 * helper makes a new copy per call. Parse failures come back as error values with no exception
 * pending. Producers report through std::expected, and AnyPromise::wrap turns the outcome into a
 * fulfilled or rejected promise, except for termination, which it returns to its caller.
 */
#include "engine/promise_handles.h"

#include <cstring>
#include <string>

#include <mimalloc.h>

#include "engine_fixture.h"
#include "engine/byte_views.h"
#include "engine/promises.h"

namespace kiv {
namespace {

using namespace std::literals;

class PromiseHandlesTest : public test::EngineTest {
protected:
    static uint8_t* owned_copy(std::string_view bytes)
    {
        // The buffer's ownership passes to the code under test, so it comes from mimalloc and is
        // not freed here. Asking for at least one byte gives empty input a real allocation too.
        auto* buffer = static_cast<uint8_t*>(mi_malloc(bytes.size() ? bytes.size() : 1));
        memcpy(buffer, bytes.data(), bytes.size());
        return buffer;
    }

    EncodedJSValue text(std::string_view bytes, BlobBytes::AsciiHint hint = BlobBytes::AsciiHint::Unknown)
    {
        BlobBytes input {owned_copy(bytes), bytes.size(), hint};
        EncodedJSValue result = Blob::text_from_bytes(&input, global);
        EXPECT_EQ(input.bytes, nullptr);  // consumed
        return result;
    }

    EncodedJSValue json(std::string_view bytes)
    {
        BlobBytes input {owned_copy(bytes), bytes.size(), BlobBytes::AsciiHint::Unknown};
        return Blob::json_from_bytes(&input, global);
    }

    // Copies one UTF-16 code unit at a time, so comparisons do not depend on whether the engine
    // stored the string with 8 or 16 bits per character.
    std::u16string units_of(EncodedJSValue value)
    {
        WTF::String s = bridge::decode(value).toWTFString(global);
        std::u16string out;
        for (unsigned i = 0; i < s.length(); ++i)
            out.push_back(s[i]);
        return out;
    }

    // Copies the bytes out through the view record, using an explicit length so that zero bytes
    // survive.
    std::string bytes_of(EncodedJSValue value)
    {
        ArrayBufferViewRecord record;
        EXPECT_TRUE(JSValue__asArrayBuffer(value, global, &record));
        return std::string(reinterpret_cast<const char*>(record.ptr), record.byte_len);
    }
};

TEST_F(PromiseHandlesTest, TextWithByteOrderMarks)
{
    EXPECT_EQ(units_of(text("\xEF\xBB\xBFhi")), u"hi");
    // The sv suffix keeps the embedded and trailing zero bytes, which a plain C string would cut
    // off. After the FF FE mark, each pair is one little-endian unit: 68 00 is h and 69 00 is i.
    EXPECT_EQ(units_of(text("\xFF\xFEh\0i\0"sv)), u"hi");
    // A single byte after the mark is half a unit and is dropped, leaving an empty string. The
    // literal is split because A is a hex digit and would extend the escape.
    EXPECT_EQ(units_of(text("\xFF\xFE" "A")), u"");
    EXPECT_EQ(units_of(text("\xEF\xBB\xBF")), u"");
    EXPECT_EQ(units_of(text("")), u"");
    EXPECT_EQ(units_of(text("\xFF\xFE\xE9\0"sv)), u"\u00e9");
    EXPECT_EQ(units_of(text("caf\xC3\xA9")), u"caf\u00e9");
    EXPECT_EQ(units_of(text("bad \xFF")), u"bad \uFFFD");
    // An all-ASCII hint reads the bytes as Latin-1, as they stand.
    EXPECT_EQ(units_of(text("\xC3\xA9", BlobBytes::AsciiHint::AllAscii)), u"\u00c3\u00a9");
}

TEST_F(PromiseHandlesTest, Json)
{
    // A lone byte order mark counts as empty input. The SyntaxError is the returned value, not a
    // thrown exception, so callers have to inspect the result.
    for (std::string_view empty : {""sv, "\xEF\xBB\xBF"sv}) {
        EncodedJSValue error = json(empty);
        EXPECT_FALSE(JSGlobalObject__hasException(global));
        EXPECT_EQ(text_of(error), "SyntaxError: Unexpected end of JSON input");
    }
    EncodedJSValue parsed = json("\xEF\xBB\xBF{\"k\":\"\xC3\xA9\"}");
    EXPECT_EQ(units_of(bridge::encode(bridge::decode(parsed).get(global, JSC::Identifier::fromString(vm(), "k"_s)))), u"\u00e9");
    // In \0001 the octal escape ends after three digits, so the bytes are a zero followed by the
    // digit 1. The input is [1] in little-endian UTF-16, and the array's text is "1".
    EXPECT_EQ(text_of(json("\xFF\xFE[\0001\0]\0"sv)), "1");
    EncodedJSValue bad = json("{oops");
    EXPECT_FALSE(JSGlobalObject__hasException(global));
    EXPECT_TRUE(JSC::jsDynamicCast<JSC::ErrorInstance*>(bridge::decode(bad)));
}

TEST_F(PromiseHandlesTest, OwnedBytesAreAdopted)
{
    uint8_t* buffer = owned_copy("abc");
    AnyBlob blob = AnyBlob::owned(buffer, 3);
    auto value = blob.to_array_buffer(global);
    ASSERT_TRUE(value.has_value());
    // Conversion moves the bytes out and leaves the blob empty, so the buffer has one owner, the
    // new ArrayBuffer.
    EXPECT_EQ(blob.tag, AnyBlob::Tag::Empty);
    ArrayBufferViewRecord record;
    ASSERT_TRUE(JSValue__asArrayBuffer(*value, global, &record));
    EXPECT_EQ(record.ptr, buffer);  // not copied
    EXPECT_EQ(record.byte_len, 3u);

    AnyBlob empty = AnyBlob::owned(owned_copy(""), 0);
    auto bytes = empty.to_uint8_array(global);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(text_of(*bytes), "");
}

// The accented letter is one code unit in the engine string but must come out as the two UTF-8
// bytes C3 A9. The ASCII case reads back as the decimal byte values joined by commas, which is how
// a Uint8Array turns into text.
TEST_F(PromiseHandlesTest, EngineStringsBecomeUtf8Bytes)
{
    WTF::String accented = WTF::String::fromUTF8("\xC3\xA9");
    AnyBlob blob = AnyBlob::engine_string(accented.impl());
    auto value = blob.to_array_buffer(global);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(bytes_of(*value), "\xC3\xA9");

    WTF::String ascii("plain"_s);
    AnyBlob plain = AnyBlob::engine_string(ascii.impl());
    auto array = plain.to_uint8_array(global);
    ASSERT_TRUE(array.has_value());
    EXPECT_EQ(text_of(*array), "112,108,97,105,110");
}

std::expected<EncodedJSValue, JsError> produce_number(void* input, JSC::JSGlobalObject*) { return js_value::from_int32(*static_cast<int*>(input)); }
// Reports failure by code alone, with no exception pending, so wrap has to build the error object
// itself.
std::expected<EncodedJSValue, JsError> produce_oom(void*, JSC::JSGlobalObject*) { return std::unexpected(JsError::OutOfMemory); }
std::expected<EncodedJSValue, JsError> produce_error(void*, JSC::JSGlobalObject* global)
{
    return JSGlobalObject::create_type_error(global, "refused");
}

TEST_F(PromiseHandlesTest, WrapSettlesFromTheProducer)
{
    int input = 42;
    AnyPromise fulfilled {AnyPromise::Kind::Normal, JSPromise__create(global)};
    AnyPromise::Producer number {&input, produce_number};
    ASSERT_TRUE(fulfilled.wrap(global, number).has_value());
    EXPECT_EQ(JSPromise__status(fulfilled.promise), PromiseStatus::Fulfilled);
    EXPECT_EQ(JSPromise__result(fulfilled.promise), js_value::from_int32(42));
    // wrap clears the input pointer of the producer it was given, which marks that producer as
    // used. The caller's int is untouched and serves the next producers.
    EXPECT_EQ(number.input, nullptr);

    AnyPromise rejected {AnyPromise::Kind::Normal, JSPromise__create(global)};
    AnyPromise::Producer oom {&input, produce_oom};
    ASSERT_TRUE(rejected.wrap(global, oom).has_value());
    EXPECT_EQ(JSPromise__status(rejected.promise), PromiseStatus::Rejected);
    EXPECT_EQ(text_of(JSPromise__result(rejected.promise)), "RangeError: Out of memory");
    // The RangeError lives in the promise alone; nothing stays pending on the global.
    EXPECT_FALSE(JSGlobalObject__hasException(global));

    AnyPromise refused {AnyPromise::Kind::Normal, JSPromise__create(global)};
    AnyPromise::Producer error {&input, produce_error};
    ASSERT_TRUE(refused.wrap(global, error).has_value());
    EXPECT_EQ(text_of(JSPromise__result(refused.promise)), "TypeError: refused");
}

// Requests termination, then checks for exceptions so that the request becomes a pending
// termination exception before returning. Thrown then tells wrap that an exception is waiting on
// the global.
std::expected<EncodedJSValue, JsError> produce_termination(void*, JSC::JSGlobalObject* global)
{
    global->vm().notifyNeedTermination();
    (void)JSGlobalObject__checkException(global);
    return std::unexpected(JsError::Thrown);
}

TEST_F(PromiseHandlesTest, TerminationDuringTheProducerIsReported)
{
    int input = 0;
    AnyPromise promise {AnyPromise::Kind::Normal, JSPromise__create(global)};
    AnyPromise::Producer producer {&input, produce_termination};
    auto result = promise.wrap(global, producer);
    ASSERT_FALSE(result.has_value());
    // Termination must stop the caller rather than become a rejection that script could catch, so
    // wrap changes Thrown into Terminated and leaves the exception pending.
    EXPECT_EQ(result.error(), JsError::Terminated);
    // Taking the exception both proves that it was still pending and removes it from the global
    // before the test ends.
    JSC::Exception* pending = JSGlobalObject__tryTakeException(global);
    ASSERT_NE(pending, nullptr);
    EXPECT_TRUE(JSValue__isTerminationException(bridge::encode(pending)));
}

TEST_F(PromiseHandlesTest, ASecondRunIsFatal)
{
    // The threadsafe style runs the death statement in a freshly started copy of the test program
    // instead of a bare fork, which matters in a process where the engine has threads of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int input = 1;
    AnyPromise first {AnyPromise::Kind::Normal, JSPromise__create(global)};
    AnyPromise::Producer producer {&input, produce_number};
    ASSERT_TRUE(first.wrap(global, producer).has_value());
    // A new promise is used so that the failure can come only from reusing the producer, whose
    // input the first wrap has cleared.
    AnyPromise second {AnyPromise::Kind::Normal, JSPromise__create(global)};
    EXPECT_DEATH((void)second.wrap(global, producer), "AnyPromise::wrap called twice");
}

}  // namespace
}  // namespace kiv
