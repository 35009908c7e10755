/*
 * Checks how a module's names, requests, imports and exports are collected, settled and written
 * out. Names are interned first, and the ids that come back are the operands for the requests and
 * records added next. finish() then compares exports with imports and rewrites those that pass an
 * import on, and serialize() lays the result out as counted sections of 32-bit words. The expected
 * ids, operands and byte offsets therefore depend on the order of the calls in each test.
 */
#include "toolchain/module_info.h"

#include <string>

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Kind = ModuleInfo::RecordKind;

// Reads a little-endian word whatever the host's byte order. The caller must leave four bytes from
// `at`, as the indexing is unchecked.
uint32_t u32_at(const std::vector<uint8_t>& bytes, size_t at)
{
    // Each byte is widened before its shift; a plain uint8_t would be promoted to signed int, and
    // a top byte of 0x80 or more would not fit after a shift by 24.
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24;
}

TEST(ModuleInfo, EmptyModuleSerializesToTwentyBytes)
{
    ModuleInfo info = ModuleInfo::create(false);
    std::vector<uint8_t> bytes = info.serialize();
    // Five zero words remain with no content: the counts of records, operands, requests and
    // strings, and the flags word.
    EXPECT_EQ(bytes, std::vector<uint8_t>(20, 0));
    // No finish() was called here: serialize() does it.
    EXPECT_TRUE(info.finished);
}

TEST(ModuleInfo, RequestsAndExportsAreDeduplicated)
{
    ModuleInfo info = ModuleInfo::create(false);
    uint32_t m = info.intern("./m");
    EXPECT_EQ(info.intern("./m"), m);
    info.request_module(m, ModuleInfo::no_attributes, false);
    // Attributes are not part of a request's identity, so this call adds nothing although they
    // differ.
    info.request_module(m, ModuleInfo::json_attributes, false);
    EXPECT_EQ(info.requested_specifiers.size(), 1u);
    EXPECT_EQ(info.requested_attributes[0], -1); // the first request's attributes stay
    // The last argument is part of the identity: the same specifier with another mark is a second
    // request.
    info.request_module(m, ModuleInfo::no_attributes, true);
    EXPECT_EQ(info.requested_specifiers.size(), 2u);

    uint32_t a = info.intern("a");
    info.add_export_local(a, a);
    info.add_export_local(a, a);
    EXPECT_EQ(info.record_kinds.size(), 1u);
    // The result tells whether the name was exported before; add_export_local has already marked
    // it.
    EXPECT_TRUE(info.mark_exported(a));

    // A rewrite of a specifier keeps indices; two requests that become equal map to the later one.
    uint32_t other = info.intern("./other");
    info.replace_string_id(m, other);
    EXPECT_EQ(info.requested_specifiers[0], other);
    EXPECT_EQ(info.requested_specifiers[1], other);
    // The lookup must follow the rewrite too: the pair (other, true) now exists at index 1, so the
    // count stays 2.
    info.request_module(other, ModuleInfo::no_attributes, true);
    EXPECT_EQ(info.requested_specifiers.size(), 2u);

    EXPECT_EQ(info.attributes_for_loader(6), ModuleInfo::json_attributes);
    EXPECT_EQ(info.attributes_for_loader(255), ModuleInfo::no_attributes);
    // For some loaders the result is a string id that can be looked up in this module, not one of
    // the fixed constants.
    EXPECT_EQ(info.string(info.attributes_for_loader(14)), "sh");
    EXPECT_EQ(info.string(info.attributes_for_loader(16)), "sqlite");
}

// A module scope of a dense file interns thousands of names: ids stay first-come across the
// tables' growth, and requests and exports are told apart per id and per mark.
TEST(ModuleInfo, ManyNamesKeepTheirIdsAndMarks)
{
    ModuleInfo info = ModuleInfo::create(false);
    constexpr uint32_t count = 5000;
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(info.intern("f" + std::to_string(i)), i);
    // The empty string is a name like others: it takes the next free id, 5000, and keeps it when
    // asked for again.
    EXPECT_EQ(info.intern(""), count);
    EXPECT_EQ(info.intern(""), count);
    for (uint32_t i = 0; i < count; i += 7)
        EXPECT_EQ(info.intern("f" + std::to_string(i)), i);
    EXPECT_EQ(info.string(4321), "f4321");
    EXPECT_EQ(info.string_lengths.size(), size_t(count) + 1);

    // The first call marks the name and returns false, the second finds the mark. Only multiples
    // of 3 are marked, so 1 is still free below.
    for (uint32_t i = 0; i < count; i += 3) {
        EXPECT_FALSE(info.mark_exported(i));
        EXPECT_TRUE(info.mark_exported(i));
    }
    EXPECT_FALSE(info.mark_exported(1));
    // A name outside the string table (the default binding's id) is remembered too.
    EXPECT_FALSE(info.mark_exported(ModuleInfo::default_binding));
    EXPECT_TRUE(info.mark_exported(ModuleInfo::default_binding));

    // Covers ids 4999 down to 4901, 99 in all. The second request is new only for the 49 even ids,
    // 4902 to 4998; for odd ids it repeats the first.
    for (uint32_t i = count - 1; i > count - 100; --i) {
        info.request_module(i, ModuleInfo::no_attributes, false);
        info.request_module(i, ModuleInfo::no_attributes, i % 2 == 0);
    }
    EXPECT_EQ(info.requested_specifiers.size(), 99u + 49u);
    uint32_t later = info.intern("./later");
    info.request_module(later, ModuleInfo::no_attributes, false);
    info.request_module(later, ModuleInfo::json_attributes, false);
    EXPECT_EQ(info.requested_specifiers.size(), 99u + 49u + 1u);
    EXPECT_EQ(info.requested_specifiers.back(), later);
}

TEST(ModuleInfo, FinishTurnsReexportedImportsIntoIndirectExports)
{
    ModuleInfo ts = ModuleInfo::create(true);
    uint32_t m = ts.intern("m"), a = ts.intern("a"), b = ts.intern("b"), ns = ts.intern("ns");
    ts.request_module(m, ModuleInfo::no_attributes, false);
    ts.add_import(m, a, a, false);
    ts.add_declared(a, true);
    ts.add_import_namespace(m, ns);
    ts.add_export_local(b, a);
    ts.add_export_local(ns, ns);
    ts.finish();
    // finish() rewrites in place: two imports, one declaration and two exports are still five
    // records in the same order.
    ASSERT_EQ(ts.record_kinds.size(), 5u);
    EXPECT_EQ(ts.record_kinds[0], uint8_t(Kind::import_single_ts));
    EXPECT_EQ(ts.record_kinds[3], uint8_t(Kind::export_indirect));
    EXPECT_EQ(ts.record_kinds[4], uint8_t(Kind::export_indirect));
    // Operands: import (m, a, a), declared (a), namespace (m, *, ns), export (b, a, m), export (ns, *, m).
    std::vector<uint32_t> expected = {m, a, a, a, m, ModuleInfo::whole_namespace, ns, b, a, m,
                                      ns, ModuleInfo::whole_namespace, m};
    EXPECT_EQ(ts.operands, expected);
    std::vector<uint8_t> kinds_before = ts.record_kinds;
    ts.finish(); // nothing left to change
    EXPECT_EQ(ts.record_kinds, kinds_before);

    // The flag given to create() picks the import's kind: the same add_import call gives
    // import_single here and import_single_ts above. No module is requested, so finish() needs
    // only the import record to find the export's source.
    ModuleInfo js = ModuleInfo::create(false);
    uint32_t jm = js.intern("m"), ja = js.intern("a");
    js.add_import(jm, ja, ja, false);
    js.add_export_local(ja, ja);
    js.finish();
    EXPECT_EQ(js.record_kinds[0], uint8_t(Kind::import_single));
    EXPECT_EQ(js.record_kinds[1], uint8_t(Kind::export_indirect));

    // A deferred namespace import is not re-exported indirectly.
    ModuleInfo deferred = ModuleInfo::create(false);
    uint32_t dm = deferred.intern("m"), dn = deferred.intern("n");
    deferred.add_import_namespace_deferred(dm, dn);
    deferred.add_export_local(dn, dn);
    deferred.finish();
    EXPECT_EQ(deferred.record_kinds[1], uint8_t(Kind::export_local));
}

TEST(ModuleInfo, SerializedLayout)
{
    ModuleInfo info = ModuleInfo::create(true);
    info.uses_import_meta = true;
    uint32_t def = info.intern("default");
    uint32_t m = info.intern("./m");
    info.request_module(m, ModuleInfo::json_attributes, true);
    info.add_export_local(def, ModuleInfo::default_binding);
    info.add_declared(ModuleInfo::default_binding, true);
    info.add_export_star(m);
    std::vector<uint8_t> bytes = info.serialize();
    // From here `at` walks the sections in the order they are written, so a change to one
    // section's size moves every later offset.
    size_t at = 0;
    EXPECT_EQ(u32_at(bytes, at), 3u); // records
    at += 4;
    EXPECT_EQ(bytes[at], uint8_t(Kind::export_local));
    EXPECT_EQ(bytes[at + 1], uint8_t(Kind::declared_lexical));
    EXPECT_EQ(bytes[at + 2], uint8_t(Kind::export_star));
    // Three one-byte kinds are filled up to four, which keeps the operand count on a word
    // boundary.
    EXPECT_EQ(bytes[at + 3], 0); // padding
    at += 4;
    EXPECT_EQ(u32_at(bytes, at), 5u); // operands
    at += 4;
    EXPECT_EQ(u32_at(bytes, at), def);
    EXPECT_EQ(u32_at(bytes, at + 4), ModuleInfo::default_binding);
    EXPECT_EQ(u32_at(bytes, at + 8), ModuleInfo::default_binding);
    // Skips the five operands of four bytes each, from offset 12 to 32.
    at += 20;
    EXPECT_EQ(u32_at(bytes, at), 1u); // requested modules
    EXPECT_EQ(u32_at(bytes, at + 4), m);
    EXPECT_EQ(int32_t(u32_at(bytes, at + 8)), -4);
    EXPECT_EQ(bytes[at + 12], 1);
    // Count, specifier and attributes take 12 bytes; the mark takes one byte padded to four.
    at += 16;
    EXPECT_EQ(bytes[at], 0x3); // import.meta and TypeScript
    at += 4;
    EXPECT_EQ(u32_at(bytes, at), 2u); // strings
    // All lengths come before the text: 7 for "default" and 3 for "./m". The text itself has no
    // separators or terminators, so the lengths alone split it.
    EXPECT_EQ(u32_at(bytes, at + 4), 7u);
    EXPECT_EQ(u32_at(bytes, at + 8), 3u);
    at += 12;
    EXPECT_EQ(std::string(bytes.begin() + long(at), bytes.end()), "default./m");
}

} // namespace
} // namespace kiv
