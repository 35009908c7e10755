// A response head's status line and header fields, the one place the client reads them: through
// the HTTP/1 parser's full mode, which refuses what llhttp refuses (as node's fetch does) but for
// the client's two lenient switches.
#include "proto/client/client_records.h"

namespace kiv::http_client {

ParsedHead parse_response_head(std::string_view text, HeaderList& headers)
{
    ParsedHead result;
    http1::ResponseHead head;
    switch (http1::read_response_head(text, response_lenience, max_header_count, head, result.length)) {
    case http1::HeadResult::incomplete:
        result.length = 0;
        return result;
    case http1::HeadResult::complete:
        break;
    default:
        result.length = 0;
        result.malformed = true;
        return result;
    }
    result.status = head.status;
    result.status_text = std::move(head.status_text);
    result.http10 = head.http_major == 1 && head.http_minor == 0;
    headers = std::move(head.headers);
    return result;
}

}  // namespace kiv::http_client
