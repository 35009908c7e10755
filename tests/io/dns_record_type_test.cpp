/*
 * Checks the table of record type names and the lookup from name to number. The table holds eleven
 * upper-case names followed by the same eleven in lower case, so entry i pairs with entry i + 11,
 * and a mixed-case name matches neither half.
 */
#include "io/dns/dns_record_type.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace kiv {
namespace {

TEST(DnsRecordType, NamesTable)
{
    EXPECT_EQ(dns_record_type_names().size(), 22u);
    for (size_t i = 0; i < 11; ++i) {
        const DnsRecordTypeName& upper = dns_record_type_names()[i];
        const DnsRecordTypeName& lower = dns_record_type_names()[i + 11];
        EXPECT_EQ(upper.number, lower.number);
        ASSERT_EQ(upper.name.size(), lower.name.size());
        // Setting bit 0x20 turns an ASCII capital into its small letter: 'A' 0x41 becomes 0x61.
        for (size_t c = 0; c < upper.name.size(); ++c)
            EXPECT_EQ(upper.name[c] | 0x20, lower.name[c]);
    }

    struct Case {
        std::string_view name;
        std::optional<uint16_t> number;
    } cases[] = {
        {"A", 1},       {"a", 1},       {"AAAA", 28},   {"aaaa", 28},  {"Aaaa", std::nullopt},
        {"CAA", 257},   {"caa", 257},   {"ANY", 255},   {"CNAME", 5},  {"cname", 5},
        {"cName", std::nullopt},        {"MX", 15},     {"ns", 2},     {"PTR", 12},
        {"soa", 6},     {"SRV", 33},    {"txt", 16},    {"", std::nullopt},
        {"AA", std::nullopt},           {"CNAMES", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dns_record_type_from_name(c.name), c.number) << c.name;
    // The explicit length keeps the NUL in the view, so a match on "A" alone would be wrong.
    EXPECT_EQ(dns_record_type_from_name(std::string_view("A\0", 2)), std::nullopt);
}

} // namespace
} // namespace kiv
