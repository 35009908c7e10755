#pragma once
// What the HTTP/3 fuzz target tells the stand-in QUIC connection (quic_stand_ins.cpp).

namespace kiv::quic {
class Connection;
namespace fuzz {
// Set while bytes are handed to the application: sends wait for the read to end.
extern bool in_read;
// Every byte sent is acknowledged at once, so queued bodies are released.
extern bool acknowledge_sent;
bool closed(const Connection& connection);
}
}  // namespace kiv::quic
