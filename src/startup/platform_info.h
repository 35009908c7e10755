#pragma once
// Two facts about the platform, computed once: the operating-system version text that the crash
// banner prints, and whether batched datagram calls may be used.

#include <string_view>

namespace kiv::platform_info {

// The kernel release on Linux (the stand-in for macOS's product version).
std::string_view os_version();

// The macOS 14 gate of the socket layer's batched send and receive. Linux always has sendmmsg and
// recvmmsg, so the gate is open here.
bool is_macos_14_or_later();

// The rule of the gate, for a version text: leading white space, "=" and "v" skipped, then the
// major number (the first run of digits) must be at least `major`; a major of more than 20 digits
// counts as large enough.
bool version_major_at_least(std::string_view text, unsigned major);

}
