// libFuzzer target: the WebSocket frame reader over arbitrary bytes split into reads at
// fuzzer-chosen points, reassembling messages as the server does.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "proto/ws/websocket_frames.h"

namespace {

// Framing progress that outlives a single read: one instance is passed to every consume_frames
// call of an input, so a frame cut between two reads can be continued.
struct State {
    bool wantsHead = true;
    uint8_t spillLength = 0;
    int8_t opStack = -1;
    bool lastFin = true;
    char spill[13] = {};
    uint8_t opCode[2] = {};
    uint32_t remainingBytes = 0;
    uint8_t mask[4] = {};
    uint8_t maskOffset = 0;
    uint8_t compressionStatus = 1;
};

struct Handler {
    std::string message;
    std::string control;
    bool closed = false;
    uint64_t limit = 0;
    // Returns true exactly when it has set closed. Opcodes below 3 build the message; control
    // frames gather separately because they may arrive between a message's fragments.
    bool fragment(char* data, size_t length, uint32_t remaining, uint8_t opcode, bool fin)
    {
        if (opcode < 3) {
            // Checked before appending, so message never outgrows limit: with limit 65 and 60
            // bytes held, 6 more close the connection unappended.
            if (message.size() + length > limit) {
                closed = true;
                return true;
            }
            message.append(data, length);
            // A finished frame without fin keeps its bytes for the continuation frames.
            if (remaining == 0 && fin)
                message.clear();
        } else {
            control.append(data, length);
            if (remaining == 0 && fin) {
                if (opcode == 8) {
                    closed = true;
                    return true;
                }
                control.clear();
            }
        }
        return false;
    }
    void force_close(std::string_view) { closed = true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    size_t step = (data[0] % 32) + 1;
    State state;
    Handler handler;
    // Ranges from 1 to 16321 (1 + 255 * 64), never zero.
    handler.limit = 1 + data[1] * 64;
    for (size_t at = 2; at < size && !handler.closed; at += step) {
        size_t n = size - at < step ? size - at : step;
        // 16 bytes in front for held-back header bytes, as the loop's receive buffer keeps.
        std::vector<char> buffer(16 + n);
        // Copied because the input is const while the reader takes mutable bytes.
        std::memcpy(buffer.data() + 16, data + at, n);
        uWS::consume_frames(buffer.data() + 16, n, state, handler.limit, handler);
    }
    return 0;
}
