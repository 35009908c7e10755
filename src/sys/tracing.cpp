#include "sys/tracing.h"

#include "base/panic.h"
#include "sys/env_switches.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kiv::tracing {

namespace {

constexpr const char* subsystem_identifier = "com.kiv.kiv";
constexpr const char* category = "PointsOfInterest";

std::once_flag decision_once;
std::once_flag handle_once;
std::atomic<bool> was_requested{false};

// The platform's log-handle constructor. Linux has no os_log, so there is never a handle.
void* platform_log_create(const char* subsystem, const char* name)
{
    (void)subsystem;
    (void)name;
    return nullptr;
}

void create_log()
{
    void* handle = platform_log_create(subsystem_identifier, category);
    if (handle != nullptr)
        log_handle.store(handle, std::memory_order_seq_cst);
}

void init()
{
    bool want = dyld_root_path().has_value() || env_var::KIV_INSTRUMENTS();
    was_requested.store(want, std::memory_order_seq_cst);
    if (want && log_handle.load(std::memory_order_acquire) == nullptr)
        std::call_once(handle_once, create_log);
    on.store(want && log_handle.load(std::memory_order_acquire) != nullptr, std::memory_order_seq_cst);
}

} // namespace

std::optional<std::string_view> dyld_root_path()
{
    static const std::optional<std::string_view> cached = []() -> std::optional<std::string_view> {
        const char* value = std::getenv("DYLD_ROOT_PATH");
        if (value == nullptr)
            return std::nullopt;
        return std::string_view(value, std::strlen(value));
    }();
    return cached;
}

bool enabled()
{
    std::call_once(decision_once, init);
    if (!on.load(std::memory_order_acquire))
        return false;
    std::call_once(handle_once, create_log);
    if (log_handle.load(std::memory_order_acquire) == nullptr)
        panic_with_message("tracing is on but the platform log handle is missing");
    return true;
}

bool requested()
{
    std::call_once(decision_once, init);
    return was_requested.load(std::memory_order_acquire);
}

} // namespace kiv::tracing
