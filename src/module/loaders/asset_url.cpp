#include "module/loaders/asset_url.h"

#include "sys/path.h"
#include "sys/relative_path.h"

namespace kiv::module_loader {

namespace {

// Set on the main thread before the first module loads, only read afterwards.
std::optional<std::string>& origin_slot()
{
    static std::optional<std::string> slot;
    return slot;
}

bool kept_in_url_path(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
    case ':': case '@': case '/':
        return true;
    default:
        return false;
    }
}

} // namespace

void configure_asset_origin(std::optional<std::string> origin)
{
    // The option's default is the empty text: given empty, there is no origin.
    if (origin && origin->empty())
        origin.reset();
    origin_slot() = std::move(origin);
}

const std::string* asset_origin()
{
    const std::optional<std::string>& slot = origin_slot();
    return slot ? &*slot : nullptr;
}

void url_escape_path(std::string_view path, std::string& out)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    out.reserve(out.size() + path.size());
    for (unsigned char c : path) {
        if (kept_in_url_path(c)) {
            out.push_back(char(c));
            continue;
        }
        out.push_back('%');
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
}

std::string asset_url(std::string_view path, std::string_view top_level_dir, std::string_view origin)
{
    // "http://localhost:3000/" and "http://localhost:3000" name the same place: one slash follows.
    while (origin.ends_with('/'))
        origin.remove_suffix(1);
    std::string url(origin);
    if (!path.starts_with('/')) {
        // Not a file on disk (a plugin's namespace): its text as it stands.
        url.push_back('/');
        url_escape_path(path, url);
        return url;
    }
    Maybe<std::string> relative = kiv::path::relative_owned(top_level_dir, path);
    bool outside = !relative || relative->empty() || *relative == ".." || relative->starts_with("../");
    if (outside) {
        url.append("/abs:");
        url_escape_path(path, url);
    } else {
        url.push_back('/');
        url_escape_path(*relative, url);
    }
    return url;
}

std::string asset_export_text(std::string_view path, std::string_view top_level_dir)
{
    const std::string* origin = asset_origin();
    if (!origin)
        return std::string(path);
    return asset_url(path, top_level_dir.empty() ? std::string_view(top_level_directory()) : top_level_dir, *origin);
}

} // namespace kiv::module_loader
