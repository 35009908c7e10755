#pragma once
// The workspace script runner (--filter, --workspaces) and the multi-script runner (--parallel,
// --sequential). Both end the process; a returned code is an error of the system.

#include "cli/options/command_context.h"
#include "sys/any_error.h"

namespace kiv::cli {

AnyErrorCode run_filtered_scripts(Command::Context& context);
AnyErrorCode run_script_list(Command::Context& context);

}
