/*
 * Small self-contained steps for turning paths, file stamps and ignore lines into the values other
 * code works with. The loader choice goes from the caller's table to the built-in extension names
 * and lastly to special file names. The stamp and ignore-line functions report a short buffer or
 * an empty pattern through their return type, while handing the buffer reset a foreign list
 * panics. No function here keeps state between calls.
 */
#include "resolver/build_helpers.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "base/panic.h"
#include "base/wyhash.h"

namespace kiv::resolver {

ast::Loader LoaderChoice::for_path(std::string_view path, std::string_view namespace_name, const ExtensionLoaders& table)
{
    if (namespace_name == "dataurl")
        return ast::Loader::dataurl;
    // The dot is looked for in the last path segment only, so "a.b/readme" has no extension. The
    // extension keeps its dot: "x.test.ts" gives ".ts".
    const size_t slash = path.rfind('/');
    const std::string_view file_name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = file_name.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : file_name.substr(dot);
    ast::Loader loader = ast::Loader::none;
    if (!extension.empty()) {
        if (auto it = table.find(std::string(extension)); it != table.end()) {
            // A json answer is held back instead of returned, because the file name may still turn
            // it into jsonc: "tsconfig.build.json" arrives here as ".json" and leaves as jsonc.
            if (it->second != ast::Loader::json)
                return it->second;
            loader = it->second;
        }
    }
    if (loader != ast::Loader::json) {
        const ast::Loader named = ast::loader_from_name(extension);
        if (named != ast::Loader::json && named != ast::Loader::none)
            return named;
        loader = named;
    }
    const bool jsonc = file_name == "kiv.lock" || file_name == "package.json"
        || (file_name.size() >= 6 && file_name.ends_with(".jsonc"))
        || ((file_name.starts_with("tsconfig.") || file_name.starts_with("jsconfig.")) && file_name.ends_with(".json"));
    return jsonc ? ast::Loader::jsonc : loader;
}

std::expected<std::string_view, AnyErrorCode> VersionedName::of(const StatStamp& stamp, std::string_view name,
                                                                std::span<char> out)
{
    // Size fills bytes 0 to 7 and the time bytes 8 to 23, low byte first; the last eight stay zero
    // but are hashed too, so changing the length changes every name.
    unsigned char bytes[32] = {};
    const uint64_t size = uint64_t(stamp.size);
    const unsigned __int128 mtime = static_cast<unsigned __int128>(stamp.mtime_ns);
    for (int i = 0; i < 8; i++)
        bytes[i] = uint8_t(size >> (8 * i));
    for (int i = 0; i < 16; i++)
        bytes[8 + i] = uint8_t(mtime >> (8 * i));
    const uint64_t hash = Wyhash::hash(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
    if (name.size() >= out.size())
        return std::unexpected(AnyError::NoSpaceLeft);
    std::memcpy(out.data(), name.data(), name.size());
    char digits[17];
    // The hash has no leading zeros, so it takes 1 to 16 digits and the exact fit is known only
    // now.
    const int count = std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(hash));
    if (name.size() + 1 + size_t(count) > out.size())
        return std::unexpected(AnyError::NoSpaceLeft);
    out[name.size()] = '-';
    std::memcpy(out.data() + name.size() + 1, digits, size_t(count));
    return std::string_view(out.data(), name.size() + 1 + size_t(count));
}

std::optional<IgnorePattern> IgnorePattern::parse(std::string_view line)
{
    size_t bangs = 0;
    while (bangs < line.size() && line[bangs] == '!')
        bangs++;
    if (line.empty() || bangs == line.size())
        return std::nullopt;
    std::string_view text = line.substr(bangs);
    uint8_t flags = bangs ? negated : 0;
    if (text.size() >= 3 && text.starts_with("**/")) {
        if (text.size() == 3)
            return std::nullopt;
        text.remove_prefix(3);
        flags |= any_depth;
    }
    if (line.back() == '/') {
        flags |= directory_only;
        text.remove_suffix(1);
        if (text.empty())
            return std::nullopt;
    }
    if (text.starts_with('/')) {
        if (text.size() == 1)
            return std::nullopt;
        text.remove_prefix(1);
        flags |= anchored;
    } else if (const size_t slash = text.find('/'); slash != std::string_view::npos && slash + 1 != text.size()) {
        flags |= anchored;
    }
    IgnorePattern pattern;
    if (flags & negated)
        pattern.text = "!";
    pattern.text += text;
    pattern.flags = flags;
    return pattern;
}

ByteList resetSharedBuffer(SharedBuffers& buffers, ByteList& buffer)
{
    if (&buffer != &buffers.first && &buffer != &buffers.second)
        panic_with_message("internal error: entered unreachable code: resetSharedBuffer: invalid buffer");
    // `current` stays as it was; choosing the next buffer is left to the caller.
    return std::exchange(buffer, ByteList {});
}

} // namespace kiv::resolver
