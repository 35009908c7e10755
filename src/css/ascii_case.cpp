/*
 * Folds A to Z by setting bit 0x20 and compares bytewise; `a` alone bounds the loop.
 */
#include "css/ascii_case.h"

namespace kiv::css {

static char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

bool equal_bytes_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    for (size_t i = 0; i < a.size(); i++) {
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}


}
