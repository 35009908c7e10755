#pragma once
// Character frequencies of the text that stays when renamed names are taken out, and the two
// alphabets (first character, following characters) that minified names are spelled from.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

struct NameMinifier {
    static constexpr std::string_view default_head = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_$";
    static constexpr std::string_view default_tail = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_$";

    std::string head { default_head };
    std::string tail { default_tail };

    // The i-th name: head[i mod 54], then tail characters for the rest of i.
    void number_to_minified_name(std::string& out, uint64_t i) const;
    static std::string default_number_to_minified_name(uint64_t i);
};

struct CharFreq {
    std::array<int32_t, 64> counts {};

    // Adds `delta` to the counter of every name character of `text`.
    void scan(std::string_view text, int32_t delta);
    void include(const CharFreq& other);
    NameMinifier compile() const;
};

} // namespace kiv
