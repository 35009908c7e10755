#pragma once
// A socket layer of plain records for tests of socket kinds: an owner word, the group's owner, the
// kind and the last close code, with the accessors the kinds call installed over them.

#include <cstdint>
#include <string>
#include <vector>

#include "io/socket/socket_kinds.h"

namespace kiv::sockets {

struct Socket {
    void* owner = nullptr;
    void* group_owner = nullptr;
    SocketKind kind = invalid_kind;
    int32_t closed_with = -1;
    uint8_t group_tick = 0;
    uint8_t timeout = 255;
    uint8_t long_timeout = 0;
};
struct ConnectingSocket {
    void* owner = nullptr;
};

// What happened, in order ("closed N" for a close the layer was asked for).
inline std::vector<std::string> events;

inline void install_fake_socket_access()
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
}

}  // namespace kiv::sockets
