#pragma once
// Start-up registration of the native-addon loader: the per-global Node-API state (lazy value 96)
// and `process.dlopen` (lazy value 97), which the process object picks up when it is made.

namespace kiv::napi {

void register_addon_loader();

}  // namespace kiv::napi
