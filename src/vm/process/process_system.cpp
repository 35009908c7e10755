// The process members that reach the operating system directly: abort, _kill, _rawDebug, cpuUsage,
// resourceUsage, constrainedMemory and availableMemory, the credential setters (setuid, setgid,
// seteuid, setegid, setgroups, initgroups), and the deprecated assert. Arguments are checked and
// failures reported with node's errors.

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "console/formatter.h"
#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/error_builders.h"
#include "engine/error_code_cache.h"
#include "sys/sys_error.h"
#include "vm/process/process_internal.h"
#include "vm/virtual_machine.h"

namespace kiv::process_detail {

namespace {

using JSC::JSValue;

// `process.abort()`: no cleanup, no handlers; the core dump is the point.
JSC_DEFINE_HOST_FUNCTION(processAbort, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    // std::abort does not return, so the function needs no result value although a host function
    // normally has one.
    std::abort();
}

// `process._rawDebug(...)`: the arguments formatted as console.log formats them, written straight
// to stderr without going through the stream.
JSC_DEFINE_HOST_FUNCTION(processRawDebug, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The arguments are gathered into one contiguous array of encoded words because format_values
    // takes a pointer and a count. With no arguments the count is 0.
    std::vector<EncodedJSValue> values;
    for (size_t i = 0; i < frame->argumentCount(); ++i)
        values.push_back(JSValue::encode(frame->uncheckedArgument(i)));
    StringFormatWriter text;
    ConsoleFormatOptions options;
    // The newline becomes part of the formatted text, so the text and its line end go out through
    // the same write loop.
    options.add_newline = true;
    format_values(2, global, values.data(), values.size(), text, options);
    // Nothing has been written yet at this point, so an exception raised while formatting leaves
    // no partial line on stderr.
    RETURN_IF_EXCEPTION(scope, {});
    // write may take fewer bytes than offered, so the loop goes on from the first unwritten byte:
    // of 10 bytes with 4 accepted, the next call starts at offset 4 with 6 left.
    for (size_t at = 0; at < text.text.size();) {
        ssize_t written = ::write(STDERR_FILENO, text.text.data() + at, text.text.size() - at);
        // A signal that interrupts the call before any byte is written is no failure; the same
        // range is tried again.
        if (written < 0 && errno == EINTR)
            continue;
        // Any other error ends the output quietly, and the script still gets undefined. Stopping
        // on 0 as well keeps the loop from spinning without progress.
        if (written <= 0)
            break;
        at += static_cast<size_t>(written);
    }
    return JSValue::encode(JSC::jsUndefined());
}

// `process._kill(pid, signal)`: the system call's result, 0 or the negative errno, never a throw.
JSC_DEFINE_HOST_FUNCTION(processRawKill, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Both arguments are coerced before the system call, and an exception from either coercion (a
    // throwing valueOf, for example) returns before a signal is sent. That is the only way this
    // function throws.
    int32_t pid = frame->argument(0).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    int32_t signal = frame->argument(1).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    // errno is read only when kill has failed, and is negated so that the caller can tell it from
    // success: a missing process (ESRCH, 3) gives -3. There is no range check on pid here, so 0
    // and negative values keep their process-group meaning, and signal 0 only tests whether the
    // target can be signalled.
    int result = ::kill(pid, signal) == 0 ? 0 : -errno;
    return JSValue::encode(JSC::jsNumber(result));
}

// `process._debugProcess(pid)`: asks another process to open its inspector, with SIGUSR1 as node
// does. Only a process id: 0 or below would reach a process group, or every process, with a
// signal whose default action ends a process.
JSC_DEFINE_HOST_FUNCTION(processDebugProcess, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = frame->argument(0);
    if (!value.isNumber())
        return Host::throwInvalidArgTypeError(scope, global, "pid"_s, "number"_s, value);
    // The value is known to be a number, so this conversion runs no script and cannot throw. NaN
    // and fractions such as 0.5 become 0 and are refused by the next check.
    const int32_t pid = value.toInt32(global);
    if (pid <= 0)
        return Host::throwOutOfRangeErrorWithText(scope, global, "pid"_s, "> 0"_s, value);
    if (::kill(static_cast<pid_t>(pid), SIGUSR1) == 0)
        return JSValue::encode(JSC::jsUndefined());
    // node's errno error of its native layer: "ESRCH, No such process", errno as the system's.
    const int errnum = errno;
    // The name table is asked first whether it knows the number, and "UNKNOWN" stands in
    // otherwise, so the message and the code property always have text.
    const std::string code(SystemErrno::has_name(errnum) ? SystemErrno::name(errnum) : std::string_view("UNKNOWN"));
    JSValue error = bridge::decode(JSGlobalObject::create_error_instance(global, code + ", " + std::strerror(errnum)));
    // The error builder answers with an encoded value; anything but an object cannot carry the
    // properties below, so it is reported as running out of memory.
    if (!error.isObject())
        return JSValue::encode(JSC::throwOutOfMemoryError(global, scope));
    JSC::JSObject* object = JSC::asObject(error);
    // errno is stored positive here, unlike the result of _kill, which is negated.
    object->putDirect(vm, identifier(vm, "errno"), JSC::jsNumber(errnum));
    object->putDirect(vm, identifier(vm, "code"), js_string(vm, code));
    object->putDirect(vm, identifier(vm, "syscall"), js_string(vm, "kill"));
    JSC::throwException(global, scope, object);
    return {};
}

// Joins the two parts of a timeval into one count: 2 seconds and 500000 microseconds give 2500000.
// The arithmetic is done in double because the result becomes a JavaScript number.
double microseconds(const struct timeval& time)
{
    return static_cast<double>(time.tv_sec) * 1e6 + static_cast<double>(time.tv_usec);
}

// A previous reading's field: a non-negative safe integer count of microseconds.
bool read_previous(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSObject* previous, ASCIILiteral field, ASCIILiteral label, double& out)
{
    JSC::VM& vm = global->vm();
    // The read may run a getter, so the exception check must come before the value is looked at.
    JSValue value = previous->get(global, JSC::Identifier::fromString(vm, field));
    RETURN_IF_EXCEPTION(scope, false);
    if (value.isNumber()) {
        double number = value.asNumber();
        // The upper bound is 2^53 - 1, the largest safe integer. NaN fails both comparisons and so
        // ends in the range error below, not in the type error, which is kept for values that are
        // not numbers.
        if (number >= 0 && number <= 9007199254740991.0) {
            out = number;
            return true;
        }
        Host::throwInvalidArgValueRangeError(scope, global, label, value, "is invalid"_s);
        return false;
    }
    Host::throwInvalidArgTypeError(scope, global, label, "number"_s, value);
    return false;
}

// Without a previous reading the result is the total since the process began; with one it is the
// difference. A previous user value of 1000000 and a current 1500000 give 500000.
JSC_DEFINE_HOST_FUNCTION(processCpuUsage, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    double previous_user = 0, previous_system = 0;
    JSValue previous = frame->argument(0);
    // Every falsy argument counts as no previous reading, so null, 0 and the empty string are
    // accepted like undefined; only a truthy value that is not an object is a type error.
    if (previous.toBoolean(global)) {
        if (!previous.isObject()) {
            Host::throwInvalidArgTypeError(scope, global, "prevValue"_s, "object"_s, previous);
            return {};
        }
        JSC::JSObject* object = JSC::asObject(previous);
        // The fields are read in order and the first failure skips the second read, so exactly one
        // exception is pending on return.
        if (!read_previous(global, scope, object, "user"_s, "prevValue.user"_s, previous_user)
            || !read_previous(global, scope, object, "system"_s, "prevValue.system"_s, previous_system))
            return {};
    }
    struct rusage usage {};
    // RUSAGE_SELF covers all threads of the process, so a call on a worker reports the whole
    // process and not the worker's own share.
    getrusage(RUSAGE_SELF, &usage);
    JSC::JSObject* result = JSC::constructEmptyObject(global);
    result->putDirect(vm, JSC::Identifier::fromString(vm, "user"_s), JSC::jsNumber(microseconds(usage.ru_utime) - previous_user));
    result->putDirect(vm, JSC::Identifier::fromString(vm, "system"_s), JSC::jsNumber(microseconds(usage.ru_stime) - previous_system));
    return JSValue::encode(result);
}

// Copies one getrusage reading into a plain object. The order of the table below is the order in
// which script sees the properties when it enumerates them.
JSC_DEFINE_HOST_FUNCTION(processResourceUsage, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // The CPU times are in microseconds, while maxRSS is passed on in the kernel's unit, kilobytes
    // on Linux. Linux does not maintain some of these counters, such as the shared and unshared
    // sizes, and leaves them 0.
    const std::pair<ASCIILiteral, double> fields[] = {
        { "userCPUTime"_s, microseconds(usage.ru_utime) },
        { "systemCPUTime"_s, microseconds(usage.ru_stime) },
        { "maxRSS"_s, static_cast<double>(usage.ru_maxrss) },
        { "sharedMemorySize"_s, static_cast<double>(usage.ru_ixrss) },
        { "unsharedDataSize"_s, static_cast<double>(usage.ru_idrss) },
        { "unsharedStackSize"_s, static_cast<double>(usage.ru_isrss) },
        { "minorPageFault"_s, static_cast<double>(usage.ru_minflt) },
        { "majorPageFault"_s, static_cast<double>(usage.ru_majflt) },
        { "swappedOut"_s, static_cast<double>(usage.ru_nswap) },
        { "fsRead"_s, static_cast<double>(usage.ru_inblock) },
        { "fsWrite"_s, static_cast<double>(usage.ru_oublock) },
        { "ipcSent"_s, static_cast<double>(usage.ru_msgsnd) },
        { "ipcReceived"_s, static_cast<double>(usage.ru_msgrcv) },
        { "signalsCount"_s, static_cast<double>(usage.ru_nsignals) },
        { "voluntaryContextSwitches"_s, static_cast<double>(usage.ru_nvcsw) },
        { "involuntaryContextSwitches"_s, static_cast<double>(usage.ru_nivcsw) },
    };
    JSC::JSObject* result = JSC::constructEmptyObject(global);
    for (const auto& [name, value] : fields)
        result->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::jsNumber(value));
    return JSValue::encode(result);
}

// The first line of a cgroup file as a byte count; "max" is no limit.
std::optional<uint64_t> cgroup_value(const char* path)
{
    std::ifstream file(path);
    std::string line;
    // An absent, unreadable or empty file gives no value rather than 0, which lets the caller tell
    // "no such file" from a real limit and try another path.
    if (!file || !std::getline(file, line) || line.empty())
        return std::nullopt;
    // This must be tested before the number is parsed, since strtoull finds no digits in "max" and
    // the line would count as having no value.
    if (line == "max")
        return UINT64_MAX;
    char* end = nullptr;
    unsigned long long value = std::strtoull(line.c_str(), &end, 10);
    // end stays at the start when no digit was read. A number too large for the type comes back
    // from strtoull as its maximum, which then reads as no limit.
    if (end == line.c_str())
        return std::nullopt;
    return static_cast<uint64_t>(value);
}

// The memory limit of this process's control group (cgroup v2, then v1), UINT64_MAX for none.
uint64_t constrained_memory()
{
    // A v2 file that says "max" still yields a value (UINT64_MAX), so the search ends here and the
    // v1 path is read only when the v2 file gave nothing.
    if (auto limit = cgroup_value("/sys/fs/cgroup/memory.max"))
        return *limit;
    if (auto limit = cgroup_value("/sys/fs/cgroup/memory/memory.limit_in_bytes")) {
        // v1 reports "no limit" as a huge page-aligned number.
        return *limit >= (uint64_t(1) << 62) ? UINT64_MAX : *limit;
    }
    return UINT64_MAX;
}

JSC_DEFINE_HOST_FUNCTION(processConstrainedMemory, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    // No limit reaches script as a number too: UINT64_MAX has no exact double and rounds to 2^64,
    // 18446744073709551616.
    return JSValue::encode(JSC::jsNumber(static_cast<double>(constrained_memory())));
}

// Free memory of the system, or what is left under the control group's limit when that is less.
JSC_DEFINE_HOST_FUNCTION(processAvailableMemory, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    struct sysinfo info {};
    // This is the fallback for when /proc/meminfo has no MemAvailable entry. freeram counts in
    // units of mem_unit bytes, so the product is needed, and it is widened to 64 bits before
    // multiplying.
    uint64_t free_bytes = sysinfo(&info) == 0 ? static_cast<uint64_t>(info.freeram) * info.mem_unit : 0;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kilobytes;
    std::string unit;
    // Reads key, number and unit as three words per turn, and ends at the first entry that does
    // not fit that shape or at the end of the file; free_bytes then keeps the sysinfo figure.
    while (meminfo >> key >> kilobytes >> unit) {
        if (key == "MemAvailable:") {
            // MemAvailable is preferred to the free count because it includes memory the kernel
            // can reclaim, such as page cache. The file gives kilobytes, hence the factor 1024.
            free_bytes = kilobytes * 1024;
            break;
        }
    }
    uint64_t limit = constrained_memory();
    // UINT64_MAX means there is no limit, so the usage file is not read and the system figure
    // stands.
    if (limit != UINT64_MAX) {
        uint64_t used = cgroup_value("/sys/fs/cgroup/memory.current").value_or(0);
        // The subtraction is guarded because usage can exceed a limit that was lowered, and an
        // unsigned difference would wrap to a huge number. With a limit of 536870912 and 419430400
        // in use, 117440512 bytes are left, and that is the answer if the system has more
        // available.
        uint64_t left = limit > used ? limit - used : 0;
        free_bytes = std::min(free_bytes, left);
    }
    return JSValue::encode(JSC::jsNumber(static_cast<double>(free_bytes)));
}

// Chooses the system database a name is looked up in, and the word "User" or "Group" in the error
// for an unknown name.
enum class IdKind : uint8_t { user, group };

// A user or group given as a number (an unsigned 32-bit id) or a name; false with an exception
// for a wrong type or range, or with `unknown` set for a name the system does not know.
bool read_id(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value, const WTF::String& label, IdKind kind, uint32_t& id, bool& unknown)
{
    // An unknown name returns true with this flag set and no exception pending, so callers must
    // test the flag before using id. It is reset here so that a value from an earlier call cannot
    // linger.
    unknown = false;
    if (value.isNumber()) {
        double number = value.asNumber();
        // NaN differs from its own truncation and is refused here as not an integer. The
        // infinities equal theirs and pass on to the range check.
        if (number != std::trunc(number)) {
            Host::throwOutOfRangeErrorWithText(scope, global, label, "an integer"_s, value);
            return false;
        }
        if (number < 0 || number > 4294967295.0) {
            Host::throwOutOfRangeErrorWithText(scope, global, label, ">= 0 && <= 4294967295"_s, value);
            return false;
        }
        // A number is taken as the id without asking the system whether such a user or group
        // exists.
        id = static_cast<uint32_t>(number);
        return true;
    }
    // A string is looked up as a name even when it consists of digits: "1000" is not read as the
    // id 1000.
    if (!value.isString()) {
        Host::throwInvalidArgTypeError(scope, global, label, "one of type number or string"_s, value);
        return false;
    }
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    auto name = text.utf8();
    char buffer[16384];
    if (kind == IdKind::user) {
        // The strings of the found entry live in the local buffer, so only the numeric id is
        // copied out before the function returns. The reentrant lookup is used because workers may
        // run on other threads.
        struct passwd entry, *found = nullptr;
        // The call returns 0 with a null result when there is no such entry, so both the status
        // and the pointer have to be tested.
        if (getpwnam_r(name.data(), &entry, buffer, sizeof buffer, &found) != 0 || !found) {
            unknown = true;
            return true;
        }
        id = found->pw_uid;
    } else {
        struct group entry, *found = nullptr;
        if (getgrnam_r(name.data(), &entry, buffer, sizeof buffer, &found) != 0 || !found) {
            unknown = true;
            return true;
        }
        id = found->gr_gid;
    }
    return true;
}

// Throws ERR_UNKNOWN_CREDENTIAL with the value as the script gave it, for instance "Group
// identifier does not exist: nosuch". A numeric value works too, which initgroups needs for a user
// id without an entry.
JSC::EncodedJSValue throw_unknown_credential(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, IdKind kind, JSValue value)
{
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String message = makeString(kind == IdKind::user ? "User"_s : "Group"_s, " identifier does not exist: "_s, text);
    return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_UNKNOWN_CREDENTIAL, message);
}

// Node's "EPERM, Operation not permitted" with errno, code and syscall.
JSC::EncodedJSValue throw_errno(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, int error, ASCIILiteral syscall)
{
    JSC::VM& vm = global->vm();
    // The result is null for a number the C library has no name for, and "UNKNOWN" is then used in
    // both the message and the code property. The error number comes in as a parameter because
    // later library calls may overwrite errno.
    const char* code = strerrorname_np(error);
    WTF::String code_text = WTF::String::fromUTF8(code ? code : "UNKNOWN");
    JSC::JSObject* object = JSC::createError(global, makeString(code_text, ", "_s, WTF::String::fromUTF8(std::strerror(error))));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "errno"_s), JSC::jsNumber(error));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), JSC::jsString(vm, code_text));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "syscall"_s), JSC::jsString(vm, WTF::String(syscall)));
    JSC::throwException(global, scope, object);
    return {};
}

// One body serves the four single-id setters. The system call and its name are template arguments,
// so each instance has the plain host-function signature and needs no state; the name comes
// through a function because a string literal cannot be a template argument.
template<IdKind kind, int (*set)(unsigned), ASCIILiteral (*syscall)()>
JSC::EncodedJSValue set_credential(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = frame->argument(0);
    uint32_t id = 0;
    bool unknown = false;
    if (!read_id(global, scope, value, "id"_s, kind, id, unknown))
        return {};
    // This check must come before the call below: for an unknown name id is still 0, which would
    // be root.
    if (unknown)
        return throw_unknown_credential(global, scope, kind, value);
    // errno is handed over at once, before the error object is built, since creating it may change
    // errno.
    if (set(id) != 0)
        return throw_errno(global, scope, errno, syscall());
    return JSValue::encode(JSC::jsUndefined());
}

// These wrappers give the system calls and their names the exact function types the template above
// expects.
int call_setuid(unsigned id) { return ::setuid(id); }
int call_setgid(unsigned id) { return ::setgid(id); }
int call_seteuid(unsigned id) { return ::seteuid(id); }
int call_setegid(unsigned id) { return ::setegid(id); }
ASCIILiteral name_setuid() { return "setuid"_s; }
ASCIILiteral name_setgid() { return "setgid"_s; }
ASCIILiteral name_seteuid() { return "seteuid"_s; }
ASCIILiteral name_setegid() { return "setegid"_s; }

// The kind has to match the call: user for setuid and seteuid, group for setgid and setegid. It
// decides which database resolves a name, and user and group ids may differ for the same name.
JSC_DEFINE_HOST_FUNCTION(processSetuid, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return set_credential<IdKind::user, call_setuid, name_setuid>(global, frame); }
JSC_DEFINE_HOST_FUNCTION(processSetgid, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return set_credential<IdKind::group, call_setgid, name_setgid>(global, frame); }
JSC_DEFINE_HOST_FUNCTION(processSeteuid, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return set_credential<IdKind::user, call_seteuid, name_seteuid>(global, frame); }
JSC_DEFINE_HOST_FUNCTION(processSetegid, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return set_credential<IdKind::group, call_setegid, name_setegid>(global, frame); }

JSC_DEFINE_HOST_FUNCTION(processSetgroups, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* list = JSC::jsDynamicCast<JSC::JSArray*>(frame->argument(0));
    if (!list) {
        Host::throwInvalidArgInstanceError(scope, global, "groups"_s, "Array"_s, frame->argument(0));
        return {};
    }
    // The whole list is converted before the system call, so a bad element throws and leaves the
    // process's groups as they were.
    std::vector<gid_t> groups;
    for (unsigned i = 0, count = list->length(); i < count; ++i) {
        JSValue value = list->getIndex(global, i);
        RETURN_IF_EXCEPTION(scope, {});
        uint32_t id = 0;
        bool unknown = false;
        // The label carries the index, so a wrong third element is reported as "groups[2]".
        if (!read_id(global, scope, value, makeString("groups["_s, i, ']'), IdKind::group, id, unknown))
            return {};
        if (unknown)
            return throw_unknown_credential(global, scope, IdKind::group, value);
        groups.push_back(id);
    }
    // The new list replaces the supplementary groups rather than adding to them; an empty array
    // therefore removes them all.
    if (::setgroups(groups.size(), groups.data()) != 0)
        return throw_errno(global, scope, errno, "setgroups"_s);
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(processInitgroups, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue user = frame->argument(0);
    JSValue extra = frame->argument(1);
    uint32_t user_id = 0, group_id = 0;
    bool unknown_user = false, unknown_group = false;
    // The user is checked before the group, and a failure there skips the second check, so one
    // exception is pending at most.
    if (!read_id(global, scope, user, "user"_s, IdKind::user, user_id, unknown_user)
        || !read_id(global, scope, extra, "extraGroup"_s, IdKind::group, group_id, unknown_group))
        return {};
    // A name is handed to initgroups as it is (the system takes one it has no entry for); a
    // numeric user is looked up first.
    bool by_name = user.isString();
    if (unknown_user && !by_name)
        return throw_unknown_credential(global, scope, IdKind::user, user);
    if (unknown_group)
        return throw_unknown_credential(global, scope, IdKind::group, extra);
    // CString owns its characters. In the numeric case pw_name points into the buffer of the inner
    // block, so the name must be copied before that block ends.
    CString name;
    if (by_name) {
        name = user.toWTFString(global).utf8();
        RETURN_IF_EXCEPTION(scope, {});
    } else {
        char buffer[16384];
        struct passwd entry, *found = nullptr;
        // initgroups takes a name only, so a numeric user needs an entry in the user database;
        // without one the credential error names the number that was passed.
        if (getpwuid_r(user_id, &entry, buffer, sizeof buffer, &found) != 0 || !found)
            return throw_unknown_credential(global, scope, IdKind::user, user);
        name = CString(found->pw_name);
    }
    // The system collects the groups that list this user and adds group_id to them, then installs
    // the result as the supplementary groups.
    if (::initgroups(name.data(), group_id) != 0)
        return throw_errno(global, scope, errno, "initgroups"_s);
    return JSValue::encode(JSC::jsUndefined());
}

// `process.assert(value, message)`: deprecated; ERR_ASSERTION for a falsy value.
JSC_DEFINE_HOST_FUNCTION(processAssert, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::JSArray* state = state_of(global);
    // The deprecation warning comes on the first call whether or not the assertion holds, and the
    // flag in the state array keeps later calls from repeating it.
    if (global && state && !state_get(state, AssertWarned).isTrue()) {
        // The flag is set before the warning is built and emitted, so a nested process.assert call
        // made meanwhile does not warn again.
        state_set(vm, state, AssertWarned, JSC::jsBoolean(true));
        JSC::JSObject* warning = JSC::createError(lexical, "process.assert() is deprecated. Please use the `assert` module instead."_s);
        // The name is not enumerable, as with the built-in error types, so listing the warning's
        // own keys does not show it.
        warning->putDirect(vm, vm.propertyNames->name, JSC::jsString(vm, WTF::String("DeprecationWarning"_s)), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
        warning->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), JSC::jsString(vm, WTF::String("DEP0100"_s)));
        emit_warning_object(global, warning);
    }
    if (frame->argument(0).toBoolean(lexical))
        return JSValue::encode(JSC::jsUndefined());
    JSValue message = frame->argument(1);
    WTF::String text = "assertion error"_s;
    // A falsy message, such as an absent one or an empty string, keeps the default text. Any other
    // value is converted to a string, so 42 gives "42", and an exception from that conversion
    // replaces the assertion error.
    if (message.toBoolean(lexical)) {
        text = message.toWTFString(lexical);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return Host::throwErrorWithCode(lexical, scope, ErrorCode::ERR_ASSERTION, text);
}

}  // namespace

// Order matters here: what is installed before the worker check exists on every thread, and what
// follows it only where the VM is not a worker's. A member that changes process-wide credentials
// belongs after the check.
void install_system_methods(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* process)
{
    put_function(vm, global, process, "abort", 0, processAbort);
    put_function(vm, global, process, "_rawDebug", 0, processRawDebug);
    put_function(vm, global, process, "_kill", 2, processRawKill);
    put_function(vm, global, process, "_debugProcess", 0, processDebugProcess);
    put_function(vm, global, process, "cpuUsage", 1, processCpuUsage);
    put_function(vm, global, process, "resourceUsage", 0, processResourceUsage);
    put_function(vm, global, process, "constrainedMemory", 0, processConstrainedMemory);
    put_function(vm, global, process, "availableMemory", 0, processAvailableMemory);
    put_function(vm, global, process, "assert", 2, processAssert);
    // Workers share the process's credentials: node gives them no setters.
    if (Host::GlobalObject* runtime = runtime_global(global); runtime && runtime->virtualMachine() && runtime->virtualMachine()->worker)
        return;
    // These are also installed when the global has no runtime global or no virtual machine, since
    // the early return above needs both to recognise a worker.
    put_function(vm, global, process, "setuid", 1, processSetuid);
    put_function(vm, global, process, "setgid", 1, processSetgid);
    put_function(vm, global, process, "seteuid", 1, processSeteuid);
    put_function(vm, global, process, "setegid", 1, processSetegid);
    put_function(vm, global, process, "setgroups", 1, processSetgroups);
    put_function(vm, global, process, "initgroups", 2, processInitgroups);
}

}  // namespace kiv::process_detail
