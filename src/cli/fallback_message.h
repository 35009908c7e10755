#pragma once
// The record a failed development-server request carries in its HTML error page, as tagged bytes:
// each present field is a one-byte tag and its value, a zero byte ends the record, so a reader skips
// what it does not know. Integers are little-endian; a text is its u32 byte length and its UTF-8
// bytes; a text list is a u32 count and its texts. The page's template and base64 step are the
// server's.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv::cli {

struct FallbackMessage {
    // Two text lists, one after the other.
    struct TextListPair {
        std::vector<std::string> first;
        std::vector<std::string> second;
    };
    struct Routes {
        TextListPair first;
        uint32_t value = 0;
        TextListPair second;
    };
    // One logged problem; each field is written only when present.
    struct ProblemItem {
        std::optional<std::string> first_text;
        std::optional<std::string> second_text;
        std::optional<uint16_t> number;
        std::optional<uint8_t> flag;
    };
    struct Problems {
        uint16_t error_code = 0;
        std::string error_name;
        std::vector<ProblemItem> items;
        uint32_t error_count = 0;
        uint32_t warning_count = 0;
    };

    static constexpr uint8_t no_reason = 255;

    std::optional<std::string> message;
    std::optional<Routes> routes;
    uint8_t reason = no_reason;
    std::optional<Problems> problems;
    std::optional<std::string> context;

    // Appends the encoding. False, with `out` as it was, when a text or list is longer than a u32
    // length can say (it is never written with a cut length).
    bool encode(std::vector<uint8_t>& out) const;
    // The pair encoding of tag 2.
    static bool encode_routes(const TextListPair& pair, std::vector<uint8_t>& out);
};

}
