/*
 * Finds where a quoted specifier stands in source text and describes that place for a message:
 * file, line, column, length and the line itself. The path variant checks and reads the file, then
 * hands its text to the text variant; both answer none instead of reporting an error.
 */
#include "module/import_location.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "sys/file_helpers.h"

namespace kiv::module_loader {

std::optional<errors::MessageLocation> locate_specifier(std::string_view text, std::string_view file, std::string_view specifier)
{
    if (specifier.empty())
        return std::nullopt;
    for (size_t at = text.find(specifier); at != std::string_view::npos; at = text.find(specifier, at + 1)) {
        if (at == 0 || at + specifier.size() >= text.size())
            continue;
        char open = text[at - 1];
        char close = text[at + specifier.size()];
        // Both neighbours must be the same quote character, so a match inside a longer string or
        // in bare words is passed over and the search resumes one byte on.
        if (open != close || (open != '"' && open != '\'' && open != '`'))
            continue;
        size_t line_start = text.rfind('\n', at - 1);
        line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
        size_t line_end = text.find('\n', at);
        if (line_end == std::string_view::npos)
            line_end = text.size();
        std::string_view line_text = text.substr(line_start, line_end - line_start);
        if (line_text.ends_with('\r'))
            line_text.remove_suffix(1);
        int32_t line = 1;
        for (size_t i = 0; i < line_start; i++)
            line += text[i] == '\n';
        errors::MessageLocation location;
        location.file = std::string(file);
        location.line = line;
        // For `import "./a"` at the start of the text, `at` is 8 and `line_start` is 0, so the
        // column is 9, counted in bytes.
        location.column = static_cast<int32_t>(at - line_start) + 1;
        location.length = specifier.size();
        location.line_text = std::string(line_text);
        location.offset = at;
        return location;
    }
    return std::nullopt;
}

std::optional<errors::MessageLocation> locate_specifier_in_file(std::string_view path, std::string_view specifier)
{
    struct stat status {};
    std::string owned(path);
    if (::stat(owned.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > (16 << 20))
        return std::nullopt;
    Maybe<std::string> read = sys::read_file_at(AT_FDCWD, owned);
    if (!read)
        return std::nullopt;
    return locate_specifier(*read, path, specifier);
}

}  // namespace kiv::module_loader
