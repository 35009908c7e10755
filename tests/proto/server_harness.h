/*
 * Runs a uWS server inside the test process and gives tests blocking socket and shell helpers to
 * reach it. Constructing ServerThread blocks until the server listens or has failed, so a test
 * checks ok() and then reads port. Raw clients go through connect_to, send_all and read_until and
 * close the descriptor themselves. Destroying ServerThread stops the loop and joins the thread.
 */
#pragma once
// A server of the server core, run on a thread of its own on a free loopback port, and the small
// clients the tests drive it with.

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include "proto/server/http_server.h"

namespace net_test {

class ServerThread {
public:
    // `setup` runs on the server thread with the new App, before it listens.
    ServerThread(bool ssl, us_ssl_context_options options, std::function<void(uWS::App*)> setup)
    {
        // Started in the constructor body because ready and stopping are declared after thread and
        // must be initialised first. options is copied, but file names in it still point to the
        // caller's strings.
        thread = std::thread([this, ssl, options, setup] {
            app = uWS::App::create(ssl, options);
            if (!app->ok()) {
                delete app;
                app = nullptr;
                ready.store(-1);
                return;
            }
            setup(app);
            // Port 0 lets the system pick a free one. The callback has to run before listen
            // returns, since ready is worked out from port just below.
            app->listen("127.0.0.1", 0, 0, [this](us_listen_socket_t* socket) {
                listen_socket = socket;
                port = socket ? us_listen_socket_port(socket) : -1;
            });
            us_loop_t* loop = uWS::Loop::get();
            loop_pointer = loop;
            // Stored after port, app and loop_pointer, so a test that sees a nonzero value sees
            // those too.
            ready.store(port > 0 ? 1 : -1);
            while (!stopping.load())
                us_loop_run_once(loop, 50);
            delete app;
            for (int i = 0; i < 3; ++i)
                us_loop_run_once(loop, 0);
            uWS::Loop::free();
        });
        while (ready.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ServerThread()
    {
        stopping.store(true);
        thread.join();
    }
    int port = -1;
    bool ok() const { return ready.load() == 1; }

    uWS::App* app = nullptr;
    us_listen_socket_t* listen_socket = nullptr;
    us_loop_t* loop_pointer = nullptr;

private:
    std::thread thread;
    // 0 while starting, 1 when listening, -1 when the App or the listen failed.
    std::atomic<int> ready { 0 };
    std::atomic<bool> stopping { false };
};

inline int connect_to(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

inline void send_all(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed peer return an error; SIGPIPE would end the test
        // process.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

// Reads until the peer closes, `until` returns true for what was read, or `timeout_ms` passes.
inline std::string read_until(int fd, const std::function<bool(const std::string&)>& until, int timeout_ms = 5000, bool* closed = nullptr)
{
    std::string text;
    if (closed)
        *closed = false;
    // One deadline for the whole call, so a peer that trickles bytes can't extend it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!until(text)) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0)
            break;
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, left) <= 0)
            break;
        char buffer[65536];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // End of stream and a read error both count as closed; a timeout leaves it false.
        if (n <= 0) {
            if (closed)
                *closed = true;
            break;
        }
        text.append(buffer, size_t(n));
    }
    return text;
}

inline size_t count_of(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    // Matches don't overlap: "aa" counts once in "aaa". needle must not be empty, or the search
    // would never advance.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        count++;
    return count;
}

// Runs a shell command and returns its standard output.
inline std::string run_command(const std::string& command, int* status = nullptr)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    // This is the raw wait status: exit code 1 shows as 256, not 1.
    int result = ::pclose(pipe);
    if (status)
        *status = result;
    return output;
}

}  // namespace net_test
