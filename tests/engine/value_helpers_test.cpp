#include "engine_fixture.h"

#include <mimalloc.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/conversions.h"
#include "engine/promises.h"
#include "engine/value_helpers.h"

#include <JavaScriptCore/JSPromise.h>

namespace kiv {
namespace {

class ValueHelpersTest : public test::EngineTest {
protected:
    // Elements as text, "!" for a thrown get.
    std::vector<std::string> iterate(std::string_view source)
    {
        auto iterator = JSArrayIterator::init(eval_ok(source), global);
        if (!iterator) {
            clear_all();
            return {"!init"};
        }
        std::vector<std::string> out;
        while (true) {
            auto step = iterator->next();
            if (!step) {
                out.push_back("!");
                clear_all();
                break;
            }
            if (!*step)
                break;
            out.push_back(text_of(**step));
        }
        return out;
    }
    using List = std::vector<std::string>;
};

TEST_F(ValueHelpersTest, ArrayIteration)
{
    struct Case {
        const char* source;
        List expected;
    } cases[] = {
        {"[1, 'a', true]", {"1", "a", "true"}},
        {"[1, , 3]", {"1", "undefined", "3"}},
        {"[]", {}},
        {"({length: 2, 0: 'x', 1: 'y'})", {"x", "y"}},
        {"({length: -5, 0: 'x'})", {}},
        {"({length: NaN, 0: 'x'})", {}},
        {"({length: 'abc', 0: 'x'})", {}},
        {"({length: 1.9, 0: 'x'})", {"x"}},
        {"({length: Number.MAX_VALUE, 0: 'x'})", {}},
        {"({get length() { throw 1 }})", {"!init"}},
        {"({length: 2, 0: 'x', get 1() { throw 2 }})", {"x", "!"}},
        // A changed prototype chain is read through gets.
        {"Object.setPrototypeOf([1, , 3], {1: 'from proto'})", {"1", "from proto", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(iterate(c.source), c.expected);
    }
    // A getter that replaces the storage mid-walk: the rest is read through indexed gets.
    EXPECT_EQ(iterate("(() => { const a = [1, 2, 3]; Object.defineProperty(a, 0, {get() { a.length = 2; a.push(9, 9, 9); return 1 }}); return a })()"),
        (List {"1", "2", "9"}));
}

TEST_F(ValueHelpersTest, Utf8Slices)
{
    struct Case {
        const char* source;
        std::string utf8;
        bool borrowed;
    } cases[] = {
        {"'plain ascii'", "plain ascii", true},
        {"'a'.repeat(100)", std::string(100, 'a'), true},
        {"'caf\\u00e9'", "caf\xC3\xA9", false},
        {"'\\u00ff'.repeat(40)", [] { std::string s; for (int i = 0; i < 40; i++) s += "\xC3\xBF"; return s; }(), false},
        {"'\\u{1F600}!'", "\xF0\x9F\x98\x80!", false},
        {"'x\\uD800y'", "x\xEF\xBF\xBDy", false},
        {"''", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto slice = JSValue::to_utf8_slice(eval_ok(c.source), global);
        ASSERT_TRUE(slice.has_value());
        EXPECT_EQ(std::string(slice->view()), c.utf8);
        EXPECT_EQ(slice->tag() == Utf8Slice::Tag::borrowed, c.borrowed);
    }
    // ToString runs.
    auto number = JSValue::to_owned_string(eval_ok("12.5"), global);
    ASSERT_TRUE(number.has_value());
    EXPECT_EQ(number->value_or("<none>"), "12.5");
    EXPECT_EQ(JSValue::to_owned_string(eval_ok("''"), global)->has_value(), false);
    auto thrown = JSValue::to_owned_string(eval_ok("({toString() { throw new Error('x') }})"), global);
    EXPECT_FALSE(thrown.has_value());
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    clear_all();
}

TEST_F(ValueHelpersTest, CheckedConversions)
{
    EXPECT_EQ(JSValue::to_int32_checked(eval_ok("4294967297"), global).value(), 1);
    EXPECT_EQ(JSValue::coerce_to_int32_checked(eval_ok("-7.9"), global).value(), -7);
    EXPECT_FALSE(JSValue::to_int32_checked(eval_ok("({valueOf() { throw 1 }})"), global).has_value());
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    clear_all();
    HostString view;
    auto cell = JSValue::to_host_string_checked(eval_ok("[1, 2]"), &view, global);
    ASSERT_TRUE(cell.has_value());
    EXPECT_EQ(view.len, 3u); // "1,2"
    EXPECT_EQ(text_of(*cell), "1,2");
    EXPECT_FALSE(JSValue::to_host_string_checked(eval_ok("({toString() { throw 1 }})"), &view, global).has_value());
    clear_all();
    EXPECT_EQ(text_of(JSValue::type_of(eval_ok("null"), global)), "object");
    EXPECT_EQ(text_of(JSValue::type_of(eval_ok("(() => 1)"), global)), "function");
}

TEST_F(ValueHelpersTest, PromiseUnwrapMarksRejectionsHandledUnlessAsked)
{
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        JSC::JSPromise* rejected = JSPromise__createAndReject(global, eval_ok("new Error('no')"));
        auto result = promise::unwrap(rejected, &vm(), keep);
        EXPECT_EQ(result.status, PromiseStatus::Rejected);
        EXPECT_EQ(text_of(result.value), "Error: no");
        EXPECT_EQ(rejected->isHandled(vm()), !keep);
    }
    auto pending = promise::unwrap(promise::create(global), &vm(), false);
    EXPECT_EQ(pending.status, PromiseStatus::Pending);
    EXPECT_EQ(pending.value, js_value::empty);
    auto fulfilled = promise::unwrap(promise::resolved(global, eval_ok("42")), &vm(), false);
    EXPECT_EQ(fulfilled.status, PromiseStatus::Fulfilled);
    EXPECT_EQ(text_of(fulfilled.value), "42");

    EXPECT_FALSE(JSValue::as_any_promise(eval_ok("1")).has_value());
    EXPECT_FALSE(JSValue::as_any_promise(eval_ok("({then() {}})")).has_value());
    auto any = JSValue::as_any_promise(eval_ok("Promise.resolve(1)"));
    ASSERT_TRUE(any.has_value());
    EXPECT_EQ(any->kind, AnyPromise::Kind::Normal);
}

TEST_F(ValueHelpersTest, RejectWithResultTakesThePendingExceptionOrMakesTheOutOfMemoryError)
{
    JSC::JSPromise* with_value = promise::create(global);
    EXPECT_FALSE(promise::reject_with_result(with_value, global, eval_ok("'reason'")));
    EXPECT_EQ(text_of(promise::unwrap(with_value, &vm(), false).value), "reason");

    JSC::JSPromise* from_exception = promise::create(global);
    eval("throw new TypeError('pending')");
    ASSERT_TRUE(JSGlobalObject__hasException(global));
    EXPECT_FALSE(promise::reject_with_result(from_exception, global, std::unexpected(JsError::Thrown)));
    EXPECT_FALSE(JSGlobalObject__hasException(global)); // taken
    EXPECT_EQ(text_of(promise::unwrap(from_exception, &vm(), false).value), "TypeError: pending");

    JSC::JSPromise* oom = promise::create(global);
    EXPECT_FALSE(promise::reject_with_result(oom, global, std::unexpected(JsError::OutOfMemory)));
    auto unwrapped = promise::unwrap(oom, &vm(), false);
    EXPECT_EQ(unwrapped.status, PromiseStatus::Rejected);
    EXPECT_NE(text_of(unwrapped.value).find("Out of memory"), std::string::npos) << text_of(unwrapped.value);

    JSC::JSPromise* terminated = promise::create(global);
    EXPECT_FALSE(promise::reject_with_result(terminated, global, std::unexpected(JsError::Terminated)));
    EXPECT_EQ(promise::status(terminated), PromiseStatus::Pending);
}

TEST_F(ValueHelpersTest, PromiseHandleSettlesOnce)
{
    PromiseHandle handle = PromiseHandle::init(global);
    ASSERT_TRUE(handle.has());
    JSC::JSPromise* held = handle.get();
    EXPECT_EQ(promise::status(held), PromiseStatus::Pending);
    EXPECT_FALSE(handle.resolve(global, eval_ok("'done'")));
    EXPECT_FALSE(handle.has());
    EXPECT_EQ(text_of(promise::unwrap(held, &vm(), false).value), "done");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(handle.resolve(global, eval_ok("1")), "PromiseHandle is empty");
}

TEST_F(ValueHelpersTest, RejectWithStackGivesTheReasonTheCallersFrames)
{
    PromiseHandle handle = PromiseHandle::init(global);
    JSC::JSPromise* held = handle.get();
    EncodedJSValue reason = eval_ok("({message: 'plain object'})");
    EXPECT_FALSE(handle.reject_with_stack(global, reason));
    auto unwrapped = promise::unwrap(held, &vm(), false);
    EXPECT_EQ(unwrapped.status, PromiseStatus::Rejected);
    EXPECT_EQ(unwrapped.value, reason);
    global->putDirect(vm(), JSC::Identifier::fromString(vm(), "reason"_s), bridge::decode(reason));
    EXPECT_EQ(text_of(eval_ok("typeof reason.stack")), "string");
}

TEST_F(ValueHelpersTest, StrongOrValueSlots)
{
    EncodedJSValue object = eval_ok("({kept: 1})");
    StrongOrValue slot = StrongOrValue::strong(global, object);
    EXPECT_EQ(slot.tag(), StrongOrValue::Tag::handle);
    EXPECT_EQ(slot.get(), object);
    slot.take();
    EXPECT_EQ(slot.tag(), StrongOrValue::Tag::plain);
    EXPECT_EQ(slot.get(), object);

    // An empty handle becomes undefined when taken.
    StrongOrValue empty = StrongOrValue::strong(global, js_value::empty);
    empty.take();
    EXPECT_EQ(empty.get(), js_value::undefined);

    StrongOrValue nothing;
    nothing.replace_with_plain(object);
    EXPECT_EQ(nothing.tag(), StrongOrValue::Tag::nothing);
    StrongOrValue held = StrongOrValue::strong(global, object);
    held.replace_with_plain(js_value::null);
    EXPECT_EQ(held.tag(), StrongOrValue::Tag::plain);
    EXPECT_EQ(held.get(), js_value::null);
}

TEST_F(ValueHelpersTest, BareHandleSlots)
{
    EncodedJSValue* raw = strong_handle::create_raw(js_value::empty, global);
    ASSERT_NE(raw, nullptr); // a cell even for the empty value
    EXPECT_EQ(*raw, js_value::empty);
    Strong::deinit(raw);

    EXPECT_EQ(strong_handle::create_from_cell(nullptr, global), nullptr);
    EncodedJSValue object = eval_ok("({})");
    EncodedJSValue* from_cell = strong_handle::create_from_cell(bridge::decode(object).asCell(), global);
    ASSERT_NE(from_cell, nullptr);
    EXPECT_EQ(*from_cell, object);
    Strong::deinit(from_cell);

    // An empty slot stays empty for the empty value; a slot with a handle stores it.
    EncodedJSValue* slot = nullptr;
    strong_handle::set_in_slot(slot, global, js_value::empty);
    EXPECT_EQ(slot, nullptr);
    strong_handle::set_in_slot(slot, global, object);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, object);
    EncodedJSValue* same = slot;
    strong_handle::set_in_slot(slot, global, js_value::empty);
    EXPECT_EQ(slot, same);
    EXPECT_EQ(*slot, js_value::empty);
    Strong::deinit(slot);
}

TEST_F(ValueHelpersTest, ArgumentsSliceReadsInOrder)
{
    EncodedJSValue args[3] = {eval_ok("1"), eval_ok("({a: 1})"), eval_ok("'s'")};
    ArgumentsSlice slice(args, 3);
    EXPECT_EQ(slice.peek(), args[0]);
    EXPECT_EQ(slice.next(), args[0]);
    EXPECT_EQ(slice.protect_next(), args[1]);
    slice.skip();
    EXPECT_EQ(slice.remaining(), 0u);
    EXPECT_EQ(slice.next(), std::nullopt);
    EXPECT_EQ(slice.peek(), std::nullopt);
    slice.skip();
    EXPECT_EQ(slice.index(), 3u);
}

TEST_F(ValueHelpersTest, BuffersOverNativeMemory)
{
    // An empty Uint8Array record makes a new empty Uint8Array.
    ArrayBufferViewRecord empty;
    empty.cell_type = ByteViewType::Uint8Array;
    auto made = ArrayBuffer::to_js_owned(empty, global);
    ASSERT_TRUE(made.has_value());
    global->putDirect(vm(), JSC::Identifier::fromString(vm(), "made"_s), bridge::decode(*made));
    EXPECT_EQ(text_of(eval_ok("made instanceof Uint8Array && made.length")), "0");

    struct Case {
        ByteViewType kind;
        const char* check;
    } kinds[] = {
        {ByteViewType::ArrayBuffer, "made instanceof ArrayBuffer && made.byteLength === 8 && new Uint8Array(made)[0]"},
        {ByteViewType::Uint8Array, "made instanceof Uint8Array && made.length === 8 && made[0]"},
        {ByteViewType::Uint16Array, "made instanceof Uint16Array && made.length === 4 && made[0]"},
        {ByteViewType::Float64Array, "made instanceof Float64Array && made.length === 1 && 7"},
        {ByteViewType::DataView, "made instanceof DataView && made.byteLength === 8 && made.getUint8(0)"},
    };
    for (const Case& c : kinds) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        auto* bytes = static_cast<uint8_t*>(mi_malloc(8));
        std::memset(bytes, 0, 8);
        bytes[0] = 7;
        ArrayBufferViewRecord record;
        record.ptr = bytes;
        record.len = 8;
        record.byte_len = 8;
        record.cell_type = c.kind;
        auto value = ArrayBuffer::to_js(record, global);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(JSValue::array_buffer_bytes(*value), bytes); // not copied
        global->putDirect(vm(), JSC::Identifier::fromString(vm(), "made"_s), bridge::decode(*value));
        EXPECT_EQ(text_of(eval_ok(c.check)), "7");
    }

    // Static memory is wrapped without a deallocator; a cached value is returned as is.
    static uint8_t fixed[4] = {1, 2, 3, 4};
    ArrayBufferViewRecord foreign;
    foreign.ptr = fixed;
    foreign.len = 4;
    foreign.byte_len = 4;
    foreign.cell_type = ByteViewType::Uint8Array;
    auto wrapped = ArrayBuffer::to_js(foreign, global);
    ASSERT_TRUE(wrapped.has_value());
    EXPECT_EQ(JSValue::array_buffer_bytes(*wrapped), fixed);
    foreign.value = *wrapped;
    EXPECT_EQ(ArrayBuffer::to_js(foreign, global).value(), *wrapped);

    // Bytes that are not whole elements are refused with the engine's error, and freed.
    ArrayBufferViewRecord odd;
    odd.ptr = static_cast<uint8_t*>(mi_malloc(6));
    odd.len = 6;
    odd.byte_len = 6;
    odd.cell_type = ByteViewType::Float32Array;
    EXPECT_FALSE(ArrayBuffer::to_js_owned(odd, global).has_value());
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    clear_all();
    ArrayBufferViewRecord empty_view;
    empty_view.cell_type = ByteViewType::DataView;
    auto view = ArrayBuffer::to_js_owned(empty_view, global);
    ASSERT_TRUE(view.has_value());
    global->putDirect(vm(), JSC::Identifier::fromString(vm(), "made"_s), bridge::decode(*view));
    EXPECT_EQ(text_of(eval_ok("made instanceof DataView && made.byteLength")), "0");

    EXPECT_EQ(JSValue::array_buffer_bytes(eval_ok("1")), nullptr);
    EXPECT_EQ(JSValue::array_buffer_bytes(eval_ok("({})")), nullptr);
    EXPECT_NE(JSValue::array_buffer_bytes(eval_ok("new ArrayBuffer(0)")), nullptr);
}

TEST_F(ValueHelpersTest, StringViews)
{
    KivString latin1 = KivString::static_latin1("bytes");
    auto bytes = KivString__byteView(latin1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "bytes");
    EXPECT_TRUE(KivString__utf16View(latin1).empty());

    static const char16_t units[] = u"wide";
    KivString wide = KivString::host(HostString::utf16(units, 4));
    EXPECT_EQ(KivString__utf16View(wide), std::u16string_view(u"wide"));
    EXPECT_TRUE(KivString__byteView(wide).empty());

    KivString engine = KivString::dead();
    ASSERT_TRUE(KivString__fromJS(global, eval_ok("'\\u2603 snow'"), &engine));
    EXPECT_EQ(KivString__utf16View(engine), std::u16string_view(u"\u2603 snow"));
    engine.deref();
    EXPECT_TRUE(KivString__byteView(KivString::dead()).empty());
}

TEST_F(ValueHelpersTest, OwnedUtf8OfAStringCell)
{
    JSC::JSString* cell = JSValue__toJSString(eval_ok("'h\u00e9'"), global);
    EXPECT_EQ(JSValue::to_owned_utf8(cell, global).value_or("<none>"), "h\xC3\xA9");
    EXPECT_EQ(JSValue::to_owned_utf8(JSValue__toJSString(eval_ok("''"), global), global), std::nullopt);
}

} // namespace
} // namespace kiv
