#pragma once
// The "os", "cpu" and "libc" lists of a manifest ("darwin", "!win32", "x64", "any", "none") as bit
// masks: one bit per known name. A set takes the entries of one list one at a time; `combine`
// gives the mask the installer compares with the running platform. The masks are stored in
// lockfiles, so the bit values are a file format.

#include <cstdint>
#include <string_view>

namespace kiv::install {

enum class PlatformFilterKind : uint8_t { os, cpu, libc };

class NegatablePlatformSet {
public:
    explicit NegatablePlatformSet(PlatformFilterKind kind) : m_kind(kind) {}

    void apply(std::string_view entry);
    uint16_t combine() const;

    PlatformFilterKind kind() const { return m_kind; }

private:
    PlatformFilterKind m_kind;
    uint16_t m_added = 0;
    uint16_t m_removed = 0;
    bool m_any = false;
    bool m_none = false;
};

// Every name of a kind: 0x1FE for operating systems, 0xFFE for processors, 0x6 for C libraries.
uint16_t platform_all_mask(PlatformFilterKind kind);
// The bit of one name, 0 for an unknown one.
uint16_t platform_bit(PlatformFilterKind kind, std::string_view name);
// The bit of the platform this executable runs on.
uint16_t current_platform_bit(PlatformFilterKind kind);
// The platforms an install takes packages for: the running one, unless `--os` or `--cpu` named
// others (set before the install starts).
void set_install_platforms(PlatformFilterKind kind, uint16_t mask);
uint16_t install_platforms(PlatformFilterKind kind);
// Whether a combined mask admits a platform the install is for; a package that names no platform
// is for all of them, also when the install is for none.
inline bool platform_admits(PlatformFilterKind kind, uint16_t mask)
{
    return mask == platform_all_mask(kind) || (mask & install_platforms(kind)) != 0;
}

} // namespace kiv::install
