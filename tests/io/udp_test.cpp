/*
 * Sends datagrams between two loopback sockets on one loop, 300 in a single call with an address
 * each and then one over a connected socket, and checks option errors and closing. Each socket's
 * user pointer leads to a Received record in which the callbacks count packets, drains and closes.
 * The test turns the loop itself, so the counters are read between turns and need no lock. At the
 * end both sockets are closed and released before the loop is freed.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <string>
#include <vector>

#include "io/socket/udp.h"

namespace {

struct Received {
    int packets = 0;
    int drains = 0;
    int closes = 0;
    std::string first;
};

// The record is the last argument of us_create_udp_socket; it is a local of the test and must
// outlive the socket.
Received* received_of(us_udp_socket_t* socket) { return static_cast<Received*>(socket->user); }

void on_data(us_udp_socket_t* socket, us_udp_packet_buffer* buffer, int count)
{
    Received* r = received_of(socket);
    // One call can bring several packets, so packets are counted here and not calls.
    for (int i = 0; i < count; ++i) {
        // Only the very first packet is kept, to check that the burst starts with "packet 0".
        if (r->packets == 0)
            r->first.assign(us_udp_packet_payload(buffer, i), size_t(us_udp_packet_length(buffer, i)));
        EXPECT_EQ(us_udp_packet_truncated(buffer, i), 0);
        r->packets++;
    }
}

void on_drain(us_udp_socket_t* socket) { received_of(socket)->drains++; }
void on_close(us_udp_socket_t* socket) { received_of(socket)->closes++; }

}  // namespace

TEST(DatagramSockets, SendAndReceiveInBatches)
{
    us_loop_t* loop = us_create_loop(nullptr, nullptr, nullptr, nullptr, 0);
    Received a, b;
    int error = 0;
    us_udp_socket_t* receiver = us_create_udp_socket(loop, on_data, on_drain, on_close, nullptr, "127.0.0.1", 0, 0, &error, &a);
    ASSERT_NE(receiver, nullptr) << error;
    us_udp_socket_t* sender = us_create_udp_socket(loop, on_data, on_drain, on_close, nullptr, "127.0.0.1", 0, 0, &error, &b);
    ASSERT_NE(sender, nullptr) << error;
    // Room for the whole burst in the kernel (small datagrams cost far more than their bytes).
    int room = 4 << 20;
    // Asks for 4 << 20 = 4194304 bytes. The system may grant less, and the result is not checked.
    setsockopt(us_poll_fd(&receiver->poll), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    // The socket was created with port 0, so the port chosen by the system has to be asked for.
    int port = us_udp_socket_bound_port(receiver);
    EXPECT_GT(port, 0);
    us_loop_run_once(loop, 0);
    // Both start with writable interest, so the first turn drains.
    EXPECT_EQ(a.drains, 1);
    EXPECT_EQ(b.drains, 1);

    sockaddr_in destination {};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(uint16_t(port));
    destination.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<std::string> payloads;
    for (int i = 0; i < 300; ++i)
        payloads.push_back("packet " + std::to_string(i));
    std::vector<const char*> pointers;
    std::vector<size_t> lengths;
    std::vector<const sockaddr*> addresses;
    // Pointers are taken only after payloads has stopped growing: growth moves the strings, and
    // short ones keep their characters inside the string object, so earlier pointers would dangle.
    for (auto& p : payloads) {
        pointers.push_back(p.data());
        lengths.push_back(p.size());
        addresses.push_back(reinterpret_cast<const sockaddr*>(&destination));
    }
    // The result counts datagrams, not bytes; all 300 must go out in this one call.
    EXPECT_EQ(us_udp_socket_send(sender, pointers.data(), lengths.data(), addresses.data(), 300), 300);
    // At most 100 turns, so a lost packet fails the count below and does not hang the test.
    for (int i = 0; i < 100 && a.packets < 300; ++i)
        us_loop_run_once(loop, 10);
    EXPECT_EQ(a.packets, 300);
    EXPECT_EQ(a.first, "packet 0");

    // A connected socket sends to its peer without an address.
    ASSERT_EQ(us_udp_socket_connect(sender, "127.0.0.1", uint16_t(port)), 0);
    // A batch of one: the arrays are just the addresses of these two variables, and null takes the
    // place of the address array.
    const char* one = "connected";
    size_t one_length = 9;
    EXPECT_EQ(us_udp_socket_send(sender, &one, &one_length, nullptr, 1), 1);
    for (int i = 0; i < 100 && a.packets < 301; ++i)
        us_loop_run_once(loop, 10);
    EXPECT_EQ(a.packets, 301);
    EXPECT_EQ(us_udp_socket_disconnect(sender), 0);

    // Cleared, so that EINVAL must come from the call below. 0 and 256 lie just outside the
    // accepted range of 1 to 255.
    errno = 0;
    EXPECT_EQ(us_udp_socket_set_ttl_unicast(sender, 0), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(us_udp_socket_set_ttl_unicast(sender, 256), -1);
    EXPECT_EQ(us_udp_socket_set_ttl_unicast(sender, 64), 0);
    sockaddr_storage multicast {};
    // The call takes storage for any address family; it is filled in here as IPv4.
    auto* in = reinterpret_cast<sockaddr_in*>(&multicast);
    in->sin_family = AF_INET;
    inet_pton(AF_INET, "239.1.2.3", &in->sin_addr);
    // A group address is no interface of this host: the system says so, as it does to node.
    EXPECT_EQ(us_udp_socket_set_multicast_interface(sender, &multicast), -1);
    EXPECT_EQ(errno, EADDRNOTAVAIL);

    us_udp_socket_close(receiver);
    us_udp_socket_close(sender);
    // The closes are already counted here, with no further turn of the loop.
    EXPECT_EQ(a.closes, 1);
    EXPECT_EQ(b.closes, 1);
    us_loop_free_closed(loop);
    // Both sockets must have left the loop's count before the loop is freed.
    EXPECT_EQ(loop->num_polls, 0);
    us_loop_free(loop);
}
