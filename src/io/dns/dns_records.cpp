/*
 * Turns the wire form of an answer into DnsRecord values, and gives the text for record types,
 * statuses and reverse lookups. parse_answer sends a single type straight to parse_type, which
 * copies what c-ares parsed into records and frees it; for ANY it runs parse_type once for each
 * kind and judges by what was added. Records are appended to the caller's vector, so success is
 * measured against its size on entry, not against empty.
 */
#include "io/dns/dns_records.h"

#include <ares.h>
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>

namespace kiv::dns {

// c-ares's integers are cast straight to DnsStatus, so an enumerator added or moved in the middle
// would give statuses the wrong meaning. These checks sample the numbering up to its last value,
// cancelled.
static_assert(int(DnsStatus::no_data) == ARES_ENODATA && int(DnsStatus::not_implemented) == ARES_ENOTIMP);
static_assert(int(DnsStatus::timeout) == ARES_ETIMEOUT && int(DnsStatus::destruction) == ARES_EDESTRUCTION);
static_assert(int(DnsStatus::not_initialized) == ARES_ENOTINITIALIZED && int(DnsStatus::cancelled) == ARES_ECANCELLED);
static_assert(uint16_t(RecordType::a) == ns_t_a && uint16_t(RecordType::aaaa) == ns_t_aaaa && uint16_t(RecordType::any) == ns_t_any);
static_assert(uint16_t(RecordType::naptr) == ns_t_naptr && uint16_t(RecordType::srv) == ns_t_srv && uint16_t(RecordType::soa) == ns_t_soa);

namespace {

std::string address_text(int family, const void* bytes)
{
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(family, bytes, text, sizeof text);
    return text;
}

// The names of the CNAME records of an answer (c-ares has no parser of its own for them).
void parse_cname(const unsigned char* answer, int length, std::vector<DnsRecord>& out)
{
    if (length < 12)
        return;
    // The header is 12 bytes, with the question and answer counts as big-endian pairs at offsets 4
    // and 6: bytes 0 and 1 give (0 << 8) | 1 = 1.
    int questions = (answer[4] << 8) | answer[5];
    int answers = (answer[6] << 8) | answer[7];
    const unsigned char* at = answer + 12;
    const unsigned char* end = answer + length;
    for (int i = 0; i < questions && at < end; ++i) {
        char* name = nullptr;
        long used = 0;
        // The name is expanded only for its size. ares_expand_name gets the whole answer because a
        // compressed name can point back into it, while `used` counts just the bytes taken here.
        // For "a.test" that is 8, with 4 more for type and class, so the first record starts at 12
        // + 8 + 4 = 24.
        if (ares_expand_name(at, answer, length, &name, &used) != ARES_SUCCESS)
            return;
        ares_free_string(name);
        at += used + 4;
    }
    for (int i = 0; i < answers && at < end; ++i) {
        char* name = nullptr;
        long used = 0;
        if (ares_expand_name(at, answer, length, &name, &used) != ARES_SUCCESS)
            return;
        ares_free_string(name);
        at += used;
        // After its name a record has 10 fixed bytes: type, class, TTL and data length, at offsets
        // 0, 2, 4 and 8. Records found before a cut-off one stay in `out`.
        if (at + 10 > end)
            return;
        int type = (at[0] << 8) | at[1];
        int data_length = (at[8] << 8) | at[9];
        at += 10;
        if (at + data_length > end)
            return;
        if (type == ns_t_cname) {
            char* target = nullptr;
            long target_used = 0;
            if (ares_expand_name(at, answer, length, &target, &target_used) == ARES_SUCCESS) {
                out.push_back(DnsRecord { RecordType::cname, { target }, {} });
                ares_free_string(target);
            }
        }
        // Other types are stepped over by their length, so a CNAME record after them is still
        // found.
        at += data_length;
    }
}

// The records of one type; a c-ares status.
int parse_type(RecordType type, const unsigned char* answer, int length, std::vector<DnsRecord>& out)
{
    size_t before = out.size();
    int status = ARES_SUCCESS;
    switch (type) {
    case RecordType::a: {
        ares_addrttl ttls[256];
        // `count` goes in as the room in `ttls` and comes back as the number of entries filled, so
        // at most 256 addresses are kept. The hostent is not read, only freed.
        int count = 256;
        hostent* host = nullptr;
        status = ares_parse_a_reply(answer, length, &host, ttls, &count);
        if (status == ARES_SUCCESS) {
            for (int i = 0; i < count; ++i)
                out.push_back(DnsRecord { type, { address_text(AF_INET, &ttls[i].ipaddr) }, { static_cast<uint32_t>(ttls[i].ttl) } });
            ares_free_hostent(host);
        }
        break;
    }
    case RecordType::aaaa: {
        ares_addr6ttl ttls[256];
        int count = 256;
        hostent* host = nullptr;
        status = ares_parse_aaaa_reply(answer, length, &host, ttls, &count);
        if (status == ARES_SUCCESS) {
            for (int i = 0; i < count; ++i)
                out.push_back(DnsRecord { type, { address_text(AF_INET6, &ttls[i].ip6addr) }, { static_cast<uint32_t>(ttls[i].ttl) } });
            ares_free_hostent(host);
        }
        break;
    }
    case RecordType::mx: {
        ares_mx_reply* reply = nullptr;
        status = ares_parse_mx_reply(answer, length, &reply);
        // A failed parse leaves `reply` null and the loop adds nothing. The fields are copied into
        // strings before ares_free_data releases the whole list.
        for (ares_mx_reply* r = reply; r; r = r->next)
            out.push_back(DnsRecord { type, { r->host }, { r->priority } });
        if (reply)
            ares_free_data(reply);
        break;
    }
    case RecordType::txt: {
        ares_txt_ext* reply = nullptr;
        status = ares_parse_txt_reply_ext(answer, length, &reply);
        for (ares_txt_ext* r = reply; r; r = r->next) {
            std::string chunk(reinterpret_cast<const char*>(r->txt), r->length);
            // A TXT record longer than 255 bytes comes as several chunks, and only the first has
            // record_start set: 300 bytes in pieces of 255 and 45 become one record with two
            // texts. The size test keeps a chunk from being joined to a record that was in `out`
            // before this call.
            if (r->record_start || out.size() == before)
                out.push_back(DnsRecord { type, { chunk }, {} });
            else
                out.back().texts.push_back(chunk);
        }
        if (reply)
            ares_free_data(reply);
        break;
    }
    case RecordType::srv: {
        ares_srv_reply* reply = nullptr;
        status = ares_parse_srv_reply(answer, length, &reply);
        for (ares_srv_reply* r = reply; r; r = r->next)
            out.push_back(DnsRecord { type, { r->host }, { r->priority, r->weight, r->port } });
        if (reply)
            ares_free_data(reply);
        break;
    }
    case RecordType::ns:
    case RecordType::ptr: {
        hostent* host = nullptr;
        status = type == RecordType::ns ? ares_parse_ns_reply(answer, length, &host) : ares_parse_ptr_reply(answer, length, nullptr, 0, AF_INET, &host);
        if (status == ARES_SUCCESS && host) {
            // PTR names are read from h_aliases by the loop below; h_name is used only when that
            // list is empty, so that it is not added a second time.
            if (type == RecordType::ptr && host->h_name && !host->h_aliases[0])
                out.push_back(DnsRecord { type, { host->h_name }, {} });
            for (char** alias = host->h_aliases; alias && *alias; ++alias)
                out.push_back(DnsRecord { type, { *alias }, {} });
            ares_free_hostent(host);
        }
        break;
    }
    case RecordType::soa: {
        ares_soa_reply* reply = nullptr;
        status = ares_parse_soa_reply(answer, length, &reply);
        if (status == ARES_SUCCESS && reply) {
            out.push_back(DnsRecord { type, { reply->nsname, reply->hostmaster },
                { reply->serial, reply->refresh, reply->retry, reply->expire, reply->minttl } });
            ares_free_data(reply);
        }
        break;
    }
    case RecordType::naptr: {
        ares_naptr_reply* reply = nullptr;
        status = ares_parse_naptr_reply(answer, length, &reply);
        for (ares_naptr_reply* r = reply; r; r = r->next) {
            out.push_back(DnsRecord { type,
                { reinterpret_cast<const char*>(r->flags), reinterpret_cast<const char*>(r->service),
                  reinterpret_cast<const char*>(r->regexp), r->replacement },
                { r->order, r->preference } });
        }
        if (reply)
            ares_free_data(reply);
        break;
    }
    case RecordType::caa: {
        ares_caa_reply* reply = nullptr;
        status = ares_parse_caa_reply(answer, length, &reply);
        for (ares_caa_reply* r = reply; r; r = r->next) {
            out.push_back(DnsRecord { type, { std::string(reinterpret_cast<const char*>(r->property), r->plength),
                std::string(reinterpret_cast<const char*>(r->value), r->length) }, { r->critical } });
        }
        if (reply)
            ares_free_data(reply);
        break;
    }
    case RecordType::cname:
        parse_cname(answer, length, out);
        // parse_cname reports no status, so the outcome is judged by whether it added a record.
        status = out.size() > before ? ARES_SUCCESS : ARES_ENODATA;
        break;
    default:
        return ARES_ENOTIMP;
    }
    // Success promises the caller at least one new record, so a parse that added none becomes no
    // data.
    if (status == ARES_SUCCESS && out.size() == before)
        status = ARES_ENODATA;
    return status;
}

}  // namespace

// Without a default case a compiler can warn about a type that has no name here; a value outside
// the enum gives an empty view.
std::string_view record_type_name(RecordType type)
{
    switch (type) {
    case RecordType::a: return "A";
    case RecordType::ns: return "NS";
    case RecordType::cname: return "CNAME";
    case RecordType::soa: return "SOA";
    case RecordType::ptr: return "PTR";
    case RecordType::mx: return "MX";
    case RecordType::txt: return "TXT";
    case RecordType::aaaa: return "AAAA";
    case RecordType::srv: return "SRV";
    case RecordType::naptr: return "NAPTR";
    case RecordType::any: return "ANY";
    case RecordType::caa: return "CAA";
    }
    return "";
}

// Success has no case of its own and falls to the default, so a caller has to test for it before
// asking for a code.
const char* status_code(DnsStatus status)
{
    switch (status) {
    case DnsStatus::no_data: return "ENODATA";
    case DnsStatus::format_error: return "EFORMERR";
    case DnsStatus::server_failure: return "ESERVFAIL";
    case DnsStatus::not_found: return "ENOTFOUND";
    case DnsStatus::not_implemented: return "ENOTIMP";
    case DnsStatus::refused: return "EREFUSED";
    case DnsStatus::bad_query: return "EBADQUERY";
    case DnsStatus::bad_name: return "EBADNAME";
    case DnsStatus::bad_family: return "EBADFAMILY";
    case DnsStatus::bad_response: return "EBADRESP";
    case DnsStatus::connection_refused: return "ECONNREFUSED";
    case DnsStatus::timeout: return "ETIMEOUT";
    case DnsStatus::end_of_file: return "EOF";
    case DnsStatus::file_error: return "EFILE";
    case DnsStatus::out_of_memory: return "ENOMEM";
    case DnsStatus::destruction: return "EDESTRUCTION";
    case DnsStatus::bad_string: return "EBADSTR";
    case DnsStatus::bad_flags: return "EBADFLAGS";
    case DnsStatus::no_name: return "ENONAME";
    case DnsStatus::bad_hints: return "EBADHINTS";
    case DnsStatus::not_initialized: return "ENOTINITIALIZED";
    case DnsStatus::cancelled: return "ECANCELLED";
    default: return "EBADRESP";
    }
}

DnsStatus parse_answer(RecordType type, const unsigned char* answer, int length, std::vector<DnsRecord>& out)
{
    if (type != RecordType::any)
        return DnsStatus(parse_type(type, answer, length, out));
    // Every kind of record the answer holds.
    static constexpr RecordType kinds[] = { RecordType::a, RecordType::aaaa, RecordType::cname, RecordType::mx, RecordType::ns,
        RecordType::txt, RecordType::srv, RecordType::ptr, RecordType::naptr, RecordType::soa, RecordType::caa };
    size_t before = out.size();
    // The statuses of the single parses are dropped, since a kind the answer lacks is normal here.
    // Records come out grouped in the order of `kinds`, not in that of the answer.
    for (RecordType kind : kinds)
        parse_type(kind, answer, length, out);
    return out.size() == before ? DnsStatus::no_data : DnsStatus::success;
}

std::string reverse_name(const std::string& ip)
{
    uint8_t bytes[16];
    std::string name;
    if (::inet_pton(AF_INET, ip.c_str(), bytes) == 1) {
        for (int i = 3; i >= 0; --i)
            name += std::to_string(bytes[i]) + ".";
        return name + "in-addr.arpa";
    }
    if (::inet_pton(AF_INET6, ip.c_str(), bytes) == 1) {
        static constexpr char hex[] = "0123456789abcdef";
        // Bytes again go last to first, and in each the low nibble comes before the high one. For
        // 2001:db8::1 the final byte 0x01 adds "1.0." and the first byte 0x20 comes last as
        // "0.2."; 16 bytes give 32 nibbles.
        for (int i = 15; i >= 0; --i) {
            name += hex[bytes[i] & 15];
            name += '.';
            name += hex[bytes[i] >> 4];
            name += '.';
        }
        return name + "ip6.arpa";
    }
    return name;
}

}  // namespace kiv::dns
