/*
 * Builds the JavaScript object through which script reads facts about the host, such as
 * processors, memory, priorities, network interfaces and the current user. create_os_binding walks
 * a static table and hangs one native function per row on a fresh object. Each function asks the
 * plat layer at call time and converts the answer to JavaScript values, keeping nothing between
 * calls; only the processor count is read once, when the binding is built. Arguments are checked
 * before the platform is asked, and a failure leaves as a pending exception with an empty return
 * value.
 */
#include "node/os_binding.h"

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/bridge_internal.h"
#include "engine/error_builders.h"
#include "engine/error_objects.h"
#include "engine/global_object.h"
#include "platform/host_facts.h"
#include "sys/sys_error.h"

namespace kiv::node_os {

namespace {

using JSC::JSValue;

// Bytes are read as UTF-8 here, whereas osResourceLimits builds its limit names from Latin-1.
JSValue text(JSC::VM& vm, std::string_view bytes) { return JSC::jsString(vm, bridge::string_from_utf8(bytes)); }

JSC::Identifier name(JSC::VM& vm, ASCIILiteral text) { return JSC::Identifier::fromString(vm, text); }

// A system error of the operating-system helpers: "A system error occurred: <syscall> returned
// <code> (<description>)", code ERR_SYSTEM_ERROR.
JSC::EncodedJSValue throw_os_error(JSC::JSGlobalObject* global, int errnum, std::string_view syscall)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    SystemError record;
    // Callers pass a positive errno value and the record holds it negated, so ESRCH, which is 3 on
    // Linux, is stored as -3. The name and description below are looked up with the positive
    // value.
    record.errnum = -errnum;
    record.code = std::string(SystemErrno::name(errnum));
    record.message = std::string(SystemErrno::description(errnum));
    record.syscall = std::string(syscall);
    JSC::throwException(global, scope, bridge::decode(SystemError__createForSyscall(&record, global)));
    // The empty value goes with the pending exception, so a host function can return this call's
    // result directly.
    return {};
}

// A number that is an integer within [min, max], or an error naming the argument.
bool integer_argument(JSC::JSGlobalObject* global, JSValue value, ASCIILiteral argument, double min, double max, int& out)
{
    // On failure an exception is pending and out is left untouched, so the caller must return at
    // once. Strings are not converted: "5" fails the type check just as null does.
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!value.isNumber()) {
        Host::throwInvalidArgTypeError(scope, global, argument, "number"_s, value);
        return false;
    }
    double number = value.asNumber();
    // NaN is rejected here too, because it compares unequal even to itself; 1.5 fails since it
    // truncates to 1.
    if (number != std::trunc(number)) {
        Host::throwOutOfRangeErrorWithText(scope, global, argument, "an integer"_s, value);
        return false;
    }
    // Infinity equals its own truncation, so it passes the integer test and is stopped here. This
    // check must stay ahead of the cast, because converting a double that does not fit in an int
    // is undefined behaviour; the bounds passed in must therefore lie within int.
    if (number < min || number > max) {
        Host::throwOutOfRangeErrorWithBounds(scope, global, argument, value, min, max);
        return false;
    }
    out = static_cast<int>(number);
    return true;
}

JSC_DEFINE_HOST_FUNCTION(osCpus, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto records = plat::cpu_records();
    // A failed query throws, while a successful one with no records gives an empty array.
    if (!records) {
        SystemError record;
        record.syscall = "uv_cpu_info";
        JSC::JSObject* error = JSC::createError(global, "Failed to get CPU information"_s);
        error->putDirect(vm, name(vm, "code"_s), JSC::jsNontrivialString(vm, "ERR_SYSTEM_ERROR"_s));
        JSC::throwException(global, scope, error);
        return {};
    }
    JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr, records->size());
    RETURN_IF_EXCEPTION(scope, {});
    for (size_t i = 0; i < records->size(); i++) {
        const plat::CpuRecord& cpu = (*records)[i];
        JSC::JSObject* times = JSC::constructEmptyObject(global);
        times->putDirect(vm, name(vm, "user"_s), JSC::jsNumber(static_cast<double>(cpu.user)));
        times->putDirect(vm, name(vm, "nice"_s), JSC::jsNumber(static_cast<double>(cpu.nice)));
        times->putDirect(vm, name(vm, "sys"_s), JSC::jsNumber(static_cast<double>(cpu.sys)));
        times->putDirect(vm, name(vm, "idle"_s), JSC::jsNumber(static_cast<double>(cpu.idle)));
        times->putDirect(vm, name(vm, "irq"_s), JSC::jsNumber(static_cast<double>(cpu.irq)));
        JSC::JSObject* entry = JSC::constructEmptyObject(global);
        entry->putDirect(vm, name(vm, "model"_s), text(vm, cpu.model));
        entry->putDirect(vm, name(vm, "speed"_s), JSC::jsNumber(static_cast<double>(cpu.speed_mhz)));
        entry->putDirect(vm, name(vm, "times"_s), times);
        // Storing an element can throw, so the scope is checked on every round before the next
        // record is converted.
        array->putDirectIndex(global, i, entry);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSValue::encode(array);
}

JSC_DEFINE_HOST_FUNCTION(osFreemem, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    // The byte count becomes a double, which is exact up to 2^53.
    return JSValue::encode(JSC::jsNumber(static_cast<double>(plat::free_memory())));
}

JSC_DEFINE_HOST_FUNCTION(osTotalmem, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSValue::encode(JSC::jsNumber(static_cast<double>(plat::total_memory())));
}

JSC_DEFINE_HOST_FUNCTION(osGetPriority, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSValue argument = frame->argument(0);
    int pid = 0;
    // An omitted or undefined pid skips validation and stays 0. Null is not skipped and fails as a
    // non-number.
    if (!argument.isUndefined() && !integer_argument(global, argument, "pid"_s, -2147483648.0, 2147483647.0, pid))
        return {};
    int priority = 0;
    // A non-zero result means failure, and whatever its value the error thrown is ESRCH.
    if (plat::process_priority(pid, priority))
        return throw_os_error(global, ESRCH, "uv_os_getpriority");
    return JSValue::encode(JSC::jsNumber(priority));
}

JSC_DEFINE_HOST_FUNCTION(osSetPriority, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!frame->argumentCount())
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_MISSING_ARGS, "Not enough arguments"_s);
    int pid = 0;
    int priority = 0;
    // A lone argument is the priority, not the pid: setPriority(5) applies 5 to pid 0, while
    // setPriority(5, 10) applies 10 to pid 5. The choice goes by argument count, so an explicit
    // undefined pid is a type error here, unlike in osGetPriority.
    if (frame->argumentCount() == 1) {
        if (!integer_argument(global, frame->argument(0), "priority"_s, -20, 19, priority))
            return {};
    } else {
        // The short-circuit matters: once the pid has failed, its exception is pending and the
        // priority must not be checked. Priorities run from -20 to 19 inclusive, so 20 is out of
        // range.
        if (!integer_argument(global, frame->argument(0), "pid"_s, -2147483648.0, 2147483647.0, pid)
            || !integer_argument(global, frame->argument(1), "priority"_s, -20, 19, priority))
            return {};
    }
    // The range check above lets negative pids through; they are answered as "no such process"
    // without asking the platform.
    if (pid < 0)
        return throw_os_error(global, ESRCH, "uv_os_setpriority");
    if (int failure = plat::set_process_priority(pid, priority)) {
        if (failure == EACCES || failure == ESRCH || failure == EPERM)
            return throw_os_error(global, failure, "uv_os_setpriority");
    }
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(osHomedir, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::string home;
    if (int failure = plat::home_directory(home)) {
        SystemError error = SysError::from_errno(failure, SyscallTag::TODO).to_system_error();
        // The conversion from errno supplies the other error fields, so the call name has to be
        // set after it and before the error instance is built.
        error.syscall = "uv_os_homedir";
        JSC::throwException(global, scope, bridge::decode(SystemError__toErrorInstance(&error, global)));
        return {};
    }
    return JSValue::encode(text(vm, home));
}

JSC_DEFINE_HOST_FUNCTION(osHostname, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    std::optional<std::string> host = plat::host_name();
    // Both branches yield a std::string temporary, which lives until the end of the full
    // expression, long enough for the string_view that text takes.
    return JSValue::encode(text(global->vm(), host ? *host : "unknown"));
}

JSC_DEFINE_HOST_FUNCTION(osLoadavg, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    double averages[3];
    plat::load_averages(averages);
    JSC::MarkedArgumentBuffer values;
    for (double average : averages)
        values.append(JSC::jsNumber(average));
    return JSValue::encode(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), values));
}

JSC_DEFINE_HOST_FUNCTION(osNetworkInterfaces, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::vector<plat::InterfaceAddress> addresses;
    if (int failure = plat::interface_addresses(addresses))
        return throw_os_error(global, failure, "uv_interface_addresses");
    JSC::JSObject* result = JSC::constructEmptyObject(global);
    for (const plat::InterfaceAddress& address : addresses) {
        JSC::Identifier key = JSC::Identifier::fromString(vm, bridge::string_from_utf8(address.name));
        // getDirect looks only at the object's own properties, so an interface whose name matches
        // something on Object.prototype is not mistaken for one already seen. An empty value means
        // this is the first record for that name.
        JSValue list = result->getDirect(vm, key);
        if (!list) {
            list = JSC::constructEmptyArray(global, nullptr);
            RETURN_IF_EXCEPTION(scope, {});
            result->putDirect(vm, key, list);
        }
        JSC::JSObject* entry = JSC::constructEmptyObject(global);
        entry->putDirect(vm, name(vm, "address"_s), text(vm, address.address));
        entry->putDirect(vm, name(vm, "netmask"_s), text(vm, address.netmask));
        entry->putDirect(vm, name(vm, "family"_s), JSC::jsNontrivialString(vm, address.ipv6 ? "IPv6"_s : "IPv4"_s));
        entry->putDirect(vm, name(vm, "mac"_s), text(vm, address.mac));
        entry->putDirect(vm, name(vm, "internal"_s), JSC::jsBoolean(address.internal));
        entry->putDirect(vm, name(vm, "cidr"_s), text(vm, address.address + "/" + std::to_string(address.prefix_length)));
        if (address.ipv6)
            entry->putDirect(vm, name(vm, "scopeid"_s), JSC::jsNumber(address.scope_id));
        // The cast holds because the only values put on result are the arrays created above.
        JSC::JSArray* array = JSC::jsCast<JSC::JSArray*>(list);
        array->push(global, entry);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSValue::encode(result);
}

JSC_DEFINE_HOST_FUNCTION(osRelease, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    plat::HostNames names = plat::host_names();
    return JSValue::encode(text(global->vm(), names.release.empty() ? "unknown" : names.release));
}

JSC_DEFINE_HOST_FUNCTION(osVersion, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    return JSValue::encode(text(global->vm(), plat::host_names().version));
}

JSC_DEFINE_HOST_FUNCTION(osUptime, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSValue::encode(JSC::jsNumber(plat::uptime_seconds()));
}

JSC_DEFINE_HOST_FUNCTION(osUserInfo, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue options = frame->argument(0);
    // Null and undefined both mean no options; any other non-object is a TypeError.
    if (!options.isUndefinedOrNull()) {
        if (!options.isObject()) {
            JSC::throwTypeError(global, scope);
            return {};
        }
        // Read as node reads it; the strings come back as strings whatever it says.
        JSValue encoding = JSC::asObject(options)->get(global, name(vm, "encoding"_s));
        RETURN_IF_EXCEPTION(scope, {});
        if (!encoding.isUndefined()) {
            // The converted string is dropped, but the conversion can run script or throw, as it
            // does for a Symbol, and that exception must reach the caller before the user is
            // looked up.
            encoding.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, {});
        }
    }
    plat::UserRecord user;
    if (int failure = plat::current_user(user)) {
        SystemError error = SysError::from_errno(failure, SyscallTag::TODO).to_system_error();
        error.syscall = "uv_os_get_passwd";
        JSC::throwException(global, scope, bridge::decode(SystemError__toErrorInstance(&error, global)));
        return {};
    }
    JSC::JSObject* result = JSC::constructEmptyObject(global);
    result->putDirect(vm, name(vm, "uid"_s), JSC::jsNumber(user.uid));
    result->putDirect(vm, name(vm, "gid"_s), JSC::jsNumber(user.gid));
    result->putDirect(vm, name(vm, "username"_s), text(vm, user.username));
    result->putDirect(vm, name(vm, "homedir"_s), text(vm, user.homedir));
    // An empty shell is reported as null, while the user name and home directory stay strings even
    // when empty.
    result->putDirect(vm, name(vm, "shell"_s), user.shell.empty() ? JSC::jsNull() : text(vm, user.shell));
    return JSValue::encode(result);
}

JSC_DEFINE_HOST_FUNCTION(osAvailableParallelism, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSValue::encode(JSC::jsNumber(plat::available_parallelism()));
}

// The userLimits section of a diagnostic report: { open_files: { soft, hard }, ... }, a limit
// without a value as "unlimited".
JSC_DEFINE_HOST_FUNCTION(osResourceLimits, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* limits = JSC::constructEmptyObject(global);
    // Turns one side of a limit into a value: a present limit becomes a number, so 1024 stays
    // 1024, and an absent one becomes text. Callers therefore have to expect either type. Limits
    // above 2^53 may be rounded by the double.
    auto value = [&](const std::optional<uint64_t>& limit) -> JSValue {
        return limit ? JSC::jsNumber(static_cast<double>(*limit)) : text(vm, "unlimited");
    };
    for (const plat::ResourceLimit& limit : plat::resource_limits()) {
        JSC::JSObject* pair = JSC::constructEmptyObject(global);
        pair->putDirect(vm, name(vm, "soft"_s), value(limit.soft));
        pair->putDirect(vm, name(vm, "hard"_s), value(limit.hard));
        limits->putDirect(vm, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(limit.name)), pair);
    }
    return JSValue::encode(limits);
}

// [run-time version, build-time version] of the C library; empty texts when it is not glibc.
JSC_DEFINE_HOST_FUNCTION(osCLibraryVersions, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The buffer keeps the first string visible to the garbage collector while the second string
    // and the array are allocated. Position carries the meaning, so the run-time version must be
    // appended first.
    JSC::MarkedArgumentBuffer versions;
    versions.append(text(vm, plat::c_library_runtime_version()));
    versions.append(text(vm, plat::c_library_build_version()));
    RELEASE_AND_RETURN(scope, JSValue::encode(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), versions)));
}

// One exported function. The length is what script sees as the function's length property; it does
// not limit or check the arguments passed.
struct Row {
    ASCIILiteral name;
    unsigned length;
    JSC::NativeFunction function;
};

// A host function becomes reachable from script only through a row here. The lengths need not
// match what the code reads: cpus declares 1 but ignores its arguments, and getPriority declares 2
// but reads one.
const Row rows[] = {
    { "cpus"_s, 1, osCpus },
    { "freemem"_s, 0, osFreemem },
    { "getPriority"_s, 2, osGetPriority },
    { "homedir"_s, 1, osHomedir },
    { "hostname"_s, 1, osHostname },
    { "loadavg"_s, 1, osLoadavg },
    { "networkInterfaces"_s, 1, osNetworkInterfaces },
    { "release"_s, 0, osRelease },
    { "totalmem"_s, 0, osTotalmem },
    { "uptime"_s, 1, osUptime },
    { "userInfo"_s, 2, osUserInfo },
    { "version"_s, 0, osVersion },
    { "setPriority"_s, 2, osSetPriority },
    { "availableParallelism"_s, 0, osAvailableParallelism },
    { "resourceLimits"_s, 0, osResourceLimits },
    { "cLibraryVersions"_s, 0, osCLibraryVersions },
};

}  // namespace

JSC::JSValue create_os_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    // A plain number fixed when the binding is created, in contrast to availableParallelism, which
    // asks the platform on each call.
    binding->putDirect(vm, name(vm, "hostCpuCount"_s), JSC::jsNumber(plat::online_processor_count()));
    for (const Row& row : rows)
        binding->putDirect(vm, JSC::Identifier::fromString(vm, row.name),
            JSC::JSFunction::create(vm, global, row.length, row.name, row.function, JSC::ImplementationVisibility::Public));
    return binding;
}

}  // namespace kiv::node_os
