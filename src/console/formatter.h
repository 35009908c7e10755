#pragma once
// The console value formatter: one script value to text, the way `console.log`, `util.inspect` and
// `Kiv.inspect` print it. Every printer has a plain and a colour form with one logic; the colour form
// writes ANSI sequences where the plain one writes nothing. Engine-free: values go in as encoded
// words, text comes out through a `FormatWriter`.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/js_value.h"

namespace JSC {
class JSGlobalObject;
}

namespace kiv {

// The printer a value goes to. 0 is a string whose `%` directives consume the following values.
enum class FormatTag : uint8_t {
    FormatString = 0,
    String = 1,
    Undefined = 2,
    Double = 3,
    Integer = 4,
    Null = 5,
    Boolean = 6,
    Array = 7,
    Object = 8,
    Function = 9,
    Class = 10,
    Error = 11,
    TypedArray = 12,
    Map = 13,
    MapIterator = 14,
    SetIterator = 15,
    Set = 16,
    BigInt = 17,
    Symbol = 18,
    CustomInspect = 19,
    GlobalObject = 20,
    NativeWrapper = 21,
    Promise = 22,
    JsonText = 23,
    ToJson = 24,
    NativeCode = 25,
    JSX = 26,
    Event = 27,
    GetterSetter = 28,
    CustomGetterSetter = 29,
    Proxy = 30,
    RevokedProxy = 31,
};
inline constexpr unsigned format_tag_count = 32;

// Classifier flags.
inline constexpr uint8_t format_flag_show_global = 1;       // a global object prints as [Global Object]
inline constexpr uint8_t format_flag_no_custom_inspect = 2;  // custom inspect methods are not called

// Result of every printer: done, or the engine failure that ended printing (the exception stays
// pending on the VM).
enum class FormatStatus : uint8_t {
    exception = 0,
    out_of_memory = 1,
    terminated = 2,
    done = 255,
};

// A value's printer, its engine cell type (0 for non-cells) and, for `CustomInspect`, the method and
// the value it belongs to.
struct FormatTagResult {
    FormatTag tag = FormatTag::Undefined;
    uint8_t cell_type = 0;
    EncodedJSValue custom_inspect_fn = js_value::empty;
    EncodedJSValue custom_inspect_this = js_value::empty;
};

// The options of one formatting call (console messages and the inspect functions).
struct ConsoleFormatOptions {
    uint16_t max_depth = 2;  // 65535: no limit
    uint16_t group_indent = 0;  // in levels of two spaces
    uint8_t level = 0;  // 0 plain, 1 warning, 2 error
    bool colors = false;
    bool add_newline = false;
    bool flush = false;
    bool sorted = false;
    bool quote_strings = false;
    bool compact = false;
    // Strings quoted as util.inspect quotes them (single quotes first), for Node-style messages.
    bool inspect_quotes = false;

    static constexpr uint16_t unlimited_depth = 65535;

    // Reads the options argument(s) of the inspect function (an object with depth, colors, sorted,
    // compact; or a depth number and a colours flag). False with an exception pending when an
    // option is refused or a getter threw. `count` must be at least 1.
    bool from_inspect_arguments(JSC::JSGlobalObject* global, const EncodedJSValue* arguments, size_t count);
};

// The output sink of a formatter. A failed write makes the formatter stop writing.
class FormatWriter {
public:
    virtual ~FormatWriter() = default;
    virtual bool write(std::string_view bytes) = 0;
    virtual bool flush() { return true; }
};

// Collects the text in memory.
class StringFormatWriter final : public FormatWriter {
public:
    bool write(std::string_view bytes) override
    {
        text.append(bytes);
        return true;
    }
    std::string text;
};

class VisitedSet;
class Formatter;

// Prints an Error instance: name, message, location, stack and own properties (the error printer
// of the virtual machine, registered at start-up). Without one, the formatter prints the error's
// stack text (or "Name: message") followed by its own properties.
using ErrorInstancePrinter = FormatStatus (*)(JSC::JSGlobalObject* global, EncodedJSValue error, Formatter& formatter, FormatWriter& writer, bool colors);
void set_error_instance_printer(ErrorInstancePrinter printer);

// Prints runtime native objects the formatter has no layout of its own for (timers, web objects);
// returns true when it printed the value. Registered by the owners of those classes.
enum class NativePrintResult : uint8_t { printed, not_recognised, failed };
using NativeObjectPrinter = NativePrintResult (*)(Formatter& formatter, FormatWriter& writer, EncodedJSValue value, bool colors);
// Up to 8 printers; each is asked in registration order.
void register_native_object_printer(NativeObjectPrinter printer);

// What the printer of timer objects needs to know of a script `Timeout` or `Immediate`; filled by
// the timers' owner, which registers the identifier at start-up.
struct TimerObjectDescription {
    bool is_immediate = false;
    int32_t id = 0;
    uint8_t kind = 0;  // the 2-bit timer kind: 1 repeats (setInterval)
};
// True (and the description) when the value is a `Timeout` or `Immediate` object.
using TimerObjectIdentifier = bool (*)(EncodedJSValue value, TimerObjectDescription& out);
void set_timer_object_identifier(TimerObjectIdentifier identifier);
// The registered identifier; null before the timers registered it.
TimerObjectIdentifier timer_object_identifier();

// One formatter per top-level formatting call; printers read and update its fields.
class Formatter {
public:
    explicit Formatter(JSC::JSGlobalObject* global);
    ~Formatter();
    Formatter(const Formatter&) = delete;
    Formatter& operator=(const Formatter&) = delete;

    // Applies the formatting options (depth, sorted, quote strings, compact) to this formatter.
    void apply(const ConsoleFormatOptions& options);

    // Classifies a value; false with the exception pending when the classification threw (a
    // custom-inspect lookup that throws gives `RevokedProxy` with the exception pending, as well).
    static bool tag_of_value(EncodedJSValue value, JSC::JSGlobalObject* global, uint8_t flags, FormatTagResult& out);

    // Prints one value whose tag is known. A `CustomInspect` tag needs the method and receiver of
    // the classification, which these take from `tag`.
    FormatStatus format_plain(const FormatTagResult& tag, FormatWriter& writer, EncodedJSValue value);
    FormatStatus format_colored(const FormatTagResult& tag, FormatWriter& writer, EncodedJSValue value);
    FormatStatus format(const FormatTagResult& tag, FormatWriter& writer, EncodedJSValue value, bool colors)
    {
        return colors ? format_colored(tag, writer, value) : format_plain(tag, writer, value);
    }
    // Classifies (with this formatter's flags) and prints.
    FormatStatus print_value(FormatWriter& writer, EncodedJSValue value, bool colors);

    // Removes a value from the set of containers being printed; true when it was there.
    bool forget_visited(EncodedJSValue value);
    // Marks a value as being printed again (after `forget_visited`).
    void remember_visited(EncodedJSValue value);
    // Clears the set of visited containers, keeping its storage for the next call unless it grew
    // past 512 entries.
    void release_visited_map();

    // The classifier flags this formatter uses for nested values.
    uint8_t classifier_flags() const { return no_custom_inspect ? 3 : 1; }

    // Writes the indentation: two spaces per `indent` level.
    bool write_indent(FormatWriter& writer);
    // Writes bytes; a failure sets `failed`. Nothing is written once `failed` is set.
    bool write(FormatWriter& writer, std::string_view bytes);

    // Formats one value as `console.log` prints it (no depth limit, strings quoted inside
    // containers, no colours); empty text when printing failed or an exception is pending.
    static std::string value_to_text(JSC::JSGlobalObject* global, EncodedJSValue value);

    VisitedSet* visited = nullptr;
    JSC::JSGlobalObject* global = nullptr;
    const EncodedJSValue* pending_args = nullptr;
    size_t pending_count = 0;
    uint64_t line_width = 0;
    EncodedJSValue custom_inspect_fn = js_value::empty;
    EncodedJSValue custom_inspect_this = js_value::empty;
    uintptr_t stack_limit = 0;
    uint32_t indent = 0;
    uint16_t depth = 0;
    uint16_t max_depth = 2;
    bool quote_strings = false;
    bool inspect_quotes = false;
    bool in_to_json = false;
    bool failed = false;
    bool always_multiline = false;
    bool single_line = false;
    bool ordered = false;
    bool no_custom_inspect = false;
    bool throw_on_stack_overflow = false;
    bool bytes_as_string = false;

    void add_width(uint64_t amount)
    {
        line_width = line_width + amount < line_width ? UINT64_MAX : line_width + amount;
    }
};

// The coarse value kinds that helpers outside the formatter ask for.
namespace ConsoleFormatter {
enum class Tag : uint8_t {
    String = 1,
    Undefined = 2,
    Double = 3,
    Integer = 4,
    Null = 5,
    Boolean = 6,
    Array = 7,
    Object = 8,
    Function = 9,
    Class = 10,
    Error = 11,
    TypedArray = 12,
    Map = 13,
    Set = 14,
    Symbol = 15,
    BigInt = 16,
    NativeWrapper = 18,
    Promise = 19,
    Other = 20,
    NativeCode = 21,
    JSX = 23,
    Event = 24,
    Exception = 255,  // reading `$$typeof` threw; the exception is pending
};
struct TagResult {
    Tag tag = Tag::Undefined;
    uint8_t cell_type = 0;
    EncodedJSValue value = js_value::undefined;
};
// Classifies a value; a global proxy is classified by its target.
TagResult tag_of_value(EncodedJSValue value, JSC::JSGlobalObject* global);
}  // namespace ConsoleFormatter

// Prints a list of values the way one console message prints them: the group indentation, the
// values separated by single spaces (a leading string with further values is a format string), the
// red wrapping of error-level messages with colours, and the newline and flush the options ask for.
// `level` is the message level (3 for callers outside the console).
FormatStatus format_values(uint8_t level, JSC::JSGlobalObject* global, const EncodedJSValue* values, size_t count, FormatWriter& writer, const ConsoleFormatOptions& options);

// One value to text with the given options (depth, colours, sorted, compact); the inspect function's
// native half. Empty text with the exception pending on failure.
std::string inspect_value(JSC::JSGlobalObject* global, EncodedJSValue value, const ConsoleFormatOptions& options, FormatStatus* status = nullptr);

}  // namespace kiv
