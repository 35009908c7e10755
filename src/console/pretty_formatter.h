#pragma once
// The test runner's pretty formatter: one script value to plain, multi-line text for snapshots and
// expectation diffs. The text is stored data (snapshot files compare it with the next run's text),
// so every space, line break, trailing comma and key order is fixed; it never carries colour. A
// separate formatter from the console's (formatter.h), with its own tags and texts. Engine-free
// interface: values go in as encoded words, text comes out through a `FormatWriter` or a string.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/formatter.h"
#include "engine/js_value.h"

namespace JSC {
class JSGlobalObject;
}

namespace kiv {

class VisitedSet;

class PrettyFormatter {
public:
    // How a value is printed. 22 shares the typed-array branch; classification never gives 0 or 22.
    enum class Tag : uint8_t {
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
        Set = 14,
        Symbol = 15,
        BigInt = 16,
        GlobalObject = 17,
        NativeWrapper = 18,
        Promise = 19,
        Json = 20,
        NativeCode = 21,
        TypedArrayAlias = 22,
        JsxElement = 23,
        Event = 24,
    };
    struct TagResult {
        Tag tag = Tag::Undefined;
        uint8_t cell_type = 0;  // the engine cell type; 0 for values that are not cells
    };

    // Classifies a value; false with the exception pending when reading `$$typeof` threw.
    static bool tag_of_value(EncodedJSValue value, JSC::JSGlobalObject* global, TagResult& out);

    // The entry the test runner calls: appends the text of `value` to `out`.
    static FormatStatus format_value(JSC::JSGlobalObject* global, EncodedJSValue value, std::string& out);
    // The same through a writer; a failed write stops the printing silently (the status stays done).
    static FormatStatus format_value(JSC::JSGlobalObject* global, EncodedJSValue value, FormatWriter& out);

    explicit PrettyFormatter(JSC::JSGlobalObject* global);
    ~PrettyFormatter();
    PrettyFormatter(const PrettyFormatter&) = delete;
    PrettyFormatter& operator=(const PrettyFormatter&) = delete;

    // Prints one value whose tag is known; re-entered for every nested value.
    FormatStatus format(Tag tag, uint8_t cell_type, FormatWriter& sink, EncodedJSValue value, JSC::JSGlobalObject* global);
    // Classifies and prints.
    FormatStatus print_nested(FormatWriter& sink, EncodedJSValue value);

    // Per-kind printers (also called by the format-string walker for "%s", "%d", "%i", "%f", "%O").
    FormatStatus print_string(FormatWriter& sink, EncodedJSValue value, uint8_t cell_type);
    FormatStatus print_double(FormatWriter& sink, EncodedJSValue value);
    FormatStatus print_integer(FormatWriter& sink, EncodedJSValue value);
    FormatStatus print_object(FormatWriter& sink, EncodedJSValue value);
    FormatStatus print_function(FormatWriter& sink, EncodedJSValue value);
    // Objects of the runtime's native classes (tag `NativeWrapper`): timers, build and resolve
    // messages; every other one by the object or function printer.
    FormatStatus print_native(FormatWriter& sink, EncodedJSValue value, uint8_t cell_type);

    // Prints a build or resolve message object with its notes (without colour); false when the value
    // is none. Registered by the owner of the message classes; a failed write sets the flag given.
    using MessagePrinter = bool (*)(JSC::JSGlobalObject* global, EncodedJSValue value, FormatWriter& sink, bool& write_failed);
    static void set_message_printer(MessagePrinter printer);

    // Writes bytes; a failure sets `write_failed`, after which nothing is written.
    void write(FormatWriter& sink, std::string_view bytes);
    // Two spaces per level, at most 32 levels.
    void write_indentation(FormatWriter& sink);
    void add_estimate(uint64_t amount) { line_estimate = line_estimate + amount < line_estimate ? UINT64_MAX : line_estimate + amount; }

    // Values whose printing is in progress (circular references); from the per-thread pool.
    VisitedSet* seen = nullptr;
    // Arguments not yet taken by format-string substitution.
    const EncodedJSValue* pending_args = nullptr;
    size_t pending_count = 0;
    JSC::JSGlobalObject* global_object = nullptr;
    uint64_t line_estimate = 0;
    uint32_t indentation = 0;
    bool quoting = true;
    bool write_failed = false;
};

}  // namespace kiv
