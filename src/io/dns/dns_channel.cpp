/*
 * Runs DNS queries by lending c-ares the sockets and timer of a SocketLoop. A query enters through
 * DnsChannel::query; c-ares names the sockets it wants watched through on_socket_state, and
 * on_watch and on_timer hand readiness and elapsed time back to it. Finished queries gather in
 * `answered` until after_cares or the destructor delivers them. DnsResolvers owns the channels and
 * notes each resolver's current one; a replaced channel with work left is marked retired and ends
 * itself from after_cares.
 */
#include "io/dns/dns_channel.h"

#include <algorithm>
#include <ares.h>
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/time.h>

#include "io/loop/socket_loop.h"

namespace kiv::dns {

namespace {

// Channels may be opened on several threads, and the once_flag makes later callers wait until the
// first has finished the library's set-up.
void init_library()
{
    static std::once_flag once;
    std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

bool set_servers(ares_channel channel, const std::vector<std::pair<std::string, int>>& servers)
{
    // The vector gets its full size first because each `next` points into it; growing it in the
    // loop would leave those pointers dangling. Two servers give nodes[0] linked to nodes[1], and
    // nodes[1] to null.
    std::vector<ares_addr_port_node> nodes(servers.size());
    for (size_t i = 0; i < servers.size(); ++i) {
        ares_addr_port_node& node = nodes[i];
        node.next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
        node.udp_port = node.tcp_port = servers[i].second;
        if (::inet_pton(AF_INET, servers[i].first.c_str(), &node.addr.addr4) == 1)
            node.family = AF_INET;
        else if (::inet_pton(AF_INET6, servers[i].first.c_str(), &node.addr.addr6) == 1)
            node.family = AF_INET6;
        else
            return false;
    }
    return ares_set_servers_ports(channel, nodes.empty() ? nullptr : nodes.data()) == ARES_SUCCESS;
}

}  // namespace

// The channel ---------------------------------------------------------------------------------

DnsStatus DnsChannel::open(SocketLoop& loop, const ChannelConfig& config, std::unique_ptr<DnsChannel>& out)
{
    init_library();
    std::unique_ptr<DnsChannel> channel(new DnsChannel());
    channel->loop = &loop;
    channel->channel_config = config;
    ares_options options {};
    // With this flag a SERVFAIL, NOTIMP or REFUSED reply reaches on_answer as the query's status;
    // without it c-ares would drop the reply and try on.
    options.flags = ARES_FLAG_NOCHECKRESP;
    options.tries = config.tries;
    options.timeout = config.timeout_ms;
    options.sock_state_cb = on_socket_state;
    options.sock_state_cb_data = channel.get();
    int status = ares_init_options(&channel->handle, &options, ARES_OPT_FLAGS | ARES_OPT_TRIES | ARES_OPT_SOCK_STATE_CB | ARES_OPT_TIMEOUTMS);
    // A refused server list ends as bad_string whatever the cause. The handle is nulled once
    // destroyed, so that the destructor, which runs when `channel` leaves scope, does not destroy
    // it again.
    if (status == ARES_SUCCESS && config.servers_given && !set_servers(channel->handle, config.servers)) {
        ares_destroy(channel->handle);
        channel->handle = nullptr;
        status = ARES_EBADSTR;
    }
    if (status != ARES_SUCCESS) {
        channel->handle = nullptr;
        return DnsStatus(status);
    }
    channel->timer = loop.create_timer(channel.get());
    if (!channel->timer)
        return DnsStatus::out_of_memory;
    uint8_t address[16];
    if (!config.local4.empty() && ::inet_pton(AF_INET, config.local4.c_str(), address) == 1)
        ares_set_local_ip4(channel->handle, uint32_t(address[0]) << 24 | uint32_t(address[1]) << 16 | uint32_t(address[2]) << 8 | address[3]);
    if (!config.local6.empty() && ::inet_pton(AF_INET6, config.local6.c_str(), address) == 1)
        ares_set_local_ip6(channel->handle, address);
    out = std::move(channel);
    return DnsStatus::success;
}

// Destroying the handle calls on_answer for the queries in flight and on_socket_state for open
// sockets, so the lists these change are emptied only afterwards. Delivery comes last, from a
// local list, when the channel no longer holds a handle, timer or watch.
DnsChannel::~DnsChannel()
{
    if (timer) {
        disarm();
        timer->close();
        timer = nullptr;
    }
    // c-ares ends the queries in flight and closes its sockets, which closes their watches.
    if (handle)
        ares_destroy(std::exchange(handle, nullptr));
    for (SocketWatch* watch : watches)
        watch->close();
    watches.clear();
    std::vector<DnsQuery*> ended = std::move(answered);
    answered.clear();
    for (DnsQuery* query : ended)
        query->on_answer(query, false);
}

void DnsChannel::query(DnsQuery* query)
{
    query->channel = this;
    query->status = DnsStatus::success;
    // Count and key are entered before ares_query, because c-ares may refuse at once and run
    // on_answer inside the call. A key entered afterwards would stay behind and point at a
    // finished query.
    ++asked_count;
    if (!query->join_key.empty())
        joinable.emplace(query->join_key, query);
    ares_query(handle, query->name.c_str(), ns_c_in, int(query->type), on_answer, query);
    after_cares(false);
}

DnsQuery* DnsChannel::in_flight(const std::string& key) const
{
    auto found = joinable.find(key);
    return found == joinable.end() ? nullptr : found->second;
}

void DnsChannel::cancel()
{
    ares_cancel(handle);
    after_cares(false);
}

// c-ares calls this from inside its own calls; the caller hears of it after they return.
void DnsChannel::on_answer(void* argument, int status, int, unsigned char* answer, int length)
{
    auto* query = static_cast<DnsQuery*>(argument);
    DnsChannel* channel = query->channel;
    if (status != ARES_SUCCESS)
        query->status = DnsStatus(status);
    else
        query->status = parse_answer(query->type, answer, length, query->records);
    if (!query->join_key.empty())
        channel->joinable.erase(query->join_key);
    --channel->asked_count;
    query->channel = nullptr;
    channel->answered.push_back(query);
}

void DnsChannel::on_socket_state(void* data, int fd, int readable, int writable)
{
    auto* channel = static_cast<DnsChannel*>(data);
    auto& watches = channel->watches;
    auto found = std::find_if(watches.begin(), watches.end(), [fd](SocketWatch* watch) { return watch->fd == fd; });
    // Neither direction wanted means c-ares is done with the socket. Its descriptor number may be
    // reused, and a watch left in the list would then be taken for the new socket's.
    if (!readable && !writable) {
        if (found != watches.end()) {
            (*found)->close();
            watches.erase(found);
        }
        return;
    }
    SocketWatch* watch;
    if (found == watches.end()) {
        watch = channel->loop->create_watch(fd, channel, on_watch);
        watches.push_back(watch);
    } else {
        watch = *found;
    }
    (void)watch->set(readable, writable);
}

void DnsChannel::on_watch(SocketWatch* watch, bool readable, bool writable)
{
    auto* channel = static_cast<DnsChannel*>(watch->context);
    if (!channel->handle)
        return;
    int fd = watch->fd;
    // c-ares may close this very watch through on_socket_state during the call, so `watch` is not
    // touched after it.
    ares_process_fd(channel->handle, readable ? fd : ARES_SOCKET_BAD, writable ? fd : ARES_SOCKET_BAD);
    channel->after_cares(true);
}

void DnsChannel::on_timer(SocketTimer* timer)
{
    auto* channel = static_cast<DnsChannel*>(timer->context);
    if (!channel->handle)
        return;
    ares_process_fd(channel->handle, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
    channel->after_cares(true);
}

// The timer wakes c-ares when its next time-out is due, at least once a second while it has work.
void DnsChannel::arm()
{
    timeval most { 1, 0 }, wait {};
    timeval* next = ares_timeout(handle, &most, &wait);
    // Microseconds are rounded up, since waking early would find nothing due: 250400 gives (250400
    // + 999) / 1000 = 251 ms, where cutting off would give 250.
    uint64_t ms = uint64_t(next->tv_sec) * 1000 + uint64_t(next->tv_usec + 999) / 1000;
    // A wait of 0 would disarm the timer: a time-out due now fires on the next millisecond.
    timer->set(on_timer, int64_t(std::max<uint64_t>(ms, 1)), 0);
}

void DnsChannel::disarm()
{
    if (timer->armed)
        timer->set(on_timer, 0, 0);
}

void DnsChannel::after_cares(bool from_loop)
{
    // The answers move to a local list because end_channel and the callbacks can both destroy this
    // channel; the delivery loop at the end uses nothing but locals and the parameter.
    std::vector<DnsQuery*> delivered = std::move(answered);
    answered.clear();
    if (asked_count)
        arm();
    else if (retired && resolvers)
        resolvers->end_channel(this);  // `this` is gone from here on
    else
        disarm();
    for (DnsQuery* query : delivered)
        query->on_answer(query, from_loop);
}

// The resolvers ---------------------------------------------------------------------------------

DnsResolvers::~DnsResolvers()
{
    while (!channels.empty())
        end_channel(channels.back().get());
}

uint32_t DnsResolvers::add_resolver()
{
    uint32_t id = next_id++;
    resolvers.emplace_back(id, nullptr);
    return id;
}

// The pointer leads into `resolvers` and is good only until an entry is added or removed. Id 0
// gets its entry here when first asked for; another unknown id gives null.
DnsChannel** DnsResolvers::current_of(uint32_t id)
{
    for (auto& [resolver, current] : resolvers) {
        if (resolver == id)
            return &current;
    }
    if (id != 0)
        return nullptr;
    resolvers.emplace_back(0, nullptr);
    return &resolvers.back().second;
}

void DnsResolvers::end_channel(DnsChannel* channel)
{
    // The slot is cleared before the channel is destroyed, so a callback that asks for a channel
    // meanwhile is not given the one that is ending.
    for (auto& [id, current] : resolvers) {
        if (current == channel)
            current = nullptr;
    }
    auto found = std::find_if(channels.begin(), channels.end(), [channel](auto& owned) { return owned.get() == channel; });
    if (found == channels.end())
        return;
    std::unique_ptr<DnsChannel> ended = std::move(*found);
    channels.erase(found);
    // Its answers are delivered while it ends, with the channel out of every list.
    ended.reset();
}

DnsStatus DnsResolvers::channel_for(uint32_t resolver, const ChannelConfig& config, DnsChannel** out)
{
    DnsChannel** slot = current_of(resolver);
    if (!slot)
        return DnsStatus::destruction;
    if (*slot && (*slot)->config() == config) {
        *out = *slot;
        return DnsStatus::success;
    }
    // Queries under way keep the settings they began with: a busy channel is only marked, and
    // after_cares ends it when its count reaches zero. If open fails below, the slot stays null
    // and the next call tries again.
    if (DnsChannel* old = *slot) {
        *slot = nullptr;
        if (old->idle())
            end_channel(old);
        else
            old->retired = true;
    }
    std::unique_ptr<DnsChannel> made;
    DnsStatus status = DnsChannel::open(loop, config, made);
    if (status != DnsStatus::success)
        return status;
    made->resolvers = this;
    made->resolver = resolver;
    *out = made.get();
    channels.push_back(std::move(made));
    *current_of(resolver) = *out;
    return DnsStatus::success;
}

void DnsResolvers::remove_resolver(uint32_t id)
{
    std::erase_if(resolvers, [id](auto& entry) { return entry.first == id; });
    // Idle channels are gathered first because end_channel erases from `channels`, which would
    // upset the walk. Busy ones end later through after_cares.
    std::vector<DnsChannel*> idle;
    for (auto& channel : channels) {
        if (channel->resolver != id)
            continue;
        channel->retired = true;
        if (channel->idle())
            idle.push_back(channel.get());
    }
    for (DnsChannel* channel : idle)
        end_channel(channel);
}

void DnsResolvers::cancel(uint32_t resolver)
{
    // Cancelling can end a retired channel and erase it from `channels`, so the walk finishes
    // before the first cancel.
    std::vector<DnsChannel*> of_resolver;
    for (auto& channel : channels) {
        if (channel->resolver == resolver)
            of_resolver.push_back(channel.get());
    }
    for (DnsChannel* channel : of_resolver)
        channel->cancel();
}

bool DnsResolvers::has_queries(uint32_t resolver) const
{
    // Retired channels keep their resolver's id, so queries begun under older settings count too.
    for (auto& channel : channels) {
        if (channel->resolver == resolver && channel->has_queries())
            return true;
    }
    return false;
}

const char* library_version()
{
    return ares_version(nullptr);
}

std::vector<std::pair<std::string, int>> system_servers()
{
    init_library();
    std::vector<std::pair<std::string, int>> list;
    ares_channel channel = nullptr;
    ares_options options {};
    if (ares_init_options(&channel, &options, 0) != ARES_SUCCESS)
        return list;
    ares_addr_port_node* servers = nullptr;
    if (ares_get_servers_ports(channel, &servers) == ARES_SUCCESS) {
        for (ares_addr_port_node* node = servers; node; node = node->next) {
            char text[INET6_ADDRSTRLEN] = {};
            ::inet_ntop(node->family, &node->addr, text, sizeof text);
            // A port of 0 counts as not set, and TCP's is preferred: TCP 0 with UDP 5353 gives
            // 5353, and two zeroes give 53.
            int port = node->tcp_port ? node->tcp_port : node->udp_port ? node->udp_port : 53;
            list.emplace_back(text, port);
        }
        ares_free_data(servers);
    }
    ares_destroy(channel);
    return list;
}

}  // namespace kiv::dns
