#pragma once
// The vendor-prefix set of a property, a selector or an at-rule: one bit per prefix, none included,
// so a set can say "printed plain and with -webkit-" at once.

#include <cstdint>

namespace kiv::css {

enum class VendorPrefix : uint8_t {
    empty = 0,
    none = 1,
    webkit = 2,
    moz = 4,
    ms = 8,
    o = 16,
    all = 31,
};

constexpr VendorPrefix operator|(VendorPrefix a, VendorPrefix b) { return VendorPrefix(uint8_t(a) | uint8_t(b)); }
constexpr VendorPrefix operator&(VendorPrefix a, VendorPrefix b) { return VendorPrefix(uint8_t(a) & uint8_t(b)); }
constexpr VendorPrefix without(VendorPrefix set, VendorPrefix bits) { return VendorPrefix(uint8_t(set) & ~uint8_t(bits)); }
constexpr bool contains(VendorPrefix set, VendorPrefix bits) { return (uint8_t(set) & uint8_t(bits)) != 0; }

// "-webkit-", "-moz-", "-ms-" or "-o-" for a set of exactly one of them; "" otherwise.
constexpr const char* vendor_prefix_text(VendorPrefix set)
{
    switch (set) {
    case VendorPrefix::webkit: return "-webkit-";
    case VendorPrefix::moz: return "-moz-";
    case VendorPrefix::ms: return "-ms-";
    case VendorPrefix::o: return "-o-";
    default: return "";
    }
}

}
