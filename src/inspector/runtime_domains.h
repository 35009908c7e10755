#pragma once
// The runtime's own inspector domains: LifecycleReporter (the module graph, keeping the process
// from exiting), TestReporter, KivFrontendDevServer and HTTPServer (its servers' listen and close
// events). Registered once per process, by the first front end. Engine-facing.

namespace kiv::inspector {

class InspectorController;

void register_runtime_domains(InspectorController& controller);

}  // namespace kiv::inspector
