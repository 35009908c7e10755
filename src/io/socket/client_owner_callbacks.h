#pragma once
// The socket-kind callbacks of a client whose socket extension holds a pointer to its owner (the
// Redis and PostgreSQL connections): each event goes to the owner's method of the same name,
// and the pointer is cleared before a close reaches it, so a socket never reports twice.
// Owner has on_open(us_socket_t*), on_handshake(bool, int, const char*), on_data(const uint8_t*,
// size_t), on_writable(), on_close() and on_connect_error().

#include <climits>
#include <cstdint>
#include <string>

#include "io/loop/socket_loop.h"
#include "io/socket/usockets.h"
#include "io/tls/tls.h"

namespace kiv::sockets {

template<typename Owner>
struct ClientOwnerCallbacks {
    static Owner*& owner_of(us_socket_t* socket) { return *static_cast<Owner**>(us_socket_ext(socket)); }
    static Owner*& owner_of(us_connecting_socket_t* socket) { return *static_cast<Owner**>(us_connecting_socket_ext(socket)); }

    // This thread's group of Owner sockets, made on first use on the thread's socket loop (or
    // on `fallback`'s loop when the thread has none); it lives as long as the thread.
    static us_socket_group_t* thread_group(us_loop_t* (*fallback)())
    {
        static const SocketKindCallbacks callbacks = make();
        thread_local us_socket_group_t* group = nullptr;
        if (!group) {
            us_loop_t* loop = us_loop_of_socket_loop(SocketLoop::thread_loop());
            if (!loop && fallback)
                loop = fallback();
            group = new us_socket_group_t();
            us_socket_group_init(group, loop, &callbacks, nullptr);
        }
        return group;
    }

    static SocketKindCallbacks make()
    {
        SocketKindCallbacks callbacks;
        callbacks.on_open = [](Socket* socket, int32_t, const uint8_t*, int32_t) -> Socket* {
            if (Owner* owner = owner_of(socket))
                owner->on_open(socket);
            return socket;
        };
        callbacks.on_data = [](Socket* socket, const uint8_t* bytes, int32_t length) -> Socket* {
            if (Owner* owner = owner_of(socket))
                owner->on_data(bytes, size_t(length));
            return socket;
        };
        callbacks.on_writable = [](Socket* socket) -> Socket* {
            if (Owner* owner = owner_of(socket))
                owner->on_writable();
            return socket;
        };
        callbacks.on_close = [](Socket* socket, int32_t, void*) -> Socket* {
            Owner* owner = release(socket);
            if (owner)
                owner->on_close();
            return socket;
        };
        callbacks.on_end = [](Socket* socket) -> Socket* {
            Owner* owner = release(socket);
            us_socket_close(socket, 0, nullptr);
            if (owner)
                owner->on_close();
            return socket;
        };
        callbacks.on_connect_error = [](Socket* socket, int32_t) -> Socket* {
            Owner* owner = release(socket);
            us_socket_close(socket, 0, nullptr);
            if (owner)
                owner->on_connect_error();
            return socket;
        };
        callbacks.on_connecting_error = [](ConnectingSocket* connecting, int32_t) -> ConnectingSocket* {
            auto* socket = static_cast<us_connecting_socket_t*>(connecting);
            Owner* owner = owner_of(socket);
            owner_of(socket) = nullptr;
            if (owner)
                owner->on_connect_error();
            return connecting;
        };
        callbacks.on_handshake = [](Socket* socket, int32_t success, us_tls_verify_error error, void*) -> Socket* {
            if (Owner* owner = owner_of(socket))
                owner->on_handshake(success, error.error_no, error.code);
            return socket;
        };
        callbacks.on_timeout = [](Socket* socket) { return socket; };
        callbacks.on_long_timeout = [](Socket* socket) { return socket; };
        return callbacks;
    }

private:
    static Owner* release(us_socket_t* socket)
    {
        Owner* owner = owner_of(socket);
        owner_of(socket) = nullptr;
        return owner;
    }
};

// Writes `buffer` from `offset` on (advancing it) until it is all out or the socket's buffer is
// full; true when everything was written.
inline bool write_pending(us_socket_t* socket, const std::string& buffer, size_t& offset)
{
    while (offset < buffer.size()) {
        const size_t left = buffer.size() - offset;
        const int chunk = left > size_t(INT32_MAX) ? INT32_MAX : int(left);
        const char* bytes = buffer.data() + offset;
        const int written = socket->ssl ? us_socket_tls_write(socket, bytes, chunk) : us_socket_write(socket, bytes, chunk);
        if (written > 0)
            offset += size_t(written);
        if (written < chunk)
            return false;
    }
    return true;
}

} // namespace kiv::sockets
