#pragma once
// Small process helpers: a bounded formatted print, the current directory, environment lookups,
// path splitting for generated import paths, address-text checks and a non-blocking writability
// test.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "sys/any_error.h"
#include "sys/sys_error.h"

namespace kiv {

namespace fmt {
// printf-style into the buffer with a NUL after the text; "NoSpaceLeft" when the text needs 1,024
// bytes or more, or formatting fails.
std::expected<std::string_view, AnyErrorCode> buf_print_z(std::span<char, 1024> buffer, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
} // namespace fmt

// The current directory, written by getcwd into the buffer; on failure the code of errno.
std::expected<std::string_view, AnyErrorCode> getcwd_into(std::span<char, 1024> buffer);

// The variable's value, none when unset.
std::optional<std::string_view> getenv_slice(const char* name);

namespace path {
// The directory part: "a/b" gives "a", "a/b/" gives "a", "/a" gives "/", "a//b" gives "a/"; a single
// name, "/" and the empty path give none.
std::optional<std::string_view> dirname(std::string_view path);
// Two pieces whose concatenation is the import path of `path` relative to `prefix` (a prefix that
// acts as a directory ends with "/"; no separator is added).
std::pair<std::string_view, std::string_view> join_relative_import(std::string_view prefix, std::string_view path);
} // namespace path

// IPv4 or IPv6 address text as inet_pton reads it (shorter than 512 bytes, no NUL inside).
bool is_ip_address(std::string_view text);
bool is_ipv6_address(std::string_view text);

// One poll with timeout 0: 0 writable, 2 error or hang-up, 1 nothing ready (or poll failed).
int poll_writable_now(Fd fd);

} // namespace kiv
