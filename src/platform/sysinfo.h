#pragma once
// System facts behind the Darwin calls the crash report and the process helpers were written
// against (sysctlbyname, task_info, the dynamic loader's image list, _NSGetExecutablePath),
// answered from uname, cpuid, /proc and dl_iterate_phdr.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv::plat {

// Stands in for "kern.osproductversion": the kernel release from uname ("6.1.0-18-amd64"); empty
// when uname fails. Computed once.
std::string_view os_version();
// The word the crash banner prints before the version.
inline constexpr std::string_view os_name = "Linux Kernel";

// CPU features of the crash banner's "CPU:" line, in the order they are printed.
struct CpuFeature {
    std::string_view name;
    bool present;
};
inline constexpr size_t cpu_feature_count = 5;
// sse4.2, avx2, avx512f, aes, pclmul (the ARM features of the original list are absent on x86_64).
const CpuFeature* cpu_features();

// Stands in for task_info's physical footprint: RssAnon + RssShmem of /proc/self/status in bytes,
// 0 on failure.
uint64_t process_physical_footprint();

// Resident memory in bytes: now (from /proc/self/statm) and at its peak (ru_maxrss, which Linux
// gives in KiB). 0 for a figure that cannot be read.
struct ResidentMemory {
    uint64_t current;
    uint64_t peak;
};
ResidentMemory resident_memory();

// The loaded-image list, snapshot taken at start-up (and after each dlopen the runtime does), since
// dl_iterate_phdr takes the loader lock and must not run in a signal handler.
void snapshot_loaded_images();
// The offset of `address` from the start of the program's own image when it lies in one of the
// program's executable segments and the offset is below 2^31; none otherwise (shared libraries).
std::optional<uint64_t> main_image_text_offset(uint64_t address);

// Stands in for ioctl(TIOCPTYGNAME): whether `fd` is the master side of a pseudo-terminal, which
// cannot be reopened by name.
bool is_pseudo_terminal_master(int fd);

// Stands in for open(O_EXEC): true when the path names a file this process may execute (a regular
// file with execute permission for the effective ids).
bool is_executable_file(const char* path);

// The running executable's path from /proc/self/exe, without a trailing " (deleted)". Computed once;
// none when it cannot be read.
std::optional<std::string_view> executable_path();

// The GNU build id of the running executable (the linker's hash of its contents); empty when the
// program carries none. Computed once.
std::string_view executable_build_id();

}
