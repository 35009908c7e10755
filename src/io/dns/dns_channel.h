#pragma once
// Record queries through c-ares on a thread's socket loop: a channel's sockets are watches of the
// loop and its time-outs and retries one timer of it, so any thread that turns a loop can resolve,
// with or without a VM. Queries go in as plain records and come back with their answer's records
// through a callback, always after c-ares has returned, so that the callback may start, cancel or
// end queries and channels. Resolvers group channels for their owners (node:dns's Resolver
// objects): a resolver whose settings change gets a new channel, and the old one ends once its
// queries are answered. Everything belongs to the loop's thread. Engine-free.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "io/dns/dns_records.h"

struct ares_channeldata;

namespace kiv {
class SocketLoop;
struct SocketTimer;
struct SocketWatch;
}

namespace kiv::dns {

class DnsChannel;
class DnsResolvers;

// What a channel is made with: c-ares takes these at creation only.
struct ChannelConfig {
    std::vector<std::pair<std::string, int>> servers;  // address, port
    bool servers_given = false;  // false: the system's configuration
    int timeout_ms = -1;         // negative: c-ares's own
    int tries = 4;
    std::string local4, local6;  // source addresses, or empty
    bool operator==(const ChannelConfig&) const = default;
};

// One query, owned by its caller until its answer has been delivered.
struct DnsQuery {
    // What to ask.
    std::string name;
    RecordType type = RecordType::a;
    // Queries with equal non-empty keys are one question: a caller finds the one in flight with
    // DnsChannel::in_flight and shares its answer instead of asking again.
    std::string join_key;
    // Called once with the answer, on the loop's thread, after c-ares has returned: the channel may
    // be ended from inside. `from_loop`: delivered by the loop (a watch or the timer), else inside
    // a call into the channel (query, cancel, the end of the channel).
    void (*on_answer)(DnsQuery* query, bool from_loop) = nullptr;
    // The answer.
    DnsStatus status = DnsStatus::success;
    std::vector<DnsRecord> records;
    // The channel, while in flight.
    DnsChannel* channel = nullptr;
};

class DnsChannel {
public:
    // A channel on `loop` made with `config` into `out`, or the status that refused one.
    static DnsStatus open(SocketLoop& loop, const ChannelConfig& config, std::unique_ptr<DnsChannel>& out);
    // Queries still in flight end with DnsStatus::destruction, delivered before this returns.
    ~DnsChannel();

    DnsChannel(const DnsChannel&) = delete;
    DnsChannel& operator=(const DnsChannel&) = delete;

    // Sends `query`; a refusal c-ares gives at once is delivered before this returns.
    void query(DnsQuery* query);
    // The query in flight with `key`, or null.
    DnsQuery* in_flight(const std::string& key) const;
    // Every query in flight ends with DnsStatus::cancelled, delivered before this returns.
    void cancel();
    // No query in flight and no answer waiting to be delivered.
    bool idle() const { return asked_count == 0 && answered.empty(); }
    bool has_queries() const { return asked_count != 0; }
    const ChannelConfig& config() const { return channel_config; }

private:
    DnsChannel() = default;
    // After a call into c-ares: the timer follows the work left, a retired channel without work
    // ends, then the answers are delivered (the channel may be gone by their end).
    void after_cares(bool from_loop);
    void arm();
    void disarm();
    static void on_socket_state(void* data, int fd, int readable, int writable);
    static void on_answer(void* argument, int status, int timeouts, unsigned char* answer, int length);
    static void on_watch(SocketWatch* watch, bool readable, bool writable);
    static void on_timer(SocketTimer* timer);

    friend class DnsResolvers;

    SocketLoop* loop = nullptr;
    ares_channeldata* handle = nullptr;
    SocketTimer* timer = nullptr;
    ChannelConfig channel_config;
    std::vector<SocketWatch*> watches;
    std::unordered_map<std::string, DnsQuery*> joinable;
    size_t asked_count = 0;
    std::vector<DnsQuery*> answered;  // delivered once c-ares has returned
    // The set the channel belongs to and its resolver there; a retired channel is no resolver's
    // current one and ends once idle.
    DnsResolvers* resolvers = nullptr;
    uint32_t resolver = 0;
    bool retired = false;
};

// The resolvers of one thread (0 is the default one, made on first use) and their channels.
class DnsResolvers {
public:
    explicit DnsResolvers(SocketLoop& loop) : loop(loop) {}
    // Ends every channel: their queries in flight end with DnsStatus::destruction.
    ~DnsResolvers();

    DnsResolvers(const DnsResolvers&) = delete;
    DnsResolvers& operator=(const DnsResolvers&) = delete;

    // A new resolver's id (never 0).
    uint32_t add_resolver();
    // The resolver is gone: its channels end once their queries are answered.
    void remove_resolver(uint32_t id);
    // The resolver's channel for a query made with `config` into `out`: its current one when that
    // was made the same way, else a new one (the old one retires, or ends at once when idle).
    // DnsStatus::destruction for an unknown resolver.
    DnsStatus channel_for(uint32_t resolver, const ChannelConfig& config, DnsChannel** out);
    // Every query of the resolver in flight ends with DnsStatus::cancelled.
    void cancel(uint32_t resolver);
    // Whether the resolver has queries in flight.
    bool has_queries(uint32_t resolver) const;

private:
    DnsChannel** current_of(uint32_t id);
    void end_channel(DnsChannel* channel);

    friend class DnsChannel;

    SocketLoop& loop;
    std::vector<std::pair<uint32_t, DnsChannel*>> resolvers;  // id, current channel (or none)
    std::vector<std::unique_ptr<DnsChannel>> channels;
    uint32_t next_id = 1;
};

// The name servers of the system's configuration (address, port), as a channel made without
// servers of its own would ask them; empty when c-ares cannot read it.
std::vector<std::pair<std::string, int>> system_servers();

// The linked c-ares release ("1.18.1"), for process.versions.
const char* library_version();

}  // namespace kiv::dns
