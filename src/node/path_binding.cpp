/*
 * Exposes the path functions to script as engine host functions, with one template per function
 * compiled once for posix and once for win32. A call reads its arguments into UTF-8 views, hands
 * them to the plain C++ routines of path_core, and turns the result back into a JavaScript value.
 * Results that are slices of an argument can share its string, while built ones pass through a
 * per-thread buffer that a later call overwrites. Errno values from the core become system errors,
 * and a native that has thrown returns an empty value.
 */
#include "node/path_binding.h"

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSString.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <wtf/text/StringCommon.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/error_objects.h"
#include "engine/global_object.h"
#include "node/path_core.h"
#include "sys/sys_error.h"
#include "sys/syscalls.h"

namespace kiv::node_path {

namespace {

using JSC::JSValue;

// A path argument as UTF-8 bytes: the engine string's own characters when they are ASCII Latin-1
// (the usual case, no copy and no reference taken: the argument, reachable from the call frame,
// keeps them alive for the call), else a copy (converted, lone surrogates as U+FFFD).
struct PathArgument {
    // Views either the argument's engine string or `converted` below. In the second case a filled
    // PathArgument must not be moved: a short std::string keeps its characters inside itself, so
    // the view would go on pointing at the old place.
    std::string_view bytes;
    JSC::JSString* cell = nullptr;  // the argument itself, when `bytes` are its characters
    std::string converted;
};

// `not_string` leaves no exception pending, so the caller picks the message or accepts the value;
// `failed` means one is already pending and the caller must simply return.
enum class Read : uint8_t { ok, not_string, failed };

// Recognises String wrapper objects, including instances of classes derived from String. The cell
// check comes first because numbers, booleans, null and undefined have no cell to ask for a type.
bool is_string_object(JSValue value)
{
    if (!value.isCell())
        return false;
    JSC::JSType type = value.asCell()->type();
    return type == JSC::StringObjectType || type == JSC::DerivedStringObjectType;
}

// Fills `out` from a string or a String object and leaves other types to the caller, because
// resolve and toNamespacedPath treat them differently from the rest.
Read read_path(JSC::JSGlobalObject* global, JSValue value, PathArgument& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSString* string = nullptr;
    if (value.isString()) {
        string = JSC::asString(value);
    } else if (is_string_object(value)) {
        // Converting a String object can run script, through an overridden toString for example,
        // so it may throw.
        string = value.toString(global);
        RETURN_IF_EXCEPTION(scope, Read::failed);
    } else {
        return Read::not_string;
    }
    // A string built by concatenation is flattened here, which can fail for lack of memory.
    auto characters = string->value(global);
    RETURN_IF_EXCEPTION(scope, Read::failed);
    const WTF::String& text = characters;
    // Only ASCII has the same bytes in Latin-1 and UTF-8. "é" is one byte in the first and two in
    // the second, so it has to be converted even though the string is 8-bit.
    if (text.is8Bit() && WTF::charactersAreAllASCII(text.span8())) {
        auto span = text.span8();
        out.bytes = std::string_view(reinterpret_cast<const char*>(span.data()), span.size());
        if (value.isString()) {
            out.cell = string;
            return Read::ok;
        }
        // A String object's text may be a string nothing else holds: copied.
        out.converted.assign(out.bytes);
        // The view is moved from the temporary string to the copy; `cell` stays null, so
        // slice_value will build new strings.
        out.bytes = out.converted;
        return Read::ok;
    }
    // `cell` stays null here too: byte offsets into the UTF-8 text are not character indices of
    // the engine string, so no substring may be cut by them.
    out.converted = bridge::utf8_from_string(text);
    out.bytes = out.converted;
    return Read::ok;
}

// The argument-type error of the path functions: "The "<name>" property must be of type <type>,
// got <typeof>" ("array" for an array).
JSC::EncodedJSValue throw_not_a(JSC::JSGlobalObject* global, std::string_view name, std::string_view expected, JSValue value)
{
    // For example, dirname(5) reports: The "path" property must be of type string, got number. A
    // null is reported as "object", as typeof has it.
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::string received;
    if (JSC::isArray(global, value))
        received = "array";
    else
        received = bridge::utf8_from_string(JSC::jsTypeStringForValue(global, value)->value(global));
    RETURN_IF_EXCEPTION(scope, {});
    std::string message = format_message("The \"{}\" property must be of type {}, got {}", { name, expected, received });
    JSGlobalObject::throw_value(global, JSGlobalObject::create_error_with_code(global, ErrorCode::ERR_INVALID_ARG_TYPE, message));
    return {};
}

// Reads argument `index` as a path; false with an exception pending when it is none.
bool path_argument(JSC::JSGlobalObject* global, JSC::CallFrame* frame, unsigned index, std::string_view name, PathArgument& out)
{
    // An argument that was not passed reads as undefined, so it ends in the same type error.
    JSValue value = frame->argument(index);
    Read read = read_path(global, value, out);
    if (read == Read::ok)
        return true;
    // After `failed` an exception is already pending and must reach the caller as it is, so
    // nothing is thrown on top of it.
    if (read == Read::not_string)
        throw_not_a(global, name, "string", value);
    return false;
}

// Handed to the core as a callback, so the directory is looked up only when a path really depends
// on it. On failure the path is empty and `errnum` is not zero.
WorkingDirectory working_directory()
{
    auto cwd = sys::cached_cwd();
    if (!cwd)
        return { {}, cwd.error().errnum };
    return { *cwd, 0 };
}

// resolve_windows itself returns ENAMETOOLONG for an overlong UNC device, so that value is not
// attributed to getcwd; the other values come from the lookup in working_directory.
JSC::EncodedJSValue throw_system_error(JSC::JSGlobalObject* global, int errnum)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    SystemError error = SysError::from_errno(errnum, errnum == ENAMETOOLONG ? SyscallTag::TODO : SyscallTag::getcwd).to_system_error();
    JSC::throwException(global, scope, bridge::decode(SystemError__toErrorInstance(&error, global)));
    return {};
}

// ASCII bytes are valid Latin-1 and make an 8-bit string directly; anything else is decoded from
// UTF-8.
JSValue string_value(JSC::VM& vm, std::string_view bytes)
{
    auto span = std::span(reinterpret_cast<const LChar*>(bytes.data()), bytes.size());
    if (WTF::charactersAreAllASCII(span))
        return JSC::jsString(vm, WTF::String(span));
    return JSC::jsString(vm, bridge::string_from_utf8(bytes));
}

// A slice of an argument: a substring of the argument's own string when the bytes are its
// characters, so that dirname, basename and extname copy nothing.
JSValue slice_value(JSC::JSGlobalObject* global, const PathArgument& argument, std::string_view slice)
{
    JSC::VM& vm = global->vm();
    // The range check is needed because the core may return a literal, such as "." from dirname,
    // which lies outside the argument. `cell` is set only for ASCII text, so the byte offset is
    // also the character index.
    if (argument.cell && slice.data() >= argument.bytes.data() && slice.data() + slice.size() <= argument.bytes.data() + argument.bytes.size()) {
        // A slice as long as the argument is the argument, so its own string is returned and
        // nothing is allocated.
        if (slice.size() == argument.bytes.size())
            return argument.cell;
        return JSC::jsSubstring(global, argument.cell, static_cast<unsigned>(slice.data() - argument.bytes.data()), static_cast<unsigned>(slice.size()));
    }
    return string_value(vm, slice);
}

// One buffer per thread, kept so that its capacity is reused. The natives write to it only after
// reading their arguments, since reading can run script that calls another path function, and they
// copy the text into an engine string before returning.
std::string& scratch()
{
    thread_local std::string buffer;
    return buffer;
}

// `path` has to live until slice_value has run, because the core's result may view its bytes.
template<bool win32>
JSC::EncodedJSValue dirname_native(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    PathArgument path;
    if (!path_argument(global, frame, 0, "path", path))
        return {};
    return JSValue::encode(slice_value(global, path, dirname(win32, path.bytes)));
}

template<bool win32>
JSC::EncodedJSValue basename_native(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    PathArgument suffix;
    // Only undefined counts as no suffix; null is a type error. The suffix is read before the
    // path, so when both are bad the error names "ext".
    bool has_suffix = !frame->argument(1).isUndefined();
    if (has_suffix && !path_argument(global, frame, 1, "ext", suffix))
        return {};
    PathArgument path;
    if (!path_argument(global, frame, 0, "path", path))
        return {};
    return JSValue::encode(slice_value(global, path, basename(win32, path.bytes, suffix.bytes, has_suffix)));
}

template<bool win32>
JSC::EncodedJSValue extname_native(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    PathArgument path;
    if (!path_argument(global, frame, 0, "path", path))
        return {};
    return JSValue::encode(slice_value(global, path, extname(win32, path.bytes)));
}

// Applies the same rule as is_absolute in the core, but on the engine's characters, so a long
// non-ASCII path is not converted; a change to one must be made to both. Separators and drive
// letters are ASCII, so both readings agree.
template<bool win32>
JSC::EncodedJSValue is_absolute_native(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = frame->argument(0);
    JSC::JSString* string = nullptr;
    if (value.isString()) {
        string = JSC::asString(value);
    } else if (is_string_object(value)) {
        string = value.toString(global);
        RETURN_IF_EXCEPTION(scope, {});
    } else {
        return throw_not_a(global, "path", "string", value);
    }
    // Only the first three characters matter: no conversion.
    auto view = string->view(global);
    RETURN_IF_EXCEPTION(scope, {});
    auto at = [&](unsigned i) { return view->characterAt(i); };
    unsigned length = view->length();
    auto separator = [](UChar c) { return c == '/' || (win32 && c == '\\'); };
    bool absolute = length > 0 && separator(at(0));
    // A drive counts only with a separator after it, hence three characters: "C:\x" is absolute,
    // while "C:" and "C:x" are relative to that drive.
    if (win32 && !absolute && length > 2) {
        UChar c = at(0);
        absolute = ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && at(1) == ':' && separator(at(2));
    }
    return JSValue::encode(JSC::jsBoolean(absolute));
}

template<bool win32>
JSC::EncodedJSValue normalize_native(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    PathArgument path;
    if (!path_argument(global, frame, 0, "path", path))
        return {};
    std::string& out = scratch();
    normalize(win32, path.bytes, out);
    // A path that was already normal gives back the argument's own string where possible instead
    // of a copy.
    if (out == path.bytes)
        return JSValue::encode(slice_value(global, path, path.bytes));
    return JSValue::encode(string_value(global->vm(), out));
}

template<bool win32>
JSC::EncodedJSValue join_native(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    size_t count = frame->argumentCount();
    // Sized up front and never grown: `parts` views the text held by these elements, and a
    // reallocation would move short strings away from under the views.
    WTF::Vector<PathArgument, 8> arguments(count);
    WTF::Vector<std::string_view, 8> parts(count);
    for (size_t i = 0; i < count; i++) {
        if (!path_argument(global, frame, i, "path", arguments[i]))
            return {};
        parts[i] = arguments[i].bytes;
    }
    std::string& out = scratch();
    join(win32, std::span(parts.begin(), parts.size()), out);
    return JSValue::encode(string_value(global->vm(), out));
}

template<bool win32>
JSC::EncodedJSValue resolve_native(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    size_t count = frame->argumentCount();
    WTF::Vector<PathArgument, 8> arguments(count);
    WTF::Vector<std::string_view, 8> kept;
    // Right to left; posix stops at the first absolute path and leaves the ones before it unread.
    for (size_t i = count; i-- > 0;) {
        // An argument left of an absolute posix path is not even type-checked: resolve(5, "/b")
        // gives "/b", while resolve("/b", 5) throws and names paths[1].
        Read read = read_path(global, frame->argument(i), arguments[i]);
        if (read == Read::failed)
            return {};
        if (read == Read::not_string)
            return throw_not_a(global, "paths[" + std::to_string(i) + "]", "string", frame->argument(i));
        if (arguments[i].bytes.empty())
            continue;
        kept.append(arguments[i].bytes);
        if (!win32 && arguments[i].bytes[0] == '/')
            break;
    }
    // The paths were gathered from the right, but the core expects them in argument order.
    std::reverse(kept.begin(), kept.end());
    // With nothing to add to it, the working directory is the answer as it stands, without a pass
    // through normalisation.
    if (!win32 && (kept.isEmpty() || (kept.size() == 1 && (kept[0] == "." || kept[0] == "./")))) {
        WorkingDirectory cwd = working_directory();
        if (cwd.errnum)
            return throw_system_error(global, cwd.errnum);
        return JSValue::encode(string_value(global->vm(), cwd.path));
    }
    std::string& out = scratch();
    if (int failure = resolve(win32, std::span(kept.begin(), kept.size()), working_directory, out))
        return throw_system_error(global, failure);
    return JSValue::encode(string_value(global->vm(), out));
}

template<bool win32>
JSC::EncodedJSValue relative_native(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    PathArgument from, to;
    if (!path_argument(global, frame, 0, "from", from) || !path_argument(global, frame, 1, "to", to))
        return {};
    // The core keeps the resolved `from` here and still reads it while appending to `out`, so the
    // two buffers must be different strings.
    thread_local std::string resolved;
    std::string& out = scratch();
    if (int failure = relative(win32, from.bytes, to.bytes, working_directory, out, resolved))
        return throw_system_error(global, failure);
    return JSValue::encode(string_value(global->vm(), out));
}

template<bool win32>
JSC::EncodedJSValue to_namespaced_path_native(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSValue value = frame->argument(0);
    // posix has no namespaced form: the argument comes back untouched, whatever its type.
    if (!win32)
        return JSValue::encode(value);
    PathArgument path;
    Read read = read_path(global, value, path);
    if (read == Read::failed)
        return {};
    // Unlike the other functions this one does not throw for a wrong type; it returns the value
    // itself.
    if (read == Read::not_string || path.bytes.empty())
        return JSValue::encode(value);
    std::string& out = scratch();
    bool unchanged = false;
    if (int failure = to_namespaced_path(path.bytes, working_directory, out, unchanged))
        return throw_system_error(global, failure);
    // `out` holds nothing useful in this case, so the input is returned instead, as a primitive
    // string even when a String object was passed.
    if (unchanged)
        return JSValue::encode(path.cell ? JSValue(path.cell) : string_value(global->vm(), path.bytes));
    return JSValue::encode(string_value(global->vm(), out));
}

template<bool win32>
JSC::EncodedJSValue parse_native(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    PathArgument path;
    if (!path_argument(global, frame, 0, "path", path))
        return {};
    // The five parts view `path.bytes`, so `path` must stay alive until the last of them is a
    // string. For script, the order of the putDirect calls below is also the order of the
    // properties.
    ParsedPath parsed = parse(win32, path.bytes);
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "root"_s), slice_value(global, path, parsed.root));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "dir"_s), slice_value(global, path, parsed.dir));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "base"_s), slice_value(global, path, parsed.base));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "ext"_s), slice_value(global, path, parsed.ext));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "name"_s), slice_value(global, path, parsed.name));
    return JSValue::encode(object);
}

template<bool win32>
JSC::EncodedJSValue format_native(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = frame->argument(0);
    // The array test can throw, for a revoked proxy for example, so the exception check comes
    // before its answer is used.
    bool array = value.isObject() && JSC::isArray(global, value);
    RETURN_IF_EXCEPTION(scope, {});
    if (!value.isObject() || array)
        return throw_not_a(global, "pathObject", "object", value);
    JSC::JSObject* object = JSC::asObject(value);
    // Read in this order; undefined, null and the empty string count as absent.
    static constexpr std::array<ASCIILiteral, 5> keys { "root"_s, "dir"_s, "base"_s, "name"_s, "ext"_s };
    std::array<std::string, 5> texts;
    for (size_t i = 0; i < keys.size(); i++) {
        // Both this read and the string conversion below can run script, through a getter or a
        // toString, so each is followed by its own check.
        JSValue part = object->get(global, JSC::Identifier::fromString(vm, keys[i]));
        RETURN_IF_EXCEPTION(scope, {});
        if (part.isUndefinedOrNull())
            continue;
        WTF::String text = part.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        texts[i] = bridge::utf8_from_string(text);
    }
    // The positions follow `keys`, with name before ext; the two lists have to change together.
    PathParts parts { texts[0], texts[1], texts[2], texts[3], texts[4] };
    std::string& out = scratch();
    format(win32, parts, out);
    RELEASE_AND_RETURN(scope, JSValue::encode(string_value(vm, out)));
}

// Makes two host functions from one template, so that the flavour is a compile-time constant. The
// suffixed names it forms are the ones listed in `binding_rows`.
#define KIV_PATH_NATIVE(name, native) \
    JSC_DEFINE_HOST_FUNCTION(name##Posix, (JSC::JSGlobalObject * global, JSC::CallFrame * frame)) { return native<false>(global, frame); } \
    JSC_DEFINE_HOST_FUNCTION(name##Win32, (JSC::JSGlobalObject * global, JSC::CallFrame * frame)) { return native<true>(global, frame); }

KIV_PATH_NATIVE(pathBasename, basename_native)
KIV_PATH_NATIVE(pathDirname, dirname_native)
KIV_PATH_NATIVE(pathExtname, extname_native)
KIV_PATH_NATIVE(pathFormat, format_native)
KIV_PATH_NATIVE(pathIsAbsolute, is_absolute_native)
KIV_PATH_NATIVE(pathJoin, join_native)
KIV_PATH_NATIVE(pathNormalize, normalize_native)
KIV_PATH_NATIVE(pathParse, parse_native)
KIV_PATH_NATIVE(pathRelative, relative_native)
KIV_PATH_NATIVE(pathResolve, resolve_native)
KIV_PATH_NATIVE(pathToNamespacedPath, to_namespaced_path_native)

#undef KIV_PATH_NATIVE

struct BindingRow {
    ASCIILiteral name;
    // Becomes the function's `length` in script and limits nothing: join and resolve say 0 and
    // still read every argument passed.
    unsigned length;
    JSC::NativeFunction posix;
    JSC::NativeFunction win32;
};

// A native is reachable from script only through a row here; the rows are installed in this order.
const BindingRow binding_rows[] = {
    { "basename"_s, 2, pathBasenamePosix, pathBasenameWin32 },
    { "dirname"_s, 1, pathDirnamePosix, pathDirnameWin32 },
    { "extname"_s, 1, pathExtnamePosix, pathExtnameWin32 },
    { "format"_s, 1, pathFormatPosix, pathFormatWin32 },
    { "isAbsolute"_s, 1, pathIsAbsolutePosix, pathIsAbsoluteWin32 },
    { "join"_s, 0, pathJoinPosix, pathJoinWin32 },
    { "normalize"_s, 1, pathNormalizePosix, pathNormalizeWin32 },
    { "parse"_s, 1, pathParsePosix, pathParseWin32 },
    { "relative"_s, 2, pathRelativePosix, pathRelativeWin32 },
    { "resolve"_s, 0, pathResolvePosix, pathResolveWin32 },
    { "toNamespacedPath"_s, 1, pathToNamespacedPathPosix, pathToNamespacedPathWin32 },
};

JSC::JSObject* binding_object(Host::GlobalObject* global, bool win32)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    for (const BindingRow& row : binding_rows) {
        binding->putDirect(vm, JSC::Identifier::fromString(vm, row.name),
            JSC::JSFunction::create(vm, global, row.length, row.name, win32 ? row.win32 : row.posix, JSC::ImplementationVisibility::Public));
    }
    return binding;
}

}  // namespace

// The argument buffer keeps the posix object visible to the garbage collector while the win32 one
// is being allocated. Callers pick a flavour by index, so the order of the two appends matters.
JSC::JSValue create_path_bindings(Host::GlobalObject* global)
{
    JSC::MarkedArgumentBuffer pair;
    pair.append(binding_object(global, false));
    pair.append(binding_object(global, true));
    return JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), pair);
}

}  // namespace kiv::node_path
