// A hello-world HTTP server on the server core (no engine):
//   http_hello_server PORT [--threads N]
// With N threads each runs a loop and an app of its own listening on the same port with port reuse,
// so the kernel spreads the connections over the loops.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "proto/server/http_server.h"

namespace {

void hello(uWS::HttpResponse* response, uWS::HttpRequest*)
{
    response->writeHeader("Content-Type", "text/plain");
    response->end("Hello World!");
}

void serve(int port, uint32_t options)
{
    uWS::App* app = uWS::App::create(false, us_ssl_context_options {});
    app->route("GET", "/*", hello);
    app->listen("127.0.0.1", port, options, [](us_listen_socket_t* listen_socket) {
        if (!listen_socket) {
            std::fprintf(stderr, "cannot listen\n");
            std::exit(1);
        }
    });
    us_loop_run(uWS::Loop::get());
}

}  // namespace

int main(int argc, char** argv)
{
    int port = 3000;
    int threads = 1;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (argv[i][0] != '-')
            port = std::atoi(argv[i]);
        else
            usage = true;
    }
    if (usage || threads < 1 || threads > 256) {
        std::fprintf(stderr, "usage: http_hello_server PORT [--threads N]  (1 <= N <= 256)\n");
        return 2;
    }
    uint32_t options = threads > 1 ? uint32_t(LIBUS_LISTEN_REUSE_PORT) : 0;
    std::vector<std::thread> loops;
    for (int i = 1; i < threads; ++i)
        loops.emplace_back(serve, port, options);
    serve(port, options);
    for (auto& loop : loops)
        loop.join();
    return 0;
}
