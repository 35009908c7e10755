/*
 * Turns Alt-Svc field values into at most one entry per origin: an HTTP/3 port with an expiry, or
 * a period in which the origin is avoided. Parsing splits the value into alternatives and each
 * alternative into parameters, and the first usable h3 one replaces the origin's entry. Lookups
 * drop expired entries as they meet them. The process-wide switch is only stored here: the table
 * does not consult it, so callers must.
 */
#include "proto/client/alt_svc.h"

#include <atomic>

namespace kiv::http_client {

namespace {

std::atomic<bool> follow { false };

// An announcement kept longer than a day would outlive most servers' own set-up.
constexpr uint64_t default_max_age_seconds = 86400;

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Splits on `separator` outside double quotes.
template<typename Each>
void split_outside_quotes(std::string_view text, char separator, Each each)
{
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); i++) {
        if (i < text.size() && text[i] == '"')
            quoted = !quoted;
        if (i == text.size() || (text[i] == separator && !quoted)) {
            if (!each(trim(text.substr(start, i - start))))
                return;
            start = i + 1;
        }
    }
}

bool parse_decimal(std::string_view text, uint64_t limit, uint64_t& out)
{
    if (text.empty())
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint64_t(c - '0');
        // Clamping after each digit keeps a long number from overflowing, while the remaining
        // characters are still checked to be digits.
        if (value > limit)
            value = limit;
    }
    out = value;
    return true;
}

// `"host:port"` or `":port"`: the port when the host is empty or the origin's own.
uint16_t same_host_port(std::string_view authority, std::string_view host)
{
    // 0 stands for no usable port throughout.
    if (authority.size() < 2 || authority.front() != '"' || authority.back() != '"')
        return 0;
    authority = authority.substr(1, authority.size() - 2);
    // The last colon is taken because an IPv6 host has its own: `[::1]:443` splits into `[::1]`
    // and 443. The brackets then come off, so `host` must be given without them.
    size_t colon = authority.rfind(':');
    if (colon == std::string_view::npos)
        return 0;
    std::string_view alt_host = authority.substr(0, colon);
    if (alt_host.size() >= 2 && alt_host.front() == '[' && alt_host.back() == ']')
        alt_host = alt_host.substr(1, alt_host.size() - 2);
    if (!alt_host.empty() && !equals_ignoring_case(alt_host, host))
        return 0;
    uint64_t port = 0;
    // The limit lies one above the largest port, so that 70000 is clamped to 65536 and refused,
    // not turned into a valid port.
    if (!parse_decimal(authority.substr(colon + 1), 65536, port) || port == 0 || port > 65535)
        return 0;
    return uint16_t(port);
}

}  // namespace

void AltSvcTable::note(const std::string& origin, std::string_view host, std::string_view value, std::chrono::steady_clock::time_point now)
{
    value = trim(value);
    auto known = entries_.find(origin);
    // Tested before the value is read, so neither a new announcement nor "clear" can cut short the
    // period set by mark_broken.
    if (known != entries_.end() && known->second.broken_until > now)
        return;
    if (equals_ignoring_case(value, "clear")) {
        entries_.erase(origin);
        return;
    }
    // The first h3 alternative the client can use; later ones are the server's lesser choices.
    split_outside_quotes(value, ',', [&](std::string_view alternative) {
        uint16_t port = 0;
        uint64_t max_age = default_max_age_seconds;
        bool first = true;
        bool h3 = false;
        split_outside_quotes(alternative, ';', [&](std::string_view part) {
            size_t equals = part.find('=');
            std::string_view name = trim(part.substr(0, equals));
            std::string_view text = equals == std::string_view::npos ? std::string_view() : trim(part.substr(equals + 1));
            if (first) {
                first = false;
                // The protocol name comes first and is compared exactly; for another one,
                // returning false skips its parameters.
                h3 = name == "h3";
                if (h3)
                    port = same_host_port(text, host);
                return h3;
            }
            if (equals_ignoring_case(name, "ma")) {
                uint64_t seconds = 0;
                // The ten-year cap keeps `now` plus the age within the clock's range. An age that
                // is not a number leaves the default of a day.
                if (parse_decimal(text, 10ull * 365 * 86400, seconds))
                    max_age = seconds;
            }
            return true;
        });
        if (!h3 || !port)
            return true;
        // An age of 0 withdraws the alternative: it is already stale, so the entry goes.
        if (max_age == 0)
            entries_.erase(origin);
        else
            entries_[origin] = AltSvcEntry { port, now + std::chrono::seconds(max_age), {} };
        return false;
    });
}

uint16_t AltSvcTable::port_for(const std::string& origin, std::chrono::steady_clock::time_point now)
{
    auto found = entries_.find(origin);
    if (found == entries_.end())
        return 0;
    // Must come before the expiry test: mark_broken sets `expires` to the moment of failure, so
    // the other order would erase the entry and end the period at the first lookup.
    if (found->second.broken_until > now)
        return 0;
    if (found->second.expires <= now) {
        entries_.erase(found);
        return 0;
    }
    return found->second.port;
}

void AltSvcTable::mark_broken(const std::string& origin, std::chrono::steady_clock::time_point now)
{
    // The known port is dropped too. For a failure at 12:00, lookups give 0 until 12:05, then the
    // first one erases the entry, and HTTP/3 waits for a new announcement.
    entries_[origin] = AltSvcEntry { 0, now, now + broken_for };
}

// Relaxed order is enough, as the flag publishes no other data.
void set_follow_alt_svc(bool on) { follow.store(on, std::memory_order_relaxed); }

bool follow_alt_svc() { return follow.load(std::memory_order_relaxed); }

}  // namespace kiv::http_client
