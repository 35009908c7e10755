/*
 * Checks how a socket event is routed: callbacks_of turns a kind number into a table of callbacks,
 * and the table's functions look up the socket's owner and call the operations registered for the
 * kind. The Socket here is a plain record; the router reaches it through accessor functions, and
 * the handlers write what arrives as text into a shared list. install_test_layer has to run before
 * events are sent through a fixed table, because it registers those accessors and handlers. The
 * last test sends bytes and descriptors on to a real IPC channel instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSONObject.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "vm/ipc/ipc_channel.h"
#include "io/socket/socket_kinds.h"
#include "vm/process/process_object.h"
#include "vm/virtual_machine.h"

#include "main_thread_vm.h"

namespace kiv::sockets {

// The test's socket layer: an owner word, the group's owner and the last close code.
struct Socket {
    void* owner = nullptr;
    void* group_owner = nullptr;
    SocketKind kind = SocketKind::invalid;
    // Stays -1 until close is called. The connect-error path closes with 1, which the handler
    // below looks for.
    int32_t closed_with = -1;
    uint8_t group_tick = 0;
    // The two timeouts start at values that opening an accepted socket has to overwrite; the test
    // expects 10 and 255.
    uint8_t timeout = 255;
    uint8_t long_timeout = 0;
};
// An attempt that has no Socket yet, so its error handler is given an owner and a code but no
// socket.
struct ConnectingSocket {
    void* owner = nullptr;
};

namespace {

// Global because the handlers capture nothing. The event tests clear it first and then compare the
// whole sequence, so order counts as well as content.
std::vector<std::string> events;

// Gives the router access to the test's Socket, and handlers for tcp and accepted_tcp. Another
// kind needs its own registration, as the channel test does for ipc.
void install_test_layer()
{
    SocketAccess access;
    access.owner = [](Socket* s) { return s->owner; };
    access.connecting_owner = [](ConnectingSocket* c) { return c->owner; };
    access.group_owner = [](Socket* s) { return s->group_owner; };
    access.set_owner = [](Socket* s, void* owner) { s->owner = owner; };
    access.set_kind = [](Socket* s, SocketKind kind) { s->kind = kind; };
    access.close = [](Socket* s, int32_t code) {
        s->closed_with = code;
        events.push_back("closed " + std::to_string(code));
    };
    access.group_tick = [](Socket* s) { return s->group_tick; };
    access.set_timeouts = [](Socket* s, uint8_t timeout, uint8_t long_timeout) {
        s->timeout = timeout;
        s->long_timeout = long_timeout;
    };
    set_socket_access(access);

    OwnerOperations tcp;
    // Records whether the pointer was null besides the length, because an empty event must still
    // arrive with a non-null pointer.
    tcp.on_data = [](void*, Socket*, const uint8_t* bytes, uint32_t length) {
        events.push_back("data " + std::to_string(length) + (bytes ? " bytes" : " null"));
    };
    tcp.on_close = [](void*, Socket*, int32_t code) { events.push_back("close " + std::to_string(code)); };
    tcp.on_open = [](void* owner, Socket*) { events.push_back(std::string("open ") + (owner ? "owned" : "unowned")); };
    // Notes whether the socket was already closed with 1, which pins the order: the socket is
    // closed first, then the owner is told.
    tcp.on_connect_error = [](void*, Socket* s, int32_t code) {
        events.push_back("connect error " + std::to_string(code) + (s->closed_with == 1 ? " after close" : " before close"));
    };
    tcp.on_connecting_error = [](void*, int32_t code) { events.push_back("connecting error " + std::to_string(code)); };
    tcp.on_handshake = [](void*, Socket*, bool success, const VerifyError& error) {
        events.push_back(std::string("handshake ") + (success ? "ok " : "failed ") + std::to_string(error.error_no));
    };
    register_owner_operations(SocketKind::tcp, tcp);

    // Sets just the operation that finds an owner; later events of such a socket are handled by
    // the tcp operations.
    OwnerOperations accepted;
    // The listener makes the connection's owner (here: itself).
    accepted.on_accepted_open = [](void* listener, Socket*) -> void* {
        events.push_back("accepted");
        return listener;
    };
    register_owner_operations(SocketKind::accepted_tcp, accepted);
}

TEST(SocketKinds, EmptySlotsFollowTheKinds)
{
    // For each fixed kind: on_open, on_fd, on_long_timeout, on_connect_error, on_connecting_error,
    // on_handshake filled (1) or empty (0); the other slots are filled in every kind.
    const struct {
        SocketKind kind;
        const char* filled;
    } rows[] = {
        { SocketKind::tcp, "101111" }, { SocketKind::tls, "101111" },
        { SocketKind::accepted_tcp, "100001" }, { SocketKind::accepted_tls, "100001" },
        { SocketKind::http_client, "101111" }, { SocketKind::http_client_tls, "101111" },
        { SocketKind::websocket_upgrade, "101111" }, { SocketKind::websocket_upgrade_tls, "101111" },
        { SocketKind::websocket_client, "001111" }, { SocketKind::websocket_client_tls, "001111" },
        { SocketKind::postgres, "101111" }, { SocketKind::postgres_tls, "101111" },
        { SocketKind::mysql, "101111" }, { SocketKind::mysql_tls, "101111" },
        { SocketKind::redis, "101111" }, { SocketKind::redis_tls, "101111" },
        { SocketKind::ipc, "110000" },
    };
    // The digits are built in the order given above. For ipc 110000 means that it takes
    // descriptors but has no connect, handshake or long-timeout callbacks; a websocket client,
    // 001111, has no on_open.
    for (const auto& row : rows) {
        const SocketKindCallbacks* table = fixed_table(row.kind);
        ASSERT_NE(table, nullptr);
        std::string filled;
        filled += table->on_open ? '1' : '0';
        filled += table->on_fd ? '1' : '0';
        filled += table->on_long_timeout ? '1' : '0';
        filled += table->on_connect_error ? '1' : '0';
        filled += table->on_connecting_error ? '1' : '0';
        filled += table->on_handshake ? '1' : '0';
        EXPECT_EQ(filled, row.filled) << int(row.kind);
        EXPECT_TRUE(table->on_data && table->on_writable && table->on_close && table->on_timeout && table->on_end) << int(row.kind);
        // Compared by address: a fixed kind needs no group table, and callbacks_of returns the
        // same object as fixed_table.
        EXPECT_EQ(&callbacks_of(static_cast<uint8_t>(row.kind), nullptr, nullptr), table);
    }
    // None of these has a table of its own: 1, 19 and 22 use their group's, and 0 and 23 are not
    // valid kinds.
    for (uint8_t kind : { 0, 1, 19, 22, 23 })
        EXPECT_EQ(fixed_table(static_cast<SocketKind>(kind)), nullptr) << int(kind);
}

TEST(SocketKinds, ServerKindsUseTheirGroupsTable)
{
    SocketKindCallbacks group;
    // The result refers to the caller's own table and is not a copy, so the group's table has to
    // outlive its use.
    for (uint8_t kind : { 1, 19, 20, 21, 22 })
        EXPECT_EQ(&callbacks_of(kind, nullptr, &group), &group) << int(kind);
}

TEST(SocketKindsDeathTest, InvalidKindsStopTheProcess)
{
    // EXPECT_DEATH makes the call in a child process, so the abort does not end the test run. 0
    // and 23 lie just outside the valid kinds; 1 is valid but needs a group table, which is null
    // here.
    EXPECT_DEATH(callbacks_of(0, nullptr, nullptr), "us_socket_t with kind=invalid");
    EXPECT_DEATH(callbacks_of(23, nullptr, nullptr), "invalid SocketKind discriminant 23 from C");
    EXPECT_DEATH(callbacks_of(1, nullptr, nullptr), "group vtable");
}

TEST(SocketKinds, EventsReachTheOwnerOnlyWhileItHoldsTheSocket)
{
    install_test_layer();
    const SocketKindCallbacks& tcp = callbacks_of(2, nullptr, nullptr);
    int owner = 0;
    Socket socket;
    socket.kind = SocketKind::tcp;
    const uint8_t bytes[] = { 1, 2, 3 };

    events.clear();
    tcp.on_data(&socket, bytes, 3);  // no owner: nothing
    tcp.on_close(&socket, 7, nullptr);
    EXPECT_TRUE(events.empty());

    socket.owner = &owner;
    tcp.on_data(&socket, bytes, 3);
    tcp.on_data(&socket, nullptr, 0);  // empty data gets a non-null pointer
    // The success argument 0 arrives as false, and the error's number 20 is passed on with it.
    tcp.on_handshake(&socket, 0, VerifyError { 20, "UNABLE_TO_GET_ISSUER_CERT_LOCALLY", nullptr }, nullptr);
    // Causes two events, the close with 1 and then the error. The owner stays attached, so the
    // on_close further down still reaches it.
    tcp.on_connect_error(&socket, 111);
    ConnectingSocket connecting { &owner };
    tcp.on_connecting_error(&connecting, 110);
    // With no owner the error is dropped, so 110 appears once in the expected list.
    ConnectingSocket abandoned;
    tcp.on_connecting_error(&abandoned, 110);
    tcp.on_close(&socket, 7, nullptr);
    const std::vector<std::string> want = {
        "data 3 bytes", "data 0 bytes", "handshake failed 20", "closed 1", "connect error 111 after close",
        "connecting error 110", "close 7",
    };
    EXPECT_EQ(events, want);
}

TEST(SocketKinds, AnAcceptedSocketReportsLaterEventsAsAConnectedOne)
{
    install_test_layer();
    int listener = 0;
    Socket socket;
    socket.kind = SocketKind::accepted_tcp;
    // The new socket has no owner of its own yet; the group's owner, the listener, is asked for
    // one when it opens.
    socket.group_owner = &listener;
    socket.group_tick = 220;
    events.clear();
    // Opening does the whole handover: on_accepted_open returns the owner, the kind becomes tcp,
    // the timeouts are set, and tcp's on_open finds the owner already in place.
    callbacks_of(static_cast<uint8_t>(socket.kind), nullptr, nullptr).on_open(&socket, 0, nullptr, 0);
    EXPECT_EQ(socket.owner, &listener);
    EXPECT_EQ(socket.kind, SocketKind::tcp);
    EXPECT_EQ(socket.timeout, 10);  // 30 ticks after 220, modulo 240
    EXPECT_EQ(socket.long_timeout, 255);
    const uint8_t byte = 9;
    callbacks_of(static_cast<uint8_t>(socket.kind), nullptr, nullptr).on_data(&socket, &byte, 1);
    // The accepted kind's other slots are the connected kind's.
    fixed_table(SocketKind::accepted_tcp)->on_data(&socket, &byte, 1);
    const std::vector<std::string> want = { "accepted", "open owned", "data 1 bytes", "data 1 bytes" };
    EXPECT_EQ(events, want);
}

std::vector<std::string> channel_messages;

TEST(SocketKinds, TheChannelKindFeedsTheChannelAndKeepsOnlyTheLastDescriptor)
{
    VirtualMachine* vm = VirtualMachine::get();
    // A VM left by an earlier test is reused. Otherwise the globals and the Kiv namespace are
    // registered before the VM is made.
    if (!vm) {
        process::register_globals();
        Host::register_kiv_namespace();
        vm = vm_test::new_main_thread_vm(process::fill_runtime_hooks);
    }
    // Held to the end of the test, because the channel makes engine values and the callback turns
    // them into JSON, both of which need the VM's lock.
    JSC::JSLockHolder lock(*vm->engine_vm);
    vm->event_loop->ensure_waker();
    install_test_layer();
    register_ipc_channel_operations();
    IpcOwner owner;
    owner.global = vm->global;
    // Keeps messages as JSON text, so no engine value has to be kept alive between calls.
    owner.on_message = [](IpcChannel&, IpcMessageKind, EncodedJSValue value) {
        channel_messages.push_back(JSC::JSONStringify(VirtualMachine::get()->global, bridge::decode(value), 0).utf8().data());
    };
    IpcChannel* channel = IpcChannel::create(*vm, IpcMode::json, owner);
    Socket socket;
    socket.kind = SocketKind::ipc;
    socket.owner = channel;
    const SocketKindCallbacks& table = callbacks_of(18, nullptr, nullptr);
    // The newline ends the message; the channel then delivers the line as one parsed value.
    const std::string line = "{\"a\":1}\n";
    channel_messages.clear();
    table.on_data(&socket, reinterpret_cast<const uint8_t*>(line.data()), static_cast<int32_t>(line.size()));
    ASSERT_EQ(channel_messages.size(), 1u);
    EXPECT_EQ(channel_messages[0], "{\"a\":1}");

    int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int second = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // A received descriptor waits in the channel. When a second one comes first, the waiting one
    // is closed so that it does not leak, and fcntl gives -1 for it.
    table.on_fd(&socket, first);
    table.on_fd(&socket, second);
    EXPECT_EQ(::fcntl(first, F_GETFD), -1);  // closed: not taken before the next one came
    EXPECT_NE(::fcntl(second, F_GETFD), -1);
    socket.owner = nullptr;  // let go: no more events reach the channel
    table.on_data(&socket, reinterpret_cast<const uint8_t*>(line.data()), static_cast<int32_t>(line.size()));
    EXPECT_EQ(channel_messages.size(), 1u);
    channel->close();  // the channel owns the descriptor it kept
    EXPECT_EQ(::fcntl(second, F_GETFD), -1);
    channel->destroy();
}

}  // namespace
}  // namespace kiv::sockets
