// Client failures and server error fields of the PostgreSQL client.
#include "sql/postgres/pg_error.h"

#include <cstring>

namespace kiv::sql::postgres {

namespace {

// Builds Error values from three sources: an ErrorKind, the fields of a server response, or a TLS
// verification code. Names and codes of kinds sit in a table expanded from the same macro list as
// the enum, so an ErrorKind's number is its row index. For server failures, ServerFields::parse
// first splits the message body, and from_server_fields then takes over the list and reads it
// through get and has to pick the code and message.
struct KindRow {
    std::string_view name, code;
};
constexpr KindRow kind_rows[] = {
#define KIV_POSTGRES_KIND_ROW(name, code) { #name, code },
    KIV_POSTGRES_ERROR_KINDS(KIV_POSTGRES_KIND_ROW)
#undef KIV_POSTGRES_KIND_ROW
};

} // namespace

std::string_view error_kind_name(ErrorKind kind) { return kind_rows[size_t(kind)].name; }
std::string_view error_kind_code(ErrorKind kind) { return kind_rows[size_t(kind)].code; }

const ServerFieldName server_field_names[17] = {
    { 'C', "errno" },          { 'D', "detail" },   { 'H', "hint" },     { 'S', "severity" },        { 'P', "position" },
    { 'p', "internalPosition" }, { 'q', "internalQuery" }, { 'W', "where" }, { 's', "schema" },      { 't', "table" },
    { 'c', "column" },         { 'd', "dataType" }, { 'n', "constraint" }, { 'F', "file" },          { 'L', "line" },
    { 'R', "routine" },        { 'M', "message" },
};

std::string_view ServerFields::get(char type) const
{
    // Counts down from the end so that a repeated type yields its latest text; the i-- inside the
    // test keeps the unsigned index from wrapping on an empty list.
    for (size_t i = fields.size(); i-- > 0;)
        if (fields[i].type == type)
            return fields[i].text;
    return {};
}

bool ServerFields::has(char type) const
{
    for (const ServerField& field : fields)
        if (field.type == type)
            return true;
    return false;
}

bool ServerFields::parse(std::string_view body)
{
    size_t at = 0;
    while (at < body.size()) {
        char type = body[at++];
        // A zero where a type byte is due closes the list, and bytes after it are ignored.
        if (!type)
            return true;
        size_t end = body.find('\0', at);
        if (end == std::string_view::npos)
            return false;
        std::string_view text = body.substr(at, end - at);
        at = end + 1;
        // With empty texts dropped, has('M') after a parse also means that the message is not
        // empty.
        if (text.empty())
            continue;
        bool known = false;
        for (const ServerFieldName& name : server_field_names)
            known |= name.type == type;
        if (known)
            fields.push_back({ type, std::string(text) });
    }
    // A list that ends with the body (no closing 0) is what a body of only the length gives.
    return true;
}

Error Error::from_kind(ErrorKind kind, std::string_view message)
{
    Error error;
    error.kind = kind;
    error.code = error_kind_code(kind);
    // This kind has fixed wording, so a message passed by the caller is ignored.
    if (kind == ErrorKind::TooManyParameters) {
        error.message = "query has too many parameters - the PostgreSQL wire protocol supports a maximum of 65535 parameters per query. Try reducing your batch size.";
        error.hint = "Reduce the number of rows in your batch insert so that total_rows * columns_per_row does not exceed 65535.";
        return error;
    }
    if (message.empty()) {
        error.message = "Failed to bind query: ";
        error.message += error_kind_name(kind);
    } else {
        error.message = message;
    }
    return error;
}

Error Error::from_server_fields(ServerFields fields)
{
    Error error;
    error.kind = ErrorKind::ServerError;
    error.from_server = true;
    error.server = std::move(fields);
    // Reads error.server, since the parameter was moved from above.
    error.code = error.server.get('C') == "42601" ? "ERR_POSTGRES_SYNTAX_ERROR" : "ERR_POSTGRES_SERVER_ERROR";
    if (error.server.has('M')) {
        error.message = error.server.get('M');
    } else {
        // Without a message, detail and hint stand in: "x" and "y" give " x\ny", a hint alone
        // gives " y", and neither leaves the message empty.
        bool detail = error.server.has('D');
        if (detail) {
            error.message = " ";
            error.message += error.server.get('D');
        }
        if (error.server.has('H')) {
            error.message += detail ? "\n" : " ";
            error.message += error.server.get('H');
        }
    }
    return error;
}

Error Error::tls(std::string_view code, std::string_view message)
{
    Error error;
    error.kind = ErrorKind::TLSHandshakeFailed;
    error.code = code.empty() ? std::string(error_kind_code(ErrorKind::TLSHandshakeFailed)) : std::string(code);
    error.message = message;
    return error;
}

} // namespace kiv::sql::postgres
