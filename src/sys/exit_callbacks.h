#pragma once
// The two process-wide exit-callback lists (early and main) behind `Global::add_exit_callback`,
// `Global::add_early_exit_callback` and the exit hook `Global::run_exit_callbacks` (sys/global.h).

#include "sys/global.h"

#include <mutex>
#include <vector>

namespace kiv {

class ExitCallbackList {
public:
    // Appends unless already present.
    void add(Global::ExitCallback callback);
    // Moves the callbacks out, leaving the list empty.
    std::vector<Global::ExitCallback> take();

private:
    std::mutex m_lock;
    std::vector<Global::ExitCallback> m_callbacks;
};

}
