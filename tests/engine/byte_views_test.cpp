/*
 * Checks how script-made buffers, typed arrays and DataViews look to native code, as an
 * ArrayBufferViewRecord or as a borrowed pointer and length. The tests evaluate a source through
 * eval_ok and hand the value to the bridge; some then return to script to see what a native write
 * or a pin has done. Buffers that later scripts need again are kept on globalThis.
 */
#include "engine_fixture.h"

#include "engine/byte_views.h"

namespace kiv {
namespace {

using test::EngineTest;

class ByteViewsTest : public EngineTest {};

TEST_F(ByteViewsTest, RecordsOfEveryKind)
{
    // len counts elements and byte_len counts bytes: three 8-byte doubles give 3 and 24.
    // ArrayBuffer and DataView have no element type, so both fields carry the byte count.
    struct Case {
        const char* source;
        uint64_t len, byte_len;
        ByteViewType type;
    } cases[] = {
        {"new Float64Array(3)", 3, 24, ByteViewType::Float64Array},
        {"new DataView(new ArrayBuffer(10))", 10, 10, ByteViewType::DataView},
        {"new ArrayBuffer(7)", 7, 7, ByteViewType::ArrayBuffer},
        {"new Int16Array(5)", 5, 10, ByteViewType::Int16Array},
        {"new BigUint64Array(2)", 2, 16, ByteViewType::BigUint64Array},
        {"new Uint8Array(new ArrayBuffer(16), 4, 8)", 8, 8, ByteViewType::Uint8Array},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ArrayBufferViewRecord record;
        ASSERT_TRUE(JSValue__asArrayBuffer(eval_ok(c.source), global, &record));
        EXPECT_EQ(record.len, c.len);
        EXPECT_EQ(record.byte_len, c.byte_len);
        EXPECT_EQ(record.cell_type, c.type);
        EXPECT_FALSE(record.shared);
    }
    ArrayBufferViewRecord untouched;
    EXPECT_FALSE(JSValue__asArrayBuffer(eval_ok("({})"), global, &untouched));
    EXPECT_FALSE(JSValue__asArrayBuffer(eval_ok("'str'"), global, &untouched));
    EXPECT_FALSE(JSValue__asArrayBuffer(js_value::from_int32(1), global, &untouched));
}

TEST_F(ByteViewsTest, ViewOffsetAndSharedBytes)
{
    // Each byte is set to its own index, so a value read through a pointer tells which offset it
    // came from.
    EncodedJSValue buffer = eval_ok("globalThis.buf = new ArrayBuffer(16); new Uint8Array(buf).forEach((_, i, a) => a[i] = i); buf");
    EncodedJSValue view = eval_ok("new Uint8Array(buf, 4, 8)");
    ArrayBufferViewRecord whole, part;
    ASSERT_TRUE(JSValue__asArrayBuffer(buffer, global, &whole));
    ASSERT_TRUE(JSValue__asArrayBuffer(view, global, &part));
    EXPECT_EQ(part.ptr, whole.ptr + 4);
    EXPECT_EQ(part.ptr[0], 4);
    // The write goes into the buffer's own memory: index 0 of the view is byte 4 of buf, which a
    // new view made by script then reads as 99.
    part.ptr[0] = 99;
    EXPECT_EQ(text_of(eval_ok("new Uint8Array(buf)[4]")), "99");
}

TEST_F(ByteViewsTest, DetachedAndResizedBuffers)
{
    // transfer() moves the bytes to a new buffer and leaves d detached. A detached buffer still
    // gives a record, with zero bytes, while borrowing from it is refused with None.
    EncodedJSValue detached = eval_ok("var d = new ArrayBuffer(8); d.transfer(); d");
    ArrayBufferViewRecord record;
    ASSERT_TRUE(JSValue__asArrayBuffer(detached, global, &record));
    EXPECT_EQ(record.byte_len, 0u);
    uint8_t* ptr = nullptr;
    size_t len = 0;
    EXPECT_EQ(JSValue__borrowBytes(detached, &ptr, &len), BorrowedBytes::None);

    // t has no length of its own, so it follows r from offset 4. Shrinking r to 2 bytes puts that
    // offset out of bounds, and the view's length drops to 0.
    EncodedJSValue tracking = eval_ok("var r = new ArrayBuffer(8, { maxByteLength: 16 }); var t = new Uint8Array(r, 4); r.resize(2); t");
    ASSERT_TRUE(JSValue__asArrayBuffer(tracking, global, &record));
    EXPECT_EQ(record.len, 0u);
    EXPECT_TRUE(record.resizable);
}

TEST_F(ByteViewsTest, PinningKeepsBytesAttached)
{
    EncodedJSValue buffer = eval_ok("globalThis.pinned = new ArrayBuffer(8); pinned");
    uint8_t* ptr = nullptr;
    size_t len = 0;
    // A Pinned result leaves the caller owing one JSValue__unpinArrayBuffer call.
    ASSERT_EQ(JSValue__borrowBytes(buffer, &ptr, &len), BorrowedBytes::Pinned);
    EXPECT_EQ(len, 8u);
    // A transfer of a pinned buffer copies: the bytes native code holds stay attached.
    ptr[0] = 42;
    EXPECT_EQ(text_of(eval_ok("new Uint8Array(pinned.transfer())[0] + ':' + pinned.byteLength")), "42:8");
    // Gives back the pin taken by the borrow. The next transfer can then detach the buffer, which
    // brings byteLength from 8 to 0.
    JSValue__unpinArrayBuffer(buffer);
    eval_ok("pinned.transfer()");
    EXPECT_EQ(text_of(eval_ok("pinned.byteLength")), "0");

    EncodedJSValue small = eval_ok("new Uint8Array(4)");
    // Unpinned means the borrow took no pin, so none is owed for it. The pin and unpin calls below
    // form a pair of their own.
    ASSERT_EQ(JSValue__borrowBytes(small, &ptr, &len), BorrowedBytes::Unpinned);
    EXPECT_EQ(len, 4u);
    ASSERT_TRUE(JSValue__pinArrayBuffer(small));
    JSValue__unpinArrayBuffer(small);

    EXPECT_FALSE(JSValue__pinArrayBuffer(js_value::from_int32(3)));
}

}  // namespace
}  // namespace kiv
