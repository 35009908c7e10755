/*
 * Registers the factory of one hash test function under a fixed binding number, or does nothing in
 * a build without the engine.
 */
#include "cli/engine_services/testing_bindings.h"

#if KIV_HAVE_ENGINE
#include "console/xxhash3_for_testing.h"
#include "module/builtins/lazy_bindings.h"
#endif

namespace kiv::cli {

#if KIV_HAVE_ENGINE

namespace {
constexpr unsigned xxhash3_for_testing_binding = 100;
}

void install_testing_bindings() { builtins::register_lazy_binding(xxhash3_for_testing_binding, &console::create_xxhash3_for_testing); }

#else

void install_testing_bindings() { }

#endif

}
