#pragma once
// Printing of script errors on the terminal: up to five lines of source before the failing line,
// the failing line with a caret under the failing column, the header (name and message), the
// error's own extra properties, the stack frames, the `cause` chain and, under GitHub Actions, an
// annotation. Before printing, the exception record is remapped to the code the user wrote
// (internal frames dropped, positions mapped through source maps, source lines attached).
// Engine-free: engine types are forward-declared.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/fmt.h"
#include "engine/js_value.h"
#include "engine/stack_traces.h"

namespace JSC {
class Exception;
class JSGlobalObject;
}

namespace kiv::errors {

// A finished record kept by callers that collect the errors they printed (the test runner, the
// development server): plain copies, independent of the engine.
struct ExceptionListFrame {
    std::string function_name;
    std::string source_url;
    int32_t line = -1;
    int32_t column = -1;
    HostStackFrameCode code_type = HostStackFrameCode::None;
    bool is_async = false;
    bool remapped = false;
};
struct ExceptionListEntry {
    std::string name;
    std::string message;
    std::vector<ExceptionListFrame> frames;
    // (zero-based line number, text), entry 0 the failing line.
    std::vector<std::pair<int32_t, std::string>> source_lines;
};
using ExceptionList = std::vector<ExceptionListEntry>;

enum class ErrorLevel : uint8_t { Error = 0, Warning = 1, Other = 2 };

// The walk state of one print: what the value formatter and the cause chain share.
struct ErrorPrinter {
    ErrorLevel level = ErrorLevel::Error;
    // Set when writing failed or the stack ran short.
    bool failed = false;
    bool throw_on_stack_overflow = false;
    uint32_t indent = 0;
    // The causes being printed (cells), so a cycle prints "[Circular]".
    std::vector<EncodedJSValue> visited;
};

// Keeps alive the authored text that a record's source lines point into.
struct SourceHolder {
    std::string text;
};

// Process-wide settings of the printer, read from the environment on first use; tests set them.
struct PrintSettings {
    // Remapped locations inside this directory are shown with the directory dimmed (the working
    // directory at first use; empty: none).
    std::string top_level_directory;
};
PrintSettings& print_settings();
// Internal frames (the runtime's own machinery) are hidden unless KIV_SHOW_KIV_STACKFRAMES is set.
bool hide_internal_frames();

// Prints a value with a fresh printer on standard error, colours as standard error has them: an
// engine exception object through `print_exception`, anything else through `print_error_like_value`.
void run_error_handler(JSC::JSGlobalObject* global, EncodedJSValue value, ExceptionList* list);
// `run_error_handler` without a list, as a fresh print even while another one is under way.
void run_error_handler_nested(JSC::JSGlobalObject* global, EncodedJSValue value);

// False when a write failed.
bool print_exception(JSC::JSGlobalObject* global, JSC::Exception* exception, ExceptionList* list, fmt::Sink& writer, bool colors);
// An AggregateError prints each of its errors in turn; with `exception`, its own captured stack follows.
bool print_error_like_value(JSC::JSGlobalObject* global, EncodedJSValue value, JSC::Exception* exception, ExceptionList* list,
    ErrorPrinter& printer, fmt::Sink& writer, bool colors, bool allow_side_effects);
bool print_error_value(JSC::JSGlobalObject* global, EncodedJSValue value, ExceptionList* list, ErrorPrinter& printer,
    fmt::Sink& writer, bool colors, bool allow_side_effects);
bool print_error_instance(JSC::JSGlobalObject* global, EncodedJSValue value, ExceptionList* list, ErrorPrinter& printer,
    fmt::Sink& writer, bool colors, bool allow_side_effects);
// The layout itself, for a record already filled and remapped; `value` is the thrown value (its
// extra properties and causes are printed), `report` adds the GitHub annotation when it applies.
bool print_exception_record(JSC::JSGlobalObject* global, HostException& record, EncodedJSValue value, ErrorPrinter& printer,
    fmt::Sink& writer, bool colors, bool report);
bool print_exception_record_with_defaults(JSC::JSGlobalObject* global, HostException& record, EncodedJSValue value,
    fmt::Sink& writer, bool colors);

bool print_error_header(std::string_view name, std::string_view message, bool from_browser, std::string_view code,
    fmt::Sink& writer, bool colors, ErrorLevel level);
bool print_stack_frames(fmt::Sink& writer, const HostStackFrame* frames, size_t count, bool colors);

// True while a print is under way on this thread (a nested build or resolve message starts on a new line).
bool is_printing_error();

// Fills the record from the value and makes it speak about the authored code (see the .cpp).
void remap_exception(JSC::JSGlobalObject* global, HostException* record, EncodedJSValue error, ExceptionList* list,
    SourceHolder& holder, bool allow_preview);
// Remaps every frame that has a position and is not remapped yet; the formatter's service.
void remap_frame_positions(Host::GlobalObject* global, HostStackFrame* frames, size_t count);

// The GitHub Actions workflow-command line of a record, written to standard error.
void print_github_annotation(const HostException& record);
// The same text into a sink, relative to `base_directory`.
bool write_github_annotation(fmt::Sink& sink, const HostException& record, std::string_view base_directory);

// The authored text of a file for the preview of a remapped error; the module loader installs its
// source fetch for the texts it holds in memory. Anything it declines, an absolute path, is read
// from disk.
using SourceFetcher = bool (*)(JSC::JSGlobalObject* global, const std::string& url, std::string& out);
void set_source_fetcher(SourceFetcher fetcher);

// Installs the printer's services into the engine layer (the frame remapper); once per process.
void register_runtime_hooks();

}  // namespace kiv::errors
