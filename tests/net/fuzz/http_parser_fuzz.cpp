// libFuzzer target: the HTTP/1 parser over arbitrary bytes in both its modes. The request mode of
// the server (with and without its authority checks and a header limit) and the full mode
// (request, response or either, with fuzzer-chosen lenient switches) each parse the input whole
// and one byte at a time, and the two feedings must agree on everything they report.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "proto/http1/parser.h"
#include "proto/http1/request_parser.h"

namespace {

// What a feeding reported; equal for equal input however it was cut.
struct Report {
    uint8_t error = 0;
    size_t requests = 0;
    uint64_t head_sum = 0;
    uint64_t body_sum = 0;
    size_t body_bytes = 0;
    bool operator==(const Report&) const = default;
};

void add(uint64_t& sum, std::string_view text)
{
    for (char c : text)
        sum = sum * 31 + uint8_t(c);
}

void* on_request(void* user, uWS::HttpRequest* request, void*)
{
    auto* report = static_cast<Report*>(user);
    report->requests++;
    add(report->head_sum, request->getMethod());
    add(report->head_sum, request->getFullUrl());
    add(report->head_sum, request->getHeader("host"));
    add(report->head_sum, request->getHeader("content-length"));
    (void)request->getUrl();
    (void)request->getQuery();
    for (size_t i = 1; i < uWS::HTTP_MAX_HEADERS && request->headers[i].key.data(); ++i) {
        add(report->head_sum, request->headers[i].key);
        add(report->head_sum, request->headers[i].value);
    }
    return user;
}

void* on_data(void* user, const char* data, size_t length, bool last, void*)
{
    auto* report = static_cast<Report*>(user);
    for (size_t i = 0; i < length; ++i)
        report->body_sum = report->body_sum * 31 + uint8_t(data[i]);
    report->body_bytes += length;
    // The end of a body is no byte: only whether it came counts, not how the reads split it.
    if (last)
        report->body_sum ^= 0x9e3779b97f4a7c15ull;
    return user;
}

Report run_request_mode(const uint8_t* bytes, size_t size, size_t step, uint64_t limit, bool strict, uint16_t lenient = 0)
{
    uWS::HttpParser parser;
    parser.max_head_size = 4096;
    // node:http's lenient road: the full mode reads the connection, with node's head limit.
    if (lenient) {
        parser.lenient = lenient;
        parser.counted_limit = 4096;
        parser.keeps_extra_lines = true;
    }
    Report report;
    uint8_t tunnel = 0;
    for (size_t at = 0; at < size; at += step) {
        size_t n = step < size - at ? step : size - at;
        // The parser lower-cases header names in place: hand it a copy.
        std::string chunk(reinterpret_cast<const char*>(bytes + at), n);
        auto result = parser.consume(chunk.data(), chunk.size(), &report, nullptr, limit, &tunnel, strict, on_request, on_data);
        if (result.error) {
            report.error = result.error;
            break;
        }
    }
    return report;
}

struct FullReport {
    int32_t error = 0;
    size_t error_offset = 0;
    size_t messages = 0;
    size_t heads = 0;
    uint64_t spans[6] = {};
    uint64_t body_sum = 0;
    uint64_t numbers = 0;
    bool operator==(const FullReport&) const = default;
};

FullReport& full(kiv::http1::Parser& parser) { return *static_cast<FullReport*>(parser.data); }

template <int Index>
int span(kiv::http1::Parser& parser, const char* at, size_t length)
{
    add(full(parser).spans[Index], std::string_view(at, length));
    return 0;
}

const kiv::http1::Callbacks full_callbacks = [] {
    kiv::http1::Callbacks c;
    c.on_message_begin = [](kiv::http1::Parser& parser) {
        full(parser).spans[0] = full(parser).spans[0] * 7 + 1;
        return 0;
    };
    c.on_url = span<1>;
    c.on_status = span<2>;
    c.on_header_field = span<3>;
    c.on_header_value = span<4>;
    c.on_chunk_extension_name = span<5>;
    c.on_chunk_extension_value = span<5>;
    c.on_headers_complete = [](kiv::http1::Parser& parser) {
        FullReport& r = full(parser);
        r.heads++;
        r.numbers = r.numbers * 31 + parser.method * 7 + parser.status_code * 3 + parser.http_major + parser.http_minor
            + parser.flags + (parser.upgrade ? 1 : 0) + (parser.should_keep_alive() ? 2 : 0);
        return 0;
    };
    c.on_body = [](kiv::http1::Parser& parser, const char* at, size_t length) {
        for (size_t i = 0; i < length; ++i)
            full(parser).body_sum = full(parser).body_sum * 31 + uint8_t(at[i]);
        return 0;
    };
    c.on_message_complete = [](kiv::http1::Parser& parser) {
        full(parser).messages++;
        return 0;
    };
    return c;
}();

FullReport run_full_mode(const uint8_t* bytes, size_t size, size_t step, kiv::http1::Kind kind, uint16_t lenient, bool finish)
{
    FullReport report;
    kiv::http1::Parser parser;
    parser.data = &report;
    parser.init(kind, &full_callbacks);
    parser.lenient_flags = lenient;
    for (size_t at = 0; at < size; at += step) {
        size_t n = step < size - at ? step : size - at;
        std::string chunk(reinterpret_cast<const char*>(bytes + at), n);
        int32_t result = parser.execute(chunk.data(), chunk.size());
        if (result != kiv::http1::HPE_OK) {
            report.error = result;
            report.error_offset = at + size_t(parser.error_pos - chunk.data());
            return report;
        }
    }
    if (finish)
        report.error = parser.finish();
    return report;
}

[[noreturn]] void disagree(const char* what)
{
    std::fprintf(stderr, "whole and byte-by-byte feeding disagree: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    // Two option bytes: the full mode's kind, end of input and lenient switches.
    uint8_t options = data[0];
    uint16_t lenient = uint16_t(data[1] | ((options & 0x0c) << 6)) & kiv::http1::LENIENT_ALL;
    auto kind = static_cast<kiv::http1::Kind>((options & 3) % 3);
    bool finish = options & 0x10;
    const uint8_t* bytes = data + 2;
    size -= 2;

    // The request mode, as node:http's server and as Kiv.serve (authority checks, header limit).
    for (int strict = 0; strict < 2; ++strict) {
        uint64_t limit = strict ? 1024 : 0;
        Report whole = run_request_mode(bytes, size, size, limit, strict);
        Report bytewise = run_request_mode(bytes, size, 1, limit, strict);
        if (!(whole == bytewise))
            disagree(strict ? "request mode with authority checks" : "request mode");
    }
    // The request mode's lenient road (node's insecureHTTPParser).
    if (lenient) {
        Report whole = run_request_mode(bytes, size, size, 0, false, kiv::http1::LENIENT_ALL);
        Report bytewise = run_request_mode(bytes, size, 1, 0, false, kiv::http1::LENIENT_ALL);
        if (!(whole == bytewise))
            disagree("request mode, lenient");
    }

    FullReport whole = run_full_mode(bytes, size, size, kind, lenient, finish);
    FullReport bytewise = run_full_mode(bytes, size, 1, kind, lenient, finish);
    if (whole.error != bytewise.error || whole.error_offset != bytewise.error_offset || whole.messages != bytewise.messages
        || whole.heads != bytewise.heads || whole.body_sum != bytewise.body_sum || whole.numbers != bytewise.numbers)
        disagree("full mode");
    // A span cut by the feeding is handed over in pieces as it goes, so one that an error ends was
    // partly reported only when fed in pieces: its texts are compared when the parse went through.
    if (whole.error == kiv::http1::HPE_OK && !(whole == bytewise))
        disagree("full mode spans");
    return 0;
}
