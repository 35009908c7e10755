/*
 * Runs a TLS session over two memory buffers, leaving the transport to its owner. Encrypted bytes
 * enter through receive(), run() advances the handshake and reads, plaintext leaves through
 * on_data, and flush_output() hands the ciphertext produced to the write handler. Handlers may
 * call back in or release the wrapper, so run(), write() and shutdown() work between enter() and
 * leave(), and the deletion waits for the outermost leave(). The handshake state and the closed,
 * shutdown and fatal marks share flags_.
 */
#include "io/tls/tls_wrapper.h"

#include <ctime>
#include <string>

#include "base/panic.h"
#include "io/tls/tls_connection.h"
#include "io/tls/tls_library.h"

namespace kiv::net {

namespace {

const TLSLibrary& l() { return tls_library(); }

// Sizes stack buffers in both run() and flush_output(), so every nested call costs another 64 KiB
// of stack.
constexpr size_t batch = 65536;

// Returning 1 lets the handshake go on whatever the chain check found; the verdict reaches the
// owner through verify_error().
int accept_every_certificate(int, X509_STORE_CTX*) { return 1; }

// Unaffected by changes to the wall clock, which could otherwise stretch or cut short the
// renegotiation window.
int64_t monotonic_seconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return int64_t(now.tv_sec);
}

bool is_ssl_or_syscall(int error) { return error == SSL_ERROR_SSL || error == SSL_ERROR_SYSCALL; }

// SSL_get_error, then an empty error queue for the next call (a failure's first error kept).
int error_of(SSL* ssl, int result)
{
    // Must come before the queue is cleared, because SSL_get_error consults it. Entries left
    // behind could make a later, harmless result look like a failure.
    int error = l().SSL_get_error(ssl, result);
    if (is_ssl_or_syscall(error))
        kiv::net::tls_connection::remember_failure(ssl);
    l().ERR_clear_error();
    return error;
}

}  // namespace

// Returns null, with nothing left allocated, when the context is null or an allocation fails. The
// caller keeps its own reference to the context.
TLSWrapper* TLSWrapper::create(SSL_CTX* context, bool is_client, const Handlers& handlers)
{
    if (!context)
        return nullptr;
    SSL* ssl = l().SSL_new(context);
    if (!ssl)
        return nullptr;
    BIO* input = l().BIO_new(l().BIO_s_mem());
    BIO* output = l().BIO_new(l().BIO_s_mem());
    // Until SSL_set_bio the buffers do not belong to the session, so each one that exists is freed
    // by hand.
    if (!input || !output) {
        if (input)
            l().BIO_free(input);
        if (output)
            l().BIO_free(output);
        l().SSL_free(ssl);
        return nullptr;
    }
    // Empty buffers mean "retry", not end of data.
    l().BIO_set_mem_eof_return(input, -1);
    l().BIO_set_mem_eof_return(output, -1);
    // The session owns both buffers from here on; SSL_free in the destructor releases them too.
    l().SSL_set_bio(ssl, input, output);
    if (is_client) {
        // A server's request to renegotiate then surfaces from SSL_read as
        // SSL_ERROR_WANT_RENEGOTIATE, which run() decides on.
        l().SSL_set_renegotiate_mode(ssl, ssl_renegotiate_explicit);
        l().SSL_set_connect_state(ssl);
        // A context that asks for no verification still gets the server's chain checked, so that
        // there is a verdict to report. Any other mode keeps the context's own settings.
        if (l().SSL_CTX_get_verify_mode(context) == SSL_VERIFY_NONE) {
            l().SSL_set_verify(ssl, SSL_VERIFY_PEER, accept_every_certificate);
            X509_STORE* store = us_ssl_ctx_has_own_verify_store(context) ? nullptr : tls_process_root_store();
            if (store)
                l().SSL_set1_verify_cert_store(ssl, store);
        }
    } else {
        l().SSL_set_renegotiate_mode(ssl, ssl_renegotiate_never);
        l().SSL_set_accept_state(ssl);
    }
    l().SSL_CTX_up_ref(context);
    auto* wrapper = new TLSWrapper();
    wrapper->handlers_ = handlers;
    wrapper->ssl_ = ssl;
    wrapper->context_ = context;
    wrapper->flags_ = is_client ? client_flag : 0;
    return wrapper;
}

TLSWrapper* TLSWrapper::create_client(const us_ssl_context_options& options, const Handlers& handlers, uint32_t* error)
{
    SSL_CTX* context = us_create_ssl_context(&options, error);
    if (!context)
        return nullptr;
    TLSWrapper* wrapper = create(context, true, handlers);
    // The wrapper took its own reference in create(), so this gives up only the one made here. If
    // create() failed, it was the last.
    us_free_ssl_context(context);
    return wrapper;
}

TLSWrapper::~TLSWrapper()
{
    if (ssl_)
        l().SSL_free(ssl_);
    if (context_)
        l().SSL_CTX_free(context_);
}

// Sets the closed flag directly, so on_close is not called. Released from inside on_data, the
// wrapper lives until run() notices and its leave() brings depth_ to 0; at depth 0 it is gone when
// this returns.
void TLSWrapper::release()
{
    released_ = true;
    flags_ |= closed_flag;
    if (depth_ == 0)
        delete this;
}

// False means the wrapper has been deleted and no member may be touched.
bool TLSWrapper::leave()
{
    if (--depth_ == 0 && released_) {
        delete this;
        return false;
    }
    return true;
}

void TLSWrapper::set_server_name(const char* name)
{
    if (ssl_ && name && *name)
        l().SSL_set_tlsext_host_name(ssl_, name);
}

// The list is in wire form, each name after its length byte: "h2" is 02 68 32. A client's list
// must be set before the first run(), which produces its ClientHello.
void TLSWrapper::set_alpn_protocols(const uint8_t* wire, size_t length)
{
    if (ssl_ && length)
        l().SSL_set_alpn_protos(ssl_, wire, length);
}

uint8_t TLSWrapper::handshake_state() const
{
    uint8_t state = flags_ & handshake_mask;
    if (state == 3)
        panic_fmt("internal error: entered unreachable code: invalid HandshakeState %d", int(state));
    return state;
}

us_tls_verify_error TLSWrapper::verify_error() const
{
    if (!ssl_ || (flags_ & (closed_flag | sent_shutdown_flag | received_shutdown_flag)))
        return us_tls_verify_error();
    return us_tls_verify_result(ssl_);
}

// The flag goes up before the handler runs, so a close() from within on_close returns at once.
// flush_output() does nothing on a closed wrapper, so final bytes such as an alert must be flushed
// first.
void TLSWrapper::close()
{
    if (flags_ & closed_flag)
        return;
    flags_ |= closed_flag;
    if (handlers_.on_close && !released_)
        handlers_.on_close(handlers_.user);
}

void TLSWrapper::report_handshake(bool success)
{
    us_tls_verify_error error = verify_error();
    if (closed())
        return;
    // Records only that the handshake succeeded; the certificate's verdict travels separately in
    // `error`, for the handler to judge.
    if (success)
        flags_ |= authorized_flag;
    else
        flags_ &= uint8_t(~authorized_flag);
    if (handlers_.on_handshake)
        handlers_.on_handshake(handlers_.user, success, error);
}

// A renegotiation finishes inside SSL_read with no result of its own, so its end is detected here
// from the state.
void TLSWrapper::report_handshake_if_done()
{
    if (handshake_state() == handshake_renegotiating && ssl_ && l().SSL_is_init_finished(ssl_)) {
        set_handshake_state(handshake_done_state);
        report_handshake(true);
    }
}

void TLSWrapper::deliver(const uint8_t* bytes, size_t length)
{
    if (length && !closed() && handlers_.on_data)
        handlers_.on_data(handlers_.user, bytes, length);
}

void TLSWrapper::flush_output()
{
    if (!ssl_ || closed())
        return;
    BIO* output = l().SSL_get_wbio(ssl_);
    uint8_t chunk[batch];
    // With 100000 bytes pending, the handler gets 65536 and then 34464. closed() is checked each
    // turn because the handler may close the connection.
    while (!closed() && output) {
        size_t pending = l().BIO_pending(output);
        if (pending == 0)
            break;
        int read = l().BIO_read(output, chunk, int(pending < batch ? pending : batch));
        if (read <= 0)
            break;
        if (handlers_.write)
            handlers_.write(handlers_.user, chunk, size_t(read));
    }
}

size_t TLSWrapper::pending_output() const
{
    BIO* output = ssl_ ? l().SSL_get_wbio(ssl_) : nullptr;
    return output ? l().BIO_pending(output) : 0;
}

bool TLSWrapper::receive(const uint8_t* bytes, size_t length)
{
    if (!ssl_ || closed())
        return false;
    // BIO_write takes an int, and a larger length would not fit.
    if (length > 0x7fffffff)
        return false;
    if (length && l().BIO_write(l().SSL_get_rbio(ssl_), bytes, int(length)) < 0)
        return false;
    // A handler may have released the wrapper during this call, so nothing after it touches a
    // member.
    run();
    return true;
}

// Allows three renegotiations per window of 600 seconds, counted from the window's first. That one
// sets the count to 1, the next two find 1 and 2 and pass, and the fourth finds 3 and is refused.
// The count stops at 255 so that it cannot wrap to 0 and pass again.
bool TLSWrapper::allow_renegotiation(int64_t now)
{
    if (last_renegotiation_ >= 0 && now - last_renegotiation_ < 600) {
        uint8_t before = renegotiation_count_;
        if (renegotiation_count_ < 255)
            renegotiation_count_++;
        return before <= 2;
    }
    last_renegotiation_ = now;
    renegotiation_count_ = 1;
    return true;
}

void TLSWrapper::run()
{
    if (closed() || !ssl_)
        return;
    enter();
    // Every exit after enter() goes through this as its last step, since leave() may delete the
    // wrapper.
    auto done = [&] { leave(); };
    // The handshake step.
    if (l().SSL_is_init_finished(ssl_)) {
        if (l().SSL_get_shutdown(ssl_) & SSL_RECEIVED_SHUTDOWN) {
            flags_ |= received_shutdown_flag;
            graceful_shutdown();
            close();
            return done();
        }
    } else if (handshake_state() != handshake_renegotiating) {
        // Skipped during a renegotiation, which SSL_read carries forward itself.
        int result = l().SSL_do_handshake(ssl_);
        if (result >= 1) {
            set_handshake_state(handshake_done_state);
            report_handshake(true);
        } else {
            int error = error_of(ssl_, result);
            // The owner chooses the certificate or looks a session up: its answer runs us again.
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_X509_LOOKUP
                || error == SSL_ERROR_PENDING_SESSION) {
                // Control goes on to the loop below, whose first flush sends the handshake bytes
                // just produced.
                set_handshake_state(handshake_pending);
            } else if (error == SSL_ERROR_ZERO_RETURN) {
                flags_ |= received_shutdown_flag;
                graceful_shutdown();
                report_handshake_if_done();
                flush_output();
                return done();
            } else {
                if (is_ssl_or_syscall(error))
                    flags_ |= fatal_error_flag;
                else
                    flags_ &= uint8_t(~fatal_error_flag);
                // Done even on failure, so that a later fast shutdown() does not report the
                // handshake a second time.
                set_handshake_state(handshake_done_state);
                report_handshake(false);
                if (fatal_error()) {
                    flush_output();  // the alert
                    close();
                    return done();
                }
            }
        }
        if (released_ || closed())
            return done();
    }
    // Reading; a buffer per call, as a callback may run another call.
    uint8_t buffer[batch];
    bool flush_first = true;
    while (true) {
        if (flush_first)
            flush_output();
        flush_first = true;
        if (released_ || closed() || !ssl_)
            break;
        if (l().BIO_pending(l().SSL_get_rbio(ssl_)) == 0) {
            // A record may still sit decrypted inside the session.
            if (!l().SSL_is_init_finished(ssl_))
                break;
        }
        int read = l().SSL_read(ssl_, buffer, int(batch));
        if (read > 0) {
            // Comes before deliver(), so the owner hears of a finished renegotiation ahead of the
            // data that follows it.
            report_handshake_if_done();
            if (released_ || closed())
                break;
            // One record per SSL_read, each its own chunk, as node's are.
            deliver(buffer, size_t(read));
            if (released_ || closed() || !ssl_)
                break;
            continue;
        }
        int error = error_of(ssl_, read);
        if (error == SSL_ERROR_WANT_RENEGOTIATE) {
            set_handshake_state(handshake_renegotiating);
            // SSL_renegotiate only begins the handshake; the next turn's SSL_read drives it. A
            // refusal by either check is reported as a failed handshake and closes the connection.
            if (allow_renegotiation(monotonic_seconds()) && l().SSL_renegotiate(ssl_) == 1)
                continue;
            set_handshake_state(handshake_done_state);
            report_handshake(false);
            close();
            break;
        }
        if (error == SSL_ERROR_WANT_X509_LOOKUP || error == SSL_ERROR_PENDING_SESSION) {
            flush_output();
            break;
        }
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            flush_output();
            if (released_ || closed() || l().BIO_pending(l().SSL_get_rbio(ssl_)) == 0)
                break;
            // The output was flushed just above, so the next turn goes straight to reading what
            // input is left.
            flush_first = false;
            continue;
        }
        if (is_ssl_or_syscall(error)) {
            flags_ |= fatal_error_flag;
        } else if (error == SSL_ERROR_ZERO_RETURN) {
            flags_ |= received_shutdown_flag;
            graceful_shutdown();
            report_handshake_if_done();
            flags_ &= uint8_t(~fatal_error_flag);
        } else {
            flags_ &= uint8_t(~fatal_error_flag);
        }
        flush_output();
        close();
        break;
    }
    done();
}

// Returns how many plaintext bytes the session took, which may be fewer than offered. On 0 the
// caller still holds the data and must offer it again. An empty write only drives the session.
size_t TLSWrapper::write(const uint8_t* bytes, size_t length)
{
    if (!ssl_ || closed() || sent_shutdown())
        return 0;
    if (length == 0) {
        run();
        return 0;
    }
    if (length > 0x7fffffff)
        length = 0x7fffffff;
    enter();
    int result = l().SSL_write(ssl_, bytes, int(length));
    size_t taken = 0;
    if (result > 0) {
        taken = size_t(result);
        // SSL_write only fills the output buffer; run() gets the ciphertext to the owner.
        run();
    } else {
        int error = error_of(ssl_, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            run();
        } else if (is_ssl_or_syscall(error)) {
            flags_ |= fatal_error_flag;
            close();
        } else {
            flags_ &= uint8_t(~(fatal_error_flag | sent_shutdown_flag));
            close();
        }
    }
    leave();
    // A local, so still valid if leave() deleted the wrapper.
    return taken;
}

void TLSWrapper::shutdown(bool fast)
{
    if (!ssl_ || fatal_error() || sent_shutdown())
        return;
    enter();
    int result = l().SSL_shutdown(ssl_);
    if (fast) {
        // The first call sends our close_notify and this one looks for the peer's; the result is
        // ignored because a fast shutdown closes without waiting.
        l().SSL_shutdown(ssl_);
        flags_ |= received_shutdown_flag;
        flush_output();
        // An owner still waiting for the handshake hears that it failed before on_close arrives.
        if (handshake_state() != handshake_done_state) {
            set_handshake_state(handshake_done_state);
            if (!closed()) {
                flags_ &= uint8_t(~authorized_flag);
                if (handlers_.on_handshake)
                    handlers_.on_handshake(handlers_.user, false, us_tls_verify_error());
            }
        }
        close();
        leave();
        return;
    }
    // 0 means our close_notify is out and the peer's is still due, 1 that both have passed. Either
    // way write() takes nothing more, while receive() keeps working until the connection closes.
    if (result >= 0)
        flags_ |= sent_shutdown_flag;
    if (result < 0) {
        int error = error_of(ssl_, result);
        if (is_ssl_or_syscall(error)) {
            flags_ |= fatal_error_flag;
            close();
        }
    }
    flush_output();
    leave();
}

}  // namespace kiv::net
