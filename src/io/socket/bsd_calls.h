#pragma once
// Thin wrappers of the socket system calls: descriptors with the flags every socket needs
// (non-blocking, close-on-exec, no SIGPIPE), listen and datagram addresses, Unix-domain paths longer
// than the address structure, accept and connect. EINTR is retried inside; failures are -1 with
// errno or the out error.

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

struct us_sys_addr_t {
    sockaddr_storage storage {};
    socklen_t length = 0;
    const char* ip = nullptr;
    uint8_t ip_length = 0;
    int port = -1;
};

int us_sys_socket(int domain, int type, int protocol, int* error);
int us_sys_listen(const char* host, int port, uint32_t options, int* error);
int us_sys_listen_unix(const char* path, size_t path_length, uint32_t options, int* error);
int us_sys_accept(int listen_fd, us_sys_addr_t* address);
int us_sys_local_address(int fd, us_sys_addr_t* address);
int us_sys_remote_address(int fd, us_sys_addr_t* address);
// A non-blocking stream socket connecting to address, bound first to local when given; -1 with
// errno, or -2 with errno when the bind failed.
int us_sys_connect(const sockaddr* address, const sockaddr* local = nullptr);
int us_sys_connect_unix(const char* path, size_t path_length);
int us_sys_shutdown_write(int fd);
int us_sys_keepalive(int fd, int on, unsigned delay);
int us_sys_nodelay(int fd, int on);
int us_sys_udp_socket(const char* host, int port, uint32_t options, int* error);
