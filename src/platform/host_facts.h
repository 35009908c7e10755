#pragma once
// Facts about the host for node:os, read the way libuv reads them on Linux: processors from
// /proc/stat, /proc/cpuinfo and cpufreq; memory from /proc/meminfo; load averages, uptime,
// uname, host name, network interfaces (getifaddrs, with the link-layer addresses of AF_PACKET
// entries), the password database and process priorities. Each call reads afresh; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv::plat {

struct CpuRecord {
    std::string model;
    uint64_t speed_mhz = 0;
    // Milliseconds spent in each mode since boot.
    uint64_t user = 0, nice = 0, sys = 0, idle = 0, irq = 0;
};
// One record per processor line of /proc/stat; none when it cannot be read.
std::optional<std::vector<CpuRecord>> cpu_records();

// Processors online (at least 1) and those this process may run on (its affinity mask, at least 1).
unsigned online_processor_count();
unsigned available_parallelism();

// Bytes; 0 when /proc/meminfo cannot be read. Free memory is MemAvailable (MemFree on old kernels).
uint64_t free_memory();
uint64_t total_memory();

// The 1, 5 and 15 minute load averages; zeros on failure.
void load_averages(double out[3]);
// Seconds since boot, with their fraction; 0 on failure.
double uptime_seconds();

struct HostNames {
    std::string sysname, release, version, machine;
};
// uname's fields; empty ones on failure.
HostNames host_names();
// gethostname; none on failure.
std::optional<std::string> host_name();

struct InterfaceAddress {
    std::string name;
    std::string address;
    std::string netmask;
    bool ipv6 = false;
    std::string mac;  // "00:00:00:00:00:00" when the interface has no link-layer address
    bool internal = false;
    unsigned prefix_length = 0;
    uint32_t scope_id = 0;
};
// The IPv4 and IPv6 addresses of every interface that is up, in getifaddrs order; an errno on
// failure.
int interface_addresses(std::vector<InterfaceAddress>& out);

struct UserRecord {
    uint32_t uid = 0, gid = 0;
    std::string username, homedir, shell;
};
// The password-database entry of the effective user; an errno (ENOENT when there is none).
int current_user(UserRecord& out);
// $HOME when set and not empty, else the password database's; an errno on failure.
int home_directory(std::string& out);

// getpriority/setpriority for PRIO_PROCESS; an errno on failure.
int process_priority(int pid, int& out);
int set_process_priority(int pid, int priority);

// One getrlimit record under the name a diagnostic report gives it ("open_files"); a limit without
// a value (RLIM_INFINITY) is none.
struct ResourceLimit {
    const char* name;
    std::optional<uint64_t> soft, hard;
};
// The limits of this process in the report's order; those getrlimit refuses are left out.
std::vector<ResourceLimit> resource_limits();

// The C library's version at run time and at build time ("2.36"); empty when it is not glibc.
std::string c_library_runtime_version();
std::string c_library_build_version();

}  // namespace kiv::plat
