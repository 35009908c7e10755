/*
 * Turns C library results into optional, expected or small integer answers, and splits paths
 * without allocating. The returned views own nothing: they point into the caller's buffer, the
 * environment, the argument text or a literal, and stay valid only as long as that storage does.
 */
#include "sys/small_helpers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

namespace kiv {

namespace fmt {

std::expected<std::string_view, AnyErrorCode> buf_print_z(std::span<char, 1024> buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs without its NUL: 1023 fits, 1024 would be
    // cut short.
    if (n < 0 || static_cast<size_t>(n) >= buffer.size())
        return std::unexpected(AnyError::NoSpaceLeft);
    return std::string_view(buffer.data(), static_cast<size_t>(n));
}

} // namespace fmt

std::expected<std::string_view, AnyErrorCode> getcwd_into(std::span<char, 1024> buffer)
{
    if (::getcwd(buffer.data(), buffer.size()) == nullptr)
        return std::unexpected(AnyError::from_errno(errno));
    return std::string_view(buffer.data(), std::strlen(buffer.data()));
}

std::optional<std::string_view> getenv_slice(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    // The view points into the environment itself, so a later change to the variable can
    // invalidate it.
    return std::string_view(value);
}

namespace path {

std::optional<std::string_view> dirname(std::string_view p)
{
    if (p.empty())
        return std::nullopt;
    size_t end = p.size();
    while (end > 1 && p[end - 1] == '/')
        end--;
    // Visits end - 1 down to 1. For "a/b/", `end` is 3 and the slash at 1 gives "a". Index 0 is
    // left out because cutting there would give an empty text instead of "/".
    for (size_t i = end; i-- > 1;) {
        if (p[i] == '/')
            return p.substr(0, i);
    }
    // `end > 1` tells "/a" from "/" and "//", which both shrink to a single slash.
    if (p[0] == '/' && end > 1)
        return p.substr(0, 1);
    return std::nullopt;
}

std::pair<std::string_view, std::string_view> join_relative_import(std::string_view prefix, std::string_view p)
{
    if (!prefix.empty()) {
        if (!p.empty() && prefix.back() == '/' && p.front() == '/')
            return {prefix, p.substr(1)};
        if (p.size() >= 2 && p.starts_with("./"))
            return {prefix, p.substr(2)};
        return {prefix, p};
    }
    if (p.size() < 2)
        return {"./", p};
    if (p.starts_with("./"))
        p.remove_prefix(2);
    // Runs after "./" is stripped, so "./../x" comes back as "../x" with an empty first piece,
    // while "x" gets "./" in front.
    if (p.size() > 2 && p.starts_with("../"))
        return {std::string_view(), p};
    return {"./", p};
}

} // namespace path

namespace {

bool parse_address(std::string_view text, bool v4_too)
{
    // The limit leaves room for the terminator. An embedded NUL is refused because inet_pton would
    // stop there and judge only the text before it.
    if (text.size() >= 512 || std::memchr(text.data(), 0, text.size()))
        return false;
    char z[512];
    std::memcpy(z, text.data(), text.size());
    z[text.size()] = '\0';
    // Sized for IPv6, so the shorter IPv4 result fits too.
    unsigned char out[sizeof(in6_addr)];
    if (v4_too && inet_pton(AF_INET, z, out) == 1)
        return true;
    return inet_pton(AF_INET6, z, out) == 1;
}

} // namespace

bool is_ip_address(std::string_view text) { return parse_address(text, true); }
bool is_ipv6_address(std::string_view text) { return parse_address(text, false); }

int poll_writable_now(Fd fd)
{
    pollfd p {fd, POLLOUT | POLLERR | POLLHUP, 0};
    if (::poll(&p, 1, 0) <= 0)
        return 1;
    // Writability is tested first: a descriptor reporting both POLLOUT and POLLERR gives 0.
    if (p.revents & POLLOUT)
        return 0;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
        return 2;
    return 1;
}

} // namespace kiv
