#include "startup/program_main.h"

#include "platform/kqueue.h"

#include "startup/crash_handler.h"
#include "startup/stdio_guard.h"
#include "sys/argv.h"
#include "sys/global.h"
#include "sys/output.h"

#include <csignal>

namespace kiv {

void program_main(int argc, char** argv, MainEntry entry)
{
    plat::kqueue_reserve_descriptors();
    program_argc = argc < 0 ? 0 : uint64_t(argc);
    program_argv = argv;
    // From here on a fatal signal or a panic ends in a crash report.
    crash_handler::init();
    // A write to a closed pipe, or beyond the file-size limit, fails with an error code instead.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    kiv_initialize_process();
    Output::init(1, 2);
    // The main thread's stack bounds are read on their first use (the virtual machine's set-up or
    // a parser), not here: finding them parses /proc/self/maps, which commands such as --version
    // never need.
    // KIV_FEATURE_FLAG_NO_ORPHANS enters the no-orphans mode here once the event loop provides it.
    entry();
    Global::exit(0);
}

}
