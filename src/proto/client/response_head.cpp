// A response head's status line and header fields, the one place the client reads them.
#include "proto/client/client_records.h"

namespace kiv::http_client {

ParsedHead parse_response_head(std::string_view text, HeaderList& headers)
{
    ParsedHead result;
    size_t end = text.find("\r\n\r\n");
    size_t terminator = 4;
    if (end == std::string_view::npos) {
        end = text.find("\n\n");
        terminator = 2;
        if (end == std::string_view::npos)
            return result;
    }
    std::string_view head = text.substr(0, end);
    size_t line_end = head.find('\n');
    std::string_view status_line = head.substr(0, line_end);
    if (!status_line.empty() && status_line.back() == '\r')
        status_line.remove_suffix(1);
    if (!status_line.starts_with("HTTP/1.") || status_line.size() < 12 || status_line[8] != ' ') {
        result.malformed = true;
        return result;
    }
    result.http10 = status_line[7] == '0';
    int status = 0;
    for (size_t i = 9; i < 12; i++) {
        if (status_line[i] < '0' || status_line[i] > '9') {
            result.malformed = true;
            return result;
        }
        status = status * 10 + (status_line[i] - '0');
    }
    result.status = status;
    result.status_text = status_line.size() > 13 ? status_line.substr(13) : std::string_view();
    headers.clear();
    std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 1);
    while (!rest.empty()) {
        size_t next = rest.find('\n');
        std::string_view line = rest.substr(0, next);
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0 || headers.size() >= max_header_count) {
            result.malformed = true;
            return result;
        }
        headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }
    result.length = end + terminator;
    return result;
}

}  // namespace kiv::http_client
