#pragma once
// DNS answers as plain records: the record types a query asks for, the statuses a query ends with
// (c-ares's, by name), and the parsing of an answer's wire form into records. Engine-free.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::dns {

// The types of record a query asks for, by their numbers on the wire.
enum class RecordType : uint16_t {
    a = 1,
    ns = 2,
    cname = 5,
    soa = 6,
    ptr = 12,
    mx = 15,
    txt = 16,
    aaaa = 28,
    srv = 33,
    naptr = 35,
    any = 255,
    caa = 257,
};

// "A", "AAAA", ... as answers of any type name them.
std::string_view record_type_name(RecordType type);

// How a query ended: c-ares's statuses, in its order (its numbers, which the channel checks).
enum class DnsStatus : uint8_t {
    success,
    no_data,
    format_error,
    server_failure,
    not_found,
    not_implemented,
    refused,
    bad_query,
    bad_name,
    bad_family,
    bad_response,
    connection_refused,
    timeout,
    end_of_file,
    file_error,
    out_of_memory,
    destruction,
    bad_string,
    bad_flags,
    no_name,
    bad_hints,
    not_initialized,
    load_iphlpapi,
    address_get_network_parameters,
    cancelled,
};

// Node's code of a status ("ENODATA", "ETIMEOUT", ...); statuses without one read as "EBADRESP".
const char* status_code(DnsStatus status);

// One record of an answer. What its fields hold, by type:
//   A, AAAA          texts: address            numbers: ttl
//   CNAME, NS, PTR   texts: name
//   MX               texts: exchange           numbers: priority
//   TXT              texts: the record's chunks
//   SRV              texts: target             numbers: priority, weight, port
//   SOA              texts: nsname, hostmaster numbers: serial, refresh, retry, expire, minttl
//   NAPTR            texts: flags, service, regexp, replacement    numbers: order, preference
//   CAA              texts: property, value    numbers: critical
struct DnsRecord {
    RecordType type = RecordType::a;
    std::vector<std::string> texts;
    std::vector<int64_t> numbers;
};

// Appends the records of `type` in the answer `answer` to `out` (every type it holds for ANY):
// success, no_data when it holds none of the type, or the status of a malformed answer.
DnsStatus parse_answer(RecordType type, const unsigned char* answer, int length, std::vector<DnsRecord>& out);

// The name a reverse lookup of `ip` queries: "4.3.2.1.in-addr.arpa", or the nibbles of an IPv6
// address under "ip6.arpa"; empty when `ip` is no address.
std::string reverse_name(const std::string& ip);

}  // namespace kiv::dns
