#pragma once
// The branch of an executable that carries an embedded application (a module graph written into it
// by `kiv build --compile`): its stored options are merged with the command line and its entry
// module runs; the user's own arguments all go to the application.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "sys/any_error.h"

namespace kiv::cli {

// What the payload reader of the executable hands over.
struct StandaloneModuleGraph {
    enum class Found : uint8_t { no, yes, damaged };

    std::vector<std::string> module_names; // paths under "/$kivfs/root/"
    uint32_t entry_point_id = 0;
    std::string exec_argv;                  // the stored option text; often empty
    uint32_t flags = 0;                     // bit 0 no .env, 1 no kivfig.toml, 2 no tsconfig.json, 3 no package.json
    AnyErrorCode error = 0;                 // for Found::damaged
    std::string damage;                     // for Found::damaged: what does not hold together
    void* payload = nullptr;                // the reader's own record of the embedded files

    static constexpr uint32_t no_dotenv = 1u << 0;
    static constexpr uint32_t no_kivfig = 1u << 1;
    static constexpr uint32_t no_tsconfig = 1u << 2;
    static constexpr uint32_t no_package_json = 1u << 3;

    // The reader of the executable's payload section, installed by the standalone-executable code.
    // Without one every executable counts as carrying no payload.
    using Reader = Found (*)(StandaloneModuleGraph& graph);
    static void set_reader(Reader reader);
    static Found from_executable(StandaloneModuleGraph& graph);
};

namespace Command {
struct Context;
}

// What is settled before the engine starts: the run context (options merged, passthrough set to the
// user's arguments) and the entry module's path.
struct StandaloneRun {
    Command::Context* context = nullptr;
    std::string entry_path;
};
std::expected<StandaloneRun, AnyErrorCode> prepare_standalone(StandaloneModuleGraph& graph);

// Runs the embedded application; returns an error code when it cannot start.
AnyErrorCode run_standalone(StandaloneModuleGraph& graph);

namespace standalone {
// Splits a stored option text into words: "--name=value" and "--name 'quoted value'" stay one
// word with their quotes; other words follow shell-like quoting.
std::vector<std::string> split_exec_argv(std::string_view text);
// The combined argument list once `run_standalone` built it; empty before.
const std::vector<std::string>& combined_arguments();
}

}
