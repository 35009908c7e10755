#include "proto/server/loop_data.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "base/panic.h"
#include "io/tls/tls.h"
#include "proto/ws/websocket_compression.h"

namespace uWS {

namespace {

thread_local us_loop_t* thread_loop = nullptr;

void format_date(char (&out)[32], time_t now)
{
    static const char* const days[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    tm parts {};
    gmtime_r(&now, &parts);
    std::snprintf(out, sizeof out, "%.3s, %.2u %.3s %.4u %.2u:%.2u:%.2u GMT", days[parts.tm_wday % 7], unsigned(parts.tm_mday % 99),
                  months[parts.tm_mon % 12], unsigned((parts.tm_year + 1900) % 9999), unsigned(parts.tm_hour % 99),
                  unsigned(parts.tm_min % 99), unsigned(parts.tm_sec % 99));
}

void on_wakeup(us_loop_t* loop)
{
    LoopData* data = Loop::data(loop);
    int index;
    {
        std::lock_guard<std::mutex> guard(data->defer_mutex);
        index = data->current_defer_queue;
        data->current_defer_queue = 1 - index;
    }
    auto& queue = data->defer_queues[index];
    for (auto& work : queue)
        work();
    queue.clear();
}

void on_pre(us_loop_t* loop)
{
    LoopData* data = Loop::data(loop);
    data->update_date();
    for (auto& [key, handler] : data->pre_handlers)
        handler(loop);
    if (data->cork[0].socket)
        AsyncSocket::uncork(data->cork[0].socket);
    else if (data->cork[1].socket)
        AsyncSocket::uncork(data->cork[1].socket);
    for (auto& slot : data->cork) {
        if (slot.socket)
            AsyncSocket::uncork(slot.socket);
    }
}

void on_post(us_loop_t* loop)
{
    LoopData* data = Loop::data(loop);
    for (auto& [key, handler] : data->post_handlers)
        handler(loop);
}

}  // namespace

LoopData::LoopData()
{
    for (auto& slot : cork) {
        slot.buffer = static_cast<char*>(std::malloc(CORK_BUFFER_SIZE));
        if (!slot.buffer)
            kiv::panic_with_message("Out of memory allocating the cork buffers");
    }
    update_date();
}

LoopData::~LoopData()
{
    delete compression;
    for (auto& slot : cork)
        std::free(slot.buffer);
}

void LoopData::update_date()
{
    time_t now = ::time(nullptr);
    if (now == date_second)
        return;
    date_second = now;
    format_date(date, now);
    std::memcpy(date_line, "Date: ", 6);
    std::memcpy(date_line + 6, date, 29);
    std::memcpy(date_line + 35, "\r\n", 2);
}

void LoopData::defer(us_loop_t* loop, std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> guard(defer_mutex);
        defer_queues[current_defer_queue].push_back(std::move(work));
    }
    us_wakeup_loop(loop);
}

us_loop_t* Loop::get()
{
    if (thread_loop)
        return thread_loop;
    us_loop_t* loop = us_create_loop(nullptr, on_wakeup, on_pre, on_post, sizeof(LoopData));
    if (!loop)
        kiv::panic_with_message("us_create_loop returned null");
    new (us_loop_ext(loop)) LoopData();
    thread_loop = loop;
    return loop;
}

LoopData* Loop::data(us_loop_t* loop) { return static_cast<LoopData*>(us_loop_ext(loop)); }

void Loop::free()
{
    if (us_loop_t* loop = thread_loop) {
        thread_loop = nullptr;
        data(loop)->~LoopData();
        us_loop_free(loop);
    }
}

namespace AsyncSocket {

namespace {

LoopData* loop_data(us_socket_t* socket) { return Loop::data(socket->group->loop); }

int send_all(us_socket_t* socket, const char* data, size_t length)
{
    size_t total = 0;
    while (total < length) {
        size_t piece = length - total;
        if (piece > size_t(INT_MAX))
            piece = size_t(INT_MAX);
        int sent = us_socket_write(socket, data + total, int(piece));
        total += size_t(sent > 0 ? sent : 0);
        if (size_t(sent) < piece)
            break;
    }
    return int(total);
}

void take_slot(LoopData* data, int index, us_socket_t* socket, uint32_t offset)
{
    auto& slot = data->cork[index];
    slot.socket = socket;
    slot.offset = offset;
    slot.tls = socket->ssl != nullptr;
    data->last_used_slot = uint8_t(index);
}

}  // namespace

int cork_slot(us_socket_t* socket)
{
    LoopData* data = loop_data(socket);
    if (data->cork[0].socket == socket)
        return 0;
    if (data->cork[1].socket == socket)
        return 1;
    return -1;
}

void cork(us_socket_t* socket)
{
    if (cork_slot(socket) >= 0)
        return;
    LoopData* data = loop_data(socket);
    auto& s0 = data->cork[0];
    auto& s1 = data->cork[1];
    if (!s0.socket) return take_slot(data, 0, socket, 0);
    if (!s1.socket) return take_slot(data, 1, socket, 0);
    if (s0.offset == 0) return take_slot(data, 0, socket, 0);
    if (s1.offset == 0) return take_slot(data, 1, socket, 0);
    // Both hold bytes: the least recently used holder sends first.
    int victim = 1 - data->last_used_slot;
    uncork(data->cork[victim].socket);
    if (!s0.socket || s0.offset == 0) return take_slot(data, 0, socket, 0);
    if (!s1.socket || s1.offset == 0) return take_slot(data, 1, socket, 0);
}

void release_cork(us_socket_t* socket)
{
    int index = cork_slot(socket);
    if (index < 0)
        return;
    auto& slot = loop_data(socket)->cork[index];
    slot.socket = nullptr;
    slot.offset = 0;
}

WriteResult uncork(us_socket_t* socket)
{
    int index = cork_slot(socket);
    if (index < 0)
        return { 0, false };
    auto& slot = loop_data(socket)->cork[index];
    uint32_t n = slot.offset;
    slot.socket = nullptr;
    slot.offset = 0;
    if (n > 0)
        return write(socket, slot.buffer, n);
    BackPressure& pending = backpressure(socket);
    if (!us_socket_is_closed(socket) && pending.length()) {
        size_t length = pending.length();
        int sent = us_socket_write(socket, pending.data(), int(length > size_t(INT_MAX) ? size_t(INT_MAX) : length));
        if (size_t(sent) < length) {
            pending.erase(size_t(sent));
            return { sent, true };
        }
        pending.clear();
        return { sent, false };
    }
    return { 0, false };
}

WriteResult write(us_socket_t* socket, const char* data, size_t length, bool optional, size_t next_length)
{
    if (us_socket_is_closed(socket))
        return { int(length), false };
    BackPressure& pending = backpressure(socket);
    if (pending.length()) {
        size_t waiting = pending.length();
        int sent = us_socket_write(socket, pending.data(), int(waiting > size_t(INT_MAX) ? size_t(INT_MAX) : waiting));
        if (size_t(sent) < waiting) {
            pending.erase(size_t(sent));
            if (!optional) {
                pending.append(data, length);
                return { int(length), true };
            }
            return { 0, true };
        }
        pending.clear();
    }
    if (length == 0)
        return { 0, false };
    int index = cork_slot(socket);
    if (index < 0) {
        int sent = send_all(socket, data, length);
        if (size_t(sent) == length || optional)
            return { sent, size_t(sent) < length };
        pending.buffer.reserve(pending.buffer.size() + (length - size_t(sent)) + next_length);
        pending.append(data + sent, length - size_t(sent));
        return { int(length), true };
    }
    LoopData* loop = loop_data(socket);
    auto& slot = loop->cork[index];
    if (CORK_BUFFER_SIZE - slot.offset >= length) {
        std::memcpy(slot.buffer + slot.offset, data, length);
        slot.offset += uint32_t(length);
        loop->last_used_slot = uint8_t(index);
        return { int(length), false };
    }
    uint32_t n = slot.offset;
    slot.socket = nullptr;
    slot.offset = 0;
    WriteResult flushed = write(socket, slot.buffer, n, false, length);
    if (optional && flushed.failed)
        return { 0, true };
    return write(socket, data, length, optional, next_length);
}

bool drain(us_socket_t* socket)
{
    BackPressure& pending = backpressure(socket);
    while (pending.length()) {
        size_t waiting = pending.length();
        size_t piece = waiting > size_t(INT_MAX) ? size_t(INT_MAX) : waiting;
        int sent = us_socket_write(socket, pending.data(), int(piece));
        if (size_t(sent) < piece) {
            pending.erase(size_t(sent > 0 ? sent : 0));
            return false;
        }
        if (size_t(sent) == waiting)
            pending.clear();
        else
            pending.erase(size_t(sent));
    }
    return true;
}

std::pair<char*, int> getSendBuffer(us_socket_t* socket, size_t size)
{
    LoopData* loop = loop_data(socket);
    BackPressure& pending = backpressure(socket);
    size_t unsent = pending.length();
    int index = cork_slot(socket);
    size_t carried = 0;
    char carried_bytes[CORK_BUFFER_SIZE];
    if (index >= 0) {
        auto& slot = loop->cork[index];
        if (unsent == 0 && slot.offset + size <= CORK_BUFFER_SIZE) {
            char* place = slot.buffer + slot.offset;
            slot.offset += uint32_t(size);
            loop->last_used_slot = uint8_t(index);
            return { place, 0 };
        }
        carried = slot.offset;
        std::memcpy(carried_bytes, slot.buffer, carried);
        slot.offset = 0;
    } else if (unsent == 0 && size <= CORK_BUFFER_SIZE) {
        auto& s0 = loop->cork[0];
        auto& s1 = loop->cork[1];
        int chosen = -1;
        if (!s0.socket) chosen = 0;
        else if (!s1.socket) chosen = 1;
        else if (s0.offset == 0) chosen = 0;
        else if (s1.offset == 0) chosen = 1;
        if (chosen >= 0) {
            take_slot(loop, chosen, socket, uint32_t(size));
            return { loop->cork[chosen].buffer, 2 };
        }
    }
    size_t start = pending.buffer.size();
    pending.buffer.resize(start + carried + size);
    std::memcpy(pending.buffer.data() + start, carried_bytes, carried);
    return { pending.buffer.data() + start + carried, 1 };
}

void shutdown(us_socket_t* socket)
{
    if (socket->ssl)
        us_socket_tls_shutdown(socket);
    else
        us_socket_shutdown(socket);
}

us_socket_t* close(us_socket_t* socket)
{
    if (socket->ssl)
        return us_socket_close_tls(socket, 0, nullptr);
    return us_socket_close(socket, 0, nullptr);
}

}  // namespace AsyncSocket

}  // namespace uWS
