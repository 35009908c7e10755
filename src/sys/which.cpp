#include "sys/which.h"

#include <cstring>

#include "platform/limits.h"

namespace kiv {

namespace {

// Builds `prefix` '/' `name` NUL in the buffer when it fits and tests it.
std::optional<std::string_view> try_candidate(std::span<char> buffer, std::string_view prefix, std::string_view name)
{
    const size_t length = prefix.size() + 1 + name.size();
    if (length > plat::path_max - 1 || length + 1 > buffer.size())
        return std::nullopt;
    char* out = buffer.data();
    memcpy(out, prefix.data(), prefix.size());
    out[prefix.size()] = '/';
    memcpy(out + prefix.size() + 1, name.data(), name.size());
    out[length] = '\0';
    if (!which_detail::is_executable_file(out))
        return std::nullopt;
    return std::string_view(out, length);
}

} // namespace

std::optional<std::string_view> which(std::span<char> buffer, std::string_view search_path,
    std::string_view directory, std::string_view name)
{
    if (name.empty() || name.size() >= plat::path_max || name.size() + 1 > buffer.size())
        return std::nullopt;

    if (name[0] == '/') {
        memcpy(buffer.data(), name.data(), name.size());
        buffer[name.size()] = '\0';
        if (!which_detail::is_executable_file(buffer.data()))
            return std::nullopt;
        return std::string_view(buffer.data(), name.size());
    }

    if (name.find('/') == std::string_view::npos) {
        while (!search_path.empty()) {
            const size_t colon = search_path.find(':');
            const std::string_view piece = search_path.substr(0, colon);
            search_path = colon == std::string_view::npos ? std::string_view() : search_path.substr(colon + 1);
            if (piece.empty())
                continue;
            if (auto found = try_candidate(buffer, piece, name))
                return found;
        }
        return std::nullopt;
    }

    if (directory.empty())
        return std::nullopt;
    while (!directory.empty() && directory.back() == '/')
        directory.remove_suffix(1);
    if (name.size() >= 2 && name[0] == '.' && name[1] == '/')
        name.remove_prefix(2);
    return try_candidate(buffer, directory, name);
}

} // namespace kiv
