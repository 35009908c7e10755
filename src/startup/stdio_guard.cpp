#include "startup/stdio_guard.h"

#include "base/fmt.h"
#include "base/panic.h"
#include "startup/crash_report.h"
#include "sys/global.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <link.h>
#include <string>
#include <unistd.h>

// The payload section of a standalone executable: zero in the plain runtime; `kiv build --compile`
// writes the address of the payload block there.
__attribute__((section(".kiv"), used, aligned(8))) static volatile uint64_t kiv_standalone_section[1] = { 0 };

extern "C" {

void kiv_reopen_closed_stdio(int32_t* devnull, int32_t target)
{
    kiv::stdio_was_closed[target] = 1;
    if (*devnull == -1) {
        int fd;
        do {
            fd = open("/dev/null", O_RDWR | O_CLOEXEC, 0);
        } while (fd < 0 && errno == EINTR);
        *devnull = fd;
    }
    if (*devnull == target) {
        // The open took the lowest free descriptor, which is the closed one: it stays there.
        *devnull = -1;
        return;
    }
    int result;
    do {
        result = dup2(*devnull, target);
    } while (result < 0 && errno == EINTR);
    if (result != target)
        abort();
}

void kiv_initialize_process()
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    int32_t devnull = -1;
    bool saved_any_modes = false;
    for (int fd = 0; fd < 3; fd++) {
        if (isatty(fd)) {
            kiv::stdio_is_terminal[fd] = 1;
            int result;
            do {
                result = tcgetattr(fd, &kiv::stdio_saved_termios[fd]);
            } while (result != 0 && errno == EINTR);
            if (result == 0) {
                kiv::stdio_modes_saved[fd] = 1;
                saved_any_modes = true;
            }
        } else if (errno == EBADF) {
            kiv_reopen_closed_stdio(&devnull, fd);
        }
    }
    if (devnull >= 3)
        close(devnull);
    if (saved_any_modes) {
        struct sigaction action {};
        action.sa_handler = kiv_on_terminate_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }
    atexit(kiv::Global::run_exit_callbacks);
}

void kiv_on_terminate_signal(int signal)
{
    kiv_restore_stdio();
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void Kiv__panic(const char* message, uint64_t length)
{
    std::string_view bytes = message ? std::string_view(message, size_t(length)) : std::string_view();
    kiv::fmt::StringSink text;
    kiv::crash_handler::write_utf8_lossy(text, bytes);
    kiv::panic_with_message(text.text);
}

bool kiv_standalone_payload_present() { return kiv_standalone_section[0] != 0; }

// The compile writes the block's link-time address into the section's eight bytes (zero in the
// plain runtime); the block itself sits behind the extended data segment, moved with the load bias.
const void* Kiv__standaloneSection()
{
    uint64_t address = kiv_standalone_section[0];
    if (address == 0)
        return const_cast<const uint64_t*>(kiv_standalone_section);
    uintptr_t bias = 0;
    dl_iterate_phdr([](dl_phdr_info* info, size_t, void* data) -> int {
        *static_cast<uintptr_t*>(data) = info->dlpi_addr;
        return 1; // the first object is the executable
    }, &bias);
    return reinterpret_cast<const void*>(bias + address);
}

}
