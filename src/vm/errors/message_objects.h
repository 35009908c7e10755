#pragma once
// The script objects of failed module loads: `BuildMessage` (a parse or transpile diagnostic) and
// `ResolveMessage` (a specifier the resolver could not resolve), each wrapping one diagnostics-log
// message; the wording of resolve failures; and the conversion of a load's log into the value the
// load is rejected with.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fmt.h"
#include "engine/generated/generated_class.h"
#include "engine/kiv_string.h"
#include "sys/any_error.h"

namespace JSC {
class CallFrame;
class JSGlobalObject;
}

namespace kiv {
namespace logger {
class Log;
struct Msg;
}

namespace errors {

// The lazy class slots of the error area (50-69 are ours); message_objects.classes.json uses these.
inline constexpr unsigned build_message_lazy_class = 50;
inline constexpr unsigned resolve_message_lazy_class = 51;

struct MessageLocation {
    std::string file;
    std::string namespace_name = "file";
    int32_t line = -1;  // 1-based
    int32_t column = -1;  // 1-based
    uint64_t length = 0;
    std::optional<std::string> line_text;
    uint64_t offset = 0;
};

struct MessageNote {
    std::string text;
    std::optional<MessageLocation> location;
};

// 0 "error", 1 "warn", 2 "note", 3 "debug", 4 "verbose".
std::string_view message_level_name(uint8_t level);
// The import kind names scripts see; 255 (none) and 7 are empty.
std::string_view import_kind_name(uint8_t import_kind);

class BuildMessage {
public:
    std::string text;
    std::optional<MessageLocation> location;
    std::vector<MessageNote> notes;
    uint8_t level = 0;
    // Printed once per object.
    bool printed = false;

    static BuildMessage from_log_message(const logger::Msg& message);

    HostCallResult get_message(JSC::JSGlobalObject* global);
    bool set_message(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value);
    HostCallResult get_level(JSC::JSGlobalObject* global);
    HostCallResult get_position(JSC::JSGlobalObject* global);
    EncodedJSValue get_line(JSC::JSGlobalObject* global);
    EncodedJSValue get_column(JSC::JSGlobalObject* global);
    HostCallResult get_notes(JSC::JSGlobalObject* global);
    HostCallResult to_string(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult to_json(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);
    HostCallResult to_primitive(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

    void finalize();
    size_t estimated_size() const;
};

class ResolveMessage {
public:
    std::string text;
    std::optional<MessageLocation> location;
    std::vector<MessageNote> notes;
    uint8_t level = 0;
    bool printed = false;
    uint16_t specifier_offset = 0;
    uint16_t specifier_length = 0;
    uint8_t import_kind = 255;
    std::optional<std::string> referrer;

    static ResolveMessage from_log_message(const logger::Msg& message, std::optional<std::string> referrer);

    // The text of a resolve failure.
    static std::string fmt(std::string_view specifier, std::string_view referrer, AnyErrorCode error, uint8_t import_kind);
    // The `code` by import kind and specifier; none for import kind 255.
    static std::optional<std::string_view> code_for(uint8_t import_kind, std::string_view specifier);
    std::string_view specifier() const;

    HostCallResult get_message(JSC::JSGlobalObject* global);
    bool set_message(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value);
    HostCallResult get_level(JSC::JSGlobalObject* global);
    HostCallResult get_position(JSC::JSGlobalObject* global);
    EncodedJSValue get_line(JSC::JSGlobalObject* global);
    EncodedJSValue get_column(JSC::JSGlobalObject* global);
    HostCallResult get_specifier(JSC::JSGlobalObject* global);
    HostCallResult get_import_kind(JSC::JSGlobalObject* global);
    HostCallResult get_referrer(JSC::JSGlobalObject* global);
    HostCallResult get_code(JSC::JSGlobalObject* global);
    HostCallResult to_string(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult to_json(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult to_primitive(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    // `new ResolveMessage()`: only failed resolutions make them.
    static EncodedJSValue refuse_construct(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

    void finalize();
    size_t estimated_size() const;
};

// Script objects of log messages (the wrapper owns the native record).
EncodedJSValue create_build_message(JSC::JSGlobalObject* global, BuildMessage&& message);
EncodedJSValue create_resolve_message(JSC::JSGlobalObject* global, ResolveMessage&& message);

bool is_message_object(EncodedJSValue value);
// The message's diagnostic (text with its location) once per object; `new_line_first` starts it on
// a new line (a nested print). False when a write failed.
bool print_message_object(JSC::JSGlobalObject* global, EncodedJSValue value, fmt::Sink& writer, bool colors, bool new_line_first);

// The result slot of a failed module load.
struct ModuleLoadResult {
    uint16_t error_code = 0;
    EncodedJSValue value = js_value::empty;
    bool success = true;
};

// Turns a load's log and error code into the value the load is rejected with (see the .cpp).
void process_fetch_log(JSC::JSGlobalObject* global, const KivString& specifier, const KivString& referrer, logger::Log& log,
    ModuleLoadResult& result, AnyErrorCode error);

// Puts both classes into their lazy class slots (once, at start-up).
void register_message_classes();

}  // namespace errors
}  // namespace kiv
