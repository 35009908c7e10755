#pragma once
// HTTP/3 alternative services (Alt-Svc) as --experimental-http3-fetch follows them: an https
// origin whose responses announce `h3` on a port of the same host is asked over HTTP/3 from then
// on, until the announcement's max-age passes, a later answer clears it, or HTTP/3 fails there
// (then the origin's announcements are not followed for a while, as browsers do).
// Engine-free; one table per thread, like the client's other state.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kiv::http_client {

struct AltSvcEntry {
    uint16_t port = 0;  // 0: none, only the time below
    std::chrono::steady_clock::time_point expires;
    std::chrono::steady_clock::time_point broken_until;
};

class AltSvcTable {
public:
    // Takes an Alt-Svc field value given by `host`'s origin. An alternative on another host is
    // not taken: the certificate would be checked for the origin, but the traffic would go to a
    // host that only the answer named.
    void note(const std::string& origin, std::string_view host, std::string_view value, std::chrono::steady_clock::time_point now);
    // The UDP port to ask the origin on, or 0.
    uint16_t port_for(const std::string& origin, std::chrono::steady_clock::time_point now);
    // HTTP/3 failed at the origin: its announcements are not followed for `broken_for`.
    void mark_broken(const std::string& origin, std::chrono::steady_clock::time_point now);
    static constexpr std::chrono::minutes broken_for { 5 };
    size_t size() const { return entries_.size(); }

private:
    std::unordered_map<std::string, AltSvcEntry> entries_;
};

// Switched on by --experimental-http3-fetch (or KIV_FEATURE_FLAG_EXPERIMENTAL_HTTP3_CLIENT).
void set_follow_alt_svc(bool follow);
bool follow_alt_svc();

}  // namespace kiv::http_client
