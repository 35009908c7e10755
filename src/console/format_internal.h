#pragma once
// Shared pieces of the value printers (engine-facing; only the console's own files include it).

#include <string_view>

#include "console/formatter.h"
#include "engine/bridge_internal.h"

namespace kiv::format {

// The colour markup of the printers, as ANSI sequences; the plain form writes none of them.
#define KIV_ANSI_R "\x1b[0m"
#define KIV_ANSI_B "\x1b[1m"
#define KIV_ANSI_D "\x1b[2m"
#define KIV_ANSI_RED "\x1b[31m"
#define KIV_ANSI_GREEN "\x1b[32m"
#define KIV_ANSI_YELLOW "\x1b[33m"
#define KIV_ANSI_BLUE "\x1b[34m"
#define KIV_ANSI_MAGENTA "\x1b[35m"
#define KIV_ANSI_CYAN "\x1b[36m"

// One printer call's output: the formatter, its writer and the form (colour or plain).
struct Out {
    Formatter& f;
    FormatWriter& w;
    bool colors;

    void text(std::string_view bytes) { f.write(w, bytes); }
    void mark(std::string_view ansi)
    {
        if (colors)
            f.write(w, ansi);
    }
    void number(int64_t value);
    void number(uint64_t value);
};

// The status for a pending exception (termination or a thrown value).
FormatStatus exception_status(JSC::JSGlobalObject* global);

// The engine's own cells (structures, code, scopes ...), never script values.
inline bool is_internal_cell_type(uint8_t type)
{
    return type == JSC::CellType || (type >= JSC::APIValueWrapperType && type < JSC::ObjectType);
}

// Dispatch of one value with its tag (the guard, the printer, forgetting the visited entry).
FormatStatus dispatch(Out& out, const FormatTagResult& tag, JSC::JSValue value);
// Classifies with the formatter's nested-value flags and dispatches.
FormatStatus print_nested(Out& out, JSC::JSValue value);

// Printers defined with the containers.
FormatStatus print_array(Out& out, JSC::JSValue value, uint8_t cell_type);
FormatStatus print_typed_array(Out& out, JSC::JSValue value, uint8_t cell_type);
FormatStatus print_object(Out& out, JSC::JSValue value, uint8_t cell_type);
// A function's or class's own enumerable properties after its summary, in braces; nothing when
// it has none or the depth limit is reached.
FormatStatus print_callable_properties(Out& out, JSC::JSValue value);
FormatStatus print_map_or_set(Out& out, JSC::JSValue value, uint8_t cell_type, bool is_map);
FormatStatus print_collection_iterator(Out& out, JSC::JSValue value, bool is_map);
FormatStatus print_custom_inspect(Out& out, JSC::JSValue value);
FormatStatus print_json_text(Out& out, JSC::JSValue value, uint8_t cell_type);
FormatStatus print_to_json(Out& out, JSC::JSValue value);
FormatStatus print_native_wrapper(Out& out, JSC::JSValue value, uint8_t cell_type);

// Printers defined with the scalars, used by the containers.
FormatStatus print_string(Out& out, JSC::JSValue value, uint8_t cell_type);
FormatStatus print_function(Out& out, JSC::JSValue value);
FormatStatus print_class(Out& out, JSC::JSValue value);

// `Timeout` and `Immediate` objects in their own layout; not recognised for other values.
NativePrintResult print_timer_object(Out& out, EncodedJSValue value);
// The registered printers of runtime native objects.
NativeObjectPrinter* native_object_printers(size_t& count);

// Writes text as the body of a double-quoted string literal (Latin-1 or UTF-16 input, UTF-8 out).
void write_escaped(Out& out, WTF::StringView text);
// Writes an engine string as UTF-8, unchanged.
void write_string(Out& out, WTF::StringView text);
// The name of an object as the printers show it: a function's name, else a string name property,
// else (for objects that are not callable) the class name the constructor gives; empty otherwise.
WTF::String value_name(JSC::JSGlobalObject* global, JSC::JSValue value);
// A `Symbol` wrapper object (`Object(Symbol())`), whose internal value is the symbol.
bool is_boxed_symbol(JSC::JSGlobalObject* global, JSC::JSCell* cell);
// The name before an object's braces: empty for plain objects, "[Object: null prototype]" for
// objects without a prototype, the class name otherwise.
WTF::String object_class_name(JSC::JSGlobalObject* global, JSC::JSObject* object);

}  // namespace kiv::format
