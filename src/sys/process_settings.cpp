/*
 * Holds two optional process-wide strings, each guarded by its own mutex and handed out as a copy,
 * so readers keep no reference into shared state.
 */
#include "sys/process_settings.h"

namespace kiv::process_settings {

namespace {
std::mutex user_agent_lock;
std::optional<std::string> user_agent;
std::mutex title_lock;
std::optional<std::string> title;
}

bool set_default_user_agent(std::string_view value)
{
    std::lock_guard guard(user_agent_lock);
    // The first value wins, even an empty one; testing and storing under one lock lets a single
    // racing caller succeed.
    if (user_agent)
        return false;
    user_agent.emplace(value);
    return true;
}

std::optional<std::string> default_user_agent()
{
    std::lock_guard guard(user_agent_lock);
    return user_agent;
}

void set_process_title(std::string_view value)
{
    std::lock_guard guard(title_lock);
    title.emplace(value);
}

std::optional<std::string> process_title()
{
    std::lock_guard guard(title_lock);
    return title;
}

}
