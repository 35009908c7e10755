// The frontend messages of the PostgreSQL protocol.
#include "sql/postgres/pg_wire.h"

namespace kiv::sql::postgres {

void write_startup(std::string& out, std::string_view user, std::string_view database, std::string_view options)
{
    // Type 0 makes MessageScope leave out the type byte, so the message begins with its length, as
    // the startup form requires.
    MessageScope message(out, 0);
    put_int32(out, 196608); // protocol 3.0
    put_cstring(out, "user");
    put_cstring(out, user);
    put_cstring(out, "database");
    put_cstring(out, database.empty() ? user : database);
    put_cstring(out, "client_encoding");
    put_cstring(out, "UTF8");
    out.append(options);
    // An empty name ends the parameter list. options is copied raw, so each name and value in it
    // must bring its own NUL; with empty options the message ends in "UTF8" and two NULs.
    out.push_back('\0');
    message.finish();
}

void write_password(std::string& out, std::string_view password)
{
    MessageScope message(out, 'p');
    put_cstring(out, password);
    message.finish();
}

void write_sasl_initial(std::string& out, std::string_view mechanism, std::string_view data)
{
    MessageScope message(out, 'p');
    put_cstring(out, mechanism);
    // The count covers data alone, which is copied without a NUL and so may hold any byte.
    put_int32(out, int32_t(data.size()));
    out.append(data);
    message.finish();
}

void write_sasl_response(std::string& out, std::string_view data)
{
    MessageScope message(out, 'p');
    out.append(data);
    message.finish();
}

void write_query(std::string& out, std::string_view text)
{
    MessageScope message(out, 'Q');
    put_cstring(out, text);
    message.finish();
}

void write_parse(std::string& out, std::string_view name, std::string_view text, const uint32_t* types, size_t count)
{
    MessageScope message(out, 'P');
    put_cstring(out, name);
    put_cstring(out, text);
    put_int16(out, int16_t(count));
    for (size_t i = 0; i < count; i++)
        put_int32(out, int32_t(types[i]));
    message.finish();
}

void write_describe(std::string& out, char kind, std::string_view name)
{
    MessageScope message(out, 'D');
    out.push_back(kind);
    put_cstring(out, name);
    message.finish();
}

void write_execute(std::string& out)
{
    MessageScope message(out, 'E');
    // The empty name is the unnamed portal that write_bind fills, and the 0 after it sets no row
    // limit, so one Execute yields all rows.
    put_cstring(out, "");
    put_int32(out, 0);
    message.finish();
}

void write_copy_fail(std::string& out, std::string_view reason)
{
    MessageScope message(out, 'f');
    put_cstring(out, reason);
    message.finish();
}

// The length 4 counts itself. The explicit 5 is needed because the literal holds NULs, at the
// first of which a plain append would stop.
void write_sync(std::string& out) { out.append("S\0\0\0\4", 5); }
void write_terminate(std::string& out) { out.append("X\0\0\0\4", 5); }

void write_cancel_request(std::string& out, uint32_t process_id, uint32_t secret)
{
    // Length 16, then the cancel code 1234.5678; no type byte, like the SSLRequest.
    for (uint32_t word : { 16u, 80877102u, process_id, secret })
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(char((word >> shift) & 0xFF));
}

} // namespace kiv::sql::postgres
