/*
 * Compares one-shot digests with known hex values for eight algorithms, over text, byte views and
 * Blobs. Script sources are evaluated into inputs, hashed natively, and the result is read back as
 * raw bytes or text. The same table of expected digests serves all the tests. They also check the
 * rules for output: a fresh array, a caller's array that must be long enough, or encoded text,
 * with errors taken from the VM as one string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <JavaScriptCore/JSCInlines.h>

#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/kiv_string.h"
#include "vm/process/process_object.h"
#include "vm/services/one_shot_digest.h"
#include "vm/virtual_machine.h"

#include "script_vm_test.h"

namespace kiv {
namespace {

using digest::Algorithm;

// Hex digests as node's crypto.createHash(alg).update(x).digest('hex') gives them (MD4 with
// --openssl-legacy-provider).
struct DigestRow {
    Algorithm algorithm;
    const char* name;
    // Digest of zero bytes; its length is also checked against digest_length().
    const char* empty;
    const char* abc;
    // Not ASCII, so it shows that text is hashed as UTF-8 and not in the engine's internal string
    // form.
    const char* unicode;    // "héllo ☃"
    const char* thousand;   // 1,000 times "a"
};
// The order matters: later tests pick rows by position, 1 for MD5, 4 for SHA-256 and 7 for
// SHA-512/256. Adding a row anywhere but at the end shifts them.
const DigestRow digest_rows[] = {
    {Algorithm::MD4, "md4", "31d6cfe0d16ae931b73c59d7e0c089c0", "a448017aaf21d8525fc10ae87aa6729d",
     "3a5f832a5b9a404e0c29db7a62ec23db", "5f1bf26a8067c9159b91f1440f7c9e8a"},
    {Algorithm::MD5, "md5", "d41d8cd98f00b204e9800998ecf8427e", "900150983cd24fb0d6963f7d28e17f72",
     "ef3e44ec264a71ab40ccc920b794ebae", "cabe45dcc9ae5b66ba86600cca6b8ba8"},
    {Algorithm::SHA1, "sha1", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "7aa33399372f18015dda5e0b77518366d64b862b", "291e9a6c66994949b57ba5e650361e98fc36b1ba"},
    {Algorithm::SHA224, "sha224", "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f",
     "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7", "889b1ef981484670102e78a2a23f5c366e5a26dedb7ddb75f5b49a8a",
     "4e8f0ce90b64661a2b5e84be6d93a7d9b76871062f1814433d04a03d"},
    {Algorithm::SHA256, "sha256", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "c3a3e84b30327c8e3f04a788d8b68da3fd94c22353c5a30e3fe6ca7ebde3ab3f",
     "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    {Algorithm::SHA384, "sha384",
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
     "88ea2393c3b6f68ca1672568f00114dea8145cf5a60beeb2a72b14adece35b9fb632e516965d9ddc16e9fbd0a3eba6e1",
     "f54480689c6b0b11d0303285d9a81b21a93bca6ba5a1b4472765dca4da45ee328082d469c650cd3b61b16d3266ab8ced"},
    {Algorithm::SHA512, "sha512",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "eee557365683651283be61956a2c76b5b00bb5dd551a474e1a3c7c54708b975c6307e0bead509a46227d7eaef4f08f2d5d38035973511854665227c247838cdc",
     "67ba5535a46e3f86dbfbed8cbbaf0125c76ed549ff8b0b9e03e0c88cf90fa634fa7b12b47d77b694de488ace8d9a65967dc96df599727d3292a8d9d447709c97"},
    {Algorithm::SHA512_256, "sha512-256", "c672b8d1ef56ed28ab87c3622c5114069bdd3ad7b8f9737498d0c01ecef0967a",
     "53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23",
     "30881e9d273ed076be4e4381bbec5e829eb97679f976ce1f68e664e0413e0aed",
     "40eb4a70d4d69815407a9e272f0101cd67e3d11262a4a0bfc087712749c7fb53"},
};

// Writes the high half of each byte first, so 0xa9 gives "a9" and the output has two characters
// per byte. A length of 0 gives an empty string.
std::string hex(const uint8_t* bytes, size_t length)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; i++) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

class DigestTest : public vm_test::ScriptVmTest {
protected:
    // Hides the base fixture's eval, because the digest functions and the helpers below take
    // encoded values.
    EncodedJSValue eval(std::string_view source) { return bridge::encode(ScriptVmTest::eval(source)); }
    // Evaluates the source and reads it as text or bytes. A source that is neither is reported
    // with its text, but the test goes on with whatever was read.
    digest::Input input(std::string_view source)
    {
        StringOrBuffer read;
        EXPECT_EQ(StringOrBuffer::from_js(&read, global, eval(source), false, false), StringOrBuffer::Read::Value) << source;
        return digest::Input(std::move(read));
    }
    // The record points into the array's own memory and copies nothing. A view taken before
    // hashing therefore shows what the hash wrote.
    ArrayBufferViewRecord view_of(EncodedJSValue value)
    {
        ArrayBufferViewRecord record;
        EXPECT_TRUE(JSValue__asArrayBuffer(value, global, &record));
        return record;
    }
    // The bytes of a Uint8Array result, as hex.
    std::string hex_of(EncodedJSValue value)
    {
        JSC::JSValue decoded = bridge::decode(value);
        // Checks the class as well as the content: a plain ArrayBuffer or another view type with
        // the right bytes would still be a failure.
        EXPECT_TRUE(decoded.inherits<JSC::JSUint8Array>());
        ArrayBufferViewRecord record = view_of(value);
        return hex(record.ptr, record.byte_len);
    }
    std::string text_of(EncodedJSValue value) { return bridge::decode(value).toWTFString(global).utf8().data(); }
    // The pending exception's "name: message [code]", cleared.
    std::string take_exception()
    {
        auto scope = DECLARE_CATCH_SCOPE(global->vm());
        JSC::Exception* exception = scope.exception();
        if (!exception)
            return "(none)";
        JSC::JSValue error = exception->value();
        // The error value is taken out first and the exception cleared next, since reading
        // properties can run script and would otherwise start with an exception pending.
        scope.clearException();
        JSC::JSObject* object = error.getObject();
        auto get = [&](const char* name) {
            JSC::JSValue value = object->get(global, JSC::Identifier::fromString(global->vm(), WTF::String::fromLatin1(name)));
            // An absent property reads as empty text, not "undefined", so errors without a code
            // get no bracketed suffix.
            return value.isUndefined() ? std::string() : std::string(value.toWTFString(global).utf8().data());
        };
        std::string code = get("code");
        return get("name") + ": " + get("message") + (code.empty() ? "" : " [" + code + "]");
    }
};

TEST_F(DigestTest, DigestsMatchNodeForTextBytesAndBlobs)
{
    // The x at either end lies outside the Blob's window of offset 1 and size 3. Hashing the whole
    // store, or starting at its beginning, would give a digest other than that of "abc".
    static const uint8_t store[] = {'x', 'a', 'b', 'c', 'x'};
    for (const DigestRow& row : digest_rows) {
        // Each form of "abc" has to give the same digest. The subarray has zeros around it in its
        // buffer, so it fails if the view's offset or length is ignored, and the DataView shows
        // that views other than typed arrays are read too.
        const struct {
            const char* source;  // null: the Blob of "abc"
            const char* expected;
        } inputs[] = {
            {"''", row.empty},
            {"'abc'", row.abc},
            {"'h\xc3\xa9llo \xe2\x98\x83'", row.unicode},
            {"'a'.repeat(1000)", row.thousand},
            {"new Uint8Array([97, 98, 99])", row.abc},
            {"new Uint8Array([0, 97, 98, 99, 0]).subarray(1, 4)", row.abc},
            {"new Uint8Array([97, 98, 99]).buffer", row.abc},
            {"new DataView(new Uint8Array([97, 98, 99]).buffer)", row.abc},
            {nullptr, row.abc},
        };
        for (const auto& in : inputs) {
            digest::Input value = in.source ? input(in.source) : digest::Input(digest::BlobInput {digest::BlobInput::Store::memory, store, 1, 3});
            digest::Result result = digest::hash(row.algorithm, global, value, nullptr);
            ASSERT_TRUE(result) << row.name << " " << (in.source ? in.source : "blob");
            EXPECT_EQ(hex_of(*result), in.expected) << row.name << " " << (in.source ? in.source : "blob");
        }
        // Two hex characters stand for one byte: the 32 characters of MD5 mean a digest length of
        // 16.
        EXPECT_EQ(std::string(row.empty).size(), 2 * digest::digest_length(row.algorithm)) << row.name;
    }
    // The handle has to exist and be the same on repeated calls, not created anew each time.
    EXPECT_NE(digest::engine_handle(), nullptr);
    EXPECT_EQ(digest::engine_handle(), digest::engine_handle());
}

TEST_F(DigestTest, IntoACallersArrayOnlyWhenLongEnough)
{
    for (const DigestRow& row : digest_rows) {
        const size_t length = digest::digest_length(row.algorithm);
        const std::string size = std::to_string(length);
        // One byte short: refused before hashing, the array untouched.
        EncodedJSValue short_array = eval("new Uint8Array(" + std::to_string(length - 1) + ").fill(7)");
        // The view is kept from before the call and read again after the failure, which is how the
        // test sees that no byte was written.
        ArrayBufferViewRecord short_view = view_of(short_array);
        EXPECT_FALSE(digest::hash(row.algorithm, global, input("'abc'"), &short_view)) << row.name;
        EXPECT_EQ(take_exception(), "Error: TypedArray must be at least " + size + " bytes") << row.name;
        // One "07" for each of the length - 1 bytes, matching the fill value above.
        std::string sevens;
        for (size_t i = 0; i + 1 < length; i++)
            sevens += "07";
        EXPECT_EQ(hex(short_view.ptr, short_view.byte_len), sevens) << row.name;
        // Eight bytes longer: the digest in front, the rest as it was, the same array back.
        EncodedJSValue long_array = eval("new Uint8Array(" + std::to_string(length + 8) + ").fill(0xee)");
        ArrayBufferViewRecord long_view = view_of(long_array);
        digest::Result result = digest::hash(row.algorithm, global, input("'abc'"), &long_view);
        ASSERT_TRUE(result) << row.name;
        // Compares encoded values, so this is identity: the caller gets its own array back, not a
        // copy with equal bytes.
        EXPECT_EQ(*result, long_array) << row.name;
        // The sixteen characters at the end are the eight extra bytes, still 0xee; the hash must
        // not write beyond its own length.
        EXPECT_EQ(hex(long_view.ptr, long_view.byte_len), std::string(row.abc) + "eeeeeeeeeeeeeeee") << row.name;
    }
    // A view of another element type counts by bytes: 8 four-byte elements hold a SHA-256 digest.
    EncodedJSValue words = eval("new Uint32Array(8)");
    // The capacity is 8 * 4 = 32 bytes, exactly a SHA-256 digest. Counting elements would see only
    // 8 and refuse the array.
    ArrayBufferViewRecord words_view = view_of(words);
    ASSERT_TRUE(digest::hash(Algorithm::SHA256, global, input("'abc'"), &words_view));
    EXPECT_EQ(hex(words_view.ptr, 32), digest_rows[4].abc);
}

TEST_F(DigestTest, BlobWindowsClampToTheirStore)
{
    static const uint8_t store[] = {'h', 'e', 'l', 'l', 'o'};
    using Store = digest::BlobInput::Store;
    // A window is cut to what the store holds: offset 3 with size 100 leaves 5 - 3 = 2 bytes,
    // "lo". With both values at UINT64_MAX, offset + size would wrap around, so that row guards
    // against clamping by the plain sum. File and other stores give no bytes, even for a window
    // that would fit.
    const struct {
        Store kind;
        uint64_t offset, size;
        const char* bytes;
    } rows[] = {
        {Store::memory, 0, 5, "hello"},
        {Store::memory, 1, 3, "ell"},
        {Store::memory, 3, 100, "lo"},
        {Store::memory, 5, 1, ""},
        {Store::memory, 10, 3, ""},     // sliced beyond the store's end
        {Store::memory, UINT64_MAX, UINT64_MAX, ""},
        {Store::memory, 2, 0, ""},
        {Store::file, 0, 5, ""},
        {Store::other, 0, 5, ""},
    };
    for (const auto& row : rows) {
        digest::BlobInput blob {row.kind, store, row.offset, row.size};
        std::span<const uint8_t> bytes = blob.bytes();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), row.bytes) << row.offset << "+" << row.size;
    }
    // A window past the end is no error when hashed; it counts as empty input and gives the MD5
    // digest of zero bytes.
    digest::Result beyond = digest::hash(Algorithm::MD5, global, digest::BlobInput {Store::memory, store, 10, 3}, nullptr);
    ASSERT_TRUE(beyond);
    EXPECT_EQ(hex_of(*beyond), digest_rows[1].empty);
}

TEST_F(DigestTest, ShaEntryOptions)
{
    // Row 7 is SHA-512/256, the algorithm behind digest::sha(), which takes no algorithm argument.
    const char* abc = digest_rows[7].abc;
    // Encodings, compared with node's digest('<name>') of "abc".
    const struct {
        // Names match in any letter case. The base64url text differs from base64 in using - and _
        // for + and /, and in dropping the final = padding.
        const char* name;
        const char* text;  // null: the text is `hex` of the digest
    } rows[] = {
        {"hex", nullptr},
        {"HEX", nullptr},
        {"Hex", nullptr},
        {"base64", "UwSOJoGUHvmbLim3a0x9q+TC0MY0/G1G4OLxMQfnryM="},
        {"base64url", "UwSOJoGUHvmbLim3a0x9q-TC0MY0_G1G4OLxMQfnryM"},
    };
    for (const auto& row : rows) {
        KivString name = KivString__fromUTF8(row.name, std::strlen(row.name));
        digest::ShaOption option;
        option.kind = digest::ShaOption::Kind::encoding;
        // The option holds only a pointer to the name, so the reference may be released only after
        // sha() has returned. It is released before the assertion, because a failed ASSERT would
        // leave the test without doing it.
        option.encoding = &name;
        digest::Result result = digest::sha(global, input("'abc'"), option);
        name.deref();
        ASSERT_TRUE(result) << row.name;
        EXPECT_EQ(text_of(*result), row.text ? row.text : abc) << row.name;
    }
    // latin1: one character per byte.
    {
        KivString name = KivString__fromUTF8("latin1", 6);
        digest::ShaOption option {digest::ShaOption::Kind::encoding, {}, &name};
        digest::Result result = digest::sha(global, input("'abc'"), option);
        name.deref();
        ASSERT_TRUE(result);
        // Passed through a global and measured in script, because text_of() encodes as UTF-8 and
        // would turn each character above 0x7f into two bytes. The padding keeps two digits for
        // small bytes: the digest's second byte, 4, must print as "04".
        global->putDirect(global->vm(), JSC::Identifier::fromString(global->vm(), "digestText"_s), bridge::decode(*result));
        EXPECT_EQ(text_of(eval("Array.from(digestText, c => c.charCodeAt(0).toString(16).padStart(2, '0')).join('')")), abc);
    }
    // Unknown names, reported exactly as passed.
    for (const char* bad : {"hex2", "buffer", "utf-16", ""}) {
        // "buffer" is refused like any other unknown name, so it cannot be used to ask for an
        // array. The message repeats the name unchanged, and the error carries a code, unlike the
        // one for a short array.
        KivString name = KivString__fromUTF8(bad, std::strlen(bad));
        digest::ShaOption option {digest::ShaOption::Kind::encoding, {}, &name};
        EXPECT_FALSE(digest::sha(global, input("'abc'"), option)) << bad;
        name.deref();
        EXPECT_EQ(take_exception(), std::string("TypeError: Unknown encoding: ") + bad + " [ERR_INVALID_ARG_VALUE]");
    }
    // No option: a new array; a typed array: filled and returned.
    digest::Result fresh = digest::sha(global, input("'abc'"), {});
    // With a default option the result is a new Uint8Array, as hex_of() checks, and not text.
    ASSERT_TRUE(fresh);
    EXPECT_EQ(hex_of(*fresh), abc);
    EncodedJSValue array = eval("new Uint8Array(32)");
    // The same rules as for hash() with a caller's array: 32 bytes is just enough and returns that
    // very array, while 31 is refused with the same message.
    digest::ShaOption into {digest::ShaOption::Kind::typed_array, view_of(array), nullptr};
    digest::Result filled = digest::sha(global, input("'abc'"), into);
    ASSERT_TRUE(filled);
    EXPECT_EQ(*filled, array);
    EXPECT_EQ(hex_of(array), abc);
    EncodedJSValue small = eval("new Uint8Array(31)");
    digest::ShaOption too_small {digest::ShaOption::Kind::typed_array, view_of(small), nullptr};
    EXPECT_FALSE(digest::sha(global, input("'abc'"), too_small));
    EXPECT_EQ(take_exception(), "Error: TypedArray must be at least 32 bytes");
    // A Blob backed by a file is refused; one of memory is hashed.
    static const uint8_t store[] = {'a', 'b', 'c'};
    // The refusal has to be explicit. A file Blob yields no bytes, as the window test above shows,
    // so hashing it would quietly return the digest of empty input.
    EXPECT_FALSE(digest::sha(global, digest::BlobInput {digest::BlobInput::Store::file, {}, 0, 10}, {}));
    EXPECT_EQ(take_exception(), "Error: Kiv.file() is not supported here yet (it needs an async version)");
    digest::Result blob = digest::sha(global, digest::BlobInput {digest::BlobInput::Store::memory, store, 0, 3}, {});
    ASSERT_TRUE(blob);
    EXPECT_EQ(hex_of(*blob), abc);
}

}  // namespace
}  // namespace kiv
