#pragma once
// `Kiv.serve`: the namespace function that hands its options to the script half of the server
// (internal:serve) together with the native binding of src/http.

namespace kiv::cli {

// Registers `Kiv.serve` and the server binding; at start-up, before the first global object.
void register_kiv_serve();

}  // namespace kiv::cli
