#include "vm/services/small_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/syscalls.h"

namespace kiv {

namespace uuid {

std::array<char, 36> format(const std::array<uint8_t, 16>& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::array<char, 36> out {};
    size_t at = 0;
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out[at++] = '-';
        out[at++] = digits[bytes[i] >> 4];
        out[at++] = digits[bytes[i] & 15];
    }
    return out;
}

std::optional<std::array<uint8_t, 16>> namespace_by_name(std::string_view name)
{
    // RFC 4122 appendix C: 6ba7b810-, 6ba7b811-, 6ba7b812-, 6ba7b814-9dad-11d1-80b4-00c04fd430c8.
    auto make = [](uint8_t fourth) {
        return std::array<uint8_t, 16> { 0x6b, 0xa7, 0xb8, fourth, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8 };
    };
    auto equals = [&](std::string_view want) {
        if (name.size() != want.size())
            return false;
        for (size_t i = 0; i < want.size(); ++i) {
            char c = name[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != want[i])
                return false;
        }
        return true;
    };
    if (equals("dns"))
        return make(0x10);
    if (equals("url"))
        return make(0x11);
    if (equals("oid"))
        return make(0x12);
    if (equals("x500"))
        return make(0x14);
    return std::nullopt;
}

}  // namespace uuid

namespace format_template {

std::string display_without_arguments(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            out += c;
            ++i;
            continue;
        }
        if (c == '{') {
            size_t close = text.find('}', i + 1);
            if (close != std::string_view::npos) {
                i = close;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace format_template

namespace file_checks {

int is_directory_at(const char* path)
{
    struct stat status;
    if (::fstatat(AT_FDCWD, path, &status, 0) != 0)
        return -1;
    return S_ISDIR(status.st_mode) ? 1 : 0;
}

}  // namespace file_checks

namespace test_changed_trigger {

namespace {
std::string trigger_file;
std::vector<std::string> changed_paths;
}  // namespace

void set_up(std::string trigger_path, std::vector<std::string> paths)
{
    trigger_file = std::move(trigger_path);
    changed_paths = std::move(paths);
}

void write()
{
    if (trigger_file.empty() || changed_paths.empty())
        return;
    int fd = ::open(trigger_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    if (fd < 0)
        return;
    std::string text;
    for (const std::string& path : changed_paths) {
        text += path;
        text += '\n';
    }
    (void)sys::write_all(fd, std::string_view(text));
    ::close(fd);
}

}  // namespace test_changed_trigger

}  // namespace kiv
