/*
 * Exercises KivString, a tagged record that can hold an engine string, borrowed or adopted host
 * text, a static literal, the empty string or nothing (Dead). Tests create records from bytes,
 * turn them into script values and back, and compare text, width and tag. Records that own an
 * engine reference are released by hand with deref() unless a transfer has consumed them. Failed
 * creations come back Dead, while failed conversions return the empty value or false and leave an
 * exception pending.
 */
#include "engine_fixture.h"

#include <mimalloc.h>

#include <cstring>
#include <string>

#include "engine/kiv_string.h"

namespace kiv {
namespace {

using test::EngineTest;

class StringTest : public EngineTest {
protected:
    // The script string's code units, read back through the engine.
    std::u16string units_of(EncodedJSValue value)
    {
        JSC::JSValue v = bridge::decode(value);
        EXPECT_TRUE(v.isString());
        WTF::String s = v.toWTFString(global);
        // Collected as UTF-16 units rather than UTF-8 so that lone surrogates can be compared
        // exactly; indexing works for 8-bit and 16-bit strings alike.
        std::u16string out;
        for (unsigned i = 0; i < s.length(); ++i)
            out.push_back(s[i]);
        return out;
    }
};

TEST_F(StringTest, AllZeroRecordIsDeadAndThrowsTooLong)
{
    // A default-constructed record is already Dead, so converting it reports the same error as a
    // string that was too long to create. The limit in the message is 2^31 - 1.
    KivString dead;
    EXPECT_EQ(dead.tag, KivStringTag::Dead);
    EXPECT_EQ(KivString__toJS(global, &dead), js_value::empty);
    EncodedJSValue error = JSValue__asErrorInstance(bridge::encode(JSGlobalObject__takeThrownException(global)));
    EXPECT_EQ(text_of(error), "Error: Cannot create a string longer than 2147483647 characters");
    JSC::JSObject* object = bridge::decode(error).getObject();
    EXPECT_EQ(text_of(bridge::encode(object->get(global, JSC::Identifier::fromString(vm(), "code"_s)))), "ERR_STRING_TOO_LONG");
}

TEST_F(StringTest, CreationTable)
{
    struct Case {
        const char* name;
        KivString string;
        bool is_8bit;
        std::u16string units;
    };
    // Neither surrogate has its partner beside it, so both must come through unchanged. The array
    // has no terminator, hence the explicit count of 4 wherever it is used.
    const char16_t lone[] = {u'a', 0xd800, u'b', 0xdc00};
    Case cases[] = {
        {"fromBytes ASCII", KivString__fromBytes("abc", 3), true, u"abc"},
        {"fromUTF8 ASCII is 16-bit", KivString__fromUTF8("abc", 3), false, u"abc"},
        {"fromUTF8 four-byte sequence", KivString__fromUTF8("\xF0\x9F\x98\x80", 4), false, u"\U0001F600"},
        {"fromUTF8 lone 0xFF", KivString__fromUTF8("\xFF", 1), false, u"\uFFFD"},
        {"fromBytes invalid in the middle", KivString__fromBytes("a\xC3(b", 4), false, u"a\uFFFD(b"},
        {"fromBytes truncated sequence", KivString__fromBytes("x\xE2\x82", 3), false, u"x\uFFFD"},
        {"Latin-1 keeps high bytes", KivString__createLatin1("caf\xE9", 4), true, u"caf\u00E9"},
        {"UTF-16 keeps lone surrogates", KivString__createUTF16(lone, 4), false, std::u16string(lone, 4)},
        {"Latin-1 from UTF-16", KivString__createLatin1FromUTF16(u"h\u00E9", 2), true, u"h\u00E9"},
    };
    // fromBytes stays 8-bit for pure ASCII, whereas fromUTF8 gives 16-bit text even then. For
    // malformed input, C3 followed by "(" turns into one U+FFFD and the "(" is kept, and the
    // cut-off pair E2 82 gives a single U+FFFD, not two.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.string.tag, KivStringTag::EngineString);
        EXPECT_EQ(c.string.is_8bit_engine(), c.is_8bit);
        EncodedJSValue value = KivString__toJS(global, &c.string);
        EXPECT_EQ(units_of(value), c.units);
        // Releasing also resets the record to Dead, so the tag shows that it no longer holds a
        // string.
        c.string.deref();
        EXPECT_EQ(c.string.tag, KivStringTag::Dead);
    }
}

// ASCII text is copied as it is; any other character of either width is encoded.
TEST_F(StringTest, Utf8FromStringOfEachWidth)
{
    // These two helpers fix the width by the span's element type, so ASCII passed as char16_t
    // still makes a 16-bit string.
    auto latin1 = [](std::string_view bytes) { return WTF::String(std::span(reinterpret_cast<const LChar*>(bytes.data()), bytes.size())); };
    auto utf16 = [](std::u16string_view units) { return WTF::String(std::span(units.data(), units.size())); };
    // Forty ASCII characters put the first character that needs encoding at index 40, so a
    // conversion that starts by copying must switch over late without losing the prefix.
    const std::string long_ascii(40, 'a');
    const char16_t lone[] = {u'a', 0xd800};
    struct Case {
        const char* name;
        WTF::String text;
        std::string utf8;
    };
    const Case cases[] = {
        {"null", WTF::String(), ""},
        {"empty", WTF::emptyString(), ""},
        {"8-bit ASCII", latin1("node:worker_threads"), "node:worker_threads"},
        {"8-bit Latin-1", latin1("caf\xE9"), "caf\xC3\xA9"},
        {"8-bit Latin-1 after a long ASCII run", latin1(long_ascii + "\xFF"), long_ascii + "\xC3\xBF"},
        {"16-bit ASCII", utf16(u"abc"), "abc"},
        {"16-bit beyond Latin-1", utf16(u"\u4e00"), "\xE4\xB8\x80"},
        {"16-bit lone surrogate", utf16(std::u16string_view(lone, 2)), "a\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected width is taken from the case name, so a new 8-bit case must have a name
        // starting with "8-bit". Null and empty strings count as 8-bit whatever they are called.
        EXPECT_EQ(c.text.is8Bit(), std::string_view(c.name).starts_with("8-bit") || c.text.isEmpty());
        EXPECT_EQ(bridge::utf8_from_string(c.text), c.utf8);
    }
}

TEST_F(StringTest, EmptyInputsGiveTheSharedEmptyString)
{
    // Zero-length creations are engine strings of length 0, not records tagged Empty, which is
    // what KivString__fromJS gives for ''.
    for (KivString s : {KivString__fromBytes("", 0), KivString__fromUTF8("", 0), KivString__createLatin1("", 0), KivString__createUTF16(u"", 0)}) {
        EXPECT_EQ(s.tag, KivStringTag::EngineString);
        EXPECT_EQ(s.length(), 0u);
        s.deref();
    }
}

TEST_F(StringTest, TooLongCreationsAreDead)
{
    // 2147483636 is 11 below the general limit of 2147483647, yet already refused for two-byte
    // units. The Latin-1 request is 2^31, one past the limit.
    EXPECT_TRUE(KivString__createUninitializedUTF16(2147483636).is_dead());
    EXPECT_TRUE(KivString__createUninitializedLatin1(2147483648ull).is_dead());
    // Length is not the reason here: the two bytes encode é, and this call yields an atom for the
    // ASCII "id" but a dead record for non-ASCII text.
    EXPECT_TRUE(KivString__createAtomFromUTF8("\xC3\xA9", 2).is_dead());
}

TEST_F(StringTest, UninitializedStringsAreFilledByTheCaller)
{
    KivString s = KivString__createUninitializedUTF16(2);
    ASSERT_TRUE(s.is_engine());
    // The pointer type must match the width the string was created with, and both units must be
    // written before the string is read.
    auto* units = static_cast<char16_t*>(s.engine_characters());
    units[0] = u'o';
    units[1] = u'k';
    EXPECT_EQ(text_of(KivString__toJS(global, &s)), "ok");
    s.deref();
}

TEST_F(StringTest, AtomsAreShared)
{
    KivString a = KivString__createAtomFromUTF8("id", 2);
    KivString b = KivString__createAtomLatin1("id", 2);
    ASSERT_TRUE(a.is_engine());
    // Both calls find the same atom, but each record holds its own reference, which is why both
    // are released at the end.
    EXPECT_EQ(a.payload.engine, b.payload.engine);
    EXPECT_FALSE(WTFStringImpl__isThreadSafe(a.payload.engine));
    // Atoms are not thread-safe, so this swaps a different string into the record; b keeps
    // pointing at the atom.
    KivString__toThreadSafe(&a);
    EXPECT_NE(a.payload.engine, b.payload.engine);
    EXPECT_TRUE(WTFStringImpl__isThreadSafe(a.payload.engine));
    a.deref();
    b.deref();
}

TEST_F(StringTest, FromJSAndBack)
{
    KivString out;
    EXPECT_TRUE(KivString__fromJS(global, eval_ok("''"), &out));
    EXPECT_EQ(out.tag, KivStringTag::Empty);
    EXPECT_TRUE(KivString__fromJS(global, eval_ok("'ab' + 'cd'.repeat(3)"), &out));
    ASSERT_TRUE(out.is_engine());
    // 2 + 3 * 2 characters: "ab" followed by "cdcdcd".
    EXPECT_EQ(out.length(), 8u);
    out.deref();
    // Non-strings go through toString, which may throw.
    EXPECT_TRUE(KivString__fromJS(global, js_value::from_int32(42), &out));
    EXPECT_EQ(text_of(KivString__toJS(global, &out)), "42");
    out.deref();
    // On failure the output record is set to Dead, so it needs no deref(), and the script's
    // exception stays pending until it is cleared below.
    EXPECT_FALSE(KivString__fromJS(global, eval_ok("({ toString() { throw 1 } })"), &out));
    EXPECT_TRUE(out.is_dead());
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    JSGlobalObject__clearException(global);
}

TEST_F(StringTest, RoundTripsThroughScript)
{
    // Native text to a script string, through script, and back to native, per encoding.
    const char16_t lone[] = {u'x', 0xdc00, 0xd800, u'y'};
    struct Case {
        const char* name;
        KivString string;
    } cases[] = {
        {"Latin-1", KivString__createLatin1("\xE9t\xE9 \xFF", 5)},
        {"UTF-16 with lone surrogates", KivString__createUTF16(lone, 4)},
        {"UTF-8", KivString__fromUTF8("\xE2\x82\xAC \xF0\x9F\x98\x80", 8)},
    };
    JSC::JSObject* g = global;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string expected = units_of(KivString__toJS(global, &c.string));
        // KivString__toJS leaves the record usable, so it can be called here a second time and the
        // record's length is still available further down.
        g->putDirect(vm(), JSC::Identifier::fromString(vm(), "s"_s), bridge::decode(KivString__toJS(global, &c.string)));
        // Spreading walks the string by code point and join puts it together again. The lone units
        // stand low before high (DC00, D800), so they cannot merge into a pair on the way.
        EncodedJSValue through_script = eval_ok("[...s].join('')");
        KivString back;
        ASSERT_TRUE(KivString__fromJS(global, through_script, &back));
        EXPECT_EQ(units_of(KivString__toJS(global, &back)), expected);
        EXPECT_EQ(back.length(), c.string.length());
        back.deref();
        c.string.deref();
    }
}

TEST_F(StringTest, SmallStringsAreSharedCells)
{
    KivString a = KivString__createLatin1("a", 1);
    // Comparing encoded values compares cells: a one-character Latin-1 string gives the same cell
    // each time. U+0100, the first character past Latin-1, gets a new cell per call.
    EXPECT_EQ(KivString__toJS(global, &a), KivString__toJS(global, &a));
    a.deref();
    KivString wide = KivString__createUTF16(u"\u0100", 1);
    EXPECT_NE(KivString__toJS(global, &wide), KivString__toJS(global, &wide));
    wide.deref();
    EXPECT_EQ(JSString__fromUTF8(global, "x", 1), JSString__fromUTF8(global, "x", 1));
}

TEST_F(StringTest, TransferConsumesTheRecord)
{
    KivString s = KivString__createLatin1("hello", 5);
    // The record's reference goes with the transfer, so no deref() follows and the payload is
    // cleared. An Empty record has nothing to give up and stays Empty.
    EncodedJSValue value = KivString__transferToJS(&s, global);
    EXPECT_EQ(text_of(value), "hello");
    EXPECT_EQ(s.tag, KivStringTag::Dead);
    EXPECT_EQ(s.payload.host.ptr, 0u);
    KivString empty = KivString::empty();
    KivString__transferToJS(&empty, global);
    EXPECT_EQ(empty.tag, KivStringTag::Empty);
}

TEST_F(StringTest, HostStringsBorrowCopyOrAdopt)
{
    char bytes[] = "abcd";
    KivString borrowed = KivString::host(HostString::latin1(bytes, 4));
    // This string points into the local buffer, so the write to bytes[0] shows through it, while
    // the copy keeps 'a'. The buffer must outlive such a string.
    WTF::String shared = borrowed.toWTFString();
    WTF::String copy = Host::toStringCopy(borrowed.payload.host);
    bytes[0] = 'z';
    EXPECT_EQ(shared[0], u'z');
    EXPECT_EQ(copy[0], u'a');

    // An adopted buffer lives as long as the engine string made from it.
    auto* owned = static_cast<char*>(mi_malloc(3));
    std::memcpy(owned, "xyz", 3);
    KivString adopted = KivString::host(HostString::latin1(owned, 3).adopted());
    {
        // The same address proves that nothing was copied. Ownership passes to the string, so the
        // test itself does not free the buffer.
        WTF::String s = adopted.toOwnedWTFString();
        EXPECT_EQ(s.length(), 3u);
        EXPECT_EQ(static_cast<const void*>(s.span8().data()), owned);
    }

    // UTF-8 host text is decoded into a copy.
    KivString utf8 = KivString::host(HostString::utf8("\xC3\xA9t\xC3\xA9", 5));
    EXPECT_EQ(units_of(KivString__toJS(global, &utf8)), u"\u00E9t\u00E9");

    KivString literal = KivString::static_latin1("static");
    EXPECT_EQ(text_of(KivString__toJS(global, &literal)), "static");
    KivString moved = KivString::static_latin1("static");
    EXPECT_FALSE(moved.transferToWTFString().isNull());
    // Giving up a static literal leaves the record Empty, unlike the engine string above, which
    // ended up Dead.
    EXPECT_EQ(moved.tag, KivStringTag::Empty);
}

TEST_F(StringTest, AllocationLimitForUTF8)
{
    // The limit is global state shared with other tests, so the old value is put back at the end.
    // The checks between use EXPECT, which does not return early and skip that.
    uint64_t saved = stringAllocationLimit.exchange(1048576);
    std::string ascii(2000000, 'a');
    EXPECT_TRUE(HostString::utf8(ascii).toExternalWTFString().isNull());
    std::string two_byte;
    for (int i = 0; i < 750000; ++i)
        two_byte += "\xC3\xA9";
    // The limit counts decoded characters, not input bytes: these 1,500,000 bytes exceed 1048576
    // but decode to 750,000 characters, while the 2,000,000 ASCII characters above are refused.
    WTF::String decoded = HostString::utf8(two_byte).toExternalWTFString();
    EXPECT_EQ(decoded.length(), 750000u);
    stringAllocationLimit.store(saved);
}

TEST_F(StringTest, ExternalStringsReleaseOnce)
{
    // Static storage keeps the counter and the text valid however late the engine releases the
    // string. The counter is reset below so that the test can run again in the same process.
    static int releases = 0;
    static const char text[] = "external";
    releases = 0;
    {
        KivString s = KivString__createExternal(text, 8, true, &releases, [](void* context, void*, size_t length) {
            EXPECT_EQ(length, 8u);
            ++*static_cast<int*>(context);
        });
        EXPECT_EQ(text_of(KivString__toJS(global, &s)), "external");
        // The engine string uses the caller's memory directly, which is why a release callback is
        // needed at all.
        EXPECT_EQ(s.engine_characters(), text);
        s.deref();
    }
    // The script string made from it may still hold it until collection.
    vm().heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    EXPECT_EQ(releases, 1);
}

TEST_F(StringTest, JSONAndArrays)
{
    KivString json = KivString__fromBytes("[1,\"two\"]", 9);
    EncodedJSValue parsed = KivString__parseJSON(global, &json);
    // An array converts to text by joining its elements with commas, so this checks both parsed
    // values at once.
    EXPECT_EQ(text_of(parsed), "1,two");
    json.deref();

    KivString empty = KivString::empty();
    // Empty text is not valid JSON, so the call fails with a SyntaxError instead of returning
    // undefined or null.
    EXPECT_EQ(KivString__parseJSON(global, &empty), js_value::empty);
    EXPECT_EQ(text_of(JSValue__asErrorInstance(bridge::encode(JSGlobalObject__takeThrownException(global)))), "SyntaxError: Failed to parse JSON");

    KivString items[2] = {KivString__createLatin1("a", 1), KivString::static_latin1("b")};
    EXPECT_EQ(text_of(KivString__createArray(global, items, 2)), "a,b");
    KivString with_dead[2] = {KivString::static_latin1("a"), KivString::dead()};
    // One dead element makes the whole array fail, even though the first item is usable.
    EXPECT_EQ(KivString__createArray(global, with_dead, 2), js_value::empty);
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    // Creating the array did not consume its items, so the engine string still has to be released;
    // the static literal holds no reference.
    items[0].deref();
}

TEST_F(StringTest, UTF8ByteLength)
{
    KivString s = KivString__createUTF16(u"\u00E9\u20AC\U0001F600", 4);
    // The four UTF-16 units are three characters, the last being a surrogate pair: 2 + 3 + 4
    // bytes.
    EXPECT_EQ(WTFString__utf8ByteLength(s.payload.engine), 9u);
    s.deref();
    const char16_t lone[] = {0xd800};
    KivString l = KivString__createUTF16(lone, 1);
    EXPECT_EQ(WTFString__utf8ByteLength(l.payload.engine), 2u);
    l.deref();
    // The literal is split because "\xE9a" would be read as one longer hex escape. é takes two
    // bytes in UTF-8 and "a" one, giving 3.
    KivString latin = KivString__createLatin1("\xE9" "a", 2);
    EXPECT_EQ(WTFString__utf8ByteLength(latin.payload.engine), 3u);
    latin.deref();
}

}  // namespace
}  // namespace kiv
