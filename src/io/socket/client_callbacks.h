#pragma once
// The socket group of a client connection class whose sockets carry the connection in the first
// word of their extension (the database clients): one group per class and thread, and the
// callback table that hands each socket event to the connection's method of that name, ignoring
// events of a socket whose connection has let go. The owner has on_open(us_socket_t*),
// on_data(bytes, length), on_writable(), on_close(), on_connect_error() and
// on_handshake(success, error_no, code).

#include <arpa/inet.h>

#include <string>

#include "io/socket/usockets.h"

namespace kiv::sockets {

template<typename Owner>
Owner*& socket_owner(us_socket_t* socket)
{
    return *static_cast<Owner**>(us_socket_ext(socket));
}
template<typename Owner>
Owner*& socket_owner(us_connecting_socket_t* socket)
{
    return *static_cast<Owner**>(us_connecting_socket_ext(socket));
}

template<typename Owner>
struct ClientCallbacks {
    static us_socket_t* of(Socket* socket) { return static_cast<us_socket_t*>(socket); }

    static Socket* open(Socket* socket, int32_t, const uint8_t*, int32_t)
    {
        if (Owner* owner = socket_owner<Owner>(of(socket)))
            owner->on_open(of(socket));
        return socket;
    }
    static Socket* handshake(Socket* socket, int32_t success, VerifyError error, void*)
    {
        if (Owner* owner = socket_owner<Owner>(of(socket)))
            owner->on_handshake(success, error.error_no, error.code);
        return socket;
    }
    static Socket* data(Socket* socket, const uint8_t* bytes, int32_t length)
    {
        if (Owner* owner = socket_owner<Owner>(of(socket)))
            owner->on_data(bytes, size_t(length));
        return socket;
    }
    static Socket* writable(Socket* socket)
    {
        if (Owner* owner = socket_owner<Owner>(of(socket)))
            owner->on_writable();
        return socket;
    }
    // The owner lets go before it hears of the close, so a close it starts itself is not reported.
    static Owner* release(Socket* socket)
    {
        Owner* owner = socket_owner<Owner>(of(socket));
        socket_owner<Owner>(of(socket)) = nullptr;
        return owner;
    }
    static Socket* close(Socket* socket, int32_t, void*)
    {
        if (Owner* owner = release(socket))
            owner->on_close();
        return socket;
    }
    static Socket* end(Socket* socket)
    {
        Owner* owner = release(socket);
        us_socket_close(of(socket), 0, nullptr);
        if (owner)
            owner->on_close();
        return socket;
    }
    static Socket* connect_error(Socket* socket, int32_t)
    {
        Owner* owner = release(socket);
        us_socket_close(of(socket), 0, nullptr);
        if (owner)
            owner->on_connect_error();
        return socket;
    }
    static ConnectingSocket* connecting_error(ConnectingSocket* connecting, int32_t)
    {
        auto* socket = static_cast<us_connecting_socket_t*>(connecting);
        Owner* owner = socket_owner<Owner>(socket);
        socket_owner<Owner>(socket) = nullptr;
        if (owner)
            owner->on_connect_error();
        return connecting;
    }
    static Socket* timeout(Socket* socket) { return socket; }

    static const SocketKindCallbacks& table()
    {
        static const SocketKindCallbacks callbacks = [] {
            SocketKindCallbacks made;
            made.on_open = open;
            made.on_data = data;
            made.on_writable = writable;
            made.on_close = close;
            made.on_timeout = timeout;
            made.on_long_timeout = timeout;
            made.on_end = end;
            made.on_connect_error = connect_error;
            made.on_connecting_error = connecting_error;
            made.on_handshake = handshake;
            return made;
        }();
        return callbacks;
    }

    // The thread's group of the owner's sockets, made on first use on `loop`.
    static us_socket_group_t* group(us_loop_t* loop)
    {
        thread_local us_socket_group_t* made = nullptr;
        if (!made) {
            made = new us_socket_group_t();
            us_socket_group_init(made, loop, &table(), nullptr);
        }
        return made;
    }
};

// A host name without the brackets of an IPv6 literal.
inline std::string unbracketed_host(const std::string& host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

// An address rather than a name (no server name is sent for it).
inline bool is_ip_literal(const std::string& host)
{
    unsigned char address[16];
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

} // namespace kiv::sockets
