// A hello-world HTTP server on the flat interface of the server core:
//   http_hello_server PORT [--threads N]
// With N threads each runs a loop and an app of its own listening on the same port with port reuse,
// so the kernel spreads the connections over the loops.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "net/flat_interface.h"

namespace {

void hello(uws_res_t* response, uws_req_t*, void*)
{
    uws_res_write_header(0, response, "Content-Type", 12, "text/plain", 10);
    uws_res_end(0, response, "Hello World!", 12, false);
}

void serve(int port, uint32_t options)
{
    uws_app_t* app = uws_create_app(0, us_ssl_context_options {});
    uws_app_method(0, app, "GET", "/*", hello, nullptr);
    uws_app_listen(0, app, "127.0.0.1", port, options, [](us_listen_socket_t* listen_socket, void*) {
        if (!listen_socket) {
            std::fprintf(stderr, "cannot listen\n");
            std::exit(1);
        }
    }, nullptr);
    us_loop_run(uws_get_loop());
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
