/*
 * Takes the version text from the platform layer, answers the batching gate with a constant, and
 * compares major versions by scanning digits.
 */
#include "startup/platform_info.h"

#include "platform/sysinfo.h"

namespace kiv::platform_info {

std::string_view os_version() { return plat::os_version(); }

bool is_macos_14_or_later() { return true; }

bool version_major_at_least(std::string_view text, unsigned major)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == '\t' || text[i] == '\n' || text[i] == '\v' || text[i] == '\f' || text[i] == '\r'
               || text[i] == ' ' || text[i] == '=' || text[i] == 'v'))
        i++;
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return false;
    size_t start = i;
    unsigned long long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Digits past the twentieth are only counted, as the count alone then decides. "v14.2"
        // stops at the dot with 14.
        if (i - start < 20)
            value = value * 10 + unsigned(text[i] - '0');
        i++;
    }
    if (i - start > 20)
        return true;
    return value >= major;
}

}
