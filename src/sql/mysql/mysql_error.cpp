// The kinds' codes and names.
#include "sql/mysql/mysql_error.h"

#include <iterator>

namespace kiv::sql::mysql {

namespace {

// Maps an ErrorKind to its script code or name and back through one table, built from the same
// macro list as the enum, so a kind's numeric value is its row index.
struct KindRow {
    std::string_view name;
    std::string_view code;
};

constexpr KindRow kind_rows[] = {
#define KIV_MYSQL_KIND(name, code) { #name, code },
    KIV_MYSQL_ERROR_KINDS(KIV_MYSQL_KIND)
#undef KIV_MYSQL_KIND
};

} // namespace

std::string_view error_code(ErrorKind kind)
{
    size_t index = size_t(kind);
    // None is 255, past the end of the table, so it takes the fallback rather than index out of
    // bounds.
    return index < std::size(kind_rows) ? kind_rows[index].code : std::string_view("ERR_MYSQL_UNKNOWN_ERROR");
}

std::string_view error_kind_name(ErrorKind kind)
{
    size_t index = size_t(kind);
    return index < std::size(kind_rows) ? kind_rows[index].name : std::string_view("None");
}

ErrorKind error_kind_from_name(std::string_view name)
{
    for (size_t i = 0; i < std::size(kind_rows); i++)
        if (kind_rows[i].name == name)
            return ErrorKind(i);
    // "None" has no row either, so that name comes back as UnknownError.
    return ErrorKind::UnknownError;
}

std::string_view ServerError::code() const
{
    return number == 1064 ? "ERR_MYSQL_SYNTAX_ERROR" : "ERR_MYSQL_SERVER_ERROR";
}

std::string_view ServerError::text() const
{
    return message.empty() ? std::string_view("MySQL error occurred") : std::string_view(message);
}

} // namespace kiv::sql::mysql
