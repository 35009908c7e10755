/*
 * Answers questions about the Linux host by asking the kernel or the C library anew on each call;
 * no result is cached between calls. The processor, memory and load functions read whole /proc
 * files through one helper and pick fields out of the text, while the rest wrap system and library
 * calls. Failure shows in the return value: an empty optional, a zero or fallback number, empty
 * strings, or an errno returned directly with the result in an out parameter. Some functions build
 * on others: available_parallelism falls back to online_processor_count, and home_directory to
 * current_user.
 */
#include "platform/host_facts.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <pwd.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

namespace kiv::plat {

namespace {

// A whole small /proc file; none when it cannot be opened.
std::optional<std::string> read_proc_file(const char* path)
{
    FILE* file = std::fopen(path, "re");
    if (!file)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    size_t got;
    // Reads until fread gives nothing, because /proc files usually report a size of 0 and cannot
    // be measured first.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

// The value in kB of a /proc/meminfo field, or none.
std::optional<uint64_t> meminfo_field(const std::string& text, const char* name)
{
    size_t at = 0;
    size_t name_length = std::strlen(name);
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        // The colon must follow the name directly, so a field whose name merely begins with the
        // wanted one does not match. strtoull then skips the padding and stops before " kB".
        if (text.compare(at, name_length, name) == 0 && at + name_length < text.size() && text[at + name_length] == ':')
            return std::strtoull(text.c_str() + at + name_length + 1, nullptr, 10);
        at = end + 1;
    }
    return std::nullopt;
}

std::string format_mac(const unsigned char* bytes, size_t length)
{
    // 17 characters and the terminator. An address shorter than six bytes keeps the zeros; of a
    // longer one the first six bytes are shown.
    char text[18] = "00:00:00:00:00:00";
    if (length >= 6)
        std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);
    return text;
}

unsigned prefix_of(const unsigned char* mask, size_t length)
{
    unsigned bits = 0;
    for (size_t i = 0; i < length; i++) {
        unsigned char byte = mask[i];
        while (byte & 0x80) {
            bits++;
            byte = static_cast<unsigned char>(byte << 1);
        }
        if (mask[i] != 0xff)
            break;
    }
    return bits;
}

}  // namespace

std::optional<std::vector<CpuRecord>> cpu_records()
{
    std::optional<std::string> stat = read_proc_file("/proc/stat");
    if (!stat)
        return std::nullopt;
    long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0)
        ticks = 100;
    // Turns clock ticks into milliseconds: at 100 ticks per second each tick is 10 ms, so 250
    // ticks become 2500.
    uint64_t multiplier = 1000 / static_cast<uint64_t>(ticks);
    std::vector<CpuRecord> records;
    std::vector<unsigned> numbers;
    size_t at = 0;
    while (at < stat->size()) {
        size_t end = stat->find('\n', at);
        if (end == std::string::npos)
            end = stat->size();
        const char* line = stat->c_str() + at;
        unsigned number;
        unsigned long long user, nice, sys, idle, iowait, irq;
        // The digit test skips the "cpu" line that sums all processors. iowait is parsed only to
        // reach irq, the field after it, and is not reported.
        if (std::strncmp(line, "cpu", 3) == 0 && line[3] >= '0' && line[3] <= '9'
            && std::sscanf(line, "cpu%u %llu %llu %llu %llu %llu %llu", &number, &user, &nice, &sys, &idle, &iowait, &irq) == 7) {
            CpuRecord record;
            record.user = user * multiplier;
            record.nice = nice * multiplier;
            record.sys = sys * multiplier;
            record.idle = idle * multiplier;
            record.irq = irq * multiplier;
            records.push_back(std::move(record));
            // Kept parallel to records: with a processor offline the numbers have gaps, so a
            // record's index need not be its processor number, which the cpufreq path below needs.
            numbers.push_back(number);
        }
        at = end + 1;
    }
    if (records.empty())
        return std::nullopt;
    // Models and speeds from /proc/cpuinfo in processor order; cpufreq's current frequency wins.
    std::vector<std::string> models;
    std::vector<uint64_t> speeds;
    if (std::optional<std::string> info = read_proc_file("/proc/cpuinfo")) {
        at = 0;
        while (at < info->size()) {
            size_t end = info->find('\n', at);
            if (end == std::string::npos)
                end = info->size();
            std::string line = info->substr(at, end - at);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                // Drops the tabs that pad the key before the colon, so "cpu MHz\t\t" compares
                // equal to "cpu MHz". The value starts two characters after the colon, past the
                // space.
                std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
                std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
                if (key == "model name")
                    models.push_back(value);
                else if (key == "cpu MHz")
                    speeds.push_back(static_cast<uint64_t>(std::strtod(value.c_str(), nullptr)));
            }
            at = end + 1;
        }
    }
    for (size_t i = 0; i < records.size(); i++) {
        // Models are matched by position. When there are fewer models than records the last one is
        // repeated, and with none at all the model is "unknown".
        records[i].model = i < models.size() ? models[i] : models.empty() ? "unknown" : models.back();
        char path[96];
        std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%u/cpufreq/scaling_cur_freq", numbers[i]);
        // cpufreq reports kHz, so 2400000 becomes 2400 MHz. With neither source the speed stays 0.
        if (std::optional<std::string> khz = read_proc_file(path))
            records[i].speed_mhz = std::strtoull(khz->c_str(), nullptr, 10) / 1000;
        else if (i < speeds.size())
            records[i].speed_mhz = speeds[i];
    }
    return records;
}

unsigned online_processor_count()
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

unsigned available_parallelism()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 means the calling thread. The call fails when the kernel's mask does not fit in
    // cpu_set_t; the online count then stands in.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    return online_processor_count();
}

uint64_t free_memory()
{
    std::optional<std::string> text = read_proc_file("/proc/meminfo");
    if (!text)
        return 0;
    std::optional<uint64_t> kilobytes = meminfo_field(*text, "MemAvailable");
    if (!kilobytes)
        kilobytes = meminfo_field(*text, "MemFree");
    return kilobytes ? *kilobytes * 1024 : 0;
}

uint64_t total_memory()
{
    std::optional<std::string> text = read_proc_file("/proc/meminfo");
    if (!text)
        return 0;
    std::optional<uint64_t> kilobytes = meminfo_field(*text, "MemTotal");
    return kilobytes ? *kilobytes * 1024 : 0;
}

void load_averages(double out[3])
{
    out[0] = out[1] = out[2] = 0;
    if (std::optional<std::string> text = read_proc_file("/proc/loadavg")) {
        // A partial parse may already have stored some values, so all three are zeroed again.
        if (std::sscanf(text->c_str(), "%lf %lf %lf", &out[0], &out[1], &out[2]) != 3)
            out[0] = out[1] = out[2] = 0;
    }
}

double uptime_seconds()
{
    struct timespec now;
    // CLOCK_BOOTTIME also counts time spent suspended, which CLOCK_MONOTONIC leaves out.
    if (clock_gettime(CLOCK_BOOTTIME, &now) == 0)
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    return 0;
}

HostNames host_names()
{
    struct utsname names;
    if (uname(&names) != 0)
        return {};
    // Filled by position, so this order must match the field order of HostNames.
    return { names.sysname, names.release, names.version, names.machine };
}

std::optional<std::string> host_name()
{
    char buffer[257] = {};
    // The call may fill at most 256 bytes, so the last byte of the buffer stays zero even if a
    // truncated name arrives without a terminator.
    if (gethostname(buffer, 256) != 0)
        return std::nullopt;
    return std::string(buffer, strnlen(buffer, 256));
}

int interface_addresses(std::vector<InterfaceAddress>& out)
{
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return errno;
    // Cleared only once the list is in hand, so a failure leaves the caller's vector as it was.
    out.clear();
    // getifaddrs gives one entry per address, so an interface with several addresses appears
    // several times under the same name.
    for (struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP) || !(entry->ifa_flags & IFF_RUNNING))
            continue;
        int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        InterfaceAddress address;
        address.name = entry->ifa_name;
        address.internal = entry->ifa_flags & IFF_LOOPBACK;
        // Large enough for either family, and reused for the netmask once the address has been
        // copied out.
        char text[INET6_ADDRSTRLEN] = {};
        if (family == AF_INET) {
            auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            address.address = text;
            if (entry->ifa_netmask) {
                auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
                inet_ntop(AF_INET, &mask->sin_addr, text, sizeof text);
                address.netmask = text;
                address.prefix_length = prefix_of(reinterpret_cast<const unsigned char*>(&mask->sin_addr), 4);
            }
        } else {
            auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
            address.address = text;
            address.ipv6 = true;
            address.scope_id = in6->sin6_scope_id;
            if (entry->ifa_netmask) {
                auto* mask = reinterpret_cast<const sockaddr_in6*>(entry->ifa_netmask);
                inet_ntop(AF_INET6, &mask->sin6_addr, text, sizeof text);
                address.netmask = text;
                address.prefix_length = prefix_of(reinterpret_cast<const unsigned char*>(&mask->sin6_addr), 16);
            }
        }
        address.mac = "00:00:00:00:00:00";
        // The link-layer address is the AF_PACKET entry of the same name.
        for (struct ifaddrs* link = list; link; link = link->ifa_next) {
            // Searches the whole list from its head, since the link-layer entry may stand before
            // or after this one. Without a match the zero address set above remains.
            if (link->ifa_addr && link->ifa_addr->sa_family == AF_PACKET && std::strcmp(link->ifa_name, entry->ifa_name) == 0) {
                auto* packet = reinterpret_cast<const sockaddr_ll*>(link->ifa_addr);
                address.mac = format_mac(packet->sll_addr, packet->sll_halen);
                break;
            }
        }
        out.push_back(std::move(address));
    }
    // The records hold their own copies of the strings, so nothing points into the list any more.
    freeifaddrs(list);
    return 0;
}

int current_user(UserRecord& out)
{
    std::vector<char> buffer(1024);
    struct passwd entry;
    struct passwd* found = nullptr;
    for (;;) {
        int failure = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
        if (failure == EINTR)
            continue;
        // The buffer doubles from 1 KiB up to 1 MiB; ERANGE at that size is returned to the
        // caller.
        if (failure == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (failure)
            return failure;
        break;
    }
    // getpwuid_r reports a missing user as success with a null result, so this needs its own
    // check.
    if (!found)
        return ENOENT;
    out.uid = entry.pw_uid;
    out.gid = entry.pw_gid;
    // The entry's strings point into buffer, so they are copied before it goes out of scope.
    out.username = entry.pw_name ? entry.pw_name : "";
    out.homedir = entry.pw_dir ? entry.pw_dir : "";
    out.shell = entry.pw_shell ? entry.pw_shell : "";
    return 0;
}

int home_directory(std::string& out)
{
    if (const char* home = std::getenv("HOME"); home && *home) {
        out = home;
        return 0;
    }
    UserRecord user;
    if (int failure = current_user(user))
        return failure;
    out = user.homedir;
    return 0;
}

int process_priority(int pid, int& out)
{
    // -1 is also a valid priority, so only errno, cleared beforehand, tells it from a failure.
    errno = 0;
    int priority = getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
    if (priority == -1 && errno)
        return errno;
    out = priority;
    return 0;
}

int set_process_priority(int pid, int priority)
{
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(pid), priority) != 0)
        return errno;
    return 0;
}

std::vector<ResourceLimit> resource_limits()
{
    // The row order is the order of the result. The names are string literals, so the pointers in
    // the returned records stay valid.
    static constexpr struct {
        const char* name;
        int resource;
    } rows[] = {
        {"core_file_size_blocks", RLIMIT_CORE},
        {"data_seg_size_kbytes", RLIMIT_DATA},
        {"file_size_blocks", RLIMIT_FSIZE},
        {"max_locked_memory_bytes", RLIMIT_MEMLOCK},
        {"max_memory_size_kbytes", RLIMIT_RSS},
        {"open_files", RLIMIT_NOFILE},
        {"stack_size_bytes", RLIMIT_STACK},
        {"cpu_time_seconds", RLIMIT_CPU},
        {"max_user_processes", RLIMIT_NPROC},
        {"virtual_memory_kbytes", RLIMIT_AS},
    };
    std::vector<ResourceLimit> limits;
    for (const auto& row : rows) {
        struct rlimit limit;
        if (getrlimit(row.resource, &limit) != 0)
            continue;
        ResourceLimit record { row.name, std::nullopt, std::nullopt };
        if (limit.rlim_cur != RLIM_INFINITY)
            record.soft = static_cast<uint64_t>(limit.rlim_cur);
        if (limit.rlim_max != RLIM_INFINITY)
            record.hard = static_cast<uint64_t>(limit.rlim_max);
        limits.push_back(record);
    }
    return limits;
}

std::string c_library_runtime_version()
{
#if defined(__GLIBC__)
    // Asks the library loaded now, which may be newer than the one whose headers fixed the build
    // version below.
    return gnu_get_libc_version();
#else
    return {};
#endif
}

std::string c_library_build_version()
{
#if defined(__GLIBC__)
    // The macros are fixed at compile time: 2 and 36 give "2.36".
    return std::to_string(__GLIBC__) + "." + std::to_string(__GLIBC_MINOR__);
#else
    return {};
#endif
}

}  // namespace kiv::plat
