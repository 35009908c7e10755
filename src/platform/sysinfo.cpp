/*
 * Answers questions about the machine, this process and its executable from system calls, /proc
 * and the dynamic loader. Facts fixed for the life of the process are computed on first use and
 * handed out as views of static storage, while memory figures are read afresh on each call.
 * Looking up a code address takes two steps: a snapshot walks the program headers and publishes
 * the executable ranges, and later lookups only read those arrays, so before the first snapshot no
 * address is found.
 */
#include "platform/sysinfo.h"
#include "base/cpu_features.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace kiv::plat {

namespace {

// Run-time addresses of one executable segment; `end` is the first byte past it.
struct TextRange {
    uint64_t start;
    uint64_t end;
};

constexpr size_t max_text_ranges = 8;
TextRange text_ranges[max_text_ranges];
uint64_t image_base = 0;
// Stored last by the snapshot with release order, so a reader that loads it with acquire sees the
// ranges and `image_base` written before it.
std::atomic<size_t> text_range_count { 0 };

int collect_main_image(struct dl_phdr_info* info, size_t, void* data)
{
    // The first entry is the program itself.
    auto* ranges = static_cast<size_t*>(data);
    uint64_t lowest = UINT64_MAX;
    for (int i = 0; i < info->dlpi_phnum; i++)
        if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest)
            lowest = info->dlpi_phdr[i].p_vaddr;
    // Program headers hold link-time addresses and dlpi_addr is the shift applied at load. A
    // program linked at 0x400000 and not moved gets 0 + 0x400000; a position-independent one whose
    // lowest segment is 0 gets the shift itself.
    image_base = info->dlpi_addr + (lowest == UINT64_MAX ? 0 : lowest);
    for (int i = 0; i < info->dlpi_phnum && *ranges < max_text_ranges; i++) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || !(header.p_flags & PF_X))
            continue;
        uint64_t start = info->dlpi_addr + header.p_vaddr;
        text_ranges[(*ranges)++] = { start, start + header.p_memsz };
    }
    // A nonzero return ends dl_iterate_phdr, which keeps shared libraries out of the ranges.
    return 1;
}

}

std::string_view os_version()
{
    static char release[sizeof(utsname::release)];
    static std::once_flag once;
    // `release` is static and so starts zeroed: when uname fails it stays an empty string.
    std::call_once(once, [] {
        struct utsname name;
        if (uname(&name) == 0)
            std::memcpy(release, name.release, sizeof release);
        release[sizeof release - 1] = 0;
    });
    return std::string_view(release, strnlen(release, sizeof release));
}

const CpuFeature* cpu_features()
{
    static CpuFeature features[cpu_feature_count];
    static std::once_flag once;
    std::call_once(once, [] {
        features[0] = { "sse4.2", cpu::has(cpu::sse42) };
        features[1] = { "avx2", cpu::has(cpu::avx2) };
        features[2] = { "avx512f", cpu::has(cpu::avx512f) };
        features[3] = { "aes", cpu::has(cpu::aes) };
        features[4] = { "pclmul", cpu::has(cpu::pclmul) };
    });
    return features;
}

uint64_t process_physical_footprint()
{
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (n <= 0)
        return 0;
    buffer[n] = 0;
    uint64_t total = 0;
    bool found = false;
    // The kernel prints these lines in kB, as in "RssAnon:     2048 kB"; strtoull skips the blanks
    // and stops at the unit, giving 2048 * 1024 = 2097152 bytes. A missing line adds nothing.
    for (const char* key : { "RssAnon:", "RssShmem:" }) {
        const char* at = std::strstr(buffer, key);
        if (!at)
            continue;
        found = true;
        total += std::strtoull(at + std::strlen(key), nullptr, 10) * 1024;
    }
    return found ? total : 0;
}

ResidentMemory resident_memory()
{
    ResidentMemory memory { 0, 0 };
    int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[256];
        ssize_t n = read(fd, buffer, sizeof buffer - 1);
        close(fd);
        if (n > 0) {
            buffer[n] = 0;
            char* rest = nullptr;
            // The first number, the total size, is parsed only to move `rest` to the second, the
            // resident pages: "5000 1200 ..." with 4096-byte pages gives 1200 * 4096 = 4915200.
            std::strtoull(buffer, &rest, 10);
            memory.current = std::strtoull(rest, nullptr, 10) * uint64_t(sysconf(_SC_PAGESIZE));
        }
    }
    struct rusage usage {};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        memory.peak = uint64_t(usage.ru_maxrss) * 1024;
    return memory;
}

void snapshot_loaded_images()
{
    size_t ranges = 0;
    dl_iterate_phdr(collect_main_image, &ranges);
    text_range_count.store(ranges, std::memory_order_release);
}

std::optional<uint64_t> main_image_text_offset(uint64_t address)
{
    // Takes no lock and makes no call into the loader, only reading what the snapshot published.
    size_t count = text_range_count.load(std::memory_order_acquire);
    for (size_t i = 0; i < count; i++) {
        if (address >= text_ranges[i].start && address < text_ranges[i].end) {
            // With a base of 0x555555554000, address 0x555555555234 gives 0x1234, the same value
            // on each run wherever the program was loaded.
            uint64_t offset = address - image_base;
            if (offset < (uint64_t(1) << 31))
                return offset;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool is_pseudo_terminal_master(int fd)
{
    unsigned int number = 0;
    // Only a master has a pseudo-terminal number to report, so the success of the request is the
    // answer and the number is dropped.
    return ioctl(fd, TIOCGPTN, &number) == 0;
}

bool is_executable_file(const char* path)
{
    struct stat st {};
    // Directories also carry execute bits, where they mean search permission, so the file type
    // must be checked first.
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // AT_EACCESS makes the check use the effective ids, as exec does; without it the real ids
    // would count.
    return faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) == 0;
}

std::optional<std::string_view> executable_path()
{
    static char path[4096];
    static ssize_t length = -1;
    static std::once_flag once;
    std::call_once(once, [] {
        // readlink writes no terminating NUL, so one byte is kept back for it.
        ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n <= 0)
            return;
        std::string_view view(path, size_t(n));
        // A rebuilt or upgraded binary still runs from the deleted file.
        if (view.ends_with(" (deleted)"))
            n -= ssize_t(std::strlen(" (deleted)"));
        path[n] = 0;
        length = n;
    });
    if (length < 0)
        return std::nullopt;
    return std::string_view(path, size_t(length));
}

namespace {

struct BuildId {
    char bytes[64];
    size_t size = 0;
};

int find_build_id(struct dl_phdr_info* info, size_t, void* data)
{
    // The first entry is the program itself.
    auto* id = static_cast<BuildId*>(data);
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_NOTE)
            continue;
        // Notes are read from the program's mapped memory, so the executable file need not be
        // opened.
        const char* at = reinterpret_cast<const char*>(info->dlpi_addr + header.p_vaddr);
        const char* end = at + header.p_memsz;
        while (size_t(end - at) >= sizeof(ElfW(Nhdr))) {
            ElfW(Nhdr) note;
            std::memcpy(&note, at, sizeof note);
            size_t name_at = sizeof note;
            // Name and descriptor are each padded to 4 bytes. With a 12-byte header, a 4-byte name
            // and a 20-byte id, the descriptor starts at 16 and the next note at 36.
            size_t desc_at = name_at + ((note.n_namesz + 3) & ~size_t(3));
            size_t next = desc_at + ((note.n_descsz + 3) & ~size_t(3));
            if (next > size_t(end - at))
                break;
            // The name size of 4 counts the NUL of "GNU", which memcmp compares too. An id larger
            // than `bytes` is passed over, not cut.
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(at + name_at, "GNU", 4) == 0
                && note.n_descsz <= sizeof id->bytes) {
                std::memcpy(id->bytes, at + desc_at, note.n_descsz);
                id->size = note.n_descsz;
                return 1;
            }
            at += next;
        }
    }
    return 1;
}

}

std::string_view executable_build_id()
{
    static const BuildId id = [] {
        BuildId found;
        dl_iterate_phdr(find_build_id, &found);
        return found;
    }();
    return std::string_view(id.bytes, id.size);
}

}
