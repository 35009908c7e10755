/*
 * Checks how StringOrBuffer::from_js reads a script value as bytes, taken either from text or from
 * a typed array. Its first flag asks for a result fit for asynchronous work, which changes how the
 * bytes are held; the second lets String objects count as text. The other values tried here give
 * Read::Neither and leave no exception pending.
 */
#include "engine_fixture.h"

#include "engine/string_or_buffer.h"

namespace kiv {
namespace {

using test::EngineTest;
using Read = StringOrBuffer::Read;
using Tag = StringOrBuffer::Tag;

class StringOrBufferTest : public EngineTest {};

TEST_F(StringOrBufferTest, NeitherForOtherValues)
{
    StringOrBuffer out;
    EXPECT_EQ(StringOrBuffer::from_js(&out, global, js_value::from_int32(5), false, false), Read::Neither);
    EXPECT_EQ(StringOrBuffer::from_js(&out, global, eval_ok("new String('x')"), false, false), Read::Neither);
    // The last flag admits String objects, not any object with a toString: a throw from this one
    // would show in the exception check below.
    EXPECT_EQ(StringOrBuffer::from_js(&out, global, eval_ok("({ toString() { throw 1 } })"), false, true), Read::Neither);
    EXPECT_FALSE(JSGlobalObject__hasException(global));
    ASSERT_EQ(StringOrBuffer::from_js(&out, global, eval_ok("new String('x')"), false, true), Read::Value);
    EXPECT_EQ(out.bytes(), "x");
}

TEST_F(StringOrBufferTest, SynchronousAndAsynchronousText)
{
    struct Case {
        const char* source;
        bool is_async;
        Tag tag;
        const char* bytes;
    } cases[] = {
        {"'literal'", false, Tag::String, "literal"},
        {"'caf\\u00e9'", false, Tag::String, "caf\xC3\xA9"},
        {"'built-' + 'by-' + String(Math.random()).slice(0, 1)", true, Tag::ThreadSafeString, "built-by-0"},
        {"'literal'", true, Tag::EncodedSlice, "literal"},
        {"'caf\\u00e9'", true, Tag::EncodedSlice, "caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        StringOrBuffer out;
        ASSERT_EQ(StringOrBuffer::from_js(&out, global, eval_ok(c.source), c.is_async, false), Read::Value);
        // The tag tells how the text is held: String for synchronous reads, and for asynchronous
        // ones ThreadSafeString for the joined string but EncodedSlice for the literals. The bytes
        // are UTF-8 in each case, so é reads as C3 A9.
        EXPECT_EQ(out.tag, c.tag);
        EXPECT_EQ(out.bytes(), c.bytes);
    }
}

TEST_F(StringOrBufferTest, AsynchronousBufferStaysAttachedUntilDropped)
{
    EncodedJSValue bytes = eval_ok("globalThis.held = new Uint8Array([1, 2, 3]); held");
    {
        StringOrBuffer out;
        ASSERT_EQ(StringOrBuffer::from_js(&out, global, bytes, true, false), Read::Value);
        EXPECT_EQ(out.tag, Tag::Buffer);
        EXPECT_TRUE(out.pinned);
        EXPECT_EQ(out.bytes(), std::string_view("\x01\x02\x03", 3));
        // The pin travels with the move, so transfer() inside this scope leaves the array at
        // length 3. Leaving the scope drops the pin, and the same call then detaches the array,
        // giving length 0.
        StringOrBuffer moved = std::move(out);
        EXPECT_FALSE(out.pinned);
        eval_ok("held.buffer.transfer()");
        EXPECT_EQ(text_of(eval_ok("held.length")), "3");
    }
    eval_ok("held.buffer.transfer()");
    EXPECT_EQ(text_of(eval_ok("held.length")), "0");
}

TEST_F(StringOrBufferTest, AsynchronousBytesOfAWebAssemblyMemoryAreACopy)
{
    EncodedJSValue bytes = eval_ok("globalThis.memory = new WebAssembly.Memory({ initial: 1 }); globalThis.held = new Uint8Array(memory.buffer, 8, 3); held.set([1, 2, 3]); held");
    StringOrBuffer out;
    ASSERT_EQ(StringOrBuffer::from_js(&out, global, bytes, true, false), Read::Value);
    EXPECT_EQ(out.tag, Tag::Buffer);
    // No pin is taken, so growing the memory can still detach its buffer; the three bytes at
    // offset 8 were copied instead.
    EXPECT_FALSE(out.pinned);
    // The memory grows (detaching the view) and its old bytes change: the copy keeps what was given.
    eval_ok("new Uint8Array(memory.buffer).fill(9); memory.grow(1); new Uint8Array(memory.buffer).fill(7)");
    EXPECT_EQ(text_of(eval_ok("held.length")), "0");
    EXPECT_EQ(out.bytes(), std::string_view("\x01\x02\x03", 3));
}

}  // namespace
}  // namespace kiv
