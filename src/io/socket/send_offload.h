#pragma once

// Sends handed to writer threads. On loopback and fast links the kernel's send (TCP output, the
// peer's receive path and its wake-up) costs a loop thread about half its time per small
// response; a busy server loop hands those sends to writer threads and goes on parsing and
// running handlers.
//
// A socket opts in (us_socket_t::offload). Its bytes then leave in order through one writer
// (chosen by descriptor); while the writer holds bytes of a descriptor, that descriptor's shut-down
// and close go to the writer too, behind them, so the number cannot be reused before they are
// sent. A write the writer cannot take (too much already held) reports back-pressure to the
// caller, and the socket gets its writable callback once the writer has sent what it held.
// Everything here is per descriptor; the socket layer (socket.cpp) calls in.

#include <atomic>
#include <cstdint>
#include <memory>

struct us_socket_t;
struct us_loop_t;

namespace kiv::sockets::offload {

// Bits of us_socket_t::offload.
inline constexpr uint8_t enabled_bit = 1;
inline constexpr uint8_t waiting_bit = 2;

enum class Take : uint8_t {
    direct,  // send it on the calling thread as before
    taken,   // a writer took all of it
    refused  // the writer holds too much: nothing taken, the socket waits for its drain
};

// A plain send of `length` bytes (two parts: `second` may be null).
Take write(us_socket_t* socket, const char* first, int first_length, const char* second, int second_length);
// True when the writer took the descriptor's close (after what it still sends); false: close it here.
bool close(us_socket_t* socket, bool reset);
// True when the writer took the shut-down of the write side.
bool shutdown(us_socket_t* socket);
// A point in a descriptor's sends: passed once the writer has sent (or, for a connection that
// failed or was reset, dropped) every byte it held of the descriptor when the fence was made. For
// a descriptor handed to another process, whose writes must come after ours.
struct Fence {
    std::atomic<bool> passed { false };
    int event_fd = -1;  // readable once passed; the last owner closes it
    ~Fence();
};
// Null when the writers hold nothing of `fd` (nothing to wait for).
std::shared_ptr<Fence> fence(int fd);
// Waits until the writers have sent what they hold of every descriptor, at most `timeout_ms` (a
// peer that reads nothing): for the process's exit and re-execution, which end the writers.
void drain_all(int timeout_ms);
// The errno of the writer's failed send of the socket's descriptor (0: none failed).
int failure(us_socket_t* socket);
// True when the writer still holds bytes of the socket: the socket then gets its writable callback
// once they went (for code about to write to the descriptor itself, such as sendfile).
bool hold_writes(us_socket_t* socket);
// The socket's memory moved (a larger extension): a waiting socket waits on as the copy.
void moved(us_socket_t* from, us_socket_t* to);
// The loop's turn: writable callbacks of the sockets whose held bytes went.
void run_waiters(us_loop_t* loop);
// A socket that is closing leaves the waiters.
void forget(us_socket_t* socket);
// The loop's own poller goes away (a worker's thread ends with sockets open): writers must not wake
// it any more.
void loop_ending(us_loop_t* loop);

}  // namespace kiv::sockets::offload
