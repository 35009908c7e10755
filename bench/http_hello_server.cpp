// A hello-world HTTP server on the flat interface of the server core: `http_hello_server PORT`.
#include <cstdio>
#include <cstdlib>

#include "net/flat_interface.h"

namespace {

void hello(uws_res_t* response, uws_req_t*, void*)
{
    uws_res_write_header(0, response, "Content-Type", 12, "text/plain", 10);
    uws_res_end(0, response, "Hello World!", 12, false);
}

}  // namespace

int main(int argc, char** argv)
{
    int port = argc > 1 ? std::atoi(argv[1]) : 3000;
    uws_app_t* app = uws_create_app(0, us_ssl_context_options {});
    uws_app_method(0, app, "GET", "/*", hello, nullptr);
    uws_app_listen(0, app, "127.0.0.1", port, 0, [](us_listen_socket_t* listen_socket, void*) {
        if (!listen_socket) {
            std::fprintf(stderr, "cannot listen\n");
            std::exit(1);
        }
    }, nullptr);
    us_loop_run(uws_get_loop());
    return 0;
}
