/*
 * Runs an echo server group and a client group on one loop and checks connects by address, host
 * name and Unix-domain path, then refused connects and failed listens. The server writes back what
 * it reads; the client sends four bytes when it opens, gathers the reply and closes once it has
 * four. The callbacks reach their counters through the file-wide current pointer, which a Fixture
 * sets for its lifetime. The tests turn the loop themselves through run_until, with conditions
 * that read those counters.
 */
#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <unistd.h>

#include "io/socket/usockets.h"
#include "io/loop/socket_loop.h"

namespace {

// One echo server group and one client group on the test thread's loop.
struct Echo {
    std::string received;
    int opened = 0;
    int closed = 0;
    int connect_errors = 0;
};
// Set by the Fixture constructor and cleared by its destructor, so one Fixture may live at a time
// and the client callbacks may run only while it does.
Echo* current = nullptr;

kiv::sockets::Socket* server_data(kiv::sockets::Socket* socket, const uint8_t* data, int32_t length)
{
    us_socket_write(socket, reinterpret_cast<const char*>(data), length);
    return socket;
}

kiv::sockets::Socket* client_open(kiv::sockets::Socket* socket, int32_t, const uint8_t*, int32_t)
{
    current->opened++;
    us_socket_write(socket, "ping", 4);
    return socket;
}

kiv::sockets::Socket* client_data(kiv::sockets::Socket* socket, const uint8_t* data, int32_t length)
{
    current->received.append(reinterpret_cast<const char*>(data), size_t(length));
    // TCP may deliver the four bytes in pieces, so they are gathered across calls. The close leads
    // to count_close, whose counter the tests wait for.
    if (current->received.size() >= 4)
        us_socket_close(socket, 0, nullptr);
    return socket;
}

kiv::sockets::Socket* count_close(kiv::sockets::Socket* socket, int32_t, void*)
{
    current->closed++;
    return socket;
}

// The two error callbacks differ only in the kind of handle they get. Both raise the same counter,
// so a test need not know on which path the failure was reported.
kiv::sockets::ConnectingSocket* connecting_error(kiv::sockets::ConnectingSocket* connecting, int32_t)
{
    current->connect_errors++;
    return connecting;
}

kiv::sockets::Socket* connect_error(kiv::sockets::Socket* socket, int32_t)
{
    current->connect_errors++;
    return socket;
}

struct Fixture {
    SocketKindCallbacks server_callbacks;
    SocketKindCallbacks client_callbacks;
    us_socket_group_t server_group;
    us_socket_group_t client_group;
    us_loop_t* loop;
    Echo echo;

    Fixture()
    {
        // Set before there is a loop or a group that could run a callback, since the client
        // callbacks dereference it.
        current = &echo;
        loop = us_create_loop(nullptr, nullptr, nullptr, nullptr, 0);
        server_callbacks.on_data = server_data;
        client_callbacks.on_open = client_open;
        client_callbacks.on_data = client_data;
        client_callbacks.on_close = count_close;
        client_callbacks.on_connecting_error = connecting_error;
        client_callbacks.on_connect_error = connect_error;
        // The tables are filled before the groups are given their addresses and, being members,
        // stay in place for the fixture's whole life.
        us_socket_group_init(&server_group, loop, &server_callbacks, nullptr);
        us_socket_group_init(&client_group, loop, &client_callbacks, nullptr);
    }
    ~Fixture()
    {
        us_socket_group_close(&server_group);
        us_socket_group_close(&client_group);
        us_loop_free_closed(loop);
        us_loop_free(loop);
        // Cleared last, so that a close callback run while the groups are closed still finds its
        // counters.
        current = nullptr;
    }
    void run_until(const std::function<bool()>& done)
    {
        // The limit of 500 turns makes a lost event end in a failed expectation and not in a hang.
        // A condition that already holds costs no turn.
        for (int i = 0; i < 500 && !done(); ++i)
            us_loop_run_once(loop, 10);
    }
};

}  // namespace

TEST(SocketLayer, ConnectsByAddressHostNameAndUnixPath)
{
    Fixture f;
    int error = 0;
    // Port 0 lets the system choose a free port, which is then read back for the clients.
    us_listen_socket_t* listen_socket = us_socket_group_listen(&f.server_group, kiv::sockets::group_kind, nullptr, "127.0.0.1", 0, 0, 0, &error);
    ASSERT_NE(listen_socket, nullptr) << error;
    int port = us_listen_socket_port(listen_socket);
    int connected = 0;
    ASSERT_NE(us_socket_group_connect(&f.client_group, kiv::sockets::group_kind, nullptr, "127.0.0.1", port, 0, 0, &connected), nullptr);
    EXPECT_EQ(connected, 1);
    // closed adds up over the whole test, so the three connects wait for 1, 2 and 3, while
    // received is cleared before the second and third.
    f.run_until([&] { return f.echo.closed == 1; });
    EXPECT_EQ(f.echo.received, "ping");
    // A host name goes through the resolver thread and back to the loop.
    f.echo.received.clear();
    connected = 0;
    ASSERT_NE(us_socket_group_connect(&f.client_group, kiv::sockets::group_kind, nullptr, "localhost", port, 0, 0, &connected), nullptr);
    // A failed lookup or connect also ends the wait; received is still empty then, so the next
    // check reports it.
    f.run_until([&] { return f.echo.closed == 2 || f.echo.connect_errors; });
    EXPECT_EQ(f.echo.received, "ping");
    // A Unix-domain path.
    std::string path = "/tmp/net-socket-test-" + std::to_string(::getpid());
    // The process id in the path keeps concurrent runs apart.
    us_listen_socket_t* unix_listen = us_socket_group_listen_unix(&f.server_group, kiv::sockets::group_kind, nullptr, path.data(), path.size(), 0, 0, &error);
    ASSERT_NE(unix_listen, nullptr) << error;
    f.echo.received.clear();
    ASSERT_NE(us_socket_group_connect_unix(&f.client_group, kiv::sockets::group_kind, nullptr, path.data(), path.size(), 0, 0), nullptr);
    f.run_until([&] { return f.echo.closed == 3; });
    EXPECT_EQ(f.echo.received, "ping");
    ::unlink(path.c_str());
    EXPECT_EQ(f.echo.opened, 3);
}

TEST(SocketLayer, ReportsRefusedConnects)
{
    Fixture f;
    int error = 0;
    us_listen_socket_t* listen_socket = us_socket_group_listen(&f.server_group, kiv::sockets::group_kind, nullptr, "127.0.0.1", 0, 0, 0, &error);
    int port = us_listen_socket_port(listen_socket);
    // Closing the listener leaves a port number that was valid a moment ago and has nobody
    // listening, which is what gets a connect refused.
    us_listen_socket_close(listen_socket);
    int connected = 0;
    us_socket_group_connect(&f.client_group, kiv::sockets::group_kind, nullptr, "127.0.0.1", port, 0, 0, &connected);
    f.run_until([&] { return f.echo.connect_errors > 0; });
    // Exactly one: a failure reported through both error callbacks would count 2.
    EXPECT_EQ(f.echo.connect_errors, 1);
    EXPECT_EQ(f.echo.opened, 0);
    // A second listener on a port in use fails with EADDRINUSE.
    us_listen_socket_t* first = us_socket_group_listen(&f.server_group, kiv::sockets::group_kind, nullptr, "127.0.0.1", 0, 0, 0, &error);
    int used = us_listen_socket_port(first);
    // Reset, so that the code checked below can only come from the second listen.
    error = 0;
    EXPECT_EQ(us_socket_group_listen(&f.server_group, kiv::sockets::group_kind, nullptr, "127.0.0.1", used, 0, 0, &error), nullptr);
    EXPECT_EQ(error, EADDRINUSE);
    // An empty Unix-domain path is refused.
    EXPECT_EQ(us_socket_group_listen_unix(&f.server_group, kiv::sockets::group_kind, nullptr, "", 0, 0, 0, &error), nullptr);
    EXPECT_EQ(error, ENOENT);
}
