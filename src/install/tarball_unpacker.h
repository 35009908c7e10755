#pragma once
// A package tarball unpacked as its bytes arrive: a running digest of the compressed bytes, gunzip
// through a fixed window and the tar entries written into a fresh folder of the temporary
// directory as they complete, by the same rules as extract_tarball. Only `finish` moves the folder
// into the cache, after the digest matched; any failure removes the folder, so nothing of a
// refused tarball stays. The window, the header block and the digest state, made on the first `start`, are
// kept by `reset` for the next one.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "install/tarball_extract.h"

namespace kiv::install {

class TarballUnpacker {
public:
    TarballUnpacker();
    ~TarballUnpacker();
    TarballUnpacker(const TarballUnpacker&) = delete;
    TarballUnpacker& operator=(const TarballUnpacker&) = delete;

    // Where the package goes and what it must hash to (the `tarball` member is not used). The
    // strings are copied.
    void start(const ExtractRequest& request);
    // The next compressed bytes. After a failure they are only hashed.
    void feed(std::string_view compressed);
    // All bytes were fed: the folder in the cache, or the message of what went wrong
    // ("Integrity check failed for tarball: x" first, as the whole-body path checks it first).
    std::expected<ExtractResult, std::string> finish();
    // Throws away what was written and forgets the request; the buffers keep their storage.
    void reset();

    bool started() const { return m_started; }
    uint64_t fed() const { return m_fed; }

private:
    struct State;
    void inflate_input(std::string_view compressed);
    void consume_tar(const char* bytes, size_t length);
    void begin_entry();
    void fail(std::string message);
    void close_file();
    void remove_staging();

    std::unique_ptr<State> m_state;
    bool m_started = false;
    uint64_t m_fed = 0;
};

} // namespace kiv::install
