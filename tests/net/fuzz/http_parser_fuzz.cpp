// libFuzzer target: the HTTP/1 request parser over arbitrary bytes, whole and split at a
// fuzzer-chosen point, with and without a header limit.
#include <cstdint>
#include <cstring>
#include <string>

#include "net/http_parser.h"

namespace {

struct Sink {
    size_t requests = 0;
    size_t body = 0;
};

void* on_request(void* user, uWS::HttpRequest* request, void*)
{
    auto* sink = static_cast<Sink*>(user);
    sink->requests++;
    // Touch what a handler reads.
    (void)request->getHeader("host");
    (void)request->getHeader("content-length");
    (void)request->getUrl();
    (void)request->getQuery();
    return user;
}

void* on_data(void* user, const char* data, size_t length, bool, void*)
{
    auto* sink = static_cast<Sink*>(user);
    for (size_t i = 0; i < length; ++i)
        sink->body += uint8_t(data[i]);
    return user;
}

void run(const uint8_t* bytes, size_t size, size_t split, uint64_t limit, bool strict)
{
    uWS::HttpParser parser;
    parser.max_head_size = 4096;
    Sink sink;
    uint8_t tunnel = 0;
    size_t at = 0;
    while (at < size) {
        size_t n = at == 0 && split && split < size ? split : size - at;
        // The parser may lower-case header names in place: hand it a copy.
        std::string chunk(reinterpret_cast<const char*>(bytes + at), n);
        auto result = parser.consume(chunk.data(), chunk.size(), &sink, nullptr, limit, &tunnel, strict, on_request, on_data);
        if (result.error)
            return;
        at += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    size_t split = data[0];
    run(data + 1, size - 1, 0, 0, false);
    run(data + 1, size - 1, split, 1024, true);
    return 0;
}
