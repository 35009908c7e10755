#include "net/script_dns.h"

#include <algorithm>
#include <ares.h>
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <string>
#include <unordered_map>
#include <sys/socket.h>
#include <vector>

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/error_codes.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/promises.h"
#include "net/dns_resolver.h"
#include "net/dns_resolver.generated.h"
#include "io/dns/host_lookup.h"
#include "net/loop_hold.h"
#include "sys/thread_pool.h"
#include "vm/event_loop.h"
#include "vm/io/file_poll.h"
#include "io/loop/socket_loop.h"
#include "vm/task.h"
#include "vm/timers/timers.h"
#include "vm/virtual_machine.h"
#include "vm/vm_job_gate.h"

namespace kiv::script_dns {

namespace {

using JSC::JSValue;

// One record of an answer, in a neutral form the script thread turns into its value.
struct Record {
    std::string type;  // "A", "MX", ...
    std::vector<std::string> texts;
    std::vector<int64_t> numbers;
};

struct Request;
struct Channel;
void complete(Request* request);

// A request in flight: made and settled on the script thread; a lookup is worked on by the pool.
struct Request {
    AnyTask task;
    struct PoolJob : ThreadPoolTask {
        Request* request = nullptr;
        VmJobGate* gate = nullptr;
        uint32_t attachment = 0;
    } pool_job;
    Host::GlobalObject* global = nullptr;
    EventLoop* loop = nullptr;
    JSC::Strong<JSC::JSPromise> promise;
    // What to do.
    enum class Kind : uint8_t { lookup, lookup_service, query } kind = Kind::lookup;
    std::string name;
    int family = 0;
    int flags = 0;
    int port = 0;
    int record_type = 0;
    std::string type_name;  // "Mx" for the system call word "queryMx"
    bool with_ttl = false;
    std::vector<std::pair<std::string, int>> servers;
    bool servers_given = false;  // false: the system's configuration
    // A reverse lookup queries the PTR name of `reported_name`, which its errors name.
    std::string reported_name;
    const char* syscall = nullptr;
    int timeout_ms = -1;
    int tries = 4;
    // Equal record queries started while this one is in flight share its answer.
    std::vector<JSC::Strong<JSC::JSPromise>> joined;
    uint32_t resolver = 0;  // 0: Kiv.dns's default resolver
    Channel* channel = nullptr;
    std::string local4, local6;  // node:dns's setLocalAddress
    std::string key;  // query_key, while asked
    // The answer.
    int status = 0;           // 0, or a c-ares status / getaddrinfo error
    std::string error_code;   // node's code ("ENOTFOUND", ...)
    std::vector<Record> records;
};

void hold(Host::GlobalObject* global, bool on)
{
    net::hold_event_loop(global, on);
}

HandlerResult run_completion(void* context)
{
    complete(static_cast<Request*>(context));
    return HandlerResult::success;
}

// Hands the finished request back to its script thread.
void post(Request* request)
{
    request->task.callback = run_completion;
    request->task.context = request;
    request->loop->enqueue_task_concurrent(ConcurrentTask::create(request->task.task()));
}

// The system resolver -----------------------------------------------------------------------

const char* gai_code(int error)
{
    switch (error) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        return "ENOTFOUND";
    case EAI_AGAIN: return "EAI_AGAIN";
    case EAI_FAIL: return "EAI_FAIL";
    case EAI_FAMILY: return "EAI_FAMILY";
    case EAI_MEMORY: return "EAI_MEMORY";
    case EAI_SERVICE: return "EAI_SERVICE";
    case EAI_BADFLAGS: return "EAI_BADFLAGS";
    default: return "EAI_SYSTEM";
    }
}

void run_lookup(Request* request)
{
    addrinfo hints {};
    hints.ai_family = request->family == 4 ? AF_INET : request->family == 6 ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = request->flags;
    addrinfo* results = nullptr;
    int error = ::getaddrinfo(request->name.c_str(), nullptr, &hints, &results);
    if (error) {
        request->status = error;
        request->error_code = gai_code(error);
        return;
    }
    for (addrinfo* entry = results; entry; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        int family = 0;
        if (entry->ai_family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr, text, sizeof text);
            family = 4;
        } else if (entry->ai_family == AF_INET6) {
            ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(entry->ai_addr)->sin6_addr, text, sizeof text);
            family = 6;
        } else {
            continue;
        }
        request->records.push_back(Record { "", { text }, { family } });
    }
    ::freeaddrinfo(results);
}

void run_lookup_service(Request* request)
{
    sockaddr_storage storage {};
    socklen_t length = 0;
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, request->name.c_str(), &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
        in->sin_port = htons(uint16_t(request->port));
        length = sizeof *in;
    } else if (::inet_pton(AF_INET6, request->name.c_str(), &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(uint16_t(request->port));
        length = sizeof *in6;
    }
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    int error = ::getnameinfo(reinterpret_cast<sockaddr*>(&storage), length, host, sizeof host, service, sizeof service, NI_NAMEREQD);
    if (error) {
        request->status = error;
        request->error_code = gai_code(error);
        return;
    }
    request->records.push_back(Record { "", { host, service }, {} });
}

// c-ares ---------------------------------------------------------------------------------------

const char* ares_code(int status)
{
    switch (status) {
    case ARES_ENODATA: return "ENODATA";
    case ARES_EFORMERR: return "EFORMERR";
    case ARES_ESERVFAIL: return "ESERVFAIL";
    case ARES_ENOTFOUND: return "ENOTFOUND";
    case ARES_ENOTIMP: return "ENOTIMP";
    case ARES_EREFUSED: return "EREFUSED";
    case ARES_EBADQUERY: return "EBADQUERY";
    case ARES_EBADNAME: return "EBADNAME";
    case ARES_EBADFAMILY: return "EBADFAMILY";
    case ARES_EBADRESP: return "EBADRESP";
    case ARES_ECONNREFUSED: return "ECONNREFUSED";
    case ARES_ETIMEOUT: return "ETIMEOUT";
    case ARES_EOF: return "EOF";
    case ARES_EFILE: return "EFILE";
    case ARES_ENOMEM: return "ENOMEM";
    case ARES_EDESTRUCTION: return "EDESTRUCTION";
    case ARES_EBADSTR: return "EBADSTR";
    case ARES_EBADFLAGS: return "EBADFLAGS";
    case ARES_ENONAME: return "ENONAME";
    case ARES_EBADHINTS: return "EBADHINTS";
    case ARES_ENOTINITIALIZED: return "ENOTINITIALIZED";
    case ARES_ECANCELLED: return "ECANCELLED";
    default: return "EBADRESP";
    }
}

void init_library()
{
    static std::once_flag once;
    std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

std::string address_text(int family, const void* bytes)
{
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(family, bytes, text, sizeof text);
    return text;
}

// The names of the CNAME records of an answer (c-ares has no parser of its own for them).
void parse_cname(const unsigned char* answer, int length, std::vector<Record>& out)
{
    if (length < 12)
        return;
    int questions = (answer[4] << 8) | answer[5];
    int answers = (answer[6] << 8) | answer[7];
    const unsigned char* at = answer + 12;
    const unsigned char* end = answer + length;
    for (int i = 0; i < questions && at < end; ++i) {
        char* name = nullptr;
        long used = 0;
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
                out.push_back(Record { "CNAME", { target }, {} });
                ares_free_string(target);
            }
        }
        at += data_length;
    }
}

// Turns an answer of `type` into records; a c-ares status, ARES_ENODATA when nothing of the type
// was there.
int parse_answer(int type, const unsigned char* answer, int length, std::vector<Record>& out)
{
    size_t before = out.size();
    int status = ARES_SUCCESS;
    switch (type) {
    case ns_t_a: {
        ares_addrttl ttls[256];
        int count = 256;
        hostent* host = nullptr;
        status = ares_parse_a_reply(answer, length, &host, ttls, &count);
        if (status == ARES_SUCCESS) {
            for (int i = 0; i < count; ++i)
                out.push_back(Record { "A", { address_text(AF_INET, &ttls[i].ipaddr) }, { static_cast<uint32_t>(ttls[i].ttl) } });
            ares_free_hostent(host);
        }
        break;
    }
    case ns_t_aaaa: {
        ares_addr6ttl ttls[256];
        int count = 256;
        hostent* host = nullptr;
        status = ares_parse_aaaa_reply(answer, length, &host, ttls, &count);
        if (status == ARES_SUCCESS) {
            for (int i = 0; i < count; ++i)
                out.push_back(Record { "AAAA", { address_text(AF_INET6, &ttls[i].ip6addr) }, { static_cast<uint32_t>(ttls[i].ttl) } });
            ares_free_hostent(host);
        }
        break;
    }
    case ns_t_mx: {
        ares_mx_reply* reply = nullptr;
        status = ares_parse_mx_reply(answer, length, &reply);
        for (ares_mx_reply* r = reply; r; r = r->next)
            out.push_back(Record { "MX", { r->host }, { r->priority } });
        if (reply)
            ares_free_data(reply);
        break;
    }
    case ns_t_txt: {
        ares_txt_ext* reply = nullptr;
        status = ares_parse_txt_reply_ext(answer, length, &reply);
        for (ares_txt_ext* r = reply; r; r = r->next) {
            std::string chunk(reinterpret_cast<const char*>(r->txt), r->length);
            if (r->record_start || out.size() == before)
                out.push_back(Record { "TXT", { chunk }, {} });
            else
                out.back().texts.push_back(chunk);
        }
        if (reply)
            ares_free_data(reply);
        break;
    }
    case ns_t_srv: {
        ares_srv_reply* reply = nullptr;
        status = ares_parse_srv_reply(answer, length, &reply);
        for (ares_srv_reply* r = reply; r; r = r->next)
            out.push_back(Record { "SRV", { r->host }, { r->priority, r->weight, r->port } });
        if (reply)
            ares_free_data(reply);
        break;
    }
    case ns_t_ns:
    case ns_t_ptr: {
        hostent* host = nullptr;
        status = type == ns_t_ns ? ares_parse_ns_reply(answer, length, &host) : ares_parse_ptr_reply(answer, length, nullptr, 0, AF_INET, &host);
        if (status == ARES_SUCCESS && host) {
            if (type == ns_t_ptr && host->h_name && !host->h_aliases[0])
                out.push_back(Record { "PTR", { host->h_name }, {} });
            for (char** alias = host->h_aliases; alias && *alias; ++alias)
                out.push_back(Record { type == ns_t_ns ? "NS" : "PTR", { *alias }, {} });
            ares_free_hostent(host);
        }
        break;
    }
    case ns_t_soa: {
        ares_soa_reply* reply = nullptr;
        status = ares_parse_soa_reply(answer, length, &reply);
        if (status == ARES_SUCCESS && reply) {
            out.push_back(Record { "SOA", { reply->nsname, reply->hostmaster },
                { reply->serial, reply->refresh, reply->retry, reply->expire, reply->minttl } });
            ares_free_data(reply);
        }
        break;
    }
    case ns_t_naptr: {
        ares_naptr_reply* reply = nullptr;
        status = ares_parse_naptr_reply(answer, length, &reply);
        for (ares_naptr_reply* r = reply; r; r = r->next) {
            out.push_back(Record { "NAPTR",
                { reinterpret_cast<const char*>(r->flags), reinterpret_cast<const char*>(r->service),
                  reinterpret_cast<const char*>(r->regexp), r->replacement },
                { r->order, r->preference } });
        }
        if (reply)
            ares_free_data(reply);
        break;
    }
    case 257: {  // CAA
        ares_caa_reply* reply = nullptr;
        status = ares_parse_caa_reply(answer, length, &reply);
        for (ares_caa_reply* r = reply; r; r = r->next) {
            out.push_back(Record { "CAA", { std::string(reinterpret_cast<const char*>(r->property), r->plength),
                std::string(reinterpret_cast<const char*>(r->value), r->length) }, { r->critical } });
        }
        if (reply)
            ares_free_data(reply);
        break;
    }
    case ns_t_cname:
        parse_cname(answer, length, out);
        status = out.size() > before ? ARES_SUCCESS : ARES_ENODATA;
        break;
    default:
        return ARES_ENOTIMP;
    }
    if (status == ARES_SUCCESS && out.size() == before)
        status = ARES_ENODATA;
    return status;
}

bool set_servers(ares_channel channel, const std::vector<std::pair<std::string, int>>& servers)
{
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

// c-ares on the event loop: each resolver's channel has its sockets watched by file polls of the
// thread's loop and one timer for its time-outs and retries; answers are settled on the thread.

struct Channel;

// What a channel is made with: c-ares takes these at creation only.
struct ChannelConfig {
    std::vector<std::pair<std::string, int>> servers;
    bool servers_given = false;  // false: the system's configuration
    int timeout_ms = -1;
    int tries = 4;
    std::string local4, local6;  // source addresses, or empty
    bool operator==(const ChannelConfig&) const = default;
};

// The DNS state of one script thread: its resolvers (0 is Kiv.dns's default one) and the channels
// they use. A channel left behind by a change of settings lives until its queries are answered.
struct DnsState {
    VirtualMachine* machine = nullptr;
    std::vector<std::pair<uint32_t, Channel*>> resolvers;  // id, current channel (or none)
    std::vector<Channel*> channels;
    uint32_t next_id = 1;
    bool exiting = false;
};

struct Channel {
    // First, so that the timer's address is the channel's.
    EventLoopTimer timer { EventLoopTimerKind::DNSResolver };
    DnsState* state = nullptr;
    uint32_t resolver = 0;
    ares_channel handle = nullptr;
    ChannelConfig config;
    std::vector<std::pair<int, FilePoll*>> polls;
    // In flight, by what they ask (query_key): an equal query joins the one there.
    std::unordered_map<std::string, Request*> asked;
    std::vector<Request*> answered;  // settled once c-ares has returned
    bool retired = false;            // no resolver's current channel: destroyed once idle
};

thread_local DnsState* thread_dns = nullptr;

void close_all(void* context);

DnsState* dns_state(VirtualMachine* machine)
{
    if (thread_dns && thread_dns->machine == machine)
        return thread_dns;
    auto* state = new DnsState();
    state->machine = machine;
    machine->rare().exit_handlers.push_back(ExitHandler { &close_all, state, nullptr });
    thread_dns = state;
    return state;
}

void parse_reply(Request* request, int status, unsigned char* answer, int length)
{
    if (status != ARES_SUCCESS) {
        request->status = status;
        return;
    }
    if (request->record_type == ns_t_any) {
        // Every kind of record the answer holds.
        static constexpr int kinds[] = { ns_t_a, ns_t_aaaa, ns_t_cname, ns_t_mx, ns_t_ns, ns_t_txt, ns_t_srv, ns_t_ptr, ns_t_naptr, ns_t_soa, 257 };
        for (int kind : kinds)
            parse_answer(kind, answer, length, request->records);
        if (request->records.empty())
            request->status = ARES_ENODATA;
        return;
    }
    int parsed = parse_answer(request->record_type, answer, length, request->records);
    if (parsed != ARES_SUCCESS)
        request->status = parsed;
}

// c-ares calls this from inside its own calls; the requester is settled after they return.
void on_answer(void* argument, int status, int, unsigned char* answer, int length)
{
    auto* request = static_cast<Request*>(argument);
    parse_reply(request, status, answer, length);
    Channel* channel = request->channel;
    channel->asked.erase(request->key);
    channel->answered.push_back(request);
}

void on_socket_state(void* data, ares_socket_t fd, int readable, int writable)
{
    auto* channel = static_cast<Channel*>(data);
    VirtualMachine* machine = channel->state->machine;
    auto& polls = channel->polls;
    auto found = std::find_if(polls.begin(), polls.end(), [fd](auto& entry) { return entry.first == fd; });
    if (!readable && !writable) {
        if (found != polls.end()) {
            found->second->deinit(machine, true);
            polls.erase(found);
        }
        return;
    }
    SocketLoop* loop = machine->event_loop_handle;
    if (!loop)
        return;
    FilePoll* poll;
    if (found == polls.end()) {
        poll = FilePoll::init(machine, FilePoll::LoopKind::script, fd, 0, channel, PollOwnerTag::dns_channel);
        polls.emplace_back(fd, poll);
    } else {
        poll = found->second;
    }
    bool reading = poll->has(FilePoll::poll_readable);
    bool writing = poll->has(FilePoll::poll_writable);
    // Unregistering drops both directions.
    if ((reading && !readable) || (writing && !writable)) {
        (void)poll->unregister_with_fd(*loop, fd, true);
        reading = writing = false;
    }
    if (readable && !reading)
        (void)poll->register_with_fd(*loop, FilePoll::Kind::readable, FilePoll::Mode::keep, fd);
    if (writable && !writing)
        (void)poll->register_with_fd(*loop, FilePoll::Kind::writable, FilePoll::Mode::keep, fd);
}

// The timer wakes c-ares when its next time-out is due, at least once a second while it has work.
void arm(Channel* channel)
{
    Timers* timers = Timers::current();
    if (!timers)
        return;
    timeval most { 1, 0 }, wait {};
    timeval* next = ares_timeout(channel->handle, &most, &wait);
    uint64_t ms = uint64_t(next->tv_sec) * 1000 + uint64_t(next->tv_usec + 999) / 1000;
    timers->update(&channel->timer, Timers::now().plus_ms(ms));
}

void disarm(Channel* channel)
{
    if (!channel->timer.is_active())
        return;
    if (Timers* timers = Timers::current())
        timers->remove_locked(&channel->timer);
}

ChannelConfig config_of(const Request& request)
{
    return ChannelConfig { request.servers, request.servers_given, request.timeout_ms, request.tries, request.local4, request.local6 };
}

// A new channel for `resolver`, or the c-ares status that refused one.
int open_channel(DnsState* state, uint32_t resolver, const ChannelConfig& config, Channel** out)
{
    init_library();
    auto* channel = new Channel();
    channel->state = state;
    channel->resolver = resolver;
    channel->config = config;
    ares_options options {};
    options.flags = ARES_FLAG_NOCHECKRESP;
    options.tries = config.tries;
    options.timeout = config.timeout_ms;
    options.sock_state_cb = on_socket_state;
    options.sock_state_cb_data = channel;
    int status = ares_init_options(&channel->handle, &options, ARES_OPT_FLAGS | ARES_OPT_TRIES | ARES_OPT_SOCK_STATE_CB | ARES_OPT_TIMEOUTMS);
    if (status == ARES_SUCCESS && config.servers_given && !set_servers(channel->handle, config.servers)) {
        ares_destroy(channel->handle);
        status = ARES_EBADSTR;
    }
    if (status != ARES_SUCCESS) {
        delete channel;
        return status;
    }
    uint8_t address[16];
    if (!config.local4.empty() && ::inet_pton(AF_INET, config.local4.c_str(), address) == 1)
        ares_set_local_ip4(channel->handle, uint32_t(address[0]) << 24 | uint32_t(address[1]) << 16 | uint32_t(address[2]) << 8 | address[3]);
    if (!config.local6.empty() && ::inet_pton(AF_INET6, config.local6.c_str(), address) == 1)
        ares_set_local_ip6(channel->handle, address);
    state->channels.push_back(channel);
    *out = channel;
    return ARES_SUCCESS;
}

void settle_now(Request* request, bool in_loop);

// Ends an idle (or, at exit, any) channel: c-ares closes its sockets, which releases their polls.
void destroy_channel(Channel* channel)
{
    DnsState* state = channel->state;
    disarm(channel);
    ares_destroy(channel->handle);
    channel->handle = nullptr;
    for (auto& [fd, poll] : channel->polls)
        poll->deinit(state->machine, true);
    for (Request* request : channel->answered)
        settle_now(request, false);
    auto& channels = state->channels;
    channels.erase(std::find(channels.begin(), channels.end(), channel));
    for (auto& [id, current] : state->resolvers) {
        if (current == channel)
            current = nullptr;
    }
    delete channel;
}

// After a call into c-ares: the timer follows the work left, answers are settled, and a retired
// channel without work is ended.
void after_cares(Channel* channel, bool in_loop)
{
    std::vector<Request*> answered = std::move(channel->answered);
    channel->answered.clear();
    if (!channel->asked.empty())
        arm(channel);
    else if (channel->retired)
        destroy_channel(channel);
    else
        disarm(channel);
    if (answered.empty())
        return;
    for (Request* request : answered)
        settle_now(request, in_loop);
}

void on_channel_poll(FilePoll* poll, int64_t)
{
    auto* channel = static_cast<Channel*>(poll->owner);
    if (!channel || !channel->handle)
        return;
    bool read = poll->has(FilePoll::readable) || poll->has(FilePoll::hup);
    bool write = poll->has(FilePoll::writable);
    int fd = poll->fd;
    ares_process_fd(channel->handle, read ? fd : ARES_SOCKET_BAD, write ? fd : ARES_SOCKET_BAD);
    after_cares(channel, true);
}

void fire_channel_timer(EventLoopTimer* timer, const TimerTime&, VirtualMachine*)
{
    timer->heap = TimerHeapId::None;
    bool cancelled = timer->state == EventLoopTimerState::Cancelled;
    timer->state = EventLoopTimerState::Fired;
    auto* channel = reinterpret_cast<Channel*>(timer);
    if (cancelled || !channel->handle)
        return;
    ares_process_fd(channel->handle, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
    after_cares(channel, true);
}

// Queries still in flight when the VM exits are dropped with their channels.
void close_all(void* context)
{
    auto* state = static_cast<DnsState*>(context);
    state->exiting = true;
    while (!state->channels.empty())
        destroy_channel(state->channels.back());
    if (thread_dns == state)
        thread_dns = nullptr;
    delete state;
}

Channel** resolver_slot(DnsState* state, uint32_t id)
{
    for (auto& [resolver, current] : state->resolvers) {
        if (resolver == id)
            return &current;
    }
    if (id != 0)
        return nullptr;
    state->resolvers.emplace_back(0, nullptr);
    return &state->resolvers.back().second;
}

// The resolver's channel for a query made with `config`: its current one when that was made the
// same way, else a new one (the old one retires, or goes at once when idle).
int channel_for(DnsState* state, uint32_t resolver, const ChannelConfig& config, Channel** out)
{
    Channel** slot = resolver_slot(state, resolver);
    if (!slot)
        return ARES_EDESTRUCTION;
    if (*slot && (*slot)->config == config) {
        *out = *slot;
        return ARES_SUCCESS;
    }
    if (Channel* old = *slot) {
        *slot = nullptr;
        if (old->asked.empty() && old->answered.empty())
            destroy_channel(old);
        else
            old->retired = true;
    }
    int status = open_channel(state, resolver, config, out);
    if (status == ARES_SUCCESS)
        *resolver_slot(state, resolver) = *out;
    return status;
}

// Completion on the script thread -------------------------------------------------------------

JSC::Identifier name_of(JSC::VM& vm, const char* text) { return JSC::Identifier::fromString(vm, WTF::String::fromLatin1(text)); }
JSC::JSString* string_of(JSC::VM& vm, const std::string& text) { return JSC::jsString(vm, bridge::string_from_utf8(text)); }

JSValue record_value(JSC::JSGlobalObject* global, const Request& request, const Record& record, bool tagged)
{
    JSC::VM& vm = global->vm();
    auto object = [&]() {
        JSC::JSObject* value = JSC::constructEmptyObject(global);
        if (tagged)
            value->putDirect(vm, name_of(vm, "type"), string_of(vm, record.type));
        return value;
    };
    const std::string& type = record.type;
    if (type == "A" || type == "AAAA") {
        if (!request.with_ttl && !tagged)
            return string_of(vm, record.texts[0]);
        JSC::JSObject* value = object();
        value->putDirect(vm, name_of(vm, "address"), string_of(vm, record.texts[0]));
        value->putDirect(vm, name_of(vm, "ttl"), JSC::jsNumber(double(record.numbers[0])));
        return value;
    }
    if (type == "CNAME" || type == "NS" || type == "PTR") {
        if (!tagged)
            return string_of(vm, record.texts[0]);
        JSC::JSObject* value = object();
        value->putDirect(vm, name_of(vm, "value"), string_of(vm, record.texts[0]));
        return value;
    }
    if (type == "MX") {
        JSC::JSObject* value = object();
        value->putDirect(vm, name_of(vm, "exchange"), string_of(vm, record.texts[0]));
        value->putDirect(vm, name_of(vm, "priority"), JSC::jsNumber(double(record.numbers[0])));
        return value;
    }
    if (type == "TXT") {
        JSC::JSArray* chunks = JSC::constructEmptyArray(global, nullptr);
        if (!chunks)
            return JSC::jsUndefined();
        for (size_t i = 0; i < record.texts.size(); ++i)
            chunks->putDirectIndex(global, unsigned(i), string_of(vm, record.texts[i]));
        if (!tagged)
            return chunks;
        JSC::JSObject* value = object();
        value->putDirect(vm, name_of(vm, "entries"), chunks);
        return value;
    }
    if (type == "SRV") {
        JSC::JSObject* value = object();
        value->putDirect(vm, name_of(vm, "name"), string_of(vm, record.texts[0]));
        value->putDirect(vm, name_of(vm, "port"), JSC::jsNumber(double(record.numbers[2])));
        value->putDirect(vm, name_of(vm, "priority"), JSC::jsNumber(double(record.numbers[0])));
        value->putDirect(vm, name_of(vm, "weight"), JSC::jsNumber(double(record.numbers[1])));
        return value;
    }
    if (type == "SOA") {
        JSC::JSObject* value = object();
        value->putDirect(vm, name_of(vm, "nsname"), string_of(vm, record.texts[0]));
        value->putDirect(vm, name_of(vm, "hostmaster"), string_of(vm, record.texts[1]));
        const char* fields[] = { "serial", "refresh", "retry", "expire", "minttl" };
        for (int i = 0; i < 5; ++i)
            value->putDirect(vm, name_of(vm, fields[i]), JSC::jsNumber(double(uint32_t(record.numbers[i]))));
        return value;
    }
    if (type == "NAPTR") {
        JSC::JSObject* value = object();
        const char* fields[] = { "flags", "service", "regexp", "replacement" };
        for (int i = 0; i < 4; ++i)
            value->putDirect(vm, name_of(vm, fields[i]), string_of(vm, record.texts[i]));
        value->putDirect(vm, name_of(vm, "order"), JSC::jsNumber(double(record.numbers[0])));
        value->putDirect(vm, name_of(vm, "preference"), JSC::jsNumber(double(record.numbers[1])));
        return value;
    }
    // CAA: { critical, <property>: value }
    JSC::JSObject* value = object();
    value->putDirect(vm, name_of(vm, "critical"), JSC::jsNumber(double(record.numbers[0])));
    value->putDirect(vm, JSC::Identifier::fromString(vm, bridge::string_from_utf8(record.texts[0])), string_of(vm, record.texts[1]));
    return value;
}

void settle(Request* request, JSC::JSPromise* promise);

// Settles a finished request and its joined requesters; `in_loop`: called by the loop (a poll, a
// timer, a task), which then drains microtasks; else from a script call, which returns to its caller.
void settle_now(Request* request, bool in_loop)
{
    Host::GlobalObject* global = request->global;
    hold(global, false);
    JSC::JSPromise* promise = request->promise.get();
    VirtualMachine* machine = global->virtualMachine();
    // A terminated worker's loop may still run the completion: its VM makes no more objects.
    if (!promise || !machine || machine->is_shutting_down || global->vm().hasPendingTerminationException()) {
        delete request;
        return;
    }
    EventLoop* loop = in_loop ? machine->loop() : nullptr;
    if (loop)
        loop->enter();
    settle(request, promise);
    // Each requester gets values of its own, so one cannot change another's answer.
    for (auto& joined : request->joined)
        settle(request, joined.get());
    request->promise.clear();
    delete request;
    if (loop)
        loop->exit();
}

void complete(Request* request)
{
    settle_now(request, true);
}

// What makes two record queries on one channel the same question with the same answer.
std::string query_key(const Request& request)
{
    std::string key = std::to_string(request.record_type);
    key += request.with_ttl ? 't' : '-';
    key += request.syscall ? 'r' : 'q';  // a reverse lookup's errors name the address
    key += request.name;
    return key;
}

void settle(Request* request, JSC::JSPromise* promise)
{
    Host::GlobalObject* global = request->global;
    JSC::VM& vm = global->vm();
    if (request->status) {
        std::string code = request->error_code.empty() ? ares_code(request->status) : request->error_code;
        std::string syscall = request->syscall ? request->syscall : request->kind == Request::Kind::lookup ? "getaddrinfo"
            : request->kind == Request::Kind::lookup_service ? "getnameinfo" : "query" + request->type_name;
        const std::string& name = request->reported_name.empty() ? request->name : request->reported_name;
        std::string message = syscall + " " + code + " " + name;
        JSC::JSObject* error = JSC::createError(global, bridge::string_from_utf8(message));
        error->putDirect(vm, name_of(vm, "errno"), request->kind == Request::Kind::query ? JSValue(JSC::jsUndefined()) : JSValue(JSC::jsNumber(-request->status)));
        error->putDirect(vm, name_of(vm, "code"), string_of(vm, code));
        error->putDirect(vm, name_of(vm, "syscall"), string_of(vm, syscall));
        error->putDirect(vm, name_of(vm, "hostname"), string_of(vm, name));
        JSPromise__reject(promise, global, JSValue::encode(error));
    } else if (request->kind == Request::Kind::lookup) {
        JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr);
        // None while a terminated worker's VM stops meanwhile: the promise is left unsettled.
        if (!list)
            return;
        unsigned index = 0;
        for (const Record& record : request->records) {
            JSC::JSObject* entry = JSC::constructEmptyObject(global);
            entry->putDirect(vm, name_of(vm, "address"), string_of(vm, record.texts[0]));
            entry->putDirect(vm, name_of(vm, "family"), JSC::jsNumber(double(record.numbers[0])));
            list->putDirectIndex(global, index++, entry);
        }
        JSPromise__resolve(promise, global, JSValue::encode(list));
    } else if (request->kind == Request::Kind::lookup_service) {
        JSC::JSObject* entry = JSC::constructEmptyObject(global);
        entry->putDirect(vm, name_of(vm, "hostname"), string_of(vm, request->records[0].texts[0]));
        entry->putDirect(vm, name_of(vm, "service"), string_of(vm, request->records[0].texts[1]));
        JSPromise__resolve(promise, global, JSValue::encode(entry));
    } else if (request->record_type == ns_t_soa) {
        JSPromise__resolve(promise, global, JSValue::encode(record_value(global, *request, request->records[0], false)));
    } else {
        bool tagged = request->record_type == ns_t_any;
        JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr);
        if (!list)
            return;
        unsigned index = 0;
        for (const Record& record : request->records)
            list->putDirectIndex(global, index++, record_value(global, *request, record, tagged));
        JSPromise__resolve(promise, global, JSValue::encode(list));
    }
}

// Entry points ---------------------------------------------------------------------------------

JSValue start(JSC::JSGlobalObject* lexical, Request* request)
{
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    VirtualMachine* machine = global->virtualMachine();
    request->global = global;
    request->loop = machine ? machine->loop() : nullptr;
    JSC::JSPromise* promise = JSPromise__create(global);
    request->promise.set(global->vm(), promise);
    if (!request->loop) {
        delete request;
        return promise;
    }
    hold(global, true);
    if (request->kind == Request::Kind::query) {
        // Past the exit handlers no channel may be made: it would never be ended.
        if (machine->is_shutting_down) {
            hold(global, false);
            delete request;
            return promise;
        }
        Channel* channel = nullptr;
        int status = channel_for(dns_state(machine), request->resolver, config_of(*request), &channel);
        if (status != ARES_SUCCESS) {
            request->status = status;
            post(request);
            return promise;
        }
        // An equal query in flight on the channel answers this one too.
        request->key = query_key(*request);
        if (auto found = channel->asked.find(request->key); found != channel->asked.end()) {
            found->second->joined.emplace_back(global->vm(), promise);
            hold(global, false);
            delete request;
            return promise;
        }
        request->channel = channel;
        channel->asked.emplace(request->key, request);
        ares_query(channel->handle, request->name.c_str(), ns_c_in, request->record_type, on_answer, request);
        after_cares(channel, false);
        return promise;
    }
    // The system resolver's calls are short blocking jobs for the worker pool, as node's are.
    request->pool_job.request = request;
    request->pool_job.gate = &VmJobGate::of_thread(VirtualMachine::get());
    request->pool_job.attachment = request->pool_job.gate->current();
    request->pool_job.callback = [](ThreadPoolTask* task) {
        auto* job = static_cast<Request::PoolJob*>(task);
        Request* request = job->request;
        // A request of a VM that exited (a terminated worker) is left as it is: its loop and
        // promise are gone.
        if (!job->gate->enter(job->attachment))
            return;
        if (request->kind == Request::Kind::lookup)
            run_lookup(request);
        else
            run_lookup_service(request);
        job->gate->leave_posting([request] { post(request); });
    };
    ThreadPool::schedule(&request->pool_job);
    return promise;
}

bool utf8_argument(JSC::JSGlobalObject* global, JSValue value, std::string& out, const char* what)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (!value.isString()) {
        JSC::throwTypeError(global, scope, makeString("The \""_s, WTF::String::fromLatin1(what), "\" argument must be of type string"_s));
        return false;
    }
    out = bridge::utf8_from_string(value.toWTFString(global));
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

int option_int(JSC::JSGlobalObject* global, JSValue options, const char* name, int fallback)
{
    if (!options.isObject())
        return fallback;
    JSValue value = JSC::asObject(options)->get(global, name_of(global->vm(), name));
    return value.isNumber() ? int(value.asNumber()) : fallback;
}

// lookup(hostname, { family, flags }) -> [{ address, family }] in the system resolver's order.
JSC_DEFINE_HOST_FUNCTION(dnsLookup, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* request = new Request();
    request->kind = Request::Kind::lookup;
    if (!utf8_argument(global, frame->argument(0), request->name, "hostname")) {
        delete request;
        return {};
    }
    request->family = option_int(global, frame->argument(1), "family", 0);
    request->flags = option_int(global, frame->argument(1), "flags", 0);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(start(global, request));
}

// lookupService(address, port) -> { hostname, service }.
JSC_DEFINE_HOST_FUNCTION(dnsLookupService, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto* request = new Request();
    request->kind = Request::Kind::lookup_service;
    if (!utf8_argument(global, frame->argument(0), request->name, "address")) {
        delete request;
        return {};
    }
    request->port = frame->argument(1).isNumber() ? int(frame->argument(1).asNumber()) : 0;
    return JSValue::encode(start(global, request));
}

struct TypeRow {
    const char* name;
    const char* syscall_word;
    int type;
};
constexpr TypeRow type_rows[] = {
    { "A", "A", ns_t_a }, { "AAAA", "Aaaa", ns_t_aaaa }, { "ANY", "Any", ns_t_any }, { "CAA", "Caa", 257 },
    { "CNAME", "Cname", ns_t_cname }, { "MX", "Mx", ns_t_mx }, { "NAPTR", "Naptr", ns_t_naptr }, { "NS", "Ns", ns_t_ns },
    { "PTR", "Ptr", ns_t_ptr }, { "SOA", "Soa", ns_t_soa }, { "SRV", "Srv", ns_t_srv }, { "TXT", "Txt", ns_t_txt },
};

// What Kiv.dns.setServers gave this thread's default resolver; queries without
// servers of their own use these.
ResolverSettings& default_settings()
{
    thread_local ResolverSettings settings;
    return settings;
}

const TypeRow* type_row(const std::string& type)
{
    for (const TypeRow& candidate : type_rows) {
        bool upper = type == candidate.name;
        bool lower = type.size() == std::strlen(candidate.name)
            && std::equal(type.begin(), type.end(), candidate.name, [](char a, char b) { return a == char(std::tolower(static_cast<unsigned char>(b))); });
        if (upper || lower)
            return &candidate;
    }
    return nullptr;
}

void apply_settings(Request& request, const ResolverSettings& settings)
{
    request.servers = settings.servers;
    request.servers_given = settings.servers_given;
    request.timeout_ms = settings.timeout_ms;
    request.tries = settings.tries;
    request.local4 = settings.local4;
    request.local6 = settings.local6;
}

// Starts the record query `request` names on a DNSResolver's settings; `options` may ask { ttl }.
EncodedJSValue start_resolver_query(JSC::JSGlobalObject* global, std::unique_ptr<Request> request, const TypeRow* row, JSValue options, const DNSResolver& resolver)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    request->record_type = row->type;
    request->type_name = row->syscall_word;
    request->resolver = resolver.id;
    apply_settings(*request, resolver.settings);
    if (options.isObject()) {
        JSValue ttl = JSC::asObject(options)->get(global, name_of(vm, "ttl"));
        RETURN_IF_EXCEPTION(scope, {});
        request->with_ttl = ttl.toBoolean(global);
    }
    return JSValue::encode(start(global, request.release()));
}

// Starts the record query `request` names on Kiv.dns's default resolver, with its options:
// { servers, timeout, tries, ttl }.
EncodedJSValue start_query(JSC::JSGlobalObject* global, std::unique_ptr<Request> request, const TypeRow* row, JSValue options)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    request->record_type = row->type;
    request->type_name = row->syscall_word;
    request->timeout_ms = option_int(global, options, "timeout", -1);
    request->tries = option_int(global, options, "tries", 4);
    RETURN_IF_EXCEPTION(scope, {});
    if (options.isObject()) {
        JSC::JSObject* object = JSC::asObject(options);
        JSValue ttl = object->get(global, name_of(vm, "ttl"));
        RETURN_IF_EXCEPTION(scope, {});
        request->with_ttl = ttl.toBoolean(global);
        JSValue servers = object->get(global, name_of(vm, "servers"));
        RETURN_IF_EXCEPTION(scope, {});
        if (JSC::isArray(global, servers)) {
            JSC::JSObject* list = JSC::asObject(servers);
            uint64_t count = JSC::toLength(global, list);
            RETURN_IF_EXCEPTION(scope, {});
            for (uint64_t i = 0; i < count; ++i) {
                JSValue entry = list->get(global, unsigned(i));
                RETURN_IF_EXCEPTION(scope, {});
                if (!entry.isObject())
                    continue;
                JSValue address = JSC::asObject(entry)->get(global, 0u);
                JSValue port = JSC::asObject(entry)->get(global, 1u);
                RETURN_IF_EXCEPTION(scope, {});
                if (!address.isString())
                    continue;
                request->servers.emplace_back(bridge::utf8_from_string(address.toWTFString(global)), port.isNumber() ? int(port.asNumber()) : 53);
            }
            request->servers_given = true;
        }
    }
    const ResolverSettings& defaults = default_settings();
    if (!request->servers_given && defaults.servers_given) {
        request->servers = defaults.servers;
        request->servers_given = true;
    }
    request->local4 = defaults.local4;
    request->local6 = defaults.local6;
    return JSValue::encode(start(global, request.release()));
}

// The name and record type of resolve(name, rrtype = "A", ...) into `request`; the type's row, or
// null with an exception pending.
const TypeRow* resolve_arguments(JSC::JSGlobalObject* global, JSC::CallFrame* frame, Request& request)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() == 0) {
        kiv::JSGlobalObject::throw_not_enough_arguments(global, "resolve", 3, 0);
        return nullptr;
    }
    request.kind = Request::Kind::query;
    std::string type = "A";
    if (!utf8_argument(global, frame->argument(0), request.name, "hostname"))
        return nullptr;
    // No type (or an empty one) asks for A; any other value must name a type.
    JSValue type_value = frame->argument(1);
    if (!type_value.isUndefined() && !(type_value.isString() && !JSC::asString(type_value)->length())) {
        if (!utf8_argument(global, type_value, type, "rrtype"))
            return nullptr;
    }
    const TypeRow* row = type_row(type);
    if (!row) {
        JSC::JSObject* error = JSC::createTypeError(global, bridge::string_from_utf8("The argument 'rrtype' is invalid. Received '" + type + "'"));
        error->putDirect(vm, name_of(vm, "code"), string_of(vm, "ERR_INVALID_ARG_VALUE"));
        JSC::throwException(global, scope, error);
        return nullptr;
    }
    return row;
}

// resolve(name, rrtype = "A", { servers: [[address, port]...], timeout, tries, ttl }) -> the records.
JSC_DEFINE_HOST_FUNCTION(dnsResolve, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto request = std::make_unique<Request>();
    const TypeRow* row = resolve_arguments(global, frame, *request);
    if (!row)
        return {};
    return start_query(global, std::move(request), row, frame->argument(2));
}

// A server as node writes it: the address alone for port 53, else "a.b.c.d:port" or "[v6]:port".
std::string server_text(const std::string& address, int port)
{
    if (port == 53 || port == 0)
        return address;
    return (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

// ["address", "address:port", ...], or with `pairs` [[address, port]...] as node's resolver handles
// give them: the list setServers gave, else the system's.
JSValue servers_value(JSC::JSGlobalObject* global, const ResolverSettings& settings, bool pairs = false)
{
    JSC::VM& vm = global->vm();
    init_library();
    JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr);
    auto add = [&](unsigned index, const std::string& address, int port) {
        if (!pairs) {
            list->putDirectIndex(global, index, string_of(vm, server_text(address, port)));
            return;
        }
        JSC::JSArray* pair = JSC::constructEmptyArray(global, nullptr, 2);
        pair->putDirectIndex(global, 0, string_of(vm, address));
        pair->putDirectIndex(global, 1, JSC::jsNumber(port ? port : 53));
        list->putDirectIndex(global, index, pair);
    };
    if (settings.servers_given) {
        unsigned index = 0;
        for (auto& [address, port] : settings.servers)
            add(index++, address, port);
        return list;
    }
    ares_channel channel = nullptr;
    ares_options options {};
    if (ares_init_options(&channel, &options, 0) != ARES_SUCCESS)
        return list;
    ares_addr_port_node* servers = nullptr;
    if (ares_get_servers_ports(channel, &servers) == ARES_SUCCESS) {
        unsigned index = 0;
        for (ares_addr_port_node* node = servers; node; node = node->next) {
            int port = node->tcp_port ? node->tcp_port : node->udp_port ? node->udp_port : 53;
            add(index++, address_text(node->family, &node->addr), port);
        }
        ares_free_data(servers);
    }
    ares_destroy(channel);
    return list;
}

JSC_DEFINE_HOST_FUNCTION(dnsGetServers, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    return JSValue::encode(servers_value(global, default_settings()));
}

// resolveSrv(hostname, options) ... resolveAny: resolve with that record type.
constexpr std::pair<const char*, const char*> shorthands[] = {
    { "resolveSrv", "SRV" }, { "resolveTxt", "TXT" }, { "resolveSoa", "SOA" }, { "resolveNaptr", "NAPTR" },
    { "resolveMx", "MX" }, { "resolveCaa", "CAA" }, { "resolveNs", "NS" }, { "resolvePtr", "PTR" },
    { "resolveCname", "CNAME" }, { "resolveAny", "ANY" },
};

bool hostname_argument(JSC::JSGlobalObject* global, JSC::CallFrame* frame, const char* method, const char* type, std::string& out);

template<size_t Index>
JSC::EncodedJSValue JSC_HOST_CALL_ATTRIBUTES dnsResolveShorthand(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto request = std::make_unique<Request>();
    request->kind = Request::Kind::query;
    if (!hostname_argument(global, frame, shorthands[Index].first, shorthands[Index].second, request->name))
        return {};
    return start_query(global, std::move(request), type_row(shorthands[Index].second), frame->argument(1));
}

// The name a reverse lookup queries: "4.3.2.1.in-addr.arpa", or the nibbles of an IPv6 address
// under "ip6.arpa"; empty when `ip` is no address.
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

// A reverse lookup of the address in argument 0: its PTR query in `request`, or, for a text that
// is no address, the promise of its refusal (empty with an exception pending).
JSValue reverse_request(JSC::JSGlobalObject* global, JSC::CallFrame* frame, Request& request)
{
    if (frame->argumentCount() == 0) {
        kiv::JSGlobalObject::throw_not_enough_arguments(global, "reverse", 1, 0);
        return {};
    }
    request.kind = Request::Kind::query;
    request.syscall = "getHostByAddr";
    if (!utf8_argument(global, frame->argument(0), request.reported_name, "ip"))
        return {};
    request.name = reverse_name(request.reported_name);
    return JSC::jsUndefined();
}

// Not an address: refused as c-ares refuses it, without a query.
JSValue refuse_reverse(JSC::JSGlobalObject* global, std::unique_ptr<Request> request)
{
    auto* host = Host::defaultGlobalObject(global);
    request->global = host;
    request->loop = host->virtualMachine() ? host->virtualMachine()->loop() : nullptr;
    JSC::JSPromise* promise = JSPromise__create(host);
    request->promise.set(global->vm(), promise);
    request->status = ARES_ENOTIMP;
    if (!request->loop)
        return promise;
    hold(host, true);
    post(request.release());
    return promise;
}

// reverse(ip) -> the host names of an address (its PTR records).
JSC_DEFINE_HOST_FUNCTION(dnsReverse, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto request = std::make_unique<Request>();
    if (!reverse_request(global, frame, *request))
        return {};
    if (request->name.empty())
        return JSValue::encode(refuse_reverse(global, std::move(request)));
    return start_query(global, std::move(request), type_row("PTR"), JSC::jsUndefined());
}

// [[family, address, port]...] into `out`; false with an exception pending.
bool parse_server_triples(JSC::JSGlobalObject* global, JSC::CallFrame* frame, std::vector<std::pair<std::string, int>>& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() == 0) {
        kiv::JSGlobalObject::throw_not_enough_arguments(global, "setServers", 1, 0);
        return false;
    }
    JSValue servers = frame->argument(0);
    auto array_expected = [&](const char* what) {
        kiv::JSGlobalObject::throw_invalid_argument_type(global, "setServers", what, "array");
        return false;
    };
    if (!JSC::isArray(global, servers))
        return array_expected("servers");
    JSC::JSObject* list = JSC::asObject(servers);
    uint64_t count = JSC::toLength(global, list);
    RETURN_IF_EXCEPTION(scope, false);
    for (uint64_t i = 0; i < count; ++i) {
        JSValue triple = list->get(global, unsigned(i));
        RETURN_IF_EXCEPTION(scope, false);
        if (!JSC::isArray(global, triple))
            return array_expected("triple");
        JSC::JSObject* entry = JSC::asObject(triple);
        int family = entry->get(global, 0u).toInt32(global);
        RETURN_IF_EXCEPTION(scope, false);
        int port = entry->get(global, 2u).toInt32(global);
        RETURN_IF_EXCEPTION(scope, false);
        if (family != 4 && family != 6) {
            JSC::throwException(global, scope, JSC::createError(global, "Invalid address family"_s));
            return false;
        }
        WTF::String text = entry->get(global, 1u).toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        std::string address = bridge::utf8_from_string(text);
        uint8_t bytes[16];
        if (::inet_pton(family == 4 ? AF_INET : AF_INET6, address.c_str(), bytes) != 1) {
            JSC::JSObject* error = JSC::createTypeError(global, bridge::string_from_utf8("Invalid IP address: \"" + address + "\""));
            error->putDirect(vm, name_of(vm, "code"), string_of(vm, "ERR_INVALID_IP_ADDRESS"));
            JSC::throwException(global, scope, error);
            return false;
        }
        out.emplace_back(std::move(address), port);
    }
    return true;
}

// setServers([[family, address, port]...]): the servers of this thread's queries from now on.
JSC_DEFINE_HOST_FUNCTION(dnsSetServers, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::vector<std::pair<std::string, int>> parsed;
    if (!parse_server_triples(global, frame, parsed))
        return {};
    default_settings().servers = std::move(parsed);
    default_settings().servers_given = true;
    return JSValue::encode(JSC::jsUndefined());
}

// setLocalAddress(first, second): the source addresses of the queries from now on, one of each
// family at most; false with an exception pending (the first address is in force by then).
bool set_local_addresses(JSC::JSGlobalObject* global, JSC::CallFrame* frame, ResolverSettings& settings)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() == 0) {
        kiv::JSGlobalObject::throw_not_enough_arguments(global, "setLocalAddress", 1, 0);
        return false;
    }
    // Each address goes to its family's slot; the family, or 0 with an exception pending.
    auto apply = [&](JSValue value) {
        std::string text = bridge::utf8_from_string(value.toWTFString(global));
        RETURN_IF_EXCEPTION(scope, 0);
        uint8_t bytes[16];
        if (text.find('\0') == std::string::npos && ::inet_pton(AF_INET, text.c_str(), bytes) == 1) {
            settings.local4 = std::move(text);
            return 4;
        }
        if (text.find('\0') == std::string::npos && ::inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
            settings.local6 = std::move(text);
            return 6;
        }
        JSC::JSObject* error = JSC::createTypeError(global, bridge::string_from_utf8("Invalid IP address: \"" + text + "\""));
        error->putDirect(vm, name_of(vm, "code"), string_of(vm, "ERR_INVALID_IP_ADDRESS"));
        JSC::throwException(global, scope, error);
        return 0;
    };
    int first = apply(frame->argument(0));
    if (!first)
        return false;
    if (frame->argumentCount() < 2 || frame->argument(1).isUndefined())
        return true;
    int second = apply(frame->argument(1));
    if (!second)
        return false;
    if (first == second) {
        JSC::throwException(global, scope, JSC::createError(global, first == 4 ? "Cannot specify two IPv4 addresses."_s : "Cannot specify two IPv6 addresses."_s));
        return false;
    }
    return true;
}

// prefetch(hostname, port = 443): starts the connect cache's lookup of a host so a later connect
// finds the answer; nothing waits for it.
JSC_DEFINE_HOST_FUNCTION(dnsPrefetch, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() == 0) {
        kiv::JSGlobalObject::throw_not_enough_arguments(global, "prefetch", 1, 0);
        return {};
    }
    JSValue host = frame->argument(0);
    if (!host.isString() && !(host.isObject() && JSC::asObject(host)->inherits<JSC::StringObject>())) {
        JSC::throwException(global, scope, JSC::createError(global, "hostname must be a string"_s));
        return {};
    }
    JSValue port = frame->argument(1);
    if (!port.isUndefinedOrNull() && !(port.isNumber() && std::isnan(port.asNumber()))) {
        auto fail = [&](JSC::JSObject* error, const char* code) {
            error->putDirect(vm, name_of(vm, "code"), string_of(vm, code));
            JSC::throwException(global, scope, error);
            return EncodedJSValue();
        };
        if (!port.isNumber())
            return fail(JSC::createTypeError(global, "The \"port\" property must be of type number"_s), "ERR_INVALID_ARG_TYPE");
        double number = port.asNumber();
        if (number != std::trunc(number))
            return fail(JSC::createTypeError(global, "The \"port\" property must be an integer"_s), "ERR_INVALID_ARG_TYPE");
        if (number < 0 || number > 65535)
            return fail(JSC::createRangeError(global, makeString("The value of \"port\" is out of range. It must be >= 0 and <= 65535. Received "_s, number)), "ERR_OUT_OF_RANGE");
    }
    std::string name = bridge::utf8_from_string(host.toWTFString(global));
    RETURN_IF_EXCEPTION(scope, {});
    if (!name.empty()) {
        bool answered = false;
        us_host_lookup_release(us_host_lookup_start(name.c_str(), &answered));
    }
    return JSValue::encode(JSC::jsUndefined());
}

// getCacheStats(): the connect cache's counters.
JSC_DEFINE_HOST_FUNCTION(dnsGetCacheStats, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    us_host_lookup_stats stats = us_host_lookup_cache_stats();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    for (auto [name, value] : { std::pair { "cacheHitsCompleted", stats.cache_hits_completed }, std::pair { "cacheHitsInflight", stats.cache_hits_inflight },
             std::pair { "cacheMisses", stats.cache_misses }, std::pair { "size", stats.size }, std::pair { "errors", stats.errors },
             std::pair { "totalCount", stats.total_count } })
        object->putDirect(vm, name_of(vm, name), JSC::jsNumber(double(value)));
    return JSValue::encode(object);
}

void put_function(JSC::VM& vm, Host::GlobalObject* global, JSC::JSObject* object, const char* name, JSC::NativeFunction function, unsigned length)
{
    WTF::String text = WTF::String::fromLatin1(name);
    object->putDirect(vm, JSC::Identifier::fromString(vm, text), JSC::JSFunction::create(vm, global, length, text, function, JSC::ImplementationVisibility::Public));
}

JSValue make_dns(Host::GlobalObject* global, JSC::JSObject*)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* dns = JSC::constructEmptyObject(global);
    put_function(vm, global, dns, "lookup", dnsLookup, 2);
    put_function(vm, global, dns, "resolve", dnsResolve, 2);
    [&]<size_t... Index>(std::index_sequence<Index...>) {
        (put_function(vm, global, dns, shorthands[Index].first, dnsResolveShorthand<Index>, 2), ...);
    }(std::make_index_sequence<std::size(shorthands)>());
    put_function(vm, global, dns, "getServers", dnsGetServers, 2);
    put_function(vm, global, dns, "setServers", dnsSetServers, 2);
    put_function(vm, global, dns, "reverse", dnsReverse, 2);
    put_function(vm, global, dns, "lookupService", dnsLookupService, 2);
    put_function(vm, global, dns, "prefetch", dnsPrefetch, 2);
    put_function(vm, global, dns, "getCacheStats", dnsGetCacheStats, 0);
    dns->putDirect(vm, name_of(vm, "ADDRCONFIG"), JSC::jsNumber(AI_ADDRCONFIG));
    dns->putDirect(vm, name_of(vm, "ALL"), JSC::jsNumber(AI_ALL));
    dns->putDirect(vm, name_of(vm, "V4MAPPED"), JSC::jsNumber(AI_V4MAPPED));
    return dns;
}

// node:dns's resolvers: each DNSResolver has channels of its own, so that cancel() ends its
// queries alone.
DnsState* state_of(JSC::JSGlobalObject* global)
{
    VirtualMachine* machine = Host::defaultGlobalObject(global)->virtualMachine();
    return machine && !machine->is_shutting_down ? dns_state(machine) : nullptr;
}

// The resolver `id` is gone: its channels end once their queries are answered.
void release_resolver(DnsState* state, uint32_t id)
{
    auto& resolvers = state->resolvers;
    resolvers.erase(std::remove_if(resolvers.begin(), resolvers.end(), [id](auto& entry) { return entry.first == id; }), resolvers.end());
    std::vector<Channel*> idle;
    for (Channel* channel : state->channels) {
        if (channel->resolver != id)
            continue;
        channel->retired = true;
        if (channel->asked.empty() && channel->answered.empty())
            idle.push_back(channel);
    }
    for (Channel* channel : idle)
        destroy_channel(channel);
}

// A collected resolver's release, run by the loop: the collector may not end channels (c-ares
// calls back, polls and timers change).
struct ReleaseJob {
    AnyTask task;
    VirtualMachine* machine = nullptr;
    uint32_t id = 0;
};

HandlerResult run_release(void* context)
{
    auto* job = static_cast<ReleaseJob*>(context);
    if (thread_dns && thread_dns->machine == job->machine && !thread_dns->exiting)
        release_resolver(thread_dns, job->id);
    delete job;
    return HandlerResult::success;
}

// newResolver({ timeout, tries }) -> a DNSResolver; numbers are taken as 32-bit integers, other
// values leave the default.
JSC_DEFINE_HOST_FUNCTION(newResolver, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto resolver = std::make_unique<DNSResolver>();
    if (JSValue options = frame->argument(0); options.isObject()) {
        for (auto [name, field] : { std::pair { "timeout", &resolver->settings.timeout_ms }, std::pair { "tries", &resolver->settings.tries } }) {
            JSValue value = JSC::asObject(options)->get(global, name_of(vm, name));
            RETURN_IF_EXCEPTION(scope, {});
            if (value.isNumber())
                *field = value.toInt32(global);
        }
    }
    if (DnsState* state = state_of(global)) {
        resolver->id = state->next_id++;
        state->resolvers.emplace_back(resolver->id, nullptr);
    }
    return DNSResolver__create(global, resolver.release());
}

JSValue make_resolver_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    put_function(vm, global, binding, "newResolver", newResolver, 1);
    return binding;
}

// The host name of a record query method (`method`, asking for `type`) in argument 0, as UTF-8;
// false with an exception pending.
bool hostname_argument(JSC::JSGlobalObject* global, JSC::CallFrame* frame, const char* method, const char* type, std::string& out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (frame->argumentCount() == 0) {
        kiv::JSGlobalObject::throw_not_enough_arguments(global, method, 1, 0);
        return false;
    }
    JSValue name = frame->argument(0);
    if (!name.isString() && !(name.isObject() && JSC::asObject(name)->inherits<JSC::StringObject>())) {
        kiv::JSGlobalObject::throw_invalid_argument_type(global, method, "hostname", "string");
        return false;
    }
    WTF::String text = name.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    // The root zone's name servers and authority are asked with an empty name.
    bool empty_allowed = !std::strcmp(type, "NS") || !std::strcmp(type, "SOA");
    if (text.isEmpty() && !empty_allowed) {
        kiv::JSGlobalObject::throw_invalid_argument_type(global, method, "hostname", "non-empty string");
        return false;
    }
    out = bridge::utf8_from_string(text);
    return true;
}

// A record query method of DNSResolver: (hostname) -> the records of `type`.
HostCallResult resolver_query(JSC::JSGlobalObject* global, JSC::CallFrame* frame, const DNSResolver& resolver, const char* method, const char* type)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto request = std::make_unique<Request>();
    request->kind = Request::Kind::query;
    if (!hostname_argument(global, frame, method, type, request->name))
        return HostCallResult::thrown();
    EncodedJSValue promise = start_resolver_query(global, std::move(request), type_row(type), JSC::jsUndefined(), resolver);
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    return HostCallResult::ok(promise);
}

}  // namespace

HostCallResult DNSResolver::cancel(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    DnsState* state = state_of(global);
    if (!state || !id)
        return HostCallResult::ok(JSValue::encode(JSC::jsUndefined()));
    std::vector<Channel*> channels;
    for (Channel* channel : state->channels) {
        if (channel->resolver == id)
            channels.push_back(channel);
    }
    // Every query of the resolver in flight fails with ECANCELLED.
    for (Channel* channel : channels) {
        ares_cancel(channel->handle);
        after_cares(channel, false);
    }
    return HostCallResult::ok(JSValue::encode(JSC::jsUndefined()));
}

HostCallResult DNSResolver::get_servers(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    return HostCallResult::ok(JSValue::encode(servers_value(global, settings, true)));
}

HostCallResult DNSResolver::set_servers(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    if (DnsState* state = state_of(global); state && id) {
        for (Channel* channel : state->channels) {
            if (channel->resolver == id && !channel->asked.empty()) {
                kiv::JSGlobalObject::throw_value(global, kiv::JSGlobalObject::create_error_with_code(global, ErrorCode::ERR_DNS_SET_SERVERS_FAILED, "Failed to set servers: there are pending queries"));
                return HostCallResult::thrown();
            }
        }
    }
    std::vector<std::pair<std::string, int>> parsed;
    if (!parse_server_triples(global, frame, parsed))
        return HostCallResult::thrown();
    settings.servers = std::move(parsed);
    settings.servers_given = true;
    return HostCallResult::ok(JSValue::encode(JSC::jsUndefined()));
}

HostCallResult DNSResolver::set_local_address(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    if (!set_local_addresses(global, frame, settings))
        return HostCallResult::thrown();
    return HostCallResult::ok(JSValue::encode(JSC::jsUndefined()));
}

HostCallResult DNSResolver::resolve(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto request = std::make_unique<Request>();
    const TypeRow* row = resolve_arguments(global, frame, *request);
    if (!row)
        return HostCallResult::thrown();
    EncodedJSValue promise = start_resolver_query(global, std::move(request), row, frame->argument(2), *this);
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    return HostCallResult::ok(promise);
}

HostCallResult DNSResolver::resolve_any(JSC::JSGlobalObject* global, JSC::CallFrame* frame) { return resolver_query(global, frame, *this, "resolveAny", "ANY"); }
HostCallResult DNSResolver::resolve_caa(JSC::JSGlobalObject* global, JSC::CallFrame* frame) { return resolver_query(global, frame, *this, "resolveCaa", "CAA"); }
HostCallResult DNSResolver::resolve_cname(JSC::JSGlobalObject* global, JSC::CallFrame* frame) { return resolver_query(global, frame, *this, "resolveCname", "CNAME"); }
HostCallResult DNSResolver::resolve_mx(JSC::JSGlobalObject* global, JSC::CallFrame* frame) { return resolver_query(global, frame, *this, "resolveMx", "MX"); }
HostCallResult DNSResolver::resolve_naptr(JSC::JSGlobalObject* global, JSC::CallFrame* frame) { return resolver_query(global, frame, *this, "resolveNaptr", "NAPTR"); }
HostCallResult DNSResolver::resolve_ns(JSC::JSGlobalObject* global, JSC::CallFrame* frame) { return resolver_query(global, frame, *this, "resolveNs", "NS"); }
HostCallResult DNSResolver::resolve_ptr(JSC::JSGlobalObject* global, JSC::CallFrame* frame) { return resolver_query(global, frame, *this, "resolvePtr", "PTR"); }
HostCallResult DNSResolver::resolve_soa(JSC::JSGlobalObject* global, JSC::CallFrame* frame) { return resolver_query(global, frame, *this, "resolveSoa", "SOA"); }
HostCallResult DNSResolver::resolve_srv(JSC::JSGlobalObject* global, JSC::CallFrame* frame) { return resolver_query(global, frame, *this, "resolveSrv", "SRV"); }
HostCallResult DNSResolver::resolve_txt(JSC::JSGlobalObject* global, JSC::CallFrame* frame) { return resolver_query(global, frame, *this, "resolveTxt", "TXT"); }

HostCallResult DNSResolver::reverse(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto request = std::make_unique<Request>();
    if (!reverse_request(global, frame, *request))
        return HostCallResult::thrown();
    if (request->name.empty())
        return HostCallResult::ok(JSValue::encode(refuse_reverse(global, std::move(request))));
    EncodedJSValue promise = start_resolver_query(global, std::move(request), type_row("PTR"), JSC::jsUndefined(), *this);
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    return HostCallResult::ok(promise);
}

void DNSResolver::finalize()
{
    if (id && thread_dns && !thread_dns->exiting) {
        if (EventLoop* loop = thread_dns->machine->loop()) {
            auto* job = new ReleaseJob();
            job->machine = thread_dns->machine;
            job->id = id;
            job->task.callback = run_release;
            job->task.context = job;
            loop->enqueue_task_concurrent(ConcurrentTask::create(job->task.task()));
        }
    }
    delete this;
}

void register_script_dns(void (*registrar)(unsigned id, BindingCreator creator), unsigned id)
{
    Host::register_kiv_lazy("dns", make_dns);
    DNSResolver__registerClass();
    registrar(id, &make_resolver_binding);
    FilePoll::register_owner(PollOwnerTag::dns_channel, &on_channel_poll);
    EventLoopTimer::set_fire_function(EventLoopTimerKind::DNSResolver, &fire_channel_timer);
}

}  // namespace kiv::script_dns
