/*
 * Listens on a free port, with one thread accepting connections and one more per connection that
 * reads request heads, records each path and writes the answer. The descriptor and thread lists
 * have no lock: the accepting thread alone fills them, and the destructor reads them only after
 * joining it. The recorded paths are shared by all connection threads and the test, so a mutex
 * guards them. Requests must come without a body, since only heads are parsed.
 */
#pragma once
// A small HTTP/1.1 server on loopback for the package manager's network tests: every request gets
// "you asked for <path>", /missing a 404, on kept-alive connections.

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kiv::install::testing {

// Answers each connection's requests with the path in the body; /missing gets a 404.
class LoopbackServer {
public:
    LoopbackServer()
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(m_listener, 64);
        socklen_t length = sizeof(address);
        // The port was left at 0, so the system picked one; it is read back before the thread
        // starts.
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackServer()
    {
        // Shutting the listener down wakes the blocked accept, which ends the accepting thread. It
        // is joined before the lists are walked, as it could still add to them.
        m_stopping = true;
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        m_thread.join();
        // Kept-alive connections wait in read until they are shut down.
        for (int connection : m_fds)
            shutdown(connection, SHUT_RDWR);
        for (std::thread& t : m_connections)
            t.join();
        // Closed only after the joins, so no thread can still be using a descriptor number that
        // the system hands out again.
        for (int connection : m_fds)
            close(connection);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    // The paths asked for, in the order the requests arrived.
    std::vector<std::string> paths()
    {
        // Returns a copy, as connections may add paths meanwhile.
        std::lock_guard lock(m_paths_mutex);
        return m_paths;
    }

    uint16_t port = 0;

private:
    void serve()
    {
        while (!m_stopping) {
            const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                return;
            m_fds.push_back(connection);
            m_connections.emplace_back([this, connection] { answer(this, connection); });
        }
    }
    static void answer(LoopbackServer* server, int connection)
    {
        // Holds bytes read past the current head, so split heads and several requests in one read
        // both work.
        std::string pending;
        char buffer[4096];
        while (true) {
            const size_t end = pending.find("\r\n\r\n");
            if (end == std::string::npos) {
                const ssize_t n = read(connection, buffer, sizeof(buffer));
                if (n <= 0)
                    break;
                pending.append(buffer, static_cast<size_t>(n));
                continue;
            }
            const std::string head = pending.substr(0, end);
            pending.erase(0, end + 4);
            const size_t space = head.find(' ');
            // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so two characters from 4 give "/a".
            const std::string path = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
            {
                // Recorded before answering, so a client that has its response finds its path
                // listed.
                std::lock_guard lock(server->m_paths_mutex);
                server->m_paths.push_back(path);
            }
            const bool missing = path == "/missing";
            const std::string body = missing ? "{\"error\":\"Not found\"}" : "you asked for " + path;
            // The connection stays open, so the length is what tells the client where the body
            // ends.
            const std::string response = std::string(missing ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK")
                + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
            if (write(connection, response.data(), response.size()) < 0)
                break;
        }
    }

    int m_listener = -1;
    std::atomic<bool> m_stopping {false};
    std::thread m_thread;
    std::vector<std::thread> m_connections;
    std::vector<int> m_fds;
    std::mutex m_paths_mutex;
    std::vector<std::string> m_paths;
};

} // namespace kiv::install::testing
