#pragma once
// The namespace members that are small utilities over helpers of other layers (collection, clocks,
// HTML and terminal text, byte joining, heap snapshots, memory maps, the editor launcher, SHA-512/256)
// and the members whose subsystem this runtime does not have, which say so when used.

namespace kiv::cli {

// Registers them; at start-up, before the first global object.
void register_kiv_utilities();

// `Kiv.Glob`; registered by register_kiv_utilities.
void register_kiv_glob();

// `Kiv.Archive`; registered by register_kiv_utilities.
void register_kiv_archive();

// `Kiv.FileSystemRouter`; registered by register_kiv_utilities.
void register_kiv_router();

// The testing module's natives of this layer (testing_hooks.cpp); registered by register_kiv_utilities.
void register_testing_hooks();
// The .env parser that process.loadEnvFile reaches through `@lazy(env_file_parser)`.
void register_env_file_parser();

}  // namespace kiv::cli
