// BuildMessage and ResolveMessage: properties, JSON shapes, resolve-failure wording, printing, and
// the rejection value of a failed module load.
#include "vm/errors/message_objects.h"

#include <JavaScriptCore/ErrorInstance.h>

#include "console/formatter.h"
#include "console/pretty_formatter.h"
#include "engine/bridge_internal.h"
#include "engine/argument_errors.h"
#include "engine/error_objects.h"
#include "engine/global_object.h"
#include "engine/js_value.h"
#include "base/panic.h"
#include "toolchain/logger.h"
#include "vm/errors/message_objects.generated.h"

namespace kiv::errors {

// Turns the log messages of failed builds and module resolutions into script objects, serves their
// properties and JSON, prints them, and makes the value a failed load rejects with.
// `process_fetch_log` drives this: each message is copied into a BuildMessage or ResolveMessage,
// or becomes a RangeError for the depth limit, and several are gathered into an AggregateError.
// The heap copy belongs to its script wrapper until `finalize`. Printing has two routes: the error
// printer writes an object once, guarded by its `printed` flag, while the console formatters write
// it with its notes each time.
static_assert(BuildMessage__lazyClassId == build_message_lazy_class);
// The generated bindings and the hand-written constants must agree on the class ids; a mismatch
// stops the build.
static_assert(ResolveMessage__lazyClassId == resolve_message_lazy_class);

// The index is the numeric value of `logger::Kind`, as `level_from` stores it, so the order of the
// names must follow that enum: 1 gives "warn", 2 gives "note". A level past the table reads as
// "error".
std::string_view message_level_name(uint8_t level)
{
    static constexpr std::string_view names[] = {"error", "warn", "note", "debug", "verbose"};
    return level < std::size(names) ? names[level] : "error";
}

// Indexed by the recorded import kind: 3 gives "require-call". Kind 7 has an empty name, and so
// does everything past the table, including 255, which `code_for` treats as no kind at all.
std::string_view import_kind_name(uint8_t import_kind)
{
    static constexpr std::string_view names[] = {"entry-point-run", "entry-point-build", "import-statement", "require-call",
        "dynamic-import", "require-resolve", "import-rule", "", "url-token", "composes", "html_manifest", "internal"};
    return import_kind < std::size(names) ? names[import_kind] : "";
}

namespace {

// On failure the exception stays pending in the engine and the result only says so; callers must
// return without making further use of the value.
HostCallResult string_result(JSC::JSGlobalObject* global, std::string_view utf8)
{
    KivString string = KivString__fromUTF8(utf8.data(), utf8.size());
    EncodedJSValue value = KivString__transferToJS(&string, global);
    if (JSGlobalObject__hasException(global))
        return HostCallResult::thrown();
    return HostCallResult::ok(value);
}

// `failed` is only ever raised, never reset, so a caller can convert several strings in a row and
// test the flag once at the end.
JSC::JSValue string_value(JSC::JSGlobalObject* global, std::string_view utf8, bool& failed)
{
    HostCallResult result = string_result(global, utf8);
    failed = failed || result.failed;
    return result.failed ? JSC::JSValue() : bridge::decode(result.value);
}

// Copies the location so that the message object does not depend on the log it came from.
MessageLocation location_from(const logger::Location& location)
{
    MessageLocation made;
    made.file = std::string(location.file);
    made.namespace_name = std::string(location.namespace_name);
    made.line = location.line;
    made.column = location.column;
    // Clamped before the conversion to unsigned, where -1 would turn into a huge length.
    made.length = uint64_t(std::max(location.length, 0));
    made.line_text = location.line_text;
    made.offset = uint64_t(std::max(location.offset, 0));
    return made;
}

uint8_t level_from(logger::Kind kind) { return uint8_t(kind); }

// A note without a location is kept with none, which its `position` later reports as null.
std::vector<MessageNote> notes_from(const logger::Msg& message)
{
    std::vector<MessageNote> notes;
    for (const auto& note : message.notes) {
        MessageNote made;
        made.text = std::string(note.text());
        if (note.location())
            made.location = location_from(*note.location());
        notes.push_back(std::move(made));
    }
    return notes;
}

// The object behind `position`, or null without a location. `line` and `column` are the recorded
// numbers here, whereas the separate `line` and `column` getters subtract one.
HostCallResult position_object(JSC::JSGlobalObject* global, const std::optional<MessageLocation>& location)
{
    if (!location)
        return HostCallResult::ok(js_value::null);
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    bool failed = false;
    // The value is converted before this runs, so `failed` already reflects it; an empty value
    // from a failed conversion is never stored.
    auto put = [&](ASCIILiteral name, JSC::JSValue value) {
        if (!failed && value)
            object->putDirect(vm, JSC::Identifier::fromString(vm, name), value);
    };
    put("lineText"_s, string_value(global, location->line_text.value_or(std::string()), failed));
    put("file"_s, string_value(global, location->file, failed));
    put("namespace"_s, string_value(global, location->namespace_name, failed));
    put("line"_s, JSC::jsNumber(location->line));
    put("column"_s, JSC::jsNumber(location->column));
    // Stored as 64-bit integers, passed on as doubles, which are exact up to 2^53.
    put("length"_s, JSC::jsNumber(double(location->length)));
    put("offset"_s, JSC::jsNumber(double(location->offset)));
    if (failed)
        return HostCallResult::thrown();
    return HostCallResult::ok(bridge::encode(object));
}

EncodedJSValue zero_based(const std::optional<MessageLocation>& location, bool line)
{
    if (!location)
        return bridge::encode(JSC::jsNumber(0));
    int32_t value = (line ? location->line : location->column) - 1;
    return bridge::encode(JSC::jsNumber(std::max(value, 0)));
}

// The hints "string" and "default" give the prefixed text, as in `"" + message`; a "number" hint,
// another value or no argument gives null.
HostCallResult to_primitive_of(JSC::JSGlobalObject* global, JSC::CallFrame* frame, std::string_view prefix, const std::string& text)
{
    JSC::JSValue hint = frame->argumentCount() ? frame->argument(0) : JSC::JSValue();
    if (hint && hint.isString()) {
        // Reading the characters can throw, since a string built by concatenation may first have
        // to be flattened.
        WTF::String hint_text = asString(hint)->value(global);
        if (JSGlobalObject__hasException(global))
            return HostCallResult::thrown();
        if (hint_text == "string"_s || hint_text == "default"_s)
            return string_result(global, std::string(prefix) + text);
    }
    return HostCallResult::ok(js_value::null);
}

// Reads `message` through the wrapper, so an assigned message is the one reported.
JSC::JSValue wrapper_message(JSC::JSGlobalObject* global, EncodedJSValue wrapper)
{
    JSC::JSValue object = bridge::decode(wrapper);
    // This is an ordinary property read that can throw, so the caller has to check for an
    // exception before using the result.
    return asObject(object)->get(global, global->vm().propertyNames->message);
}

bool starts_with_node_prefix(std::string_view specifier) { return specifier.size() >= 5 && specifier.substr(0, 5) == "node:"; }

}  // namespace

// Takes text, location, notes and level from the log message, which is left unchanged.
BuildMessage BuildMessage::from_log_message(const logger::Msg& message)
{
    BuildMessage made;
    made.text = std::string(message.data.text());
    if (message.data.location())
        made.location = location_from(*message.data.location());
    made.notes = notes_from(message);
    made.level = level_from(message.kind);
    return made;
}

HostCallResult BuildMessage::get_message(JSC::JSGlobalObject* global) { return string_result(global, text); }
// The assigned value is stored on the wrapper only. `text` keeps the original, and `to_string`,
// `to_primitive` and the printers go on using it, while `to_json` reads the wrapper and sees the
// new one.
bool BuildMessage::set_message(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value)
{
    BuildMessage__messageSetCachedValue(wrapper, global, value);
    return true;
}
HostCallResult BuildMessage::get_level(JSC::JSGlobalObject* global) { return string_result(global, message_level_name(level)); }
HostCallResult BuildMessage::get_position(JSC::JSGlobalObject* global) { return position_object(global, location); }
EncodedJSValue BuildMessage::get_line(JSC::JSGlobalObject*) { return zero_based(location, true); }
EncodedJSValue BuildMessage::get_column(JSC::JSGlobalObject*) { return zero_based(location, false); }

// Builds a new array on each call, with every note wrapped as a BuildMessage of its own.
HostCallResult BuildMessage::get_notes(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr, unsigned(notes.size()));
    if (scope.exception())
        return HostCallResult::thrown();
    for (size_t i = 0; i < notes.size(); ++i) {
        BuildMessage note;
        note.text = notes[i].text;
        note.location = notes[i].location;
        // Level 2 is "note" in `message_level_name`.
        note.level = 2;
        EncodedJSValue value = create_build_message(global, std::move(note));
        array->putDirectIndex(global, unsigned(i), bridge::decode(value));
        // Stops at the first failure, so a partly filled array is never returned.
        if (scope.exception())
            return HostCallResult::thrown();
    }
    return HostCallResult::ok(bridge::encode(array));
}

HostCallResult BuildMessage::to_string(JSC::JSGlobalObject* global, JSC::CallFrame*) { return string_result(global, "BuildMessage: " + text); }

// Properties are added in the order in which JSON shows them: name, position, message, level.
HostCallResult BuildMessage::to_json(JSC::JSGlobalObject* global, JSC::CallFrame*, EncodedJSValue wrapper)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    bool failed = false;
    object->putDirect(vm, vm.propertyNames->name, string_value(global, "BuildMessage", failed));
    HostCallResult position = get_position(global);
    // Checked before decoding, because a failed position carries no usable value.
    if (failed || position.failed)
        return HostCallResult::thrown();
    object->putDirect(vm, JSC::Identifier::fromString(vm, "position"_s), bridge::decode(position.value));
    JSC::JSValue message = wrapper_message(global, wrapper);
    if (scope.exception())
        return HostCallResult::thrown();
    object->putDirect(vm, vm.propertyNames->message, message);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "level"_s), string_value(global, message_level_name(level), failed));
    if (failed)
        return HostCallResult::thrown();
    return HostCallResult::ok(bridge::encode(object));
}

HostCallResult BuildMessage::to_primitive(JSC::JSGlobalObject* global, JSC::CallFrame* frame) { return to_primitive_of(global, frame, "BuildMessage: ", text); }

// Ends the ownership that `create_build_message` starts: the object must have come from `new`, and
// nothing may touch it afterwards.
void BuildMessage::finalize() { delete this; }
// An estimate: the location's strings and the notes are not counted.
size_t BuildMessage::estimated_size() const { return sizeof(BuildMessage) + text.size(); }

// Does the work of `BuildMessage::from_log_message` and adds what only a resolution has: where the
// specifier stands in the text, the import kind and the referrer.
ResolveMessage ResolveMessage::from_log_message(const logger::Msg& message, std::optional<std::string> referrer)
{
    ResolveMessage made;
    made.text = std::string(message.data.text());
    if (message.data.location())
        made.location = location_from(*message.data.location());
    made.notes = notes_from(message);
    made.level = level_from(message.kind);
    // The specifier is kept as a range inside `text`, not as a copy; `specifier()` cuts it out on
    // demand, so `text` must not change once the range is set.
    made.specifier_offset = message.metadata.resolve.specifier_offset;
    made.specifier_length = message.metadata.resolve.specifier_length;
    made.import_kind = message.metadata.resolve.import_kind;
    made.referrer = std::move(referrer);
    return made;
}

// Follows node's split between imports and require: for "foo", kind 2 or 4 gives
// ERR_MODULE_NOT_FOUND and kind 3 gives MODULE_NOT_FOUND. For "node:foo" all three give
// ERR_UNKNOWN_BUILTIN_MODULE.
std::optional<std::string_view> ResolveMessage::code_for(uint8_t import_kind, std::string_view specifier)
{
    // 255 marks a message without an import kind; `get_code` turns the missing code into
    // undefined.
    if (import_kind == 255)
        return std::nullopt;
    bool builtin = starts_with_node_prefix(specifier);
    switch (import_kind) {
    case 2:
    case 4:
        return builtin ? "ERR_UNKNOWN_BUILTIN_MODULE" : "ERR_MODULE_NOT_FOUND";
    case 3:
        return builtin ? "ERR_UNKNOWN_BUILTIN_MODULE" : "MODULE_NOT_FOUND";
    case 0:
    case 1:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
        return "RESOLVE_ERROR";
    // Reached by kind 5, "require-resolve", and by numbers past the named kinds.
    default:
        return "MODULE_NOT_FOUND";
    }
}

// Chooses the wording from the error's name and the shape of the specifier. The built-in test
// comes first, so a "node:" specifier gets its own wording whatever the error was, except for kind
// 5.
std::string ResolveMessage::fmt(std::string_view specifier, std::string_view referrer, AnyErrorCode error, uint8_t import_kind)
{
    auto quoted = [](std::string_view text) { return "'" + std::string(text) + "'"; };
    std::string_view name = AnyError::name(error);
    // A leading dot alone is not enough: ".config" counts as a package name, "./config" as a path.
    bool path_like = specifier.starts_with("/") || specifier.starts_with("./") || specifier.starts_with("../") || specifier == "."
        || specifier == "..";
    // Kind 5 is "require-resolve"; there "node:foo" falls through to the general wordings below.
    if (import_kind != 5 && starts_with_node_prefix(specifier))
        return "No such built-in module: " + std::string(specifier);
    if (name == "ModuleNotFound") {
        // For this referrer the "from" part is left out.
        if (referrer == "kiv:main")
            return "Module not found " + quoted(specifier);
        // Any slash makes it a module: "lodash/fp" gives "Cannot find module", plain "lodash"
        // gives "Cannot find package".
        if (path_like || specifier.find('/') != std::string_view::npos)
            return "Cannot find module " + quoted(specifier) + " from " + quoted(referrer);
        return "Cannot find package " + quoted(specifier) + " from " + quoted(referrer);
    }
    if (name == "InvalidDataURL")
        return "Cannot resolve invalid data URL " + quoted(specifier) + " from " + quoted(referrer);
    if (name == "InvalidURL")
        return "Cannot resolve invalid URL " + quoted(specifier) + " from " + quoted(referrer);
    // Errors without a wording of their own show their bare name, with "package" added unless the
    // specifier is a path.
    if (path_like)
        return std::string(name) + " while resolving " + quoted(specifier) + " from " + quoted(referrer);
    return std::string(name) + " while resolving package " + quoted(specifier) + " from " + quoted(referrer);
}

// Returns a view into `text`, valid as long as the object lives and its text is unchanged. In
// "Cannot find package 'foo' from '/a.js'", offset 21 and length 3 give "foo".
std::string_view ResolveMessage::specifier() const
{
    if (import_kind == 255 || specifier_offset > text.size())
        return {};
    // A range running past the end is cut: in that 38-character text, offset 21 with length 100
    // yields the last 17 characters.
    return std::string_view(text).substr(specifier_offset, std::min<size_t>(specifier_length, text.size() - specifier_offset));
}

HostCallResult ResolveMessage::get_message(JSC::JSGlobalObject* global) { return string_result(global, text); }
// Stored on the wrapper only, as for BuildMessage, but here `to_json` does not pick it up either.
bool ResolveMessage::set_message(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value)
{
    ResolveMessage__messageSetCachedValue(wrapper, global, value);
    return true;
}
HostCallResult ResolveMessage::get_level(JSC::JSGlobalObject* global) { return string_result(global, message_level_name(level)); }
HostCallResult ResolveMessage::get_position(JSC::JSGlobalObject* global) { return position_object(global, location); }
EncodedJSValue ResolveMessage::get_line(JSC::JSGlobalObject*) { return zero_based(location, true); }
EncodedJSValue ResolveMessage::get_column(JSC::JSGlobalObject*) { return zero_based(location, false); }
HostCallResult ResolveMessage::get_specifier(JSC::JSGlobalObject* global) { return string_result(global, specifier()); }
HostCallResult ResolveMessage::get_import_kind(JSC::JSGlobalObject* global) { return string_result(global, import_kind_name(import_kind)); }
// Null only for an object made without a referrer; `process_fetch_log` passes one each time,
// possibly an empty string.
HostCallResult ResolveMessage::get_referrer(JSC::JSGlobalObject* global)
{
    if (!referrer)
        return HostCallResult::ok(js_value::null);
    return string_result(global, *referrer);
}
// Derived from the import kind and specifier on each read; without a kind it is undefined, not
// null.
HostCallResult ResolveMessage::get_code(JSC::JSGlobalObject* global)
{
    auto code = code_for(import_kind, specifier());
    if (!code)
        return HostCallResult::ok(js_value::undefined);
    return string_result(global, *code);
}
HostCallResult ResolveMessage::to_string(JSC::JSGlobalObject* global, JSC::CallFrame*) { return string_result(global, "ResolveMessage: " + text); }

// Needs no wrapper, unlike the BuildMessage form, because every property comes from the native
// record.
HostCallResult ResolveMessage::to_json(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    bool failed = false;
    object->putDirect(vm, vm.propertyNames->name, string_value(global, "ResolveMessage", failed));
    HostCallResult position = get_position(global);
    if (failed || position.failed)
        return HostCallResult::thrown();
    object->putDirect(vm, JSC::Identifier::fromString(vm, "position"_s), bridge::decode(position.value));
    // The recorded text, not a message a script assigned.
    object->putDirect(vm, vm.propertyNames->message, string_value(global, text, failed));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "level"_s), string_value(global, message_level_name(level), failed));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "specifier"_s), string_value(global, specifier(), failed));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "importKind"_s), string_value(global, import_kind_name(import_kind), failed));
    // One check covers all the conversions above, as the flag stays raised after the first
    // failure.
    if (failed)
        return HostCallResult::thrown();
    HostCallResult referrer_value = get_referrer(global);
    if (referrer_value.failed)
        return HostCallResult::thrown();
    object->putDirect(vm, JSC::Identifier::fromString(vm, "referrer"_s), bridge::decode(referrer_value.value));
    return HostCallResult::ok(bridge::encode(object));
}

HostCallResult ResolveMessage::to_primitive(JSC::JSGlobalObject* global, JSC::CallFrame* frame) { return to_primitive_of(global, frame, "ResolveMessage: ", text); }

// Returns the empty value, which tells the engine that an exception is pending.
EncodedJSValue ResolveMessage::refuse_construct(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    JSGlobalObject::throw_not_constructable(global, "ResolveMessage");
    return js_value::empty;
}

// Pairs with the `new` in `create_resolve_message`.
void ResolveMessage::finalize() { delete this; }
size_t ResolveMessage::estimated_size() const { return sizeof(ResolveMessage) + text.size(); }

// Moves the message to the heap and hands the raw pointer to the wrapper, which owns it from here;
// `finalize` deletes it.
EncodedJSValue create_build_message(JSC::JSGlobalObject* global, BuildMessage&& message)
{
    return BuildMessage__create(global, new BuildMessage(std::move(message)));
}

EncodedJSValue create_resolve_message(JSC::JSGlobalObject* global, ResolveMessage&& message)
{
    return ResolveMessage__create(global, new ResolveMessage(std::move(message)));
}

bool is_message_object(EncodedJSValue value) { return BuildMessage__fromJS(value) || ResolveMessage__fromJS(value); }

namespace {

// Borrowed pointers into a native message, so that both classes can be printed by the same code.
// They are valid only while the message object is alive.
struct MessageParts {
    const std::string* text = nullptr;
    const std::optional<MessageLocation>* location = nullptr;
    const std::vector<MessageNote>* notes = nullptr;
    uint8_t level = 0;
    // Points at the object's own flag, so setting it here marks the object itself.
    bool* printed = nullptr;
};

// Tries both classes in turn; for any other value it returns false and leaves `out` as it was.
bool message_parts(EncodedJSValue value, MessageParts& out)
{
    if (auto* build = BuildMessage__fromJS(value)) {
        out = { &build->text, &build->location, &build->notes, build->level, &build->printed };
        return true;
    }
    if (auto* resolve = ResolveMessage__fromJS(value)) {
        out = { &resolve->text, &resolve->location, &resolve->notes, resolve->level, &resolve->printed };
        return true;
    }
    return false;
}

// One diagnostic (text and location) as the log prints it; false when a write failed.
bool write_diagnostic(const std::string& text, const std::optional<MessageLocation>& location, logger::Kind kind, fmt::Sink& writer, bool colors)
{
    std::optional<logger::Location> log_location;
    if (location) {
        const MessageLocation& source = *location;
        logger::Location made;
        // The location carries a shared copy of the file name, and `file` is set from that copy,
        // not from `source`.
        made.owned_file = std::make_shared<const std::string>(source.file);
        made.file = *made.owned_file;
        made.namespace_name = source.namespace_name;
        made.line = source.line;
        made.column = source.column;
        // Capped at 2147483647, since a larger 64-bit length would not fit the log's signed field.
        made.length = int32_t(std::min<uint64_t>(source.length, INT32_MAX));
        made.offset = int32_t(std::min<uint64_t>(source.offset, INT32_MAX));
        made.line_text = source.line_text;
        log_location = std::move(made);
    }
    // The text is borrowed, so it has to stay alive until the print below has finished.
    logger::Data data = logger::Data::borrowed(text, std::move(log_location));
    // The log printers return nonzero on failure, hence the negation at the end.
    int failed = colors ? logger::print_colored(data, writer, kind, false) : logger::print_plain(data, writer, kind, false);
    return !failed;
}

// The reverse of `level_from`; a level above 4 becomes an error, in line with
// `message_level_name`.
logger::Kind kind_of(uint8_t level) { return level <= 4 ? logger::Kind(level) : logger::Kind::error; }

// The message's diagnostic once per object (the error printer); `new_line_first` starts it on a new
// line (a nested print).
bool write_message_diagnostic(EncodedJSValue value, fmt::Sink& writer, bool colors, bool new_line_first)
{
    MessageParts parts;
    // A value that is no message object prints nothing and is not a failure.
    if (!message_parts(value, parts))
        return true;
    // The flag is set before the write, so a print that fails halfway is not repeated either.
    if (*parts.printed)
        return true;
    *parts.printed = true;
    // Comes after the `printed` test, so that a repeated print does not leave a stray line break.
    if (new_line_first && !writer.write("\n"))
        return false;
    return write_diagnostic(*parts.text, *parts.location, kind_of(parts.level), writer, colors);
}

// A logged message: the diagnostic, then its notes after an empty line, one note a line (as the log
// prints a message with notes). Every time it is logged.
bool write_message_with_notes(const MessageParts& parts, fmt::Sink& writer, bool colors)
{
    if (!write_diagnostic(*parts.text, *parts.location, kind_of(parts.level), writer, colors))
        return false;
    if (parts.notes->empty())
        return true;
    // This break together with the one before the first note makes the empty line; without notes
    // neither is written.
    if (!writer.write("\n"))
        return false;
    for (const MessageNote& note : *parts.notes) {
        if (!writer.write("\n") || !write_diagnostic(note.text, note.location, logger::Kind::note, writer, colors))
            return false;
    }
    return true;
}

// Lets the log's printers, which write to a sink, write into a formatter's writer. It holds a
// reference, so it must not outlive that writer.
class FormatWriterSink final : public fmt::Sink {
public:
    explicit FormatWriterSink(FormatWriter& writer) : m_writer(writer) {}
    bool write(std::string_view bytes) override { return m_writer.write(bytes); }

private:
    FormatWriter& m_writer;
};

// console.log of a message object.
NativePrintResult print_message_for_formatter(Formatter& formatter, FormatWriter& writer, EncodedJSValue value, bool colors)
{
    MessageParts parts;
    if (!message_parts(value, parts))
        return NativePrintResult::not_recognised;
    FormatWriterSink sink(writer);
    // A failed write is recorded on the formatter, while the answer stays `printed` because the
    // value was recognised.
    if (!write_message_with_notes(parts, sink, colors))
        formatter.failed = true;
    return NativePrintResult::printed;
}

// The pretty formatter's form: without colour.
bool print_message_for_pretty_formatter(JSC::JSGlobalObject*, EncodedJSValue value, FormatWriter& writer, bool& write_failed)
{
    MessageParts parts;
    // False means only that the value is no message object; a write failure is reported through
    // `write_failed`.
    if (!message_parts(value, parts))
        return false;
    FormatWriterSink sink(writer);
    if (!write_message_with_notes(parts, sink, false))
        write_failed = true;
    return true;
}

}  // namespace

// True also when nothing was written, for another kind of value or a message already printed;
// false means a write failed.
bool print_message_object(JSC::JSGlobalObject*, EncodedJSValue value, fmt::Sink& writer, bool colors, bool new_line_first)
{
    return write_message_diagnostic(value, writer, colors, new_line_first);
}

namespace {

// The transpiler met its depth limit (an expression nested a hundred thousand deep): the RangeError
// node throws there, with where the limit was met, instead of a build message that is no Error.
bool is_depth_limit(const logger::Msg& message)
{
    // The limit is recognised by its exact text. If the wording changed where the message is made,
    // it would fall through and become a BuildMessage.
    return message.kind == logger::Kind::error && !message.metadata.has_resolve() && message.data.text() == "Maximum call stack size exceeded";
}

EncodedJSValue depth_limit_error(JSC::JSGlobalObject* global, const logger::Msg& message, const std::string& specifier)
{
    JSC::VM& vm = global->vm();
    BuildMessage made = BuildMessage::from_log_message(message);
    // The file named in the message, or the requested specifier when there is none.
    std::string where = made.location && !made.location->file.empty() ? made.location->file : specifier;
    if (made.location && made.location->line > 0)
        where += ":" + std::to_string(made.location->line) + ":" + std::to_string(std::max(made.location->column, 0) + 1);
    JSC::JSObject* error = JSC::createRangeError(global, "Maximum call stack size exceeded"_s);
    // The frames of the loader that met the limit say nothing: the stack names the place instead.
    if (auto* instance = JSC::jsDynamicCast<JSC::ErrorInstance*>(error))
        instance->materializeErrorInfoIfNeeded(vm);
    // Set after the error info is materialized, because the engine fills that in lazily and could
    // otherwise put its own stack over this one.
    std::string stack = "RangeError: Maximum call stack size exceeded\n    at " + where;
    // Not enumerable, so the stack does not turn up when the error's own properties are listed.
    error->putDirect(vm, vm.propertyNames->stack, JSC::jsString(vm, WTF::String::fromUTF8(std::span(stack.data(), stack.size()))),
        static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    return bridge::encode(error);
}

}  // namespace

// Turns the log of a failed load into the single value to reject with, and takes the messages it
// used out of the log. An empty log, one message and several messages are handled separately, and
// each path ends with `success` false.
void process_fetch_log(JSC::JSGlobalObject* global, const KivString& specifier, const KivString& referrer, logger::Log& log,
    ModuleLoadResult& result, AnyErrorCode error)
{
    auto to_utf8 = [](const KivString& string) {
        WTF::String text = string.toWTFString();
        auto utf8 = text.utf8();
        return std::string(utf8.data(), utf8.length());
    };
    std::string referrer_text = to_utf8(referrer);
    std::string specifier_text = to_utf8(specifier);
    // The depth limit is tested first: such a message has no resolve data, so it would otherwise
    // end as a BuildMessage.
    auto value_of = [&](logger::Msg& message) {
        if (is_depth_limit(message))
            return depth_limit_error(global, message, specifier_text);
        if (message.metadata.has_resolve())
            return create_resolve_message(global, ResolveMessage::from_log_message(message, referrer_text));
        return create_build_message(global, BuildMessage::from_log_message(message));
    };

    EncodedJSValue value = js_value::empty;
    size_t count = log.messages.size();
    // Nothing was logged, so the text is made from the error's name and the specifier.
    if (!count) {
        BuildMessage message;
        if (AnyError::name(error) == "UnexpectedPendingResolution") {
            message.text = "Unexpected pending import in \"" + specifier_text
                + "\". To automatically install npm packages with Kiv, please use an import statement instead of require() or dynamic import().\n"
                  "This error can also happen if dependencies import packages which are not referenced anywhere. Worst case, run `kiv install` and "
                  "opt-out of the node_modules folder until we come up with a better way to handle this error.";
        } else {
            message.text = std::string(AnyError::name(error)) + " while building " + specifier_text;
        }
        value = create_build_message(global, std::move(message));
    } else if (count == 1) {
        // Taken out of the log before the object is made, so that it is not reported again from
        // there.
        logger::Msg message = std::move(log.messages.front());
        log.messages.clear();
        value = value_of(message);
    } else {
        // At most 256 messages go into one aggregate: of 300, 44 stay in the log, and the text
        // says "256 errors building".
        size_t taken = std::min<size_t>(count, 256);
        std::vector<EncodedJSValue> values;
        values.reserve(taken);
        // The vector's storage is on the heap, where the collector does not look for references;
        // this buffer keeps the new objects alive until the aggregate holds them.
        JSC::MarkedArgumentBuffer keep;
        for (size_t i = 0; i < taken; ++i) {
            values.push_back(value_of(log.messages[i]));
            keep.append(bridge::decode(values.back()));
        }
        log.messages.erase(log.messages.begin(), log.messages.begin() + ptrdiff_t(taken));
        std::string text = std::to_string(taken) + " errors building \"" + specifier_text + "\"";
        // Refers to the characters of `text`, which must therefore live until the aggregate has
        // been created.
        HostString message = HostString::utf8(text);
        value = JSGlobalObject__createAggregateError(global, values.data(), values.size(), &message);
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_CATCH_SCOPE(vm);
        if (JSC::Exception* exception = scope.exception()) {
            // If creating the aggregate threw, the thrown value becomes the rejection value. The
            // exception is then cleared, as the failure travels in `result` and must not also stay
            // pending.
            value = bridge::encode(exception->value());
            scope.clearException();
        } else if (value == js_value::empty) {
            // No value and no exception leaves nothing to reject with, so the process stops here.
            panic_with_message("A JavaScript exception was thrown, but it was cleared before it could be read.");
        }
    }
    result.error_code = error;
    result.value = value;
    result.success = false;
}

// Besides the two classes, this installs the hooks through which the console formatter and the
// pretty formatter recognise message objects and print them as diagnostics.
void register_message_classes()
{
    BuildMessage__registerClass();
    ResolveMessage__registerClass();
    register_native_object_printer(print_message_for_formatter);
    PrettyFormatter::set_message_printer(print_message_for_pretty_formatter);
}

}  // namespace kiv::errors
