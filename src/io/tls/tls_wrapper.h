#pragma once
// TLS over a transport the owner carries itself (a script duplex stream, a proxy's CONNECT tunnel):
// the session runs over two memory buffers; the owner feeds received ciphertext in and gets
// ciphertext to send, decrypted bytes, handshake results and the close through callbacks. Reads
// and output go in batches of up to 64 KiB; a peer may renegotiate at most three times in 600
// seconds. Engine-free.

#include <cstddef>
#include <cstdint>

#include "io/tls/tls.h"

namespace kiv::net {

class TLSWrapper {
public:
    struct Handlers {
        void* user = nullptr;
        // Once per handshake (and after each renegotiation the peer asked for); `error` is the
        // verification result of the peer's certificate (error_no 0: verified).
        void (*on_handshake)(void* user, bool success, us_tls_verify_error error) = nullptr;
        // Ciphertext for the carrier; the owner takes all of it.
        void (*write)(void* user, const uint8_t* bytes, size_t length) = nullptr;
        void (*on_data)(void* user, const uint8_t* bytes, size_t length) = nullptr;
        // Exactly once; no callback runs afterwards.
        void (*on_close)(void* user) = nullptr;
    };

    // A session over `context` (the wrapper holds its own reference), or null.
    static TLSWrapper* create(SSL_CTX* context, bool is_client, const Handlers& handlers);
    // A client over a new context made from `options`; null with `*error` as us_create_ssl_context sets it.
    static TLSWrapper* create_client(const us_ssl_context_options& options, const Handlers& handlers, uint32_t* error);

    // Before the handshake starts.
    void set_server_name(const char* name);
    void set_alpn_protocols(const uint8_t* wire, size_t length);

    // Received ciphertext, then run(); false when the buffer refused it (dropped).
    bool receive(const uint8_t* bytes, size_t length);
    // Drives the handshake, reads what was received and flushes the output.
    void run();
    // Plaintext; the number of bytes taken (0 before the handshake is done, after a shutdown or close).
    size_t write(const uint8_t* bytes, size_t length);
    // false: send close_notify; true: close at once (a handshake not done yet reports a failure).
    void shutdown(bool fast);
    // Bytes of output not yet handed to `write` (always 0 between calls).
    size_t pending_output() const;

    // The owner's drop: no callback runs afterwards; inside a callback the object goes once the
    // running operation ends.
    void release();

    SSL* ssl() const { return ssl_; }
    bool handshake_done() const { return (flags_ & handshake_mask) == handshake_done_state; }
    bool authorized() const { return flags_ & authorized_flag; }
    bool closed() const { return flags_ & closed_flag; }
    bool received_shutdown() const { return flags_ & received_shutdown_flag; }
    bool sent_shutdown() const { return flags_ & sent_shutdown_flag; }
    bool fatal_error() const { return flags_ & fatal_error_flag; }
    bool is_client() const { return flags_ & client_flag; }

    // The renegotiation window as the limit sees it, for tests: `now_seconds` replaces the clock.
    bool allow_renegotiation(int64_t now_seconds);

    TLSWrapper(const TLSWrapper&) = delete;
    TLSWrapper& operator=(const TLSWrapper&) = delete;

private:
    TLSWrapper() = default;
    ~TLSWrapper();

    static constexpr uint8_t handshake_mask = 3;
    static constexpr uint8_t handshake_pending = 0;
    static constexpr uint8_t handshake_done_state = 1;
    static constexpr uint8_t handshake_renegotiating = 2;
    static constexpr uint8_t received_shutdown_flag = 0x04;
    static constexpr uint8_t sent_shutdown_flag = 0x08;
    static constexpr uint8_t client_flag = 0x10;
    static constexpr uint8_t authorized_flag = 0x20;
    static constexpr uint8_t fatal_error_flag = 0x40;
    static constexpr uint8_t closed_flag = 0x80;

    uint8_t handshake_state() const;
    void set_handshake_state(uint8_t state) { flags_ = uint8_t((flags_ & ~handshake_mask) | state); }
    us_tls_verify_error verify_error() const;
    void close();
    void flush_output();
    void report_handshake(bool success);
    void report_handshake_if_done();
    void deliver(const uint8_t* bytes, size_t length);
    void graceful_shutdown() { shutdown(false); }
    void enter() { ++depth_; }
    // False when the object went (released during the operation).
    bool leave();

    Handlers handlers_;
    SSL* ssl_ = nullptr;
    SSL_CTX* context_ = nullptr;
    int64_t last_renegotiation_ = -1;
    uint32_t depth_ = 0;
    uint8_t flags_ = 0;
    uint8_t renegotiation_count_ = 0;
    bool released_ = false;
};

// The name the proxy-tunnel owners use for the same layer.
using TLSLayer = TLSWrapper;

}  // namespace kiv::net
