/*
 * Looks record-type names up in a constant table that spells each type in upper and in lower case,
 * so an exact compare is enough and "Mx" finds nothing.
 */
#include "io/dns/dns_record_type.h"

namespace kiv {

namespace {

constexpr DnsRecordTypeName record_types[] = {
    {"A", 1},     {"AAAA", 28}, {"ANY", 255}, {"CAA", 257}, {"CNAME", 5}, {"MX", 15},
    {"NS", 2},    {"PTR", 12},  {"SOA", 6},   {"SRV", 33},  {"TXT", 16},
    {"a", 1},     {"aaaa", 28}, {"any", 255}, {"caa", 257}, {"cname", 5}, {"mx", 15},
    {"ns", 2},    {"ptr", 12},  {"soa", 6},   {"srv", 33},  {"txt", 16},
};

} // namespace

// The span views a table with static storage, so callers may keep it.
std::span<const DnsRecordTypeName> dns_record_type_names() { return record_types; }

std::optional<uint16_t> dns_record_type_from_name(std::string_view name)
{
    // Only lengths 1 to 5 can match; the length test keeps most misses to one compare.
    if (name.empty() || name.size() > 5)
        return std::nullopt;
    for (const DnsRecordTypeName& row : record_types) {
        if (row.name.size() == name.size() && row.name == name)
            return row.number;
    }
    return std::nullopt;
}

} // namespace kiv
