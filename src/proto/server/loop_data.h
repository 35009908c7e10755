#pragma once
// The server core's per-loop data (the extension of the thread's us_loop_t): two 16 KiB cork
// buffers that batch the small writes of a turn into one send, the cached Date text, the handlers
// run before and after every turn, the defer queues, and the per-loop compression streams of the
// WebSocket layer. Also the buffered socket write every server socket uses.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "io/socket/usockets.h"

namespace uWS {

inline constexpr uint32_t CORK_BUFFER_SIZE = 16384;

struct WebSocketCompression;

struct LoopData {
    std::mutex defer_mutex;
    int current_defer_queue = 0;
    std::vector<std::function<void()>> defer_queues[2];
    std::map<void*, std::function<void(us_loop_t*)>> post_handlers;
    std::map<void*, std::function<void(us_loop_t*)>> pre_handlers;
    struct CorkSlot {
        char* buffer = nullptr;
        us_socket_t* socket = nullptr;
        uint32_t offset = 0;
        bool tls = false;
    };
    CorkSlot cork[2];
    uint8_t last_used_slot = 0;
    char date[32] = {};
    // The whole header line, "Date: " + date + CRLF, written with one copy.
    char date_line[40] = {};
    static constexpr size_t date_line_length = 37;
    int64_t date_second = 0;
    WebSocketCompression* compression = nullptr;

    LoopData();
    ~LoopData();
    void update_date();
    // Runs `work` on the loop's thread at its next wake-up (callable from any thread).
    void defer(us_loop_t* loop, std::function<void()> work);
};

// The back-pressure buffer of a server socket: unsent bytes run from `pending_removal` to the end.
struct BackPressure {
    std::string buffer;
    uint32_t pending_removal = 0;

    size_t length() const { return buffer.size() - pending_removal; }
    const char* data() const { return buffer.data() + pending_removal; }
    void clear()
    {
        pending_removal = 0;
        std::string().swap(buffer);
    }
    void erase(size_t n)
    {
        pending_removal += uint32_t(n);
        if (pending_removal > buffer.size() / 32) {
            buffer.erase(0, pending_removal);
            buffer.shrink_to_fit();
            pending_removal = 0;
        }
    }
    void append(const char* data, size_t n) { buffer.append(data, n); }
};

namespace Loop {
// The calling thread's loop with its LoopData, created on first use.
us_loop_t* get();
LoopData* data(us_loop_t* loop);
// Tears the thread's loop down (the thread's end).
void free();
}  // namespace Loop

// Buffered writes of a server-core socket whose extension starts with a BackPressure.
namespace AsyncSocket {
struct WriteResult {
    int written;
    bool failed;
};
inline BackPressure& backpressure(us_socket_t* socket) { return *static_cast<BackPressure*>(us_socket_ext(socket)); }
// The cork slot the socket holds, or -1.
int cork_slot(us_socket_t* socket);
void cork(us_socket_t* socket);
WriteResult uncork(us_socket_t* socket);
// Gives the socket's cork slot up without sending (a closing socket).
void release_cork(us_socket_t* socket);
WriteResult write(us_socket_t* socket, const char* data, size_t length, bool optional = false, size_t next_length = 0);
// Drains back-pressure with direct sends; true when it is empty afterwards.
bool drain(us_socket_t* socket);
// A place for `size` bytes: 0 in a cork buffer already held, 1 in the back-pressure buffer, 2 the
// socket has just corked (the caller uncorks).
std::pair<char*, int> getSendBuffer(us_socket_t* socket, size_t size);
// The write side shut down (TLS: close_notify), plain or TLS.
void shutdown(us_socket_t* socket);
us_socket_t* close(us_socket_t* socket);
}  // namespace AsyncSocket

}  // namespace uWS
