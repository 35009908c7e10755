#include "cli/command_env.h"

namespace kiv::cli {

EnvLoadRequest env_request(const Command::Context& context, bool test_runner)
{
    EnvLoadRequest request;
    request.handling = EnvHandling::load;
    request.test_runner = test_runner;
    request.env_files = context.args.env_files;
    request.skip_standard_files = context.args.disable_default_env_files;
    return request;
}

AnyErrorCode load_command_env(const Command::Context& context, bool test_runner)
{
    EnvLoader& loader = EnvLoader::process();
    // The runtime's log stays at the warn level unless the configuration lowers it, and at that
    // level the loader says nothing.
    int32_t level = context.args.log_level;
    loader.quiet = !(level == 4 || level == 5);
    return loader.load_for_command(env_request(context, test_runner));
}

} // namespace kiv::cli
