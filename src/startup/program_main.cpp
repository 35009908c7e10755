#include "startup/program_main.h"

#include "platform/kqueue.h"

#include "startup/crash_handler.h"
#include "startup/crash_report.h"
#include "startup/stdio_guard.h"
#include "startup/table_relocations.h"
#include "sys/argv.h"
#include "sys/global.h"
#include "sys/output.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace kiv {

namespace {

// The line `kiv --version` prints, made at compile time: the early answer below runs before the
// loader's pointers in the program's tables are all in place, and a character array holds none.
constexpr auto version_line = [] {
    std::array<char, crash_handler::product_version.size() + 1> line {};
    for (size_t i = 0; i < crash_handler::product_version.size(); ++i)
        line[i] = crash_handler::product_version[i];
    line.back() = '\n';
    return line;
}();

// `kiv --version` (or `-v`) needs nothing that start-up sets up, so the executable answers it from
// its pre-initialisation hook, which the loader calls before any constructor of the program or its
// libraries and before the program relocates its tables (src/startup/table_relocations.h): those
// steps (the constructors' processor probes each a trap to the hypervisor on a virtual machine)
// were most of the answer's time. Only where the command line would answer the same: a plain
// executable (no embedded application), not run as `node` or `kivx`, no KIV_OPTIONS words and no
// web-view host to serve; anything else goes the usual way. Reads no pointer of the tables.
bool answered_version_early(int argc, char** argv)
{
    if (argc != 2 || !argv[0] || !argv[1])
        return false;
    std::string_view argument = argv[1];
    if (argument != "--version" && argument != "-v")
        return false;
    std::string_view program = argv[0];
    if (program.ends_with("node") || program.ends_with("kivx"))
        return false;
    if (getenv("KIV_OPTIONS") || getenv("KIV_INTERNAL_WEBVIEW_HOST") || kiv_standalone_payload_present())
        return false;
    // As the usual path: the status is 0 whether or not the line could be written.
    for (size_t written = 0; written < version_line.size();) {
        ssize_t result = write(1, version_line.data() + written, version_line.size() - written);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            break;
        written += size_t(result);
    }
    return true;
}

void before_constructors(int argc, char** argv, char**)
{
    if (answered_version_early(argc, argv))
        _exit(0);
    kiv_relocate_tables();
}

__attribute__((section(".preinit_array"), used)) void (*before_constructors_hook)(int, char**, char**) = before_constructors;

}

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
