#pragma once
// Test vectors written as hex text, read into bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::test_vectors {

inline std::vector<uint8_t> hex(std::string_view text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

}  // namespace kiv::test_vectors
