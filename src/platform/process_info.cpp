/*
 * Answers process queries by reading /proc, and sets this process's own title and subreaper flag.
 * Single-process lookups go through proc_pidinfo_bsd, which loads the stat file with
 * read_small_file and lets parse_stat cut it up in place; the identity and parent lookups are thin
 * layers over it. Child listing picks between the kernel's per-thread children files and a scan
 * that compares the parent of each process. Listings are not atomic: processes may start or exit
 * while a directory is being read.
 */
#include "platform/process_info.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace kiv::plat {
namespace {

// Reads a small /proc file into `buffer` (NUL-terminated). Bytes read, or -1 with errno.
ssize_t read_small_file(const char* path, char* buffer, size_t size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t total = 0;
    // One byte stays reserved for the terminator, so a 1024-byte buffer takes at most 1023 bytes,
    // and longer content is cut without an error.
    while (total + 1 < size) {
        ssize_t n = read(fd, buffer + total, size - 1 - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            // close may overwrite errno, and the caller needs the reason the read failed.
            int saved = errno;
            close(fd);
            errno = saved;
            return -1;
        }
        if (n == 0) break;
        total += static_cast<size_t>(n);
    }
    close(fd);
    buffer[total] = 0;
    return static_cast<ssize_t>(total);
}

// Accepts only all-digit names, which tells process directories from other /proc entries such as
// "self"; an empty string fails the first test.
bool parse_pid(const char* text, pid_t& pid) {
    if (*text < '0' || *text > '9') return false;
    long value = 0;
    for (; *text; text++) {
        if (*text < '0' || *text > '9') return false;
        value = value * 10 + (*text - '0');
        // Tested after each digit, so 2147483648 is refused before the cast could change its
        // value.
        if (value > 0x7fffffff) return false;
    }
    pid = static_cast<pid_t>(value);
    return true;
}

// Parses /proc/<pid>/stat. The command name may hold spaces and parentheses, so the fields start
// after the last ')'.
bool parse_stat(pid_t pid, char* text, ProcBsdInfo& info) {
    char* open_paren = std::strchr(text, '(');
    char* close_paren = std::strrchr(text, ')');
    if (!open_paren || !close_paren || close_paren < open_paren || close_paren[1] != ' ') return false;
    // For "7 (a b) S 1" the parentheses sit at offsets 2 and 6, giving a length of 3 for "a b".
    // Longer names are cut to 15 bytes to leave room for the terminator.
    size_t comm_len = static_cast<size_t>(close_paren - open_paren - 1);
    if (comm_len >= sizeof info.comm) comm_len = sizeof info.comm - 1;
    std::memcpy(info.comm, open_paren + 1, comm_len);
    info.comm[comm_len] = 0;
    char* p = close_paren + 2;
    info.pid = pid;
    info.state = *p;
    // Fields 3 (state) .. 22 (start time).
    for (int field = 3; field <= 22; field++) {
        // Each field is ended at its space before conversion, which modifies the caller's text.
        // Only field 22 may lack a following space; an earlier end means the line is incomplete.
        char* end = std::strchr(p, ' ');
        if (!end && field < 22) return false;
        if (end) *end = 0;
        switch (field) {
            case 4: info.ppid = static_cast<pid_t>(std::strtol(p, nullptr, 10)); break;
            case 5: info.pgid = static_cast<pid_t>(std::strtol(p, nullptr, 10)); break;
            case 6: info.session = static_cast<pid_t>(std::strtol(p, nullptr, 10)); break;
            case 22: info.start_time = std::strtoull(p, nullptr, 10); break;
            default: break;
        }
        if (!end) break;
        p = end + 1;
    }
    return true;
}

bool children_files_exist() {
    // /proc/<pid>/task/<tid>/children needs CONFIG_PROC_CHILDREN; without it scan every process.
    static const bool exist = [] {
        char path[64];
        // The main thread's tid equals the pid, so this task directory exists for the running
        // process.
        snprintf(path, sizeof path, "/proc/self/task/%d/children", static_cast<int>(getpid()));
        return access(path, R_OK) == 0;
    }();
    return exist;
}

int children_from_task_files(pid_t pid, pid_t* buffer, int capacity) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
    DIR* dir = opendir(path);
    if (!dir) return -1;
    int count = 0;
    char text[16384];
    while (dirent* d = readdir(dir)) {
        pid_t tid;
        if (!parse_pid(d->d_name, tid)) continue;
        snprintf(path, sizeof path, "/proc/%d/task/%d/children", static_cast<int>(pid), static_cast<int>(tid));
        if (read_small_file(path, text, sizeof text) < 0) continue;  // the thread just exited
        for (char* p = text; *p && count < capacity;) {
            char* end;
            long child = std::strtol(p, &end, 10);
            // strtol skips the spaces between pids; once only trailing blanks remain it converts
            // nothing, and the loop must stop here.
            if (end == p) break;
            buffer[count++] = static_cast<pid_t>(child);
            p = end;
        }
    }
    closedir(dir);
    return count;
}

int children_from_scan(pid_t pid, pid_t* buffer, int capacity) {
    DIR* dir = opendir("/proc");
    if (!dir) return -1;
    int count = 0;
    while (dirent* d = readdir(dir)) {
        if (count >= capacity) break;
        pid_t candidate;
        if (!parse_pid(d->d_name, candidate)) continue;
        ProcBsdInfo info;
        // A process that exited since readdir returned it fails the lookup and is passed over.
        if (proc_pidinfo_bsd(candidate, info) && info.ppid == pid) buffer[count++] = candidate;
    }
    closedir(dir);
    return count;
}

}  // namespace

bool proc_pidinfo_bsd(pid_t pid, ProcBsdInfo& info) {
    if (pid <= 0) {
        errno = ESRCH;
        return false;
    }
    char path[32];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    char text[1024];
    if (read_small_file(path, text, sizeof text) < 0) {
        // No stat file means no such process, which callers expect as ESRCH.
        if (errno == ENOENT) errno = ESRCH;
        return false;
    }
    info = ProcBsdInfo{};
    if (!parse_stat(pid, text, info)) {
        errno = EIO;
        return false;
    }
    return true;
}

bool process_identity(pid_t pid, ProcessIdentity& identity) {
    ProcBsdInfo info;
    if (!proc_pidinfo_bsd(pid, info)) return false;
    identity.pid = pid;
    identity.start_time = info.start_time;
    return true;
}

pid_t process_parent_pid(pid_t pid) {
    ProcBsdInfo info;
    return proc_pidinfo_bsd(pid, info) ? info.ppid : -1;
}

int proc_listchildpids(pid_t pid, pid_t* buffer, int capacity) {
    if (capacity < 0 || (capacity > 0 && !buffer)) {
        errno = EINVAL;
        return -1;
    }
    char path[32];
    snprintf(path, sizeof path, "/proc/%d", static_cast<int>(pid));
    // Tested before either listing method runs: for a missing process the scan would otherwise
    // report an empty list instead of an error.
    if (pid <= 0 || access(path, F_OK) != 0) {
        errno = ESRCH;
        return -1;
    }
    return children_files_exist() ? children_from_task_files(pid, buffer, capacity)
                                  : children_from_scan(pid, buffer, capacity);
}

// A result equal to capacity may mean that the list was cut short, so a caller needing every pid
// has to retry with a larger buffer.
int proc_listallpids(pid_t* buffer, int capacity) {
    if (capacity < 0 || (capacity > 0 && !buffer)) {
        errno = EINVAL;
        return -1;
    }
    DIR* dir = opendir("/proc");
    if (!dir) return -1;
    int count = 0;
    while (dirent* d = readdir(dir)) {
        if (count >= capacity) break;
        pid_t pid;
        if (parse_pid(d->d_name, pid)) buffer[count++] = pid;
    }
    closedir(dir);
    return count;
}

int become_child_subreaper() { return prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

bool is_child_subreaper() {
    int value = 0;
    return prctl(PR_GET_CHILD_SUBREAPER, &value, 0, 0, 0) == 0 && value != 0;
}

void set_process_title(char** argv, size_t argc, const char* title, size_t length)
{
    // The strings the kernel laid out one after another; measured once, as later calls see the
    // area already overwritten.
    static char* area = nullptr;
    static size_t capacity = 0;
    static bool measured = false;
    if (!measured) {
        measured = true;
        if (argv && argc > 0 && argv[0]) {
            area = argv[0];
            char* end = argv[0] + strlen(argv[0]);
            // The area grows only while the next string starts right after the previous
            // terminator, so an argv entry pointing elsewhere ends it. "kiv" and "run" back to
            // back give a capacity of 7, the last terminator not counted.
            for (size_t i = 1; i < argc && argv[i] == end + 1; i++)
                end = argv[i] + strlen(argv[i]);
            capacity = static_cast<size_t>(end - area);
        }
    }
    if (area && capacity > 0) {
        size_t kept = length < capacity ? length : capacity;
        memcpy(area, title, kept);
        // Clears the tail and the final terminator so nothing of a longer earlier title remains:
        // with capacity 7 and a 2-byte title, 6 bytes are zeroed.
        memset(area + kept, 0, capacity + 1 - kept);
    }
    // PR_SET_NAME renames the calling thread, and only the main thread's name stands for the
    // process.
    if (getpid() == static_cast<pid_t>(gettid())) {
        char name[16] = {};
        // At most 15 bytes are copied, so the zeroed last byte always terminates the name.
        memcpy(name, title, length < sizeof name - 1 ? length : sizeof name - 1);
        prctl(PR_SET_NAME, name);
    }
}

}  // namespace kiv::plat
