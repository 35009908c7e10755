/*
 * Checks several small VM helpers: the path and contents of a CPU profile, option validators, cron
 * field values, the hash functions scripts see, and the random and scratch caches. The
 * table-driven tests print the input along with a mismatch, so a failure names its row. Tests that
 * need script values run on the OptionValidatorsTest fixture: a snippet is evaluated, its encoded
 * value goes to the C++ validator, and a refusal comes back as an empty optional with an exception
 * left pending. That exception has to be taken before the next snippet is evaluated.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "vm/process/process_object.h"
#include "vm/runtime_init.h"
#include "vm/services/cron_field.h"
#include "vm/services/option_validators.h"
#include "vm/services/profile_file.h"
#include "vm/virtual_machine.h"

#include "script_vm_test.h"

namespace kiv {
namespace {

TEST(CpuProfileFile, NamesAndDirectories)
{
    // Without a file name the name is made up: CPU., a middle part this test leaves open, then the
    // process id and .cpuprofile. A path that cannot be built is an empty optional, which value_or
    // turns into a string that fails the prefix check.
    CpuProfileOptions unnamed;
    unnamed.json = true;
    std::string path = CpuProfile::output_path(unnamed, false, "/work").value_or("");
    std::string pid = std::to_string(::getpid());
    ASSERT_TRUE(path.starts_with("/work/CPU.")) << path;
    EXPECT_TRUE(path.ends_with("." + pid + ".cpuprofile")) << path;

    struct Case {
        const char* name;
        const char* directory;  // null: not given
        bool both;
        bool markdown_output;
        const char* want;
    };
    // A given name is used as it stands unless both formats are asked for; then the two files need
    // different endings, so prof becomes prof.md or prof.cpuprofile. A relative directory is
    // joined to the working directory and tidied: sub/./x/../y// drops the dot, lets .. cancel x
    // and loses the trailing slashes, giving /work/sub/y/p. An absolute directory replaces /work,
    // and / adds no second slash.
    const Case cases[] = {
        { "out.json", nullptr, false, false, "/work/out.json" },
        { "prof", nullptr, true, true, "/work/prof.md" },
        { "prof", nullptr, true, false, "/work/prof.cpuprofile" },
        { "p", "sub/./x/../y//", false, false, "/work/sub/y/p" },
        { "p", "/abs", false, false, "/abs/p" },
        { "p", "/", false, false, "/p" },
    };
    for (const Case& c : cases) {
        CpuProfileOptions options;
        options.file_name = c.name;
        if (c.directory)
            options.directory = c.directory;
        options.json = true;
        options.markdown = c.both;
        EXPECT_EQ(CpuProfile::output_path(options, c.markdown_output, "/work").value_or("(too long)"), c.want) << c.name;
    }
    // With both formats on, the ending is added to the name, so the path would take 1 + 1023 + 11
    // = 1,035 characters. That is refused with an empty optional instead of being cut short.
    CpuProfileOptions long_name;
    long_name.file_name = std::string(1023, 'n');
    long_name.json = long_name.markdown = true;
    EXPECT_FALSE(CpuProfile::output_path(long_name, false, "/"));

    // A directory that does not exist yet is made.
    char scratch[] = "/tmp/kiv-profile-XXXXXX";
    // mkdtemp replaces the X letters in place, so scratch has to be a writable array and holds the
    // real directory name from here on.
    ASSERT_NE(::mkdtemp(scratch), nullptr);
    CpuProfileOptions nested;
    nested.file_name = "x.cpuprofile";
    nested.directory = std::string(scratch) + "/a/b";
    nested.json = true;
    EXPECT_EQ(CpuProfile::write_file("{}", nested, false), CpuProfile::WriteResult::written);
    // Starts zeroed, so a failed stat makes the size check fail too instead of comparing stray
    // memory. The expected size is the two bytes of {}.
    struct stat info {};
    EXPECT_EQ(::stat((std::string(scratch) + "/a/b/x.cpuprofile").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 2);
    std::system((std::string("rm -rf ") + scratch).c_str());
}

class OptionValidatorsTest : public vm_test::ScriptVmTest {
protected:
    // The pending exception's message (and code when it has one), cleared.
    std::string take_error()
    {
        // Without a pending exception the result is (none), so a test can also assert that nothing
        // was thrown.
        auto scope = DECLARE_CATCH_SCOPE(global->vm());
        JSC::Exception* exception = scope.exception();
        if (!exception)
            return "(none)";
        // Cleared before the properties are read, because get and toWTFString can run script code,
        // which must not start with an exception pending. The thrown value has to be an object:
        // getObject gives null for a primitive.
        scope.clearException();
        JSC::JSObject* error = exception->value().getObject();
        std::string text = error->get(global, JSC::Identifier::fromString(global->vm(), "message"_s)).toWTFString(global).utf8().data();
        JSC::JSValue code = error->get(global, JSC::Identifier::fromString(global->vm(), "code"_s));
        // An error without a code has undefined here, and its message stands alone. With one the
        // text reads like ERR_SOCKET_BAD_PORT: Invalid port number.
        if (code.isString())
            text = std::string(code.toWTFString(global).utf8().data()) + ": " + text;
        return text;
    }
};

TEST_F(OptionValidatorsTest, EnumerationsTakeTheirNamesExactly)
{
    EXPECT_EQ(SignalCode::from_js(bridge::encode(eval("'SIGKILL'")), global, "signal"), 9);
    // A String object is accepted like a primitive string.
    EXPECT_EQ(SignalCode::from_js(bridge::encode(eval("new String('SIGSYS')")), global, "signal"), 31);
    EXPECT_EQ(SignalCode::from_js(bridge::encode(eval("'SIG16'")), global, "signal"), 16);
    // Case counts: sigkill is refused although SIGKILL gives 9. take_error then both returns the
    // message and clears the exception for the evals below.
    EXPECT_FALSE(SignalCode::from_js(bridge::encode(eval("'sigkill'")), global, "signal"));
    std::string refused = take_error();
    EXPECT_TRUE(refused.starts_with("signal must be one of 'SIGHUP', 'SIGINT', ")) << refused;
    EXPECT_TRUE(refused.ends_with(", 'SIGPWR' or 'SIGSYS'")) << refused;

    // The result is the name's place in its list, counted from 0. The mode message below lists
    // same-origin, no-cors, cors and navigate, so navigate is 3.
    EXPECT_EQ(FetchCache::from_js(bridge::encode(eval("'no-cache'")), global, "cache"), 3);
    EXPECT_EQ(FetchMode::from_js(bridge::encode(eval("'navigate'")), global, "mode"), 3);
    EXPECT_EQ(FetchRedirect::from_js(bridge::encode(eval("'manual'")), global, "redirect"), 1);
    // There are two kinds of refusal: a value that is not a string is told to be one, while an
    // unknown string gets the list of names.
    EXPECT_FALSE(FetchRedirect::from_js(bridge::encode(eval("1")), global, "redirect"));
    EXPECT_EQ(take_error(), "redirect must be a string");
    EXPECT_FALSE(FetchMode::from_js(bridge::encode(eval("'CORS'")), global, "mode"));
    EXPECT_EQ(take_error(), "mode must be one of 'same-origin', 'no-cors', 'cors' or 'navigate'");
}

TEST_F(OptionValidatorsTest, PortsAreWholeNumbersUpTo65535)
{
    struct Case {
        const char* source;
        int port;  // -1: refused
        const char* error;
    };
    // Fractions are cut off, so 80.9 is port 80, and both 0 and 65535 are included. A number
    // outside that range is quoted in the message. NaN and '80' get the plain invalid-number text,
    // since strings are not converted here.
    const Case cases[] = {
        { "65535", 65535, nullptr },
        { "0", 0, nullptr },
        { "80.9", 80, nullptr },
        { "65536", -1, "ERR_SOCKET_BAD_PORT: Port number out of range: 65536" },
        { "-1", -1, "ERR_SOCKET_BAD_PORT: Port number out of range: -1" },
        { "NaN", -1, "ERR_SOCKET_BAD_PORT: Invalid port number" },
        { "'80'", -1, "ERR_SOCKET_BAD_PORT: Invalid port number" },
    };
    for (const Case& c : cases) {
        std::optional<uint16_t> port = validate_port(bridge::encode(eval(c.source)), global);
        if (c.port >= 0) {
            EXPECT_EQ(port.value_or(0), c.port) << c.source;
        } else {
            EXPECT_FALSE(port) << c.source;
            EXPECT_EQ(take_error(), c.error) << c.source;
        }
    }
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

TEST(CronFieldValue, NamesAndNumbersWithinTheFieldBounds)
{
    using CronExpr::FieldKind;
    struct Case {
        const char* text;
        FieldKind kind;
        int want;  // -1: the invalid-value error
    };
    // Names work in short and full form whatever the letter case, but not in other cuts such as
    // tues, and a month field does not know mon. An underscore may stand between digits, so 1_2 is
    // 12, but not at either end. A sign is allowed: -0 is 0, which fits a weekday but lies below
    // the first month. Weekday 7 stays 7 and is not folded into 0. Numbers too large for the
    // uint8_t result, such as 300, are refused.
    const Case cases[] = {
        { "MON", FieldKind::weekday, 1 }, { "Monday", FieldKind::weekday, 1 }, { "monday", FieldKind::weekday, 1 },
        { "sun", FieldKind::weekday, 0 }, { "SATURDAY", FieldKind::weekday, 6 }, { "mon", FieldKind::month, -1 },
        { "7", FieldKind::weekday, 7 }, { "8", FieldKind::weekday, -1 }, { "1_2", FieldKind::month, 12 },
        { "_12", FieldKind::month, -1 }, { "12_", FieldKind::month, -1 }, { "+", FieldKind::month, -1 },
        { "+3", FieldKind::month, 3 }, { "-0", FieldKind::weekday, 0 }, { "-0", FieldKind::month, -1 },
        { "-1", FieldKind::weekday, -1 }, { "0", FieldKind::month, -1 }, { "300", FieldKind::weekday, -1 },
        { "300", FieldKind::month, -1 }, { "", FieldKind::month, -1 }, { "tues", FieldKind::weekday, -1 },
        { "sept", FieldKind::month, -1 }, { "May", FieldKind::month, 5 }, { "december", FieldKind::month, 12 },
        { "99999999999999999999999999999999999999999", FieldKind::month, -1 },
    };
    for (const Case& c : cases) {
        bool weekday = c.kind == FieldKind::weekday;
        // The caller supplies the bounds, 0 to 7 or 1 to 12, while the kind selects which names
        // are known.
        std::optional<uint8_t> got = CronExpr::parse_field_value(c.text, weekday ? 0 : 1, weekday ? 7 : 12, c.kind);
        EXPECT_EQ(got ? int(*got) : -1, c.want) << c.text << (weekday ? " (weekday)" : " (month)");
    }
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

// Seeds follow their own rules. xxHash32 and xxHash3 keep the low 32 bits, so 2 ** 32 + 1 acts as
// 1. For the hashes with a 64-bit seed tried here, -1, -1n and 2n ** 64n - 1n are the same bit
// pattern. For wyhash a fraction, NaN, a string or a number as large as 2 ** 51 is ignored without
// an error, and the result is that of no seed.
TEST_F(OptionValidatorsTest, NamespaceHashFunctionsReadDataAndSeedsAlike)
{
    struct Case {
        const char* expression;
        const char* want;
    };
    // The adler32 row can be followed by hand: the two running sums for abc end at 295 and 589,
    // and 589 * 65536 + 295 = 38600999. Views are hashed from their own offset and length, so the
    // subarray leaves out the zeros around abc, and strings are hashed as UTF-8. The last row
    // returns the length and offset of its first mismatch, or same; its longest slice, 1031 bytes
    // at offset 3, ends at 1034, inside the 1100-byte array.
    const Case cases[] = {
        { "typeof Kiv.hash + ' ' + Object.keys(Kiv.hash).join(',')", "function wyhash,adler32,crc32,cityHash32,cityHash64,xxHash32,xxHash64,xxHash3,murmur32v2,murmur32v3,murmur64v2,rapidhash" },
        { "Kiv.hash('') === Kiv.hash.wyhash() && typeof Kiv.hash('')", "bigint" },
        { "Kiv.hash.adler32('abc')", "38600999" },
        { "Kiv.hash.crc32('abc')", "891568578" },
        { "Kiv.hash.crc32(new Uint8Array([0, 97, 98, 99, 0]).subarray(1, 4)) === Kiv.hash.crc32('abc')", "true" },
        { "Kiv.hash.crc32(new Uint8Array([0xc3, 0xa9]).buffer) === Kiv.hash.crc32('\u00e9')", "true" },
        { "Kiv.hash.xxHash32('abc', 1) === Kiv.hash.xxHash32('abc', 2 ** 32 + 1)", "true" },
        { "Kiv.hash.xxHash3('abc', 1) === Kiv.hash.xxHash3('abc', 2 ** 32 + 1)", "true" },
        { "[1.5, 2 ** 60, '1', NaN, -2.5, 2 ** 51].every((s) => Kiv.hash.wyhash('abc', s) === Kiv.hash.wyhash('abc'))", "true" },
        { "['wyhash', 'xxHash64', 'rapidhash'].every((n) => Kiv.hash[n]('abc', -1) === Kiv.hash[n]('abc', -1n) && Kiv.hash[n]('abc', -1) === Kiv.hash[n]('abc', 2n ** 64n - 1n))", "true" },
        { "Kiv.hash.wyhash('abc', 7) !== Kiv.hash.wyhash('abc')", "true" },
        { "typeof Kiv.hash.xxHash32('abc') + ' ' + typeof Kiv.hash.murmur64v2('abc')", "number bigint" },
        { "Kiv.hash.crc32(12) === Kiv.hash.crc32('12')", "true" },
        // Lengths on both sides of zlib's vector kernel (64 bytes, 16-byte steps), at odd offsets,
        // against a bit-at-a-time CRC.
        { "(() => { const t = []; for (let n = 0; n < 256; n++) { let c = n; for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1; t[n] = c >>> 0; }"
          " const b = new Uint8Array(1100).map((_, i) => (i * 131 + 7) & 255);"
          " for (const n of [0, 1, 15, 16, 63, 64, 65, 79, 80, 127, 128, 129, 255, 256, 1031]) for (const o of [0, 1, 3]) {"
          " let c = ~0; for (let i = o; i < o + n; i++) c = t[(c ^ b[i]) & 255] ^ (c >>> 8);"
          " if ((~c >>> 0) !== Kiv.hash.crc32(b.subarray(o, o + n))) return n + '@' + o; } return 'same'; })()", "same" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(eval(c.expression).toWTFString(global).utf8().data()), c.want) << c.expression;
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

TEST(RareDataServices, RandomBytesIdentifiersAndScratchSpace)
{
    RareData data;
    // A request that is too large gets an empty result, not a shorter one, so callers have to
    // check the size.
    EXPECT_TRUE(data.random_bytes(2049).empty());
    std::set<std::array<uint8_t, 16>> seen;
    for (int i = 0; i < 200; ++i) {
        std::array<uint8_t, 16> id = data.random_uuid();
        // These bits mark a random, version 4 identifier: the high half of byte 6 is 4, and the
        // top two bits of byte 8 are binary 10.
        EXPECT_EQ(id[6] >> 4, 4);
        EXPECT_EQ(id[8] >> 6, 2);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
    // 200 identifiers used 3,200 bytes: the cache was refilled along the way.
    EXPECT_EQ(data.random_used, (200 % (RareData::random_cache_size / 16)) * 16);
    EXPECT_EQ(data.random_bytes(2048).size(), 2048u);
    EXPECT_EQ(data.random_used, 2048u);

    // Sizes are rounded up to a step, here 2,048, 8,192 or 32,768. The last is also the ceiling:
    // 100,000 gets 32,768, so a caller has to go by the size returned.
    EXPECT_EQ(data.scratch_buffer(10).size(), 2048u);
    EXPECT_EQ(data.scratch_buffer(2049).size(), 8192u);
    EXPECT_EQ(data.scratch_buffer(100000).size(), 32768u);
    // Requests that fall in the same step get the same memory, so the contents last only until the
    // next such request.
    EXPECT_EQ(data.scratch_buffer(1).data(), data.scratch_buffer(2048).data());
}

}  // namespace
}  // namespace kiv
