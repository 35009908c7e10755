// The fuzz target drives the HTTP/3 glue without a network or TLS: these stand in for the QUIC
// core's connection (its stream calls are noted, its sends drain the glue's output as the real
// connection would once a packet is read) and for the one ngtcp2 call the glue makes itself.

#include "io/quic/quic.h"
#include "quic_stand_ins.h"

#include <vector>

extern "C" void ngtcp2_conn_extend_max_streams_bidi(ngtcp2_conn*, size_t) { }

namespace kiv::quic {

namespace {
std::vector<Connection*> made;
int64_t next_uni_stream = 3;
int64_t next_bidi_stream = 0;
const Connection* closed_connection = nullptr;
}

// Servers are never made here: the target makes its connection through connect.
Context* Context::create(us_loop_t*, const ServerOptions&, ApplicationFactory, void*, std::string& error)
{
    error = "no network in the fuzz target";
    return nullptr;
}

Context* Context::create_client(us_loop_t*, const ClientOptions&, std::string&) { return new Context(); }

Connection* Context::connect(const sockaddr*, socklen_t, const char*, ApplicationFactory factory, void* user, std::string&)
{
    auto* connection = new Connection();
    connection->owner = this;
    connection->app = factory(*connection, user);
    made.push_back(connection);
    next_uni_stream = fuzz::client_side ? 2 : 3;
    next_bidi_stream = 0;
    closed_connection = nullptr;
    return connection;
}

void Context::destroy()
{
    for (Connection* connection : made) {
        if (connection->app)
            connection->app->on_connection_closed(*connection);
        delete connection;
    }
    made.clear();
    delete this;
}

Context::~Context() = default;
Connection::~Connection() = default;

bool Connection::open_uni_stream(int64_t& stream_id)
{
    stream_id = next_uni_stream;
    next_uni_stream += 4;
    return true;
}

bool Connection::open_bidi_stream(int64_t& stream_id)
{
    if (fuzz::bidi_streams_left <= 0)
        return false;
    fuzz::bidi_streams_left--;
    stream_id = next_bidi_stream;
    next_bidi_stream += 4;
    return true;
}
void Connection::consume(int64_t, uint64_t) { }
void Connection::reset_stream(int64_t, uint64_t) { }
void Connection::reset_stream_write(int64_t, uint64_t) { }
void Connection::stop_stream_read(int64_t, uint64_t) { }
bool Connection::handshake_completed() const { return true; }
void Connection::hold_loop(bool) { }

void Connection::close(uint64_t, std::string_view)
{
    closed = true;
    closed_connection = this;
}

// Sends wait for the end of the read in progress, as inside the real context's processing.
void Connection::flush()
{
    if (fuzz::in_read) {
        write_pending = true;
        return;
    }
    write_pending = false;
    for (int round = 0; round < 64 && !closed && app; round++) {
        int64_t stream_id = -1;
        bool fin = false;
        ngtcp2_vec vectors[16];
        int count = app->next_stream_data(*this, stream_id, fin, vectors, 16);
        if (count < 0) {
            close(0);
            return;
        }
        if (stream_id < 0)
            return;
        size_t length = 0;
        for (int i = 0; i < count; i++)
            length += vectors[i].len;
        if (!app->on_stream_data_sent(*this, stream_id, length)) {
            close(0);
            return;
        }
        // Everything offered went out, so a FIN did too.
        if (fin)
            app->on_stream_fin_sent(*this, stream_id);
        if (fuzz::acknowledge_sent && length && !app->on_stream_acked(*this, stream_id, length)) {
            close(0);
            return;
        }
        if (!length && !fin)
            return;
    }
}

namespace fuzz {
bool in_read = false;
bool acknowledge_sent = false;
bool client_side = false;
int bidi_streams_left = 0;
bool closed(const Connection& connection) { return closed_connection == &connection; }
}

}  // namespace kiv::quic
