// The table of native web-view back ends, filled at start-up by the back ends that are built.

#include "webview/backend.h"

#include <atomic>

namespace kiv::webview {

namespace {

std::atomic<Backend* (*)()> instances[2] = {};

}  // namespace

void register_backend(BackendKind kind, Backend* (*instance)())
{
    instances[static_cast<unsigned>(kind) & 1].store(instance, std::memory_order_release);
}

Backend* backend_of(BackendKind kind)
{
    Backend* (*instance)() = instances[static_cast<unsigned>(kind) & 1].load(std::memory_order_acquire);
    return instance ? instance() : nullptr;
}

}  // namespace kiv::webview
