/*
 * Turns a compressed byte stream into plain bytes piece by piece, keeping one zlib, brotli or zstd
 * decoder alive between calls. start() picks the library and sets ready_, feed() pushes one piece
 * through it and appends what comes out to the caller's string, and reset(), run by start() and
 * the destructor, frees what was allocated. A piece may end at an arbitrary point, because the
 * libraries remember the unfinished part. feed() also gives true for input that merely stops
 * short, so true does not say that the stream is complete.
 */
#pragma once
// The content codings of response bodies the HTTP client undoes as the bytes arrive: gzip and
// deflate (zlib or raw framing), br and zstd. Engine-free.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

namespace kiv::http_client {

class Decoder {
public:
    enum class Kind : uint8_t { none, gzip, deflate, brotli, zstd };

    ~Decoder() { reset(); }

    void start(Kind kind)
    {
        // Frees the decoder of the previous body and clears its flags, so one object can serve
        // several bodies in turn.
        reset();
        kind_ = kind;
        switch (kind) {
        case Kind::gzip:
        case Kind::deflate:
            // Zeroed allocator fields make zlib use its own malloc and free.
            std::memset(&zlib_, 0, sizeof zlib_);
            // 15 + 32: zlib or gzip framing, whichever the stream has.
            ready_ = inflateInit2(&zlib_, 15 + 32) == Z_OK;
            break;
        case Kind::brotli:
            brotli_ = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
            ready_ = brotli_ != nullptr;
            break;
        case Kind::zstd:
            zstd_ = ZSTD_createDStream();
            // If initialisation fails, zstd_ stays set for reset() to free, while ready_ stays
            // false and feed() refuses input.
            ready_ = zstd_ && !ZSTD_isError(ZSTD_initDStream(zstd_));
            break;
        case Kind::none:
            break;
        }
    }

    bool active() const { return kind_ != Kind::none; }

    // Appends the decoded bytes to `out`; false on corrupt input.
    bool feed(const uint8_t* bytes, size_t length, std::string& out)
    {
        if (!ready_)
            return false;
        uint8_t buffer[32768];
        switch (kind_) {
        case Kind::gzip:
        case Kind::deflate: {
            zlib_.next_in = const_cast<Bytef*>(bytes);
            zlib_.avail_in = uInt(length);
            // zlib_done_ outlives the call, so bytes after the end of the stream are ignored and
            // still give true.
            while (zlib_.avail_in > 0 && !zlib_done_) {
                zlib_.next_out = buffer;
                zlib_.avail_out = sizeof buffer;
                int result = inflate(&zlib_, Z_NO_FLUSH);
                // The retry happens once, and only before output exists, since bytes already
                // appended to `out` could not be taken back.
                if (result == Z_DATA_ERROR && kind_ == Kind::deflate && !raw_tried_ && zlib_.total_out == 0) {
                    // Some servers send raw deflate under "deflate": start again without framing.
                    raw_tried_ = true;
                    inflateEnd(&zlib_);
                    std::memset(&zlib_, 0, sizeof zlib_);
                    // Negative window bits mean raw deflate with a 15-bit window.
                    if (inflateInit2(&zlib_, -15) != Z_OK)
                        return ready_ = false;
                    zlib_.next_in = const_cast<Bytef*>(bytes);
                    zlib_.avail_in = uInt(length);
                    continue;
                }
                if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                    return false;
                // avail_out is the unused room: 30000 left of 32768 means 2768 bytes were
                // produced.
                out.append(reinterpret_cast<char*>(buffer), sizeof buffer - zlib_.avail_out);
                if (result == Z_STREAM_END)
                    zlib_done_ = true;
                // No progress with room left in the buffer means that zlib waits for more input,
                // which the next call brings.
                if (result == Z_BUF_ERROR && zlib_.avail_out != 0)
                    break;
            }
            return true;
        }
        case Kind::brotli: {
            size_t available_in = length;
            const uint8_t* next_in = bytes;
            for (;;) {
                size_t available_out = sizeof buffer;
                uint8_t* next_out = buffer;
                BrotliDecoderResult result = BrotliDecoderDecompressStream(brotli_, &available_in, &next_in, &available_out, &next_out, nullptr);
                out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
                if (result == BROTLI_DECODER_RESULT_ERROR)
                    return false;
                // Repeats while output is pending; needing more input and having finished both end
                // the call with true.
                if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
                    return true;
            }
        }
        case Kind::zstd: {
            ZSTD_inBuffer input { bytes, length, 0 };
            while (input.pos < input.size) {
                ZSTD_outBuffer output { buffer, sizeof buffer, 0 };
                size_t result = ZSTD_decompressStream(zstd_, &output, &input);
                if (ZSTD_isError(result))
                    return false;
                out.append(reinterpret_cast<char*>(buffer), output.pos);
            }
            // Flush what the decoder holds back.
            for (;;) {
                ZSTD_outBuffer output { buffer, sizeof buffer, 0 };
                size_t result = ZSTD_decompressStream(zstd_, &output, &input);
                if (ZSTD_isError(result))
                    return false;
                out.append(reinterpret_cast<char*>(buffer), output.pos);
                // A full buffer may mean more is held back, so the flush repeats until one comes
                // out partly empty.
                if (output.pos < output.size)
                    break;
            }
            return true;
        }
        case Kind::none:
            out.append(reinterpret_cast<const char*>(bytes), length);
            return true;
        }
        return true;
    }

private:
    void reset()
    {
        if (kind_ == Kind::gzip || kind_ == Kind::deflate) {
            // Only a stream that inflateInit2 accepted may be ended.
            if (ready_)
                inflateEnd(&zlib_);
        }
        if (brotli_)
            BrotliDecoderDestroyInstance(brotli_);
        if (zstd_)
            ZSTD_freeDStream(zstd_);
        brotli_ = nullptr;
        zstd_ = nullptr;
        kind_ = Kind::none;
        ready_ = false;
        zlib_done_ = false;
        raw_tried_ = false;
    }

    Kind kind_ = Kind::none;
    bool ready_ = false;
    bool zlib_done_ = false;
    bool raw_tried_ = false;
    z_stream zlib_ {};
    BrotliDecoderState* brotli_ = nullptr;
    ZSTD_DStream* zstd_ = nullptr;
};

}  // namespace kiv::http_client
