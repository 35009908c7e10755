/*
 * Compresses and inflates WebSocket payloads as raw deflate and settles the window sizes with the
 * client. Both stream classes take a reset flag: with it a message stands alone, so libdeflate
 * gets a first try in one call and zlib takes over when that fails; without it zlib's window
 * carries on from message to message. Results are views into the stream's one-shot array or the
 * buffers of the ZlibContext passed in, so a later call that uses the same storage overwrites
 * them.
 */
#include "proto/ws/websocket_compression.h"

#include <cstring>
#include <libdeflate.h>

namespace uWS {

ZlibContext::ZlibContext()
{
    decompressor = libdeflate_alloc_decompressor();
    compressor = libdeflate_alloc_compressor(6);
}

ZlibContext::~ZlibContext()
{
    libdeflate_free_decompressor(decompressor);
    libdeflate_free_compressor(compressor);
}

DeflationStream::DeflationStream(int window_bits, int memory_level)
{
    ready = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -window_bits, memory_level, Z_DEFAULT_STRATEGY) == Z_OK;
}

DeflationStream::~DeflationStream()
{
    if (ready)
        deflateEnd(&stream);
}

std::string_view DeflationStream::deflate(ZlibContext* context, std::string_view message, bool reset)
{
    // Output of up to 4096 bytes fits in one_shot; for more, libdeflate returns 0 and zlib
    // compresses the message from the start below.
    if (reset) {
        size_t n = libdeflate_deflate_compress(context->compressor, message.data(), message.size(), one_shot, 4096);
        if (n) {
            // The zero byte is the header of an empty stored block, whose remaining 00 00 ff ff
            // the receiver appends itself. The array has 4097 bytes, so this byte fits even when n
            // is 4096.
            one_shot[n] = 0;
            return std::string_view(one_shot, n + 1);
        }
    }
    context->dynamic_deflation_buffer.clear();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(message.data()));
    stream.avail_in = unsigned(message.size());
    int result;
    // A full output buffer means more may be pending, so it is appended and the call repeated. For
    // 20000 compressed bytes the first pass appends 16384 and the second leaves 3616 in the
    // buffer, joined after the loop.
    do {
        stream.next_out = reinterpret_cast<Bytef*>(context->deflation_buffer);
        stream.avail_out = sizeof context->deflation_buffer;
        result = ::deflate(&stream, Z_SYNC_FLUSH);
        if (result == Z_OK && stream.avail_out == 0)
            context->dynamic_deflation_buffer.append(context->deflation_buffer, sizeof context->deflation_buffer);
        else
            break;
    } while (true);
    if (reset)
        deflateReset(&stream);
    size_t used = sizeof context->deflation_buffer - stream.avail_out;
    // Z_SYNC_FLUSH ends the output with 00 00 ff ff, which the extension leaves off the wire:
    // 20000 bytes become 19996.
    if (context->dynamic_deflation_buffer.empty())
        return std::string_view(context->deflation_buffer, used >= 4 ? used - 4 : 0);
    context->dynamic_deflation_buffer.append(context->deflation_buffer, used);
    std::string_view all = context->dynamic_deflation_buffer;
    return all.substr(0, all.size() >= 4 ? all.size() - 4 : 0);
}

InflationStream::InflationStream(int window_bits)
{
    ready = inflateInit2(&stream, -window_bits) == Z_OK;
    if (!ready)
        inflateEnd(&stream);
}

InflationStream::~InflationStream()
{
    if (ready)
        inflateEnd(&stream);
}

std::optional<std::string_view> InflationStream::inflate(ZlibContext* context, char* data, size_t length, size_t limit, bool reset)
{
    if (!ready)
        return std::nullopt;
    if (reset) {
        char saved[9];
        std::memcpy(saved, data + length, 9);
        // The first four bytes restore the flush marker the sender removed. The other five are an
        // empty stored block marked final, which libdeflate needs because it decodes complete
        // streams.
        static const char tail[9] = { 0x00, 0x00, char(0xff), char(0xff), 0x01, 0x00, 0x00, char(0xff), char(0xff) };
        std::memcpy(data + length, tail, 9);
        size_t produced = 0;
        libdeflate_result result = libdeflate_deflate_decompress(context->decompressor, data, length + 9, one_shot, sizeof one_shot, &produced);
        // The bytes after the payload can be the start of the next frame, so they go back before
        // any return and before the zlib attempt.
        std::memcpy(data + length, saved, 9);
        if (result == LIBDEFLATE_SUCCESS) {
            if (produced > limit)
                return std::nullopt;
            return std::string_view(one_shot, produced);
        }
    }
    char saved[4];
    std::memcpy(saved, data + length, 4);
    static const char flush_tail[4] = { 0x00, 0x00, char(0xff), char(0xff) };
    std::memcpy(data + length, flush_tail, 4);
    context->dynamic_inflation_buffer.clear();
    stream.next_in = reinterpret_cast<Bytef*>(data);
    stream.avail_in = unsigned(length + 4);
    int result;
    while (true) {
        stream.next_out = reinterpret_cast<Bytef*>(context->inflation_buffer);
        stream.avail_out = sizeof context->inflation_buffer;
        result = ::inflate(&stream, Z_SYNC_FLUSH);
        // Z_OK with room left means the input is used up. This chunk stays in inflation_buffer and
        // is joined to earlier ones after the loop.
        if (result == Z_OK && stream.avail_out != 0)
            break;
        context->dynamic_inflation_buffer.append(context->inflation_buffer, sizeof context->inflation_buffer - stream.avail_out);
        if (stream.avail_out != 0)
            break;
        // The limit is checked after each full chunk, so a small message that expands hugely stops
        // growing at most 16384 bytes past it.
        if (result != Z_OK || context->dynamic_inflation_buffer.size() > limit)
            break;
    }
    if (reset)
        inflateReset(&stream);
    std::memcpy(data + length, saved, 4);
    // Z_BUF_ERROR is accepted because it also occurs when the output ends exactly with a chunk:
    // after 16384 bytes the next call finds no input left and makes no progress.
    if (result != Z_OK && result != Z_BUF_ERROR)
        return std::nullopt;
    size_t used = sizeof context->inflation_buffer - stream.avail_out;
    if (!context->dynamic_inflation_buffer.empty()) {
        if (stream.avail_out != 0 && result == Z_OK) {
            // The last chunk was not appended by the loop (it stopped before appending).
            context->dynamic_inflation_buffer.append(context->inflation_buffer, used);
        }
        if (context->dynamic_inflation_buffer.size() > limit)
            return std::nullopt;
        return std::string_view(context->dynamic_inflation_buffer);
    }
    if (used > limit)
        return std::nullopt;
    return std::string_view(context->inflation_buffer, used);
}

namespace {

// One token of an extensions offer: words by the sum of their bytes, numbers negative.
int next_token(std::string_view& offer)
{
    auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    while (!offer.empty() && !alnum(offer.front()))
        offer.remove_prefix(1);
    int value = 0;
    while (!offer.empty() && (alnum(offer.front()) || offer.front() == '-' || offer.front() == '_')) {
        char c = offer.front();
        if (c >= '0' && c <= '9') {
            // Digits build the number downwards: 15 goes from 0 to -1 to -15. The bounds keep the
            // multiplication far from int overflow on long runs of digits.
            if (value > -32768 && value < 32767)
                value = 10 * value - (c - '0');
        } else {
            value += (unsigned char)c;
        }
        offer.remove_prefix(1);
    }
    return value;
}

// Each value is the byte sum next_token() computes for the lower-case name. The client_ prefix
// sums to 734, so client_max_window_bits is 734 + 1614 = 2348.
enum Token {
    PERMESSAGE_DEFLATE = 1838,
    X_WEBKIT_DEFLATE_FRAME = 2149,
    NO_CONTEXT_TAKEOVER = 2049,
    MAX_WINDOW_BITS = 1614,
    CLIENT_MAX_WINDOW_BITS = 2348,
    SERVER_MAX_WINDOW_BITS = 2372,
    CLIENT_NO_CONTEXT_TAKEOVER = 2783,
    SERVER_NO_CONTEXT_TAKEOVER = 2807,
};

}  // namespace

// The first loop finds an extension name, the second reads its parameters up to the next extension
// name, so just the first known extension in the offer is answered.
NegotiatedCompression negotiateCompression(int compression, int inflation, std::string_view offer)
{
    bool per_message = false, webkit = false, server_no_takeover = false, client_no_takeover = false, no_takeover = false;
    int server_max = 0, client_max = 0, max_bits = 0;
    int* target = nullptr;
    int token;
    while ((token = next_token(offer))) {
        if (token == PERMESSAGE_DEFLATE || token == X_WEBKIT_DEFLATE_FRAME) {
            per_message = token == PERMESSAGE_DEFLATE;
            webkit = token == X_WEBKIT_DEFLATE_FRAME;
            break;
        }
    }
    while ((token = next_token(offer))) {
        if (token == PERMESSAGE_DEFLATE || token == X_WEBKIT_DEFLATE_FRAME)
            break;
        switch (token) {
        case NO_CONTEXT_TAKEOVER: no_takeover = true; break;
        // 1 marks a parameter given without a value; a number that follows replaces it through
        // target. With server_max_window_bits=10, server_max becomes 1 and then 10.
        case MAX_WINDOW_BITS: max_bits = 1; target = &max_bits; break;
        case SERVER_NO_CONTEXT_TAKEOVER: server_no_takeover = true; break;
        case CLIENT_NO_CONTEXT_TAKEOVER: client_no_takeover = true; break;
        case SERVER_MAX_WINDOW_BITS: server_max = 1; target = &server_max; break;
        case CLIENT_MAX_WINDOW_BITS: client_max = 1; target = &client_max; break;
        default:
            if (token < 0 && target)
                *target = -token;
        }
    }
    NegotiatedCompression result;
    auto refuse = [] { return NegotiatedCompression(); };
    if (webkit) {
        result.granted = true;
        result.answer = "x-webkit-deflate-frame";
        if (no_takeover && compression != 0)
            return refuse();
        if (max_bits && max_bits < compression) {
            if (max_bits == 8)
                return refuse();
            compression = max_bits;
        }
        if (inflation != 15) {
            if (inflation == 0)
                result.answer += "; no_context_takeover";
            else
                result.answer += "; max_window_bits=" + std::to_string(inflation);
        }
    } else if (per_message) {
        result.granted = true;
        result.answer = "permessage-deflate";
        if (client_no_takeover) {
            result.answer += "; client_no_context_takeover";
            inflation = 0;
        } else {
            // A bare client_max_window_bits left 1 here and sets no limit; a real value such as 12
            // lowers a wanted 15 to 12.
            if (client_max >= 2 && client_max < inflation)
                inflation = client_max;
            if (inflation >= 15) {
                inflation = 15;
            } else if (client_max && inflation) {
                // The answer may name this parameter just when the client offered it. Otherwise a
                // smaller window cannot be asked for, and the client is told to drop its context
                // instead.
                result.answer += "; client_max_window_bits=" + std::to_string(inflation);
            } else {
                result.answer += "; client_no_context_takeover";
                inflation = 0;
            }
        }
        if (!server_no_takeover && server_max) {
            if (server_max < compression)
                compression = server_max;
            if (compression == 8)
                compression = 9;
        }
        if (server_no_takeover)
            compression = 0;
        if (compression >= 15)
            compression = 15;
        else if (compression == 0)
            result.answer += "; server_no_context_takeover";
        else
            result.answer += "; server_max_window_bits=" + std::to_string(compression);
    } else {
        return refuse();
    }
    // Deflate windows run from 8 to 15 bits; 0 stays valid as the mark of the shared streams.
    if ((compression >= 1 && compression <= 7) || (inflation >= 1 && inflation <= 7))
        return refuse();
    result.compression_window = compression;
    result.inflation_window = inflation;
    return result;
}

}  // namespace uWS
