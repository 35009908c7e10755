/*
 * Checks how a socket's kind selects a callback table and how those callbacks reach the owner's
 * operations. The kinds are registered once on top of a fake socket layer, and both the owner
 * operations and the fake's close append to the shared `events` list. A test clears that list,
 * fires callbacks directly on plain records, and compares the text in order. No real socket is
 * involved.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_socket_layer.h"

namespace kiv::sockets {

namespace {

struct TestKinds {
    SocketKind stream, quiet, accepted, adopted, channel, group;
};

// Registered once for the process, as owners do at start-up.
const TestKinds& test_kinds()
{
    // The static initialiser runs on the first call from whichever test comes first, so every test
    // sees the same ids even when run alone or in another order.
    static const TestKinds kinds = [] {
        install_fake_socket_access();

        OwnerOperations stream;
        // Logs whether the pointer was null, which lets a test see what an empty read is delivered
        // with.
        stream.on_data = [](void*, Socket*, const uint8_t* bytes, uint32_t length) {
            events.push_back("data " + std::to_string(length) + (bytes ? " bytes" : " null"));
        };
        stream.on_close = [](void*, Socket*, int32_t code) { events.push_back("close " + std::to_string(code)); };
        stream.on_open = [](void* owner, Socket*) { events.push_back(std::string("open ") + (owner ? "owned" : "unowned")); };
        stream.on_connect_error = [](void*, Socket* s, int32_t code) {
            // The fake stores the code of the last close, so this text shows whether the socket
            // had been closed with code 1 before the owner heard of the error.
            events.push_back("connect error " + std::to_string(code) + (s->closed_with == 1 ? " after close" : " before close"));
        };
        stream.on_connecting_error = [](void*, int32_t code) { events.push_back("connecting error " + std::to_string(code)); };
        stream.on_handshake = [](void*, Socket*, bool success, const VerifyError& error) {
            events.push_back(std::string("handshake ") + (success ? "ok " : "failed ") + std::to_string(error.error_no));
        };
        stream.on_fd = [](void*, Socket*, int32_t fd) { events.push_back("fd " + std::to_string(fd)); };

        OwnerOperations accepted;
        // The listener makes the connection's owner (here: itself).
        accepted.on_accepted_open = [](void* listener, Socket*) -> void* {
            events.push_back("accepted");
            return listener;
        };
        TestKinds made {};
        // The order counts: ids are handed out in turn, and the accepted kind refers to
        // made.stream, which must be registered before it.
        made.stream = register_kind(KindShape::stream, stream);
        made.quiet = register_kind(KindShape::quiet_long_timeout, stream);
        made.accepted = register_kind(KindShape::accepted, accepted, made.stream);
        made.adopted = register_kind(KindShape::adopted, stream);
        made.channel = register_kind(KindShape::channel, stream);
        made.group = register_kind(KindShape::group);
        return made;
    }();
    return kinds;
}

TEST(SocketKinds, IdsAreHandedOutInTurnAndShapesFillTheirSlots)
{
    const TestKinds& kinds = test_kinds();
    EXPECT_EQ(kinds.stream, group_kind + 1);
    // Five registrations follow the stream kind, and the group kind is the last of them.
    EXPECT_EQ(kinds.group, kinds.stream + 5);
    // For each shape: on_open, on_fd, on_long_timeout, on_connect_error, on_connecting_error,
    // on_handshake filled (1) or empty (0); the other slots are filled in every shape.
    const struct {
        SocketKind kind;
        // Read by position: "110000" for the channel means that on_open and on_fd are filled and
        // the other four are empty. The adopted kind's leading 0 means it has no on_open.
        const char* filled;
    } rows[] = {
        { kinds.stream, "101111" }, { kinds.quiet, "101111" }, { kinds.accepted, "100001" },
        { kinds.adopted, "001111" }, { kinds.channel, "110000" },
    };
    for (const auto& row : rows) {
        const SocketKindCallbacks* table = kind_table(row.kind);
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
        // Compares addresses, so callbacks_of must hand out the registered table itself and not a
        // copy.
        EXPECT_EQ(&callbacks_of(row.kind, nullptr, nullptr), table);
    }
    // Group kinds have no table of their own, and the id after the last registration is unknown,
    // so all four give null.
    for (SocketKind kind : { invalid_kind, group_kind, kinds.group, SocketKind(kinds.group + 1) })
        EXPECT_EQ(kind_table(kind), nullptr) << int(kind);
}

TEST(SocketKinds, GroupKindsUseTheirGroupsTable)
{
    SocketKindCallbacks group;
    // Both the built-in group kind and a registered one must return the very table passed in.
    for (SocketKind kind : { group_kind, test_kinds().group })
        EXPECT_EQ(&callbacks_of(kind, nullptr, &group), &group) << int(kind);
}

TEST(SocketKindsDeathTest, InvalidKindsStopTheProcess)
{
    // Registers the kinds in the parent process first. Each EXPECT_DEATH statement runs in a child
    // process, so what it does there leaves the parent's registrations alone.
    const TestKinds& kinds = test_kinds();
    EXPECT_DEATH(callbacks_of(invalid_kind, nullptr, nullptr), "us_socket_t with kind=invalid");
    EXPECT_DEATH(callbacks_of(kinds.group + 1, nullptr, nullptr), "invalid SocketKind discriminant " + std::to_string(kinds.group + 1));
    EXPECT_DEATH(callbacks_of(group_kind, nullptr, nullptr), "group vtable");
    // An accepted kind takes over the table of a connected kind, and a group kind has none to
    // offer.
    EXPECT_DEATH(register_kind(KindShape::accepted, {}, kinds.group), "names no connected kind");
}

TEST(SocketKinds, EventsReachTheOwnerOnlyWhileItHoldsTheSocket)
{
    const TestKinds& kinds = test_kinds();
    const SocketKindCallbacks& stream = callbacks_of(kinds.stream, nullptr, nullptr);
    int owner = 0;
    Socket socket;
    socket.kind = kinds.stream;
    const uint8_t bytes[] = { 1, 2, 3 };

    // The list is shared by the whole process, so entries from earlier tests must go first.
    events.clear();
    stream.on_data(&socket, bytes, 3);  // no owner: nothing
    stream.on_close(&socket, 7, nullptr);
    EXPECT_TRUE(events.empty());

    socket.owner = &owner;
    stream.on_data(&socket, bytes, 3);
    stream.on_data(&socket, nullptr, 0);  // empty data gets a non-null pointer
    stream.on_handshake(&socket, 0, VerifyError { 20, "UNABLE_TO_GET_ISSUER_CERT_LOCALLY", nullptr }, nullptr);
    stream.on_connect_error(&socket, 111);
    ConnectingSocket connecting { &owner };
    stream.on_connecting_error(&connecting, 110);
    // A connecting socket without an owner. Its error must leave no entry, so the expected list
    // holds only one "connecting error 110".
    ConnectingSocket abandoned;
    stream.on_connecting_error(&abandoned, 110);
    // The owner is still set after the earlier close request, so it gets this close event with its
    // own code, 7.
    stream.on_close(&socket, 7, nullptr);
    // The quiet kind's long timeout is filled and reaches nobody; the channel's descriptor slot does.
    callbacks_of(kinds.quiet, nullptr, nullptr).on_long_timeout(&socket);
    callbacks_of(kinds.channel, nullptr, nullptr).on_fd(&socket, 5);
    // "closed 1" is the fake layer's entry for a requested close, while "close 7" is the owner's
    // own callback. Their places in the list fix the order in which the two sides act.
    const std::vector<std::string> want = {
        "data 3 bytes", "data 0 bytes", "handshake failed 20", "closed 1", "connect error 111 after close",
        "connecting error 110", "close 7", "fd 5",
    };
    EXPECT_EQ(events, want);
}

TEST(SocketKinds, AnAcceptedSocketReportsLaterEventsAsAConnectedOne)
{
    const TestKinds& kinds = test_kinds();
    int listener = 0;
    Socket socket;
    socket.kind = kinds.accepted;
    // The new socket has no owner yet, so the listener must be found through its group.
    socket.group_owner = &listener;
    socket.group_tick = 220;
    events.clear();
    // Opening first lets the listener name an owner, then stores it, switches the kind to the
    // connected one and reports the open there. Hence "accepted" comes before "open owned".
    callbacks_of(socket.kind, nullptr, nullptr).on_open(&socket, 0, nullptr, 0);
    EXPECT_EQ(socket.owner, &listener);
    EXPECT_EQ(socket.kind, kinds.stream);
    EXPECT_EQ(socket.timeout, 10);  // 30 ticks after 220, modulo 240
    // The fake starts this field at 0, so 255 shows that the open set both timeouts.
    EXPECT_EQ(socket.long_timeout, 255);
    const uint8_t byte = 9;
    // Looks the table up again from the socket's stored kind, which by now is the stream kind.
    callbacks_of(socket.kind, nullptr, nullptr).on_data(&socket, &byte, 1);
    // The accepted kind's other slots are the connected kind's.
    kind_table(kinds.accepted)->on_data(&socket, &byte, 1);
    const std::vector<std::string> want = { "accepted", "open owned", "data 1 bytes", "data 1 bytes" };
    EXPECT_EQ(events, want);
}

}  // namespace
}  // namespace kiv::sockets
