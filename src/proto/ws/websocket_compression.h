#pragma once
// Per-message deflate of the WebSocket server core (RFC 7692 "permessage-deflate" and the older
// "x-webkit-deflate-frame"): the offer negotiation, the loop's shared streams (no context takeover,
// libdeflate one-shot first) and a socket's dedicated streams (zlib, with their window kept).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <zlib.h>

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace uWS {

enum CompressOptions : uint16_t {
    DISABLED = 0,
    SHARED_COMPRESSOR = 1,
    DEDICATED_COMPRESSOR_3KB = 0x91,
    DEDICATED_COMPRESSOR_4KB = 0x92,
    DEDICATED_COMPRESSOR_8KB = 0xA3,
    DEDICATED_COMPRESSOR_16KB = 0xB4,
    DEDICATED_COMPRESSOR_32KB = 0xC5,
    DEDICATED_COMPRESSOR_64KB = 0xD6,
    DEDICATED_COMPRESSOR_128KB = 0xE7,
    DEDICATED_COMPRESSOR_256KB = 0xF8,
    DEDICATED_COMPRESSOR = 0xF8,
    SHARED_DECOMPRESSOR = 0x100,
    DEDICATED_DECOMPRESSOR = 0xF00,
};

struct ZlibContext {
    std::string dynamic_deflation_buffer;
    std::string dynamic_inflation_buffer;
    char deflation_buffer[16384];
    char inflation_buffer[16384];
    libdeflate_decompressor* decompressor = nullptr;
    libdeflate_compressor* compressor = nullptr;
    ZlibContext();
    ~ZlibContext();
};

struct DeflationStream {
    z_stream stream {};
    char one_shot[4097];
    bool ready = false;
    // Raw deflate with the given window bits and memory level (the shared stream: 15 and 8).
    DeflationStream(int window_bits, int memory_level);
    ~DeflationStream();
    // The compressed bytes (valid until the next deflate on the loop); the message must not be empty.
    std::string_view deflate(ZlibContext* context, std::string_view message, bool reset);
};

struct InflationStream {
    z_stream stream {};
    char one_shot[4096];
    bool ready = false;
    explicit InflationStream(int window_bits);
    ~InflationStream();
    // The inflated bytes, or nothing on failure or above `limit`. The 9 bytes after the data must be
    // writable; they are restored.
    std::optional<std::string_view> inflate(ZlibContext* context, char* data, size_t length, size_t limit, bool reset);
};

// The loop-wide compression state, created by the first WebSocket route with compression.
struct WebSocketCompression {
    ZlibContext context;
    InflationStream inflation { 15 };
    DeflationStream deflation { 15, 8 };
};

struct NegotiatedCompression {
    bool granted = false;
    int compression_window = 0;
    int inflation_window = 0;
    std::string answer;
};

// The server's answer to an extensions offer, for the wanted compression and inflation windows
// (0: the shared streams).
NegotiatedCompression negotiateCompression(int wanted_compression, int wanted_inflation, std::string_view offer);

}  // namespace uWS
