#include "console/system_entry_points.h"

#include <csignal>
#include <span>

#include <bmalloc/bmalloc.h>
#include <wtf/DateMath.h>
#include <wtf/NumberOfCores.h>
#include <wtf/dtoa.h>

namespace kiv {

double WTF__parseDouble(const uint8_t* bytes, size_t length, size_t* consumed)
{
    *consumed = 0;
    size_t start = 0;
    if (length > 0 && (bytes[0] == '+' || bytes[0] == '-'))
        start = 1;
    // Only a digit or a point may follow the sign: the words Infinity and NaN are no numbers here.
    if (start >= length || !((bytes[start] >= '0' && bytes[start] <= '9') || bytes[start] == '.'))
        return 0.0;
    // The parser takes "-" itself but not "+".
    const size_t from = bytes[0] == '+' ? 1 : 0;
    size_t parsed = 0;
    double value = WTF::parseDouble(std::span<const LChar>(bytes + from, length - from), parsed);
    if (parsed == 0)
        return 0.0;
    *consumed = parsed + from;
    return value;
}

double WTF__parseES5Date(const uint8_t* bytes, size_t length)
{
    bool local_time = false;
    return WTF::parseES5Date(std::span<const LChar>(bytes, length), local_time);
}

int32_t WTF__numberOfProcessorCores()
{
    // The library caches its own answer; two first callers store the same value.
    return WTF::numberOfProcessorCores();
}

int32_t PosixSpawnAttr__resetSignals(posix_spawnattr_t* attributes)
{
    sigset_t signals;
    sigfillset(&signals);
    if (posix_spawnattr_setsigdefault(attributes, &signals) != 0)
        return 1;
    sigemptyset(&signals);
    return posix_spawnattr_setsigmask(attributes, &signals) != 0 ? 1 : 0;
}

void EngineAllocator__flushThreadCache() { bmalloc::api::scavengeThisThread(); }

}
