/*
 * Maps platform names to bits through three tables and folds the entries of one manifest list into
 * a single mask. Entries go one at a time to `apply`, which only records them, and `combine` then
 * settles which record wins. Apart from that, one override slot per kind can replace the running
 * platform's bit; the slots are plain shared state without a lock.
 */
#include "install/platform_filter.h"

namespace kiv::install {

namespace {

struct Name {
    std::string_view text;
    uint16_t bit;
};

// The values must stay in step with `platform_all_mask`: the os bits 2 to 256 add up to 0x1FE.
constexpr Name os_names[] = {
    {"aix", 2}, {"darwin", 4}, {"freebsd", 8}, {"linux", 16}, {"openbsd", 32}, {"sunos", 64}, {"win32", 128},
    {"android", 256},
};
constexpr Name cpu_names[] = {
    {"arm", 2}, {"arm64", 4}, {"ia32", 8}, {"mips", 16}, {"mipsel", 32}, {"ppc", 64}, {"ppc64", 128},
    {"s390", 256}, {"s390x", 512}, {"x32", 1024}, {"x64", 2048},
};
constexpr Name libc_names[] = {{"glibc", 2}, {"musl", 4}};

template <size_t N>
uint16_t find(const Name (&names)[N], std::string_view text)
{
    for (const Name& n : names) {
        if (n.text == text)
            return n.bit;
    }
    return 0;
}

} // namespace

uint16_t platform_all_mask(PlatformFilterKind kind)
{
    switch (kind) {
    case PlatformFilterKind::os: return 0x1FE;
    case PlatformFilterKind::cpu: return 0xFFE;
    case PlatformFilterKind::libc: return 0x6;
    }
    return 0;
}

uint16_t platform_bit(PlatformFilterKind kind, std::string_view name)
{
    switch (kind) {
    case PlatformFilterKind::os: return find(os_names, name);
    case PlatformFilterKind::cpu: return find(cpu_names, name);
    case PlatformFilterKind::libc: return find(libc_names, name);
    }
    return 0;
}

uint16_t current_platform_bit(PlatformFilterKind kind)
{
    switch (kind) {
    case PlatformFilterKind::os:
        return platform_bit(kind, "linux");
    case PlatformFilterKind::cpu:
#if defined(__x86_64__)
        return platform_bit(kind, "x64");
#elif defined(__aarch64__)
        return platform_bit(kind, "arm64");
#else
        return 0;
#endif
    case PlatformFilterKind::libc:
#if defined(__GLIBC__)
        return platform_bit(kind, "glibc");
#else
        return platform_bit(kind, "musl");
#endif
    }
    return 0;
}

namespace {
// 0xFFFF: not set, the running platform.
uint16_t install_override[3] = {0xFFFF, 0xFFFF, 0xFFFF};
}

void set_install_platforms(PlatformFilterKind kind, uint16_t mask) { install_override[static_cast<size_t>(kind)] = mask; }

uint16_t install_platforms(PlatformFilterKind kind)
{
    // 0xFFFF can mark an unset slot because no mask built from the tables exceeds 0xFFE; a mask of
    // 0 counts as set.
    const uint16_t set = install_override[static_cast<size_t>(kind)];
    return set == 0xFFFF ? current_platform_bit(kind) : set;
}

void NegatablePlatformSet::apply(std::string_view entry)
{
    if (entry.empty())
        return;
    if (entry == "any") {
        m_any = true;
        return;
    }
    if (entry == "none") {
        m_none = true;
        return;
    }
    const bool negated = entry[0] == '!';
    if (negated)
        entry.remove_prefix(1);
    const uint16_t bit = platform_bit(m_kind, entry);
    if (bit == 0) {
        // An unknown platform can never be the running one; negating it excludes nothing.
        if (!negated)
            m_none = true;
        return;
    }
    if (negated)
        m_removed |= bit;
    else
        m_added |= bit;
    // A known name cancels an earlier "any" or "none", so order counts: "any", "linux" gives 16,
    // but "linux", "any" gives every os.
    m_any = false;
    m_none = false;
}

uint16_t NegatablePlatformSet::combine() const
{
    const uint16_t all = platform_all_mask(m_kind);
    if (m_any)
        return all & ~m_removed;
    // Additions are tested first: "linux", "!linux" gives 16 & ~16 = 0, while "!win32" alone falls
    // through to 0x1FE & ~0x80 = 0x17E.
    if (m_added != 0)
        return m_added & ~m_removed;
    if (m_removed != 0)
        return all & ~m_removed;
    if (m_none)
        return 0;
    return all;
}

} // namespace kiv::install
