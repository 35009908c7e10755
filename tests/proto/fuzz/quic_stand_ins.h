#pragma once
// What the HTTP/3 fuzz targets tell the stand-in QUIC connection (quic_stand_ins.cpp).

namespace kiv::quic {
class Connection;
namespace fuzz {
// Set while bytes are handed to the application: sends wait for the read to end.
extern bool in_read;
// Every byte sent is acknowledged at once, so queued bodies are released.
extern bool acknowledge_sent;
bool closed(const Connection& connection);
// The connection is a client's: its own unidirectional streams are 2, 6, 10 (else 3, 7, 11).
extern bool client_side;
// Bidirectional streams this side may still open.
extern int bidi_streams_left;
}
}  // namespace kiv::quic
