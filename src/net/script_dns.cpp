/*
 * Builds the DNS functions that scripts call and turns the answers into JavaScript values. A call
 * reads its arguments into a Request; start() makes the promise and sends the request to the
 * thread pool (host and service lookups, which block) or to a DNS channel on the thread's socket
 * loop (record queries). Both ways meet in settle_now on the script thread, which gives back the
 * loop hold, settles the promise and any joined ones, and deletes the request. Channels and
 * default servers are kept per thread, and an exit handler of the VM ends the channels.
 */
#include "net/script_dns.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <string>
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
#include "io/dns/dns_channel.h"
#include "io/dns/host_lookup.h"
#include "io/dns/system_lookup.h"
#include "io/loop/socket_loop.h"
#include "net/dns_resolver.h"
#include "net/dns_resolver.generated.h"
#include "net/loop_hold.h"
#include "sys/thread_pool.h"
#include "vm/event_loop.h"
#include "vm/task.h"
#include "vm/virtual_machine.h"
#include "vm/vm_job_gate.h"

namespace kiv::script_dns {

namespace {

using JSC::JSValue;
using dns::DnsStatus;
using dns::RecordType;

struct Request;
void complete(Request* request);

// A request in flight: made and settled on the script thread; a lookup is worked on by the pool, a
// record query by a channel of the thread's DNS resolvers.
struct Request : dns::DnsQuery {
    // Embedded, so posting the completion needs no context of its own; the request has to live
    // until this task has run.
    AnyTask task;
    // The pool hands its callback only the ThreadPoolTask, so the job carries a pointer back to
    // the request that contains it.
    struct PoolJob : ThreadPoolTask {
        Request* request = nullptr;
        VmJobGate* gate = nullptr;
        // What the gate's current() gave at the start, shown to enter() again so that a job whose
        // VM has exited is turned away.
        uint32_t attachment = 0;
    } pool_job;
    Host::GlobalObject* global = nullptr;
    EventLoop* loop = nullptr;
    // A strong handle keeps the promise from being collected while only native code refers to it.
    // It belongs to the script thread, so the pool job must not touch it.
    JSC::Strong<JSC::JSPromise> promise;
    // What to do: `name` (and `type`) of the query, or the host or address a lookup asks about.
    enum class Kind : uint8_t { lookup, lookup_service, query } kind = Kind::lookup;
    // `family` and `flags` are read by a host lookup, `port` by a service lookup; record queries
    // leave all three at 0.
    int family = 0;
    int flags = 0;
    int port = 0;
    std::string type_name;  // "Mx" for the system call word "queryMx"
    // Turns A and AAAA answers from plain strings into { address, ttl } objects; the other record
    // types ignore it.
    bool with_ttl = false;
    dns::ChannelConfig config;
    // A reverse lookup queries the PTR name of `reported_name`, which its errors name.
    std::string reported_name;
    // Set for reverse lookups alone. When null, settle() derives the word from `kind` and
    // `type_name`; query_key() also reads it as the mark of a reverse lookup.
    const char* syscall = nullptr;
    // Equal record queries started while this one is in flight share its answer.
    std::vector<JSC::Strong<JSC::JSPromise>> joined;
    uint32_t resolver = 0;  // 0: Kiv.dns's default resolver
    // A lookup's answer (a query's is the DnsQuery's status and records).
    int lookup_error = 0;  // 0, or getaddrinfo's / getnameinfo's error
    // Written by the pool job before it posts the request and read on the script thread
    // afterwards, so the hand-over orders the accesses and no lock is needed.
    std::vector<dns::HostAddress> addresses;
    std::string host, service;
};

// Holds must balance: start() and refuse_reverse() take one for a request, and either settle_now()
// or an early return of start() gives it back.
void hold(Host::GlobalObject* global, bool on)
{
    net::hold_event_loop(global, on);
}

HandlerResult run_completion(void* context)
{
    // The request, with the task that led here, is deleted inside this call, so `context` is dead
    // once it returns.
    complete(static_cast<Request*>(context));
    return HandlerResult::success;
}

// Hands the finished request back to its script thread.
void post(Request* request)
{
    // Called on a pool thread after a lookup, and on the script thread for a request refused
    // before any query was sent. Both go through the loop's queue, so such a refusal also arrives
    // after the script has its promise.
    request->task.callback = run_completion;
    request->task.context = request;
    request->loop->enqueue_task_concurrent(ConcurrentTask::create(request->task.task()));
}

// The DNS state of one script thread: its resolvers (0 is Kiv.dns's default one) on the thread's
// socket loop, ended with the VM.
struct DnsState {
    explicit DnsState(SocketLoop& loop) : resolvers(loop) {}
    // Compared in dns_state(), so that state made for another VM on the same thread is not reused.
    VirtualMachine* machine = nullptr;
    dns::DnsResolvers resolvers;
    // Set before the resolvers are torn down; finalize() and run_release() read it and then leave
    // them alone.
    bool exiting = false;
};

// The state of the VM that last asked for one on this thread. The pointer does not own it: the
// exit handler registered in dns_state() does the delete.
thread_local DnsState* thread_dns = nullptr;

// Declared ahead because dns_state() registers it as the exit handler.
void close_all(void* context);

// Makes the state on first use. `machine` must be non-null and not shutting down, since the state
// is freed only by an exit handler that has yet to run.
DnsState* dns_state(VirtualMachine* machine)
{
    if (thread_dns && thread_dns->machine == machine)
        return thread_dns;
    // A VM without a socket loop handle of its own uses the loop of the current thread, so the
    // call has to come from the script thread.
    SocketLoop* loop = machine->event_loop_handle ? machine->event_loop_handle : SocketLoop::thread_loop();
    auto* state = new DnsState(*loop);
    state->machine = machine;
    machine->rare().exit_handlers.push_back(ExitHandler { &close_all, state, nullptr });
    thread_dns = state;
    return state;
}

void settle_now(Request* request, bool in_loop);

// The cast holds because start() is what sets this callback, and it sets it on Requests.
// `from_loop` is passed on because it decides whether microtasks are drained here.
void on_query_answer(dns::DnsQuery* query, bool from_loop)
{
    settle_now(static_cast<Request*>(query), from_loop);
}

// Queries still in flight when the VM exits are dropped with their channels.
void close_all(void* context)
{
    auto* state = static_cast<DnsState*>(context);
    state->exiting = true;
    // Compared before the delete, while the pointer is still valid. `thread_dns` stays set during
    // the delete, so code that runs meanwhile can still see `exiting`; a newer VM's state is not
    // cleared.
    bool current = thread_dns == state;
    delete state;
    if (current)
        thread_dns = nullptr;
}

// Completion on the script thread -------------------------------------------------------------

JSC::Identifier name_of(JSC::VM& vm, const char* text) { return JSC::Identifier::fromString(vm, WTF::String::fromLatin1(text)); }
// Takes UTF-8, as record texts and request names are; name_of() reads its text as Latin-1 and is
// meant for the literals here.
JSC::JSString* string_of(JSC::VM& vm, const std::string& text) { return JSC::jsString(vm, bridge::string_from_utf8(text)); }

// Makes the script value of one record. Which slot of `texts` and `numbers` holds what depends on
// the type, so these indexes must match the code that fills the record. `tagged` adds a `type`
// property, needed where one answer mixes several types.
JSValue record_value(JSC::JSGlobalObject* global, const Request& request, const dns::DnsRecord& record, bool tagged)
{
    JSC::VM& vm = global->vm();
    auto object = [&]() {
        JSC::JSObject* value = JSC::constructEmptyObject(global);
        if (tagged)
            value->putDirect(vm, name_of(vm, "type"), string_of(vm, std::string(dns::record_type_name(record.type))));
        return value;
    };
    RecordType type = record.type;
    if (type == RecordType::a || type == RecordType::aaaa) {
        // With a TTL of 300, an A record is the bare address string by default and { address, ttl:
        // 300 } when the query asked for ttl. In an ANY answer it is always the object, since a
        // string could not carry the type.
        if (!request.with_ttl && !tagged)
            return string_of(vm, record.texts[0]);
        JSC::JSObject* value = object();
        value->putDirect(vm, name_of(vm, "address"), string_of(vm, record.texts[0]));
        value->putDirect(vm, name_of(vm, "ttl"), JSC::jsNumber(double(record.numbers[0])));
        return value;
    }
    if (type == RecordType::cname || type == RecordType::ns || type == RecordType::ptr) {
        // These types hold a single name, so outside an ANY answer the string alone is enough.
        if (!tagged)
            return string_of(vm, record.texts[0]);
        JSC::JSObject* value = object();
        value->putDirect(vm, name_of(vm, "value"), string_of(vm, record.texts[0]));
        return value;
    }
    if (type == RecordType::mx) {
        JSC::JSObject* value = object();
        value->putDirect(vm, name_of(vm, "exchange"), string_of(vm, record.texts[0]));
        value->putDirect(vm, name_of(vm, "priority"), JSC::jsNumber(double(record.numbers[0])));
        return value;
    }
    if (type == RecordType::txt) {
        // One TXT record may consist of several strings, which are kept apart: "a" and "b" give
        // ["a", "b"], or { type, entries: ["a", "b"] } in an ANY answer. A plain TXT answer is
        // therefore a list of lists.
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
    if (type == RecordType::srv) {
        JSC::JSObject* value = object();
        value->putDirect(vm, name_of(vm, "name"), string_of(vm, record.texts[0]));
        // The numbers are stored as priority, weight, port, the order in which an SRV record
        // carries them, so the port is at index 2.
        value->putDirect(vm, name_of(vm, "port"), JSC::jsNumber(double(record.numbers[2])));
        value->putDirect(vm, name_of(vm, "priority"), JSC::jsNumber(double(record.numbers[0])));
        value->putDirect(vm, name_of(vm, "weight"), JSC::jsNumber(double(record.numbers[1])));
        return value;
    }
    if (type == RecordType::soa) {
        JSC::JSObject* value = object();
        value->putDirect(vm, name_of(vm, "nsname"), string_of(vm, record.texts[0]));
        value->putDirect(vm, name_of(vm, "hostmaster"), string_of(vm, record.texts[1]));
        const char* fields[] = { "serial", "refresh", "retry", "expire", "minttl" };
        // These five are unsigned 32-bit fields. The cast undoes a signed reading, so that a value
        // held as -1 comes out as 4294967295 and not as a negative number.
        for (int i = 0; i < 5; ++i)
            value->putDirect(vm, name_of(vm, fields[i]), JSC::jsNumber(double(uint32_t(record.numbers[i]))));
        return value;
    }
    // The four texts and the two numbers are stored in the order of the property names below;
    // reordering `fields` would mislabel them.
    if (type == RecordType::naptr) {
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
    // Reached by whatever type the branches above did not take, so a new record type needs its own
    // branch before this point.
    value->putDirect(vm, name_of(vm, "critical"), JSC::jsNumber(double(record.numbers[0])));
    // The property name is itself record data: texts "issue" and "ca.example" give { critical,
    // issue: "ca.example" }. Hence the UTF-8 conversion in place of name_of().
    value->putDirect(vm, JSC::Identifier::fromString(vm, bridge::string_from_utf8(record.texts[0])), string_of(vm, record.texts[1]));
    return value;
}

void settle(Request* request, JSC::JSPromise* promise);

// Settles a finished request and its joined requesters; `in_loop`: called by the loop (a poll, a
// timer, a task), which then drains microtasks; else from a script call, which returns to its caller.
void settle_now(Request* request, bool in_loop)
{
    Host::GlobalObject* global = request->global;
    // Given back before the early return below, so that a dropped request does not keep the loop
    // running either.
    hold(global, false);
    // The raw pointer stays good because the request's strong handle roots the promise until it is
    // cleared further down.
    JSC::JSPromise* promise = request->promise.get();
    VirtualMachine* machine = global->virtualMachine();
    // A terminated worker's loop may still run the completion: its VM makes no more objects.
    if (!promise || !machine || machine->is_shutting_down || global->vm().hasPendingTerminationException()) {
        delete request;
        return;
    }
    // Null for a script call: entering and leaving the loop there would run promise reactions in
    // the middle of the calling script.
    EventLoop* loop = in_loop ? machine->loop() : nullptr;
    if (loop)
        loop->enter();
    settle(request, promise);
    // Each requester gets values of its own, so one cannot change another's answer.
    for (auto& joined : request->joined)
        settle(request, joined.get());
    // The strong handles and the request go before exit() runs the reactions. Script code that
    // starts an equal query from a reaction therefore never meets this request's memory.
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
    // The name comes last and the two flags before it are single characters, so different
    // questions cannot produce the same text. An MX query for example.org without ttl gives the
    // type's number followed by "-qexample.org". Resolver and servers are left out because the key
    // is looked up only on the channel chosen by them.
    std::string key = std::to_string(unsigned(request.type));
    // Joined promises are settled with the first request's `with_ttl`, so a query wanting objects
    // must not join one that wants strings.
    key += request.with_ttl ? 't' : '-';
    key += request.syscall ? 'r' : 'q';  // a reverse lookup's errors name the address
    key += request.name;
    return key;
}

// Called once for the request's own promise and once for each joined one, so it must only read the
// answer and never move out of it.
void settle(Request* request, JSC::JSPromise* promise)
{
    Host::GlobalObject* global = request->global;
    JSC::VM& vm = global->vm();
    bool query = request->kind == Request::Kind::query;
    // The outcome has two homes: a record query leaves it in `status`, a lookup in `lookup_error`,
    // where 0 means success.
    if (query ? request->status != DnsStatus::success : request->lookup_error != 0) {
        std::string code = query ? dns::status_code(request->status) : dns::lookup_error_code(request->lookup_error);
        // First an explicit word, then one chosen by kind. An MX query for example.org that ends
        // with code ENOTFOUND reads "queryMx ENOTFOUND example.org"; a failed reverse lookup
        // starts with "getHostByAddr" and names the address asked about.
        std::string syscall = request->syscall ? request->syscall : request->kind == Request::Kind::lookup ? "getaddrinfo"
            : request->kind == Request::Kind::lookup_service ? "getnameinfo" : "query" + request->type_name;
        const std::string& name = request->reported_name.empty() ? request->name : request->reported_name;
        std::string message = syscall + " " + code + " " + name;
        JSC::JSObject* error = JSC::createError(global, bridge::string_from_utf8(message));
        // Record queries have no system error number, so `errno` is present on their errors but
        // undefined.
        error->putDirect(vm, name_of(vm, "errno"), query ? JSValue(JSC::jsUndefined()) : JSValue(JSC::jsNumber(dns::lookup_error_number(request->lookup_error))));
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
        // The addresses are listed in the order the lookup returned them, which callers may take
        // as the order of preference.
        for (const dns::HostAddress& address : request->addresses) {
            JSC::JSObject* entry = JSC::constructEmptyObject(global);
            entry->putDirect(vm, name_of(vm, "address"), string_of(vm, address.address));
            entry->putDirect(vm, name_of(vm, "family"), JSC::jsNumber(double(address.family)));
            list->putDirectIndex(global, index++, entry);
        }
        JSPromise__resolve(promise, global, JSValue::encode(list));
    } else if (request->kind == Request::Kind::lookup_service) {
        JSC::JSObject* entry = JSC::constructEmptyObject(global);
        entry->putDirect(vm, name_of(vm, "hostname"), string_of(vm, request->host));
        entry->putDirect(vm, name_of(vm, "service"), string_of(vm, request->service));
        JSPromise__resolve(promise, global, JSValue::encode(entry));
    } else if (request->type == RecordType::soa) {
        // A zone has one SOA record, so the promise gets the object itself and not a list. This
        // relies on a successful answer holding at least one record.
        JSPromise__resolve(promise, global, JSValue::encode(record_value(global, *request, request->records[0], false)));
    } else {
        // In an ANY answer the elements differ in type and each must name its own; in the other
        // answers the caller already knows the type.
        bool tagged = request->type == RecordType::any;
        JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr);
        if (!list)
            return;
        unsigned index = 0;
        for (const dns::DnsRecord& record : request->records)
            list->putDirectIndex(global, index++, record_value(global, *request, record, tagged));
        JSPromise__resolve(promise, global, JSValue::encode(list));
    }
}

// Entry points ---------------------------------------------------------------------------------

JSValue start(JSC::JSGlobalObject* lexical, Request* request)
{
    // Takes ownership of `request`: it is deleted here, or later by settle_now() once a channel or
    // the pool has finished with it. Callers must not use it after this call.
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    VirtualMachine* machine = global->virtualMachine();
    request->global = global;
    request->loop = machine ? machine->loop() : nullptr;
    // Made before any work starts, so that failures from here on reach the script as a rejection
    // and not as an exception.
    JSC::JSPromise* promise = JSPromise__create(global);
    request->promise.set(global->vm(), promise);
    // Without an event loop no completion could be brought back to this thread, so nothing is
    // started.
    if (!request->loop) {
        delete request;
        return promise;
    }
    // Taken before the work is handed out, so the loop does not run dry while the answer is still
    // on its way.
    hold(global, true);
    if (request->kind == Request::Kind::query) {
        // Past the exit handlers no channel may be made: it would never be ended.
        if (machine->is_shutting_down) {
            hold(global, false);
            delete request;
            return promise;
        }
        dns::DnsChannel* channel = nullptr;
        DnsStatus status = dns_state(machine)->resolvers.channel_for(request->resolver, request->config, &channel);
        // No channel could be had for this configuration. The status becomes the request's answer
        // and takes the usual way through the loop, hold included.
        if (status != DnsStatus::success) {
            request->status = status;
            post(request);
            return promise;
        }
        // An equal query in flight on the channel answers this one too.
        request->join_key = query_key(*request);
        if (dns::DnsQuery* found = channel->in_flight(request->join_key)) {
            // The promise moves to the request already in flight, and settle_now() will settle it
            // right after that request's own.
            static_cast<Request*>(found)->joined.emplace_back(global->vm(), promise);
            // The request joined to has a hold of its own that lasts until both are answered, so
            // this one is not needed.
            hold(global, false);
            delete request;
            return promise;
        }
        // Set before the hand-over. After query() the request is settled and freed through this
        // callback, so only the promise may be used below.
        request->on_answer = on_query_answer;
        channel->query(request);
        return promise;
    }
    // The system resolver's calls are short blocking jobs for the worker pool, as node's are.
    request->pool_job.request = request;
    // Gate and attachment are read here on the script thread, while the VM is certainly alive; the
    // job runs on another thread and may outlast it.
    request->pool_job.gate = &VmJobGate::of_thread(VirtualMachine::get());
    request->pool_job.attachment = request->pool_job.gate->current();
    // Runs on a pool thread, so it may touch the request's plain fields but neither the promise
    // nor the global object.
    request->pool_job.callback = [](ThreadPoolTask* task) {
        auto* job = static_cast<Request::PoolJob*>(task);
        Request* request = job->request;
        // A request of a VM that exited (a terminated worker) is left as it is: its loop and
        // promise are gone.
        if (!job->gate->enter(job->attachment))
            return;
        if (request->kind == Request::Kind::lookup)
            request->lookup_error = dns::lookup_host(request->name, request->family, request->flags, request->addresses);
        else
            request->lookup_error = dns::lookup_service(request->name, request->port, request->host, request->service);
        // Once posted, the script thread may settle and delete the request along with the job
        // embedded in it, so posting is the last thing done with either.
        job->gate->leave_posting([request] { post(request); });
    };
    ThreadPool::schedule(&request->pool_job);
    return promise;
}

// Accepts primitive strings only: a number is refused, not converted, and so is a String object,
// which hostname_argument() takes.
bool utf8_argument(JSC::JSGlobalObject* global, JSValue value, std::string& out, const char* what)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (!value.isString()) {
        JSC::throwTypeError(global, scope, makeString("The \""_s, WTF::String::fromLatin1(what), "\" argument must be of type string"_s));
        return false;
    }
    out = bridge::utf8_from_string(value.toWTFString(global));
    // Even a primitive string can fail here, because joining up a string built from pieces may run
    // out of memory.
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

// Reads one numeric option: 2.9 gives 2, while a missing value or the string "5" gives `fallback`.
// The property may be a getter that throws, so callers have to check for an exception after their
// reads.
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
    // Only the address is checked strictly; a missing or non-numeric port counts as 0.
    request->port = frame->argument(1).isNumber() ? int(frame->argument(1).asNumber()) : 0;
    return JSValue::encode(start(global, request));
}

// `name` is matched against what the script passes; `syscall_word` is appended to "query" in error
// messages, so "AAAA" fails as "queryAaaa".
struct TypeRow {
    const char* name;
    const char* syscall_word;
    RecordType type;
};
// The names must be upper case, because type_row() lowers them for its second comparison. Rows
// have static storage, so pointers to them stay valid.
constexpr TypeRow type_rows[] = {
    { "A", "A", RecordType::a }, { "AAAA", "Aaaa", RecordType::aaaa }, { "ANY", "Any", RecordType::any }, { "CAA", "Caa", RecordType::caa },
    { "CNAME", "Cname", RecordType::cname }, { "MX", "Mx", RecordType::mx }, { "NAPTR", "Naptr", RecordType::naptr }, { "NS", "Ns", RecordType::ns },
    { "PTR", "Ptr", RecordType::ptr }, { "SOA", "Soa", RecordType::soa }, { "SRV", "Srv", RecordType::srv }, { "TXT", "Txt", RecordType::txt },
};

// What Kiv.dns.setServers gave this thread's default resolver; queries without
// servers of their own use these.
ResolverSettings& default_settings()
{
    // One copy for each thread, so a worker that changes its servers leaves those of the main
    // thread alone.
    thread_local ResolverSettings settings;
    return settings;
}

const TypeRow* type_row(const std::string& type)
{
    // Accepts a name wholly in upper or wholly in lower case: "MX" and "mx" match, "Mx" does not
    // and yields null.
    for (const TypeRow& candidate : type_rows) {
        bool upper = type == candidate.name;
        // The length is compared first because std::equal reads as many characters from the
        // table's name as `type` has.
        bool lower = type.size() == std::strlen(candidate.name)
            && std::equal(type.begin(), type.end(), candidate.name, [](char a, char b) { return a == char(std::tolower(static_cast<unsigned char>(b))); });
        if (upper || lower)
            return &candidate;
    }
    return nullptr;
}

// Starts the record query `request` names on a DNSResolver's settings; `options` may ask { ttl }.
EncodedJSValue start_resolver_query(JSC::JSGlobalObject* global, std::unique_ptr<Request> request, const TypeRow* row, JSValue options, const DNSResolver& resolver)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // `row` must not be null: callers pass the result of resolve_arguments(), or a type name that
    // is in the table.
    request->type = row->type;
    request->type_name = row->syscall_word;
    request->resolver = resolver.id;
    // A copy, so that changing the resolver's settings later does not alter this request.
    request->config = resolver.settings;
    // Only ttl is read from the options; servers, timeout and tries come from the resolver's own
    // settings.
    if (options.isObject()) {
        JSValue ttl = JSC::asObject(options)->get(global, name_of(vm, "ttl"));
        RETURN_IF_EXCEPTION(scope, {});
        // Any truthy value counts, so { ttl: 1 } asks for TTLs as { ttl: true } does.
        request->with_ttl = ttl.toBoolean(global);
    }
    // Releasing comes last: up to here a thrown exception frees the request through the
    // unique_ptr, and from here on start() owns it.
    return JSValue::encode(start(global, request.release()));
}

// Starts the record query `request` names on Kiv.dns's default resolver, with its options:
// { servers, timeout, tries, ttl }.
EncodedJSValue start_query(JSC::JSGlobalObject* global, std::unique_ptr<Request> request, const TypeRow* row, JSValue options)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    request->type = row->type;
    request->type_name = row->syscall_word;
    dns::ChannelConfig& config = request->config;
    // Both options may run getters, and one exception check after the pair covers them. Without a
    // numeric value the configuration gets -1 and 4.
    config.timeout_ms = option_int(global, options, "timeout", -1);
    config.tries = option_int(global, options, "tries", 4);
    RETURN_IF_EXCEPTION(scope, {});
    if (options.isObject()) {
        JSC::JSObject* object = JSC::asObject(options);
        JSValue ttl = object->get(global, name_of(vm, "ttl"));
        RETURN_IF_EXCEPTION(scope, {});
        request->with_ttl = ttl.toBoolean(global);
        JSValue servers = object->get(global, name_of(vm, "servers"));
        RETURN_IF_EXCEPTION(scope, {});
        // Anything but an array is passed over, as if no servers had been named.
        if (JSC::isArray(global, servers)) {
            JSC::JSObject* list = JSC::asObject(servers);
            uint64_t count = JSC::toLength(global, list);
            RETURN_IF_EXCEPTION(scope, {});
            for (uint64_t i = 0; i < count; ++i) {
                JSValue entry = list->get(global, unsigned(i));
                RETURN_IF_EXCEPTION(scope, {});
                // Malformed entries are skipped here, whereas setServers() throws for them. With
                // servers [["a", 5353], 7, ["b"]] the query gets "a" on port 5353 and "b" on port
                // 53.
                if (!entry.isObject())
                    continue;
                JSValue address = JSC::asObject(entry)->get(global, 0u);
                JSValue port = JSC::asObject(entry)->get(global, 1u);
                RETURN_IF_EXCEPTION(scope, {});
                if (!address.isString())
                    continue;
                config.servers.emplace_back(bridge::utf8_from_string(address.toWTFString(global)), port.isNumber() ? int(port.asNumber()) : 53);
            }
            // Set for an empty array too, so { servers: [] } does not fall back to the list from
            // setServers().
            config.servers_given = true;
        }
    }
    const ResolverSettings& defaults = default_settings();
    // A query's own list wins over the thread's defaults. With neither, `servers_given` stays
    // false and the configuration names no servers.
    if (!config.servers_given && defaults.servers_given) {
        // Copied, so a later setServers() does not change a request already started.
        config.servers = defaults.servers;
        config.servers_given = true;
    }
    // There is no option for source addresses, so they are taken from the defaults whichever
    // servers are used.
    config.local4 = defaults.local4;
    config.local6 = defaults.local6;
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
    // Set before the first check that can fail, and needed by start() and settle(), which choose
    // their path by it.
    request.kind = Request::Kind::query;
    std::string type = "A";
    if (!utf8_argument(global, frame->argument(0), request.name, "hostname"))
        return nullptr;
    // No type (or an empty one) asks for A; any other value must name a type.
    JSValue type_value = frame->argument(1);
    // Just undefined and "" select the default. null or a number goes on to utf8_argument() and
    // throws a type error.
    if (!type_value.isUndefined() && !(type_value.isString() && !JSC::asString(type_value)->length())) {
        if (!utf8_argument(global, type_value, type, "rrtype"))
            return nullptr;
    }
    const TypeRow* row = type_row(type);
    // An unknown type is thrown straight from the call, before any promise is made, with the code
    // property that scripts test for.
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
    // Held by a unique_ptr while the arguments are read, so a refused call frees it on return.
    auto request = std::make_unique<Request>();
    const TypeRow* row = resolve_arguments(global, frame, *request);
    if (!row)
        return {};
    return start_query(global, std::move(request), row, frame->argument(2));
}

// A server as node writes it: the address alone for port 53, else "a.b.c.d:port" or "[v6]:port".
std::string server_text(const std::string& address, int port)
{
    // Port 0 stands for a port that was not given, so like 53 it is left out of the text.
    if (port == 53 || port == 0)
        return address;
    // A colon in the address marks it as IPv6. It then needs brackets, or its last group could not
    // be told from the port.
    return (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

// ["address", "address:port", ...], or with `pairs` [[address, port]...] as node's resolver handles
// give them: the list setServers gave, else the system's.
JSValue servers_value(JSC::JSGlobalObject* global, const ResolverSettings& settings, bool pairs = false)
{
    JSC::VM& vm = global->vm();
    JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr);
    auto add = [&](unsigned index, const std::string& address, int port) {
        if (!pairs) {
            list->putDirectIndex(global, index, string_of(vm, server_text(address, port)));
            return;
        }
        JSC::JSArray* pair = JSC::constructEmptyArray(global, nullptr, 2);
        pair->putDirectIndex(global, 0, string_of(vm, address));
        // Pairs always show a port, so 0 is written as 53, in keeping with server_text(), which
        // treats both alike.
        pair->putDirectIndex(global, 1, JSC::jsNumber(port ? port : 53));
        list->putDirectIndex(global, index, pair);
    };
    unsigned index = 0;
    // An empty list from setServers() is shown as empty; the system's servers appear only if none
    // were ever set.
    for (auto& [address, port] : settings.servers_given ? settings.servers : dns::system_servers())
        add(index++, address, port);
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

// Declared ahead for the template below; the definition stands with the resolver methods that
// share it.
bool hostname_argument(JSC::JSGlobalObject* global, JSC::CallFrame* frame, const char* method, const char* type, std::string& out);

// A host function is a plain function pointer with no room for captured data, so the table index
// is a template argument and each shorthand gets a function of its own.
template<size_t Index>
JSC::EncodedJSValue JSC_HOST_CALL_ATTRIBUTES dnsResolveShorthand(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto request = std::make_unique<Request>();
    request->kind = Request::Kind::query;
    if (!hostname_argument(global, frame, shorthands[Index].first, shorthands[Index].second, request->name))
        return {};
    // The row cannot be null, because each type in `shorthands` is also in `type_rows`. The
    // options are argument 1 here, as there is no rrtype before them.
    return start_query(global, std::move(request), type_row(shorthands[Index].second), frame->argument(1));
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
    // Replaces the "queryPtr" that errors would otherwise carry, and keeps the request from
    // sharing an answer with a plain PTR query.
    request.syscall = "getHostByAddr";
    if (!utf8_argument(global, frame->argument(0), request.reported_name, "ip"))
        return {};
    // Comes back empty when the text is no address; both callers test for that and go to
    // refuse_reverse().
    request.name = dns::reverse_name(request.reported_name);
    // Undefined is a non-empty JSValue, so the callers' `!` test lets it pass; only the empty
    // value means that an exception is pending.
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
    // The kind is `query`, so settle() reads this status and rejects with it, naming the text the
    // script passed.
    request->status = DnsStatus::not_implemented;
    if (!request->loop)
        return promise;
    // No query goes out, but settle_now() gives one hold back for each request it finishes, so one
    // has to be taken here.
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
    // An empty name would ask about the root zone, so a text that is no address must not get as
    // far as the query.
    if (request->name.empty())
        return JSValue::encode(refuse_reverse(global, std::move(request)));
    return start_query(global, std::move(request), type_row("PTR"), JSC::jsUndefined());
}

// [[family, address, port]...] into `out`; false with an exception pending.
bool parse_server_triples(JSC::JSGlobalObject* global, JSC::CallFrame* frame, std::vector<std::pair<std::string, int>>& out)
{
    // `out` may already hold the earlier entries when a later one fails, so callers parse into a
    // local list and install it only on success. That way a bad call leaves the old servers in
    // force.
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
        // The conversions can run script code through valueOf, hence an exception check after each
        // one. A missing port converts to 0, which is listed as 53.
        int family = entry->get(global, 0u).toInt32(global);
        RETURN_IF_EXCEPTION(scope, false);
        int port = entry->get(global, 2u).toInt32(global);
        RETURN_IF_EXCEPTION(scope, false);
        if (family != 4 && family != 6) {
            JSC::throwException(global, scope, JSC::createError(global, "Invalid address family"_s));
            return false;
        }
        // Read only after the family has been accepted, so a bad family is reported ahead of a bad
        // address.
        WTF::String text = entry->get(global, 1u).toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        std::string address = bridge::utf8_from_string(text);
        // Large enough for an IPv6 address. The bytes are thrown away: inet_pton serves as the
        // check and the text itself is stored.
        uint8_t bytes[16];
        // The text must fit the stated family, so an IPv6 address given with family 4 is refused
        // as an invalid address.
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
    // Parsed apart from the settings, so an exception halfway through the list changes nothing.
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
        // inet_pton stops at the first NUL character. Without the search, an address followed by
        // NUL and other text would pass on its first part alone.
        if (text.find('\0') == std::string::npos && ::inet_pton(AF_INET, text.c_str(), bytes) == 1) {
            settings.local4 = std::move(text);
            return 4;
        }
        // The family is found by trial: a text that does not parse as IPv4 is tried as IPv6, and
        // one that fits neither throws.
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
    // With a single address, only the slot of its family changes and the other one keeps its
    // value.
    if (frame->argumentCount() < 2 || frame->argument(1).isUndefined())
        return true;
    int second = apply(frame->argument(1));
    if (!second)
        return false;
    // Both addresses went to the same slot, so two of one family cannot be in use together and the
    // call throws.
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
    // String objects are let through as well as primitives; toWTFString() below unwraps them and
    // may run script code.
    if (!host.isString() && !(host.isObject() && JSC::asObject(host)->inherits<JSC::StringObject>())) {
        JSC::throwException(global, scope, JSC::createError(global, "hostname must be a string"_s));
        return {};
    }
    JSValue port = frame->argument(1);
    // The port is only validated, as the lookup takes no port. undefined, null and NaN count as
    // not given.
    if (!port.isUndefinedOrNull() && !(port.isNumber() && std::isnan(port.asNumber()))) {
        auto fail = [&](JSC::JSObject* error, const char* code) {
            error->putDirect(vm, name_of(vm, "code"), string_of(vm, code));
            JSC::throwException(global, scope, error);
            return EncodedJSValue();
        };
        if (!port.isNumber())
            return fail(JSC::createTypeError(global, "The \"port\" property must be of type number"_s), "ERR_INVALID_ARG_TYPE");
        double number = port.asNumber();
        // Checked before the range, so 1.5 is a type error while -1 and 70000 are range errors.
        // Infinity equals its own truncation and so ends up as a range error too.
        if (number != std::trunc(number))
            return fail(JSC::createTypeError(global, "The \"port\" property must be an integer"_s), "ERR_INVALID_ARG_TYPE");
        if (number < 0 || number > 65535)
            return fail(JSC::createRangeError(global, makeString("The value of \"port\" is out of range. It must be >= 0 and <= 65535. Received "_s, number)), "ERR_OUT_OF_RANGE");
    }
    std::string name = bridge::utf8_from_string(host.toWTFString(global));
    RETURN_IF_EXCEPTION(scope, {});
    // An empty name is accepted and starts nothing.
    if (!name.empty()) {
        bool answered = false;
        // The caller's reference is given back at once because nothing here reads the answer;
        // `answered` is there only because the call requires it.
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
    // Counters are passed as doubles, which hold whole numbers exactly up to 2^53.
    for (auto [name, value] : { std::pair { "cacheHitsCompleted", stats.cache_hits_completed }, std::pair { "cacheHitsInflight", stats.cache_hits_inflight },
             std::pair { "cacheMisses", stats.cache_misses }, std::pair { "size", stats.size }, std::pair { "errors", stats.errors },
             std::pair { "totalCount", stats.total_count } })
        object->putDirect(vm, name_of(vm, name), JSC::jsNumber(double(value)));
    return JSValue::encode(object);
}

// `length` becomes the function's visible length property and does not limit the arguments it
// takes. `name` is read as Latin-1.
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
    // Expands to one put_function() call for each row of `shorthands`, so a new row becomes a
    // method by itself, provided its type is in `type_rows`.
    [&]<size_t... Index>(std::index_sequence<Index...>) {
        (put_function(vm, global, dns, shorthands[Index].first, dnsResolveShorthand<Index>, 2), ...);
    }(std::make_index_sequence<std::size(shorthands)>());
    put_function(vm, global, dns, "getServers", dnsGetServers, 2);
    put_function(vm, global, dns, "setServers", dnsSetServers, 2);
    put_function(vm, global, dns, "reverse", dnsReverse, 2);
    put_function(vm, global, dns, "lookupService", dnsLookupService, 2);
    put_function(vm, global, dns, "prefetch", dnsPrefetch, 2);
    put_function(vm, global, dns, "getCacheStats", dnsGetCacheStats, 0);
    // These values differ between platforms, so they are taken from the system's header; scripts
    // should pass the names as lookup() flags, not fixed numbers.
    dns->putDirect(vm, name_of(vm, "ADDRCONFIG"), JSC::jsNumber(AI_ADDRCONFIG));
    dns->putDirect(vm, name_of(vm, "ALL"), JSC::jsNumber(AI_ALL));
    dns->putDirect(vm, name_of(vm, "V4MAPPED"), JSC::jsNumber(AI_V4MAPPED));
    return dns;
}

// node:dns's resolvers: each DNSResolver has channels of its own, so that cancel() ends its
// queries alone.
DnsState* state_of(JSC::JSGlobalObject* global)
{
    // Null once the VM is shutting down, because dns_state() would then make a state whose exit
    // handler comes too late. Callers treat null as having no queries.
    VirtualMachine* machine = Host::defaultGlobalObject(global)->virtualMachine();
    return machine && !machine->is_shutting_down ? dns_state(machine) : nullptr;
}

// A collected resolver's release, run by the loop: the collector may not end channels (c-ares
// calls back, polls and timers change).
struct ReleaseJob {
    AnyTask task;
    // Only compared and never followed, since the VM may be gone by the time the job runs.
    VirtualMachine* machine = nullptr;
    uint32_t id = 0;
};

HandlerResult run_release(void* context)
{
    auto* job = static_cast<ReleaseJob*>(context);
    // Between the finalizer and this task the VM may have exited or the thread may have got
    // another one, and resolver ids mean something only within their own state.
    if (thread_dns && thread_dns->machine == job->machine && !thread_dns->exiting)
        thread_dns->resolvers.remove_resolver(job->id);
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
            // Converting a value that is already a number runs no script code and cannot throw:
            // 2.9 becomes 2. A string such as "5" leaves the default in place.
            if (value.isNumber())
                *field = value.toInt32(global);
        }
    }
    // Registering gives the resolver an id, and with it channels separate from those of other
    // resolvers. Without a state, the id stays as constructed.
    if (DnsState* state = state_of(global))
        resolver->id = state->resolvers.add_resolver();
    // From here the script object owns the resolver, and finalize() deletes it when that object is
    // collected.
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
    // Looser than utf8_argument(): a String object is accepted too, which is why the conversion
    // below can throw.
    if (!name.isString() && !(name.isObject() && JSC::asObject(name)->inherits<JSC::StringObject>())) {
        kiv::JSGlobalObject::throw_invalid_argument_type(global, method, "hostname", "string");
        return false;
    }
    WTF::String text = name.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    // The root zone's name servers and authority are asked with an empty name.
    bool empty_allowed = !std::strcmp(type, "NS") || !std::strcmp(type, "SOA");
    // An empty text passes for NS and SOA alone; for the other types the error speaks of a
    // "non-empty string".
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
    // The request is freed by its unique_ptr on refusal, and the exception that is already pending
    // is what the script sees.
    if (!hostname_argument(global, frame, method, type, request->name))
        return HostCallResult::thrown();
    // No options are passed, so answers from these methods never carry a TTL for A or AAAA, and
    // ttl can be asked for through resolve() only.
    EncodedJSValue promise = start_resolver_query(global, std::move(request), type_row(type), JSC::jsUndefined(), resolver);
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    return HostCallResult::ok(promise);
}

}  // namespace

HostCallResult DNSResolver::cancel(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    DnsState* state = state_of(global);
    // Id 0 is the default resolver shared with Kiv.dns, so cancelling it would end queries that
    // are not this object's.
    if (!state || !id)
        return HostCallResult::ok(JSValue::encode(JSC::jsUndefined()));
    // Every query of the resolver in flight fails with ECANCELLED.
    state->resolvers.cancel(id);
    return HostCallResult::ok(JSValue::encode(JSC::jsUndefined()));
}

HostCallResult DNSResolver::get_servers(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    // Shows the system's servers until set_servers() has been called, each as an [address, port]
    // pair.
    return HostCallResult::ok(JSValue::encode(servers_value(global, settings, true)));
}

HostCallResult DNSResolver::set_servers(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    // Checked before the arguments are parsed, so pending queries are reported even if the list is
    // bad as well. The thread-wide setServers() makes no such check.
    if (DnsState* state = state_of(global); state && id && state->resolvers.has_queries(id)) {
        kiv::JSGlobalObject::throw_value(global, kiv::JSGlobalObject::create_error_with_code(global, ErrorCode::ERR_DNS_SET_SERVERS_FAILED, "Failed to set servers: there are pending queries"));
        return HostCallResult::thrown();
    }
    std::vector<std::pair<std::string, int>> parsed;
    if (!parse_server_triples(global, frame, parsed))
        return HostCallResult::thrown();
    // Later queries copy these settings when they start, so no channel has to be told here.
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
    // Reads the same arguments as Kiv.dns.resolve(), but of the options in argument 2 only ttl has
    // an effect.
    EncodedJSValue promise = start_resolver_query(global, std::move(request), row, frame->argument(2), *this);
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    return HostCallResult::ok(promise);
}

// In each of these methods the first text names the method in argument errors. The second selects
// the record type and, for NS and SOA, lets an empty host name through.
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
    // A refusal is posted to the loop and never reaches a channel, so cancel() does not affect it.
    if (request->name.empty())
        return HostCallResult::ok(JSValue::encode(refuse_reverse(global, std::move(request))));
    EncodedJSValue promise = start_resolver_query(global, std::move(request), type_row("PTR"), JSC::jsUndefined(), *this);
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    return HostCallResult::ok(promise);
}

void DNSResolver::finalize()
{
    // `thread_dns` is thread-local, so this has to run on the resolver's own script thread. During
    // or after VM exit the channels go with the state and need no release.
    if (id && thread_dns && !thread_dns->exiting) {
        if (EventLoop* loop = thread_dns->machine->loop()) {
            // Carries a copy of the id, because the resolver itself is deleted below, before the
            // job runs.
            auto* job = new ReleaseJob();
            job->machine = thread_dns->machine;
            job->id = id;
            job->task.callback = run_release;
            job->task.context = job;
            // Queued and not run in place, so that ending the channels happens outside garbage
            // collection.
            loop->enqueue_task_concurrent(ConcurrentTask::create(job->task.task()));
        }
    }
    delete this;
}

void register_script_dns(void (*registrar)(unsigned id, BindingCreator creator), unsigned id)
{
    // Registered lazily: make_dns is handed over as a creator function and the object is not built
    // in this call.
    Host::register_kiv_lazy("dns", make_dns);
    DNSResolver__registerClass();
    registrar(id, &make_resolver_binding);
}

}  // namespace kiv::script_dns
