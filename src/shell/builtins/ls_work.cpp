/*
 * Parses ls options and renders a single listing into its own text buffer, without writing
 * anything itself. A run opens the path, sends each name through the filter and the short or long
 * formatter, and collects subdirectory names under -R. Those names are handed to the caller's
 * callback as joined paths, or, when the joined path would be too long, walked at once through
 * open descriptors into the same buffer. Failures to open or read a directory are stored in the
 * listing beside whatever output was already produced, and the first one is kept.
 */
#include "shell/builtins/ls_work.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "shell/builtins/builtin_texts.h"
#include "sys/dir_iterator.h"

namespace kiv::shell {

namespace {

// Letters ls takes and ignores: its column, colour, sort and size forms, which this listing
// does not have.
constexpr std::string_view ignored_letters = "BCDFGHILNQSTUXZbcfghikmnopqstuvwx";

// False means the letter is unknown and parsing must stop. Ignored letters return true without
// changing any option.
bool apply_letter(LsOptions& options, char letter)
{
    switch (letter) {
    case 'a': options.all = true; return true;
    case 'A': options.almost_all = true; return true;
    case 'd': options.directory = true; return true;
    case 'l': options.long_listing = true; return true;
    case 'R': options.recursive = true; return true;
    case 'r': options.reverse = true; return true;
    case '1': options.one_per_line = true; return true;
    default: return ignored_letters.find(letter) != std::string_view::npos;
    }
}

// -a is tested first, so it wins when -A is given too. With -A ".git" passes while "." and ".." do
// not; with neither option all three are hidden.
bool passes_filter(const LsOptions& options, std::string_view name)
{
    if (options.all)
        return true;
    if (options.almost_all)
        return name != "." && name != "..";
    return !name.empty() && name[0] != '.';
}

char type_char(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFIFO: return 'p';
    case S_IFCHR: return 'c';
    case S_IFDIR: return 'd';
    case S_IFBLK: return 'b';
    case S_IFLNK: return 'l';
    case S_IFSOCK: return 's';
    default: return '-';
    }
}

// Digits come out lowest first and are then emitted backwards. The do-while makes 0 print as "0",
// and 24 characters hold the 20 digits of the largest 64-bit value. Width is a minimum: 4096 in
// width 8 gets four leading spaces, while a longer number is never cut.
void append_padded(std::string& out, uint64_t value, size_t width)
{
    char digits[24];
    size_t length = 0;
    do {
        digits[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    for (size_t i = length; i < width; i++)
        out.push_back(' ');
    while (length)
        out.push_back(digits[--length]);
}

void append_two_digits(std::string& out, unsigned value)
{
    out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

struct CivilDate {
    int64_t year;
    unsigned month; // 1..12
    unsigned day;   // 1..31
};

// Days since 1970-01-01 to a proleptic Gregorian date, counted in 400-year eras from 0000-03-01.
CivilDate civil_from_days(int64_t days)
{
    // Moves day 0 from 1970-01-01 to 0000-03-01. Starting years in March puts the leap day at the
    // very end, so it does not shift the months before it. Day 0 becomes 719468, which gives era
    // 4, day 135080 of the era, year 369 of the era and day 306 of that year: month index 10, or 1
    // January 1970.
    days += 719468;
    // Division truncates toward zero, so negative day counts are shifted first to round down and
    // keep day_of_era within 0..146096.
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t day_of_era = days - era * 146097;
    // Removes the leap days accumulated so far before dividing by 365, so that the last day of a
    // leap year does not spill into the next year.
    int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // 153 days is the length of each five-month run from March (31, 30, 31, 30, 31), so this
    // linear formula finds the month without a table. Its inverse on the next line gives the day
    // on which that month starts.
    int64_t month_index = (5 * day_of_year + 2) / 153; // 0 is March
    unsigned day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
    unsigned month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
    // January and February belong to the March-based year that began the calendar year before,
    // hence the extra one.
    int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return { year, month, day };
}

constexpr std::string_view month_names[12] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

// Six months either way shows hours and minutes; further away the year.
constexpr int64_t recent_window_secs = 15552000;

// Both forms fill the same 12 columns, "Jan 05 14:03" and "Jan 05  2020", so names stay aligned.
// The time is UTC, as no zone offset is applied.
void append_date(std::string& out, int64_t mtime, int64_t now_secs)
{
    // Times before 1970 are shown as the epoch, which also keeps the remainder below from going
    // negative.
    if (mtime < 0)
        mtime = 0;
    int64_t days = mtime / 86400;
    int64_t seconds_of_day = mtime % 86400;
    CivilDate date = civil_from_days(days);
    out.append(month_names[date.month - 1]);
    out.push_back(' ');
    append_two_digits(out, date.day);
    // Exactly 180 days away still counts as recent, in either direction.
    bool distant = mtime + recent_window_secs < now_secs || mtime > now_secs + recent_window_secs;
    if (distant) {
        out.append("  ");
        // The year in width 4; years past 9999 take what they need.
        append_padded(out, static_cast<uint64_t>(date.year), 4);
        return;
    }
    out.push_back(' ');
    // For 50580 seconds into the day, 50580 / 3600 is 14 and 50580 / 60 % 60 is 3, giving "14:03".
    append_two_digits(out, static_cast<unsigned>(seconds_of_day / 3600));
    out.push_back(':');
    append_two_digits(out, static_cast<unsigned>(seconds_of_day / 60 % 60));
}

} // namespace

// Options end at the first argument that is empty or does not start with a dash, so in "ls src -l"
// the "-l" is an operand. After an error first_operand stays 0, so callers must look at the error
// before using it.
LsArgs parse_ls_args(std::span<const std::string_view> args)
{
    LsArgs parsed;
    size_t index = 0;
    for (; index < args.size(); index++) {
        std::string_view arg = args[index];
        if (arg.empty() || arg[0] != '-')
            break;
        if (arg.size() == 1) {
            parsed.error = builtin_message("ls", [](std::string& out) { append_illegal_option(out, "-"); });
            return parsed;
        }
        for (char letter : arg.substr(1)) {
            if (!apply_letter(parsed.options, letter)) {
                parsed.error = builtin_message("ls", [&](std::string& out) { append_illegal_option(out, std::string_view(&letter, 1)); });
                return parsed;
            }
        }
    }
    parsed.first_operand = index;
    return parsed;
}

void ls_append_long_line(std::string& out, const struct stat& info, std::string_view name, int64_t now_secs)
{
    mode_t mode = info.st_mode;
    out.push_back(type_char(mode));
    out.push_back(mode & S_IRUSR ? 'r' : '-');
    out.push_back(mode & S_IWUSR ? 'w' : '-');
    // The set-id and sticky bits share the execute column, with a capital where execute is off:
    // mode 04755 shows "rws" for the owner and 04644 shows "rwS".
    if (mode & S_ISUID)
        out.push_back(mode & S_IXUSR ? 's' : 'S');
    else
        out.push_back(mode & S_IXUSR ? 'x' : '-');
    out.push_back(mode & S_IRGRP ? 'r' : '-');
    out.push_back(mode & S_IWGRP ? 'w' : '-');
    if (mode & S_ISGID)
        out.push_back(mode & S_IXGRP ? 's' : 'S');
    else
        out.push_back(mode & S_IXGRP ? 'x' : '-');
    out.push_back(mode & S_IROTH ? 'r' : '-');
    out.push_back(mode & S_IWOTH ? 'w' : '-');
    if (mode & S_ISVTX)
        out.push_back(mode & S_IXOTH ? 't' : 'T');
    else
        out.push_back(mode & S_IXOTH ? 'x' : '-');
    out.push_back(' ');
    append_padded(out, info.st_nlink, 3);
    out.push_back(' ');
    append_padded(out, info.st_uid, 5);
    out.push_back(' ');
    append_padded(out, info.st_gid, 5);
    out.push_back(' ');
    // A negative size would turn into a huge number when cast to unsigned, so it is printed as 0.
    append_padded(out, static_cast<uint64_t>(info.st_size < 0 ? 0 : info.st_size), 8);
    out.push_back(' ');
    append_date(out, info.st_mtim.tv_sec, now_secs);
    out.push_back(' ');
    out.append(name);
    out.push_back('\n');
}

void ls_add_entry(LsListing& listing, std::string_view name, Fd dir)
{
    if (!passes_filter(listing.options, name))
        return;
    // The short form needs only the name, so no stat call is made per entry.
    if (!listing.options.long_listing) {
        listing.output.append(name);
        listing.output.push_back('\n');
        return;
    }
    // Entry names fit a small buffer; an operand path may be longer.
    char small[256];
    std::string large;
    const char* terminated;
    // fstatat needs a terminated string, which a string_view does not promise. The strict
    // comparison leaves room for the terminator: 255 characters still fit, 256 go to the heap.
    if (name.size() < sizeof small) {
        name.copy(small, name.size());
        small[name.size()] = '\0';
        terminated = small;
    } else {
        large.assign(name);
        terminated = large.c_str();
    }
    struct stat info;
    // Symbolic links are described themselves, not their targets. If the call fails, for example
    // because the entry was removed after the directory was read, a placeholder line keeps the
    // name visible and listing.error is left alone.
    if (::fstatat(dir == fd_none ? AT_FDCWD : dir, terminated, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        listing.output.append("?????????? ? ? ? ?            ? ");
        listing.output.append(name);
        listing.output.push_back('\n');
        return;
    }
    ls_append_long_line(listing.output, info, name, listing.now_secs);
}

namespace {

// Subdirectory paths from this length on are listed inline through descriptors: a path task
// would be refused by the system.
constexpr size_t ls_task_path_limit = 4000;

// The header, "." and "..", then every entry of the open directory `dir` shown as `path`; the
// names of its subdirectories go to `subdirectories` under -R. False after a read error.
bool list_open_directory(LsListing& listing, Fd dir, std::string_view path, bool header, std::vector<std::string>& subdirectories)
{
    if (header) {
        listing.output.append(path);
        listing.output.append(":\n");
    }
    // Both names go through the filter like any other, so they show up only under -a.
    ls_add_entry(listing, ".", dir);
    ls_add_entry(listing, "..", dir);
    DirIterator iterator;
    for (;;) {
        auto entry = iterator.next(dir);
        if (!entry) {
            // list_deep() runs many directories into one listing, so a later failure must not
            // replace the first. Entries rendered before the failure stay in the output.
            if (!listing.error) {
                SysError error = std::move(entry.error());
                error.path = path;
                listing.error = std::move(error);
            }
            return false;
        }
        if (!*entry)
            return true;
        ls_add_entry(listing, (*entry)->name, dir);
        if (listing.options.recursive && (*entry)->kind == EntryKind::directory)
            subdirectories.emplace_back((*entry)->name);
    }
}

// Adds a slash only when the path does not end in one: "/" and "etc" give "/etc", "a" and "b" give
// "a/b".
void append_child(std::string& path, std::string_view name)
{
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path.append(name);
}

// -R below a path too long for the system: one level at a time relative to its parent's open
// descriptor, with the levels' state on the heap and one shared path that grows and shrinks.
void list_deep(LsListing& listing, Fd parent, std::string path, std::string_view name)
{
    struct Frame {
        Fd fd;
        size_t path_length;
        std::vector<std::string> subdirectories;
        size_t next = 0;
    };
    std::vector<Frame> frames;
    // Opens one child, renders it with its header and pushes a frame for its subdirectories. On
    // failure the path is cut back to the parent and no frame is pushed, so the walk goes on with
    // the next sibling.
    auto enter = [&](Fd from, std::string_view child) {
        size_t before = path.size();
        append_child(path, child);
        std::string name_z(child);
        // Only the bare name is passed, relative to the parent, so the full path length never
        // reaches the system. O_NOFOLLOW refuses a name that has become a symbolic link since it
        // was read.
        Fd fd = ::openat(from, name_z.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (!listing.error)
                listing.error = SysError::with_path(errno, SyscallTag::open, path);
            path.resize(before);
            return;
        }
        Frame frame { fd, path.size(), {}, 0 };
        list_open_directory(listing, fd, path, true, frame.subdirectories);
        frames.push_back(std::move(frame));
    };
    enter(parent, name);
    while (!frames.empty()) {
        Frame& top = frames.back();
        // A deeper level may have left its own name on the shared path, so it is cut back to this
        // directory before the next child is appended.
        path.resize(top.path_length);
        if (top.next < top.subdirectories.size()) {
            // The name is moved out and the index advanced first, because enter() may grow the
            // vector and leave top dangling. The descriptor is passed by value for the same
            // reason.
            std::string child = std::move(top.subdirectories[top.next++]);
            enter(top.fd, child);
            continue;
        }
        ::close(top.fd);
        frames.pop_back();
    }
}

} // namespace

void run_ls_listing(LsListing& listing, LsScheduleChild schedule_child, void* context)
{
    // The clock is read once per listing, so all its lines are judged against the same moment.
    if (listing.options.long_listing) {
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        listing.now_secs = now.tv_sec < 0 ? 0 : now.tv_sec;
    }
    Fd cwd = listing.cwd == fd_none ? AT_FDCWD : listing.cwd;
    // O_DIRECTORY makes any non-directory fail with ENOTDIR, which is the sign to print the
    // operand as a single entry. Links are followed here, so an operand that links to a directory
    // lists its contents.
    Fd dir = ::openat(cwd, listing.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        if (errno == ENOTDIR)
            ls_add_entry(listing, listing.path, listing.cwd);
        else
            listing.error = SysError::with_path(errno, SyscallTag::open, listing.path);
        return;
    }
    if (listing.options.directory) {
        listing.output.append(listing.path);
        listing.output.push_back('\n');
        ::close(dir);
        return;
    }
    std::vector<std::string> subdirectories;
    list_open_directory(listing, dir, listing.path, listing.print_header, subdirectories);
    for (const std::string& name : subdirectories) {
        // The one is for the joining slash: a path of 3990 and a name of 9 reach exactly 4000 and
        // are listed inline. This must happen while dir is open, since the child is opened
        // relative to it.
        if (listing.path.size() + 1 + name.size() >= ls_task_path_limit) {
            list_deep(listing, dir, listing.path, name);
            continue;
        }
        if (!schedule_child)
            continue;
        std::string child = listing.path;
        append_child(child, name);
        // Raised before the child is handed over, so the counter cannot reach its end while this
        // child is still to be run.
        if (listing.task_count)
            listing.task_count->fetch_add(1, std::memory_order_acq_rel);
        schedule_child(context, listing, std::move(child));
    }
    if (dir > 2)
        ::close(dir);
}

} // namespace kiv::shell
