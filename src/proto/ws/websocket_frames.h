/*
 * Takes whatever bytes a read delivered and hands unmasked payload pieces to the handler, keeping
 * what is unfinished in the state for the next call. Work goes in a fixed order: held-back header
 * bytes are put in front, an open payload is continued, whole frames are read in a loop, and the
 * rest is saved. A true from fragment(), like a forced close, ends the call at once with no
 * further write to the state.
 */
#pragma once
// The WebSocket frame reader (RFC 6455, client frames): headers, masks, fragments and control frames
// across reads, with the protocol checks. Self-contained so that the socket code and the fuzz target
// share it. `State` carries the parser fields of uWS::WebSocketData; `Handler` has
// fragment(data, length, remaining, opcode, fin) -> true to stop, and force_close(reason).
// At least 13 writable bytes must precede `data` (held-back header bytes are put there).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace uWS {

// The key index goes on from offset, so a payload split over reads stays in step: after 6 bytes
// the next one uses mask[2].
inline void unmask_frame(char* data, size_t length, const uint8_t mask[4], uint8_t offset)
{
    for (size_t i = 0; i < length; ++i)
        data[i] = char(uint8_t(data[i]) ^ mask[(offset + i) & 3]);
}

template <typename State, typename Handler>
void consume_frames(char* data, size_t length, State& d, uint64_t max_payload, Handler& handler)
{
    if (d.spillLength) {
        data -= d.spillLength;
        length += d.spillLength;
        std::memcpy(data, d.spill, d.spillLength);
        d.spillLength = 0;
    }
    if (!d.wantsHead) {
        uint8_t opcode = d.opCode[d.opStack < 0 ? 0 : d.opStack];
        if (length < d.remainingBytes) {
            unmask_frame(data, length, d.mask, d.maskOffset);
            d.remainingBytes -= uint32_t(length);
            if (!handler.fragment(data, length, d.remainingBytes, opcode, d.lastFin))
                d.maskOffset = uint8_t((d.maskOffset + length) & 3);
            return;
        }
        size_t n = d.remainingBytes;
        unmask_frame(data, n, d.mask, d.maskOffset);
        d.remainingBytes = 0;
        if (handler.fragment(data, n, 0, opcode, d.lastFin))
            return;
        if (d.lastFin)
            d.opStack--;
        d.wantsHead = true;
        data += n;
        length -= n;
    }
    while (length >= 6) {
        uint8_t b0 = uint8_t(data[0]), b1 = uint8_t(data[1]);
        bool fin = b0 & 0x80;
        uint8_t opcode = b0 & 0x0f;
        if (b0 & 0x40) {
            if (d.compressionStatus == 1)
                d.compressionStatus = 2;
            else
                return handler.force_close({});
        }
        if (b0 & 0x30)
            return handler.force_close({});
        uint8_t short_length = b1 & 0x7f;
        if (opcode > 2 && ((opcode != 8 && opcode != 9 && opcode != 10) || !fin || short_length > 125))
            return handler.force_close({});
        size_t header = 6;
        uint64_t payload = short_length;
        if (short_length == 126) {
            if (length < 8)
                break;
            header = 8;
            payload = (uint64_t(uint8_t(data[2])) << 8) | uint8_t(data[3]);
        } else if (short_length == 127) {
            if (length < 14)
                break;
            header = 14;
            payload = 0;
            for (int i = 2; i < 10; ++i)
                payload = (payload << 8) | uint8_t(data[i]);
        }
        if (opcode != 0) {
            if (d.opStack == 1 || (opcode == 1 && !d.lastFin))
                return handler.force_close({});
            // A control frame may come between the fragments of a message, so its opcode goes into
            // a second slot. An unfinished text frame moves opStack from -1 to 0, a ping takes it
            // to 1 and back to 0, and the last continuation reads opCode[0] and returns it to -1.
            d.opCode[++d.opStack] = opcode;
        } else if (d.opStack == -1) {
            return handler.force_close({});
        }
        d.lastFin = fin;
        if (payload > max_payload)
            return handler.force_close("Received too big message");
        const uint8_t* key = reinterpret_cast<const uint8_t*>(data + header - 4);
        char* body = data + header;
        size_t available = length - header;
        uint8_t message_opcode = d.opCode[d.opStack];
        if (payload <= available) {
            unmask_frame(body, size_t(payload), key, 0);
            if (handler.fragment(body, size_t(payload), 0, message_opcode, fin))
                return;
            if (fin)
                d.opStack--;
            data = body + payload;
            length = available - size_t(payload);
            continue;
        }
        d.wantsHead = false;
        // With a payload of 1000 and 501 bytes of it here, 499 remain and maskOffset becomes 1.
        // All of this is stored before the handler runs, so its result needs no check.
        d.remainingBytes = uint32_t(payload - available);
        std::memcpy(d.mask, key, 4);
        unmask_frame(body, available, d.mask, 0);
        d.maskOffset = uint8_t(available & 3);
        handler.fragment(body, available, d.remainingBytes, message_opcode, fin);
        return;
    }
    if (length) {
        // At most 13 bytes are left, the size of spill: the loop ends below 6, and the breaks for
        // longer headers happen below 8 or 14.
        std::memcpy(d.spill, data, length);
        d.spillLength = uint8_t(length);
    }
}

}  // namespace uWS
