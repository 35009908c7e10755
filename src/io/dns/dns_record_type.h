#pragma once
// DNS record-type names ("A", "aaaa", ...) and their type numbers, for record-type arguments.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kiv {

struct DnsRecordTypeName {
    std::string_view name;
    uint16_t number;
};

// Eleven types, upper-case rows first, then the same rows in lower case.
std::span<const DnsRecordTypeName> dns_record_type_names();

// Exact upper-case or lower-case names only; mixed case ("Aaaa") is not a record type.
std::optional<uint16_t> dns_record_type_from_name(std::string_view name);

} // namespace kiv
